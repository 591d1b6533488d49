// The staging's conversions between the unit doubles and the classes of 8
// and 16 bits in the set's lanes, with the operations of readUnit and
// writeUnit (common/pixel_class.cpp), which the other classes go through.
// One of the kernels of one instruction set (common/kernels/kernels_body.h).
//
// In: the offset from the class's lowest value, an exact integer, divided by
// the class's range. Out: y = (x * range) + lowest, NaN to +0, clamped to the
// limits, then |y| + 0.5 truncated and given y's sign, which is y + 0.5 with
// y's sign truncated toward zero: halves away from zero.

struct SmallClass {
    double lowest;
    double range;
};

// The class of 8 or 16 bits, if cls is one.
EDGESMOOTH_INLINE bool smallClass(PixelClass cls, SmallClass& c)
{
    switch (cls) {
    case PixelClass::uint8: c = {0.0, 255.0}; return true;
    case PixelClass::int8: c = {-128.0, 255.0}; return true;
    case PixelClass::uint16: c = {0.0, 65535.0}; return true;
    case PixelClass::int16: c = {-32768.0, 65535.0}; return true;
    default: return false;
    }
}

// The offsets of elements [at, at + n) from the class's lowest value.
EDGESMOOTH_INLINE void offsetsOf(const void* data, PixelClass cls, Index at, Index n, std::int32_t* to)
{
    switch (cls) {
    case PixelClass::uint8: {
        const std::uint8_t* from = static_cast<const std::uint8_t*>(data) + at;
        for (Index i = 0; i < n; ++i) {
            to[i] = from[i];
        }
        break;
    }
    case PixelClass::int8: {
        const std::int8_t* from = static_cast<const std::int8_t*>(data) + at;
        for (Index i = 0; i < n; ++i) {
            to[i] = from[i] + 128;
        }
        break;
    }
    case PixelClass::uint16: {
        const std::uint16_t* from = static_cast<const std::uint16_t*>(data) + at;
        for (Index i = 0; i < n; ++i) {
            to[i] = from[i];
        }
        break;
    }
    default: {
        const std::int16_t* from = static_cast<const std::int16_t*>(data) + at;
        for (Index i = 0; i < n; ++i) {
            to[i] = from[i] + 32768;
        }
        break;
    }
    }
}

// Integers within the class's limits stored as elements [at, at + n).
EDGESMOOTH_INLINE void storeAs(const std::int32_t* from, Index n, void* data, PixelClass cls, Index at)
{
    switch (cls) {
    case PixelClass::uint8: {
        std::uint8_t* to = static_cast<std::uint8_t*>(data) + at;
        for (Index i = 0; i < n; ++i) {
            to[i] = static_cast<std::uint8_t>(from[i]);
        }
        break;
    }
    case PixelClass::int8: {
        std::int8_t* to = static_cast<std::int8_t*>(data) + at;
        for (Index i = 0; i < n; ++i) {
            to[i] = static_cast<std::int8_t>(from[i]);
        }
        break;
    }
    case PixelClass::uint16: {
        std::uint16_t* to = static_cast<std::uint16_t*>(data) + at;
        for (Index i = 0; i < n; ++i) {
            to[i] = static_cast<std::uint16_t>(from[i]);
        }
        break;
    }
    default: {
        std::int16_t* to = static_cast<std::int16_t*>(data) + at;
        for (Index i = 0; i < n; ++i) {
            to[i] = static_cast<std::int16_t>(from[i]);
        }
        break;
    }
    }
}

template <class V>
EDGESMOOTH_INLINE V unitOf(const std::int32_t* offset, const SmallClass& c)
{
    return V::loadInt32s(offset) / V::splat(c.range);
}

template <class V>
EDGESMOOTH_INLINE void roundedOf(V x, const SmallClass& c, std::int32_t* to)
{
    V y = numbersOnly((x * V::splat(c.range)) + V::splat(c.lowest));
    y = lesser(greater(y, V::splat(c.lowest)), V::splat(c.lowest + c.range));
    storeTruncated(to, y + halfWithSignOf(y));
}

// Elements [at, at + n) of a column-major array of `cls` as unit doubles.
// The 8-bit classes' values, formed by the same division, are read from
// readUnit's table on sets of fewer than four lanes, whose divisions take
// longer (staging/read benchmarks: SSE2 0.49 ns an element, the table 0.28).
void readUnits(const void* data, PixelClass cls, Index at, Index n, double* to)
{
    SmallClass c;
    if (!smallClass(cls, c) || (Vec::kLanes < 4 && elementBytes(cls) == 1)) {
        readUnit(data, cls, at, n, to);
        return;
    }
    alignas(64) std::int32_t offsets[kStagePositions];
    for (Index s = 0; s < n; s += kStagePositions) {
        const Index length = smaller(kStagePositions, n - s);
        offsetsOf(data, cls, at + s, length, offsets);
        Index i = 0;
        for (; i + Vec::kLanes <= length; i += Vec::kLanes) {
            unitOf<Vec>(offsets + i, c).store(to + s + i);
        }
        for (; i < length; ++i) {
            unitOf<One>(offsets + i, c).store(to + s + i);
        }
    }
}

// Unit doubles written as elements [at, at + n) of an array of `cls`.
void writeUnits(const double* from, Index n, void* data, PixelClass cls, Index at)
{
    SmallClass c;
    if (!smallClass(cls, c)) {
        writeUnit(from, n, data, cls, at);
        return;
    }
    alignas(64) std::int32_t rounded[kStagePositions];
    for (Index s = 0; s < n; s += kStagePositions) {
        const Index length = smaller(kStagePositions, n - s);
        Index i = 0;
        for (; i + Vec::kLanes <= length; i += Vec::kLanes) {
            roundedOf(Vec::load(from + s + i), c, rounded + i);
        }
        for (; i < length; ++i) {
            roundedOf(One::load(from + s + i), c, rounded + i);
        }
        storeAs(rounded, length, data, cls, at + s);
    }
}
