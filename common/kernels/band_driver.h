// The band driver of a pass, for every order, and the set's kernel table.
// One of the kernels of one instruction set (common/kernels/kernels_body.h).

template <class V, int kV>
struct Group {
    using Lanes = V;
    static constexpr int kVectors = kV;
};

// f(Group, l) for groups of lines covering [0, lines): kWide vectors, then
// two, then single vectors, then single lines.
template <int kWide, class F>
EDGESMOOTH_INLINE void forEachGroup(Index lines, F&& f)
{
    constexpr Index L = Vec::kLanes;
    Index l = 0;
    for (; l + kWide * L <= lines; l += kWide * L) {
        f(Group<Vec, kWide>{}, l);
    }
    if (kWide > 2) {
        for (; l + 2 * L <= lines; l += 2 * L) {
            f(Group<Vec, 2>{}, l);
        }
    }
    if (kWide > 1) {
        for (; l + L <= lines; l += L) {
            f(Group<Vec, 1>{}, l);
        }
    }
    for (; l < lines; ++l) {
        f(Group<One, 1>{}, l);
    }
}

// What a sweep carries: the values, or only the weights, what it does with
// the weights, and whether it forms the tap coefficients as it goes.
template <bool kValues, Weights kWeights, bool kFormTaps = false>
struct SweepMode {
    static constexpr bool values = kValues;
    static constexpr Weights weights = kWeights;
    static constexpr bool formTaps = kFormTaps;
};
using WithValues = SweepMode<true, Weights::compute>;
using FormingTaps = SweepMode<true, Weights::compute, true>;
using WeightsOnly = SweepMode<false, Weights::compute>;
using KeepingWeights = SweepMode<true, Weights::keep>;
using ValuesOnly = SweepMode<true, Weights::reuse>;

template <int k>
struct Count {
    static constexpr int value = k;
};

// f(Count<count>) for 1 <= count <= kMost.
template <int kMost, class F>
EDGESMOOTH_INLINE void withCount(Index count, F&& f)
{
    if constexpr (kMost > 1) {
        if (count == kMost) {
            f(Count<kMost>{});
            return;
        }
        withCount<kMost - 1>(count, f);
    } else {
        f(Count<1>{});
    }
}

// Channels one sweep of an order carries: at most the order's own limit,
// and only as many as keep every chain in registers (each channel holds
// its lags' values, as the weights do, beside a coefficient and a
// temporary); a spilled chain would put a store and a load into its
// latency.
constexpr int channelsPerSweep(const OrderDescription& d)
{
    const int fit = (Vec::kRegisters - 2) / (d.lags * d.sweepVectors) - 1;
    const int most = d.sweepChannels < kMostChannelsPerSweep ? d.sweepChannels
                                                             : kMostChannelsPerSweep;
    return fit < 1 ? 1 : (fit > most ? most : fit);
}

// The column pass's result for a band of columns, positions [t0, t1), into
// output channel ch: straight from the band buffer for doubles, else through
// the staging buffer, a block of positions at a time.
EDGESMOOTH_INLINE void storeColumnBand(const PassSpec& p, Index ch, double* band, Index ys, Index first, Index lines,
                                       Index t0, Index t1, double* staging)
{
    if (p.outputClass == PixelClass::double_) {
        copyColumnBand<false>(band, ys, static_cast<double*>(p.outputs[ch]), p.rows, first, lines, t0, t1);
        return;
    }
    for (Index s = t0; s < t1; s += kStagePositions) {
        const Index length = smaller(kStagePositions, t1 - s);
        copyColumnBand<false>(band + (s - t0) * ys, ys, staging, kStagePositions, 0, lines, 0, length);
        for (Index l = 0; l < lines; ++l) {
            writeUnits(staging + l * kStagePositions, length, p.outputs[ch], p.outputClass, (first + l) * p.rows + s);
        }
    }
}

// One band of `lines` lines from `first` on. A line longer than a chunk is
// swept chunk by chunk: the forward phase keeps the weights recursion's
// state at each chunk's start, and the backward phase, going from the last
// chunk to the first, forms that chunk's tap coefficients and forward
// weights again from it; values are kept in the working image between the
// phases. The recomputation repeats the same operations, so the bits are
// those of a single chunk.
//
// The row pass sweeps its band of the image in place, contiguous. The column
// pass gathers its band of columns from every band of rows, each a
// contiguous block of the image, transposing it in registers, and scatters
// the result back the same way, or column-major into the output.
//
// The band's tap coefficients serve every channel. The channels go through
// the sweeps in groups, each channel with a buffer and sweep states of its
// own: a step loads the coefficients once for the group and advances each
// channel's chain exactly as a call on it alone would. The first group
// forms the weights (and keeps the backward ones where others follow); the
// others reuse them. The weights recursion's checkpoints do not depend on
// the channel and are kept once.
//
// A group's count of channels and a sweep's mode are template arguments, so
// that each combination is a sweep of its own, with every chain in registers.
template <Order kOrder>
struct PassBand {
    static constexpr OrderDescription kDescription = describe(kOrder);
    static constexpr int kLags = kDescription.lags;
    static constexpr int kWide = kDescription.sweepVectors;
    static constexpr int kGroupChannels = channelsPerSweep(kDescription);
    static constexpr Index kStatePerLine = sweepStatePerLine(kOrder);
    using OrderSweeps = Sweeps<kOrder>;
    // The first group's forward sweep forms the coefficients of a chunk, or
    // a pass of their own does before the sweeps. Formed in the sweep, the
    // exp's work runs beside the chain's latency, where the set has the
    // registers to hold the exp's constants beside the lags (paired runs,
    // third order, Zen 4: AVX-512F 5-9 % faster at 1024^2 and 2048^2 with
    // the distances fetched ahead; AVX2 level, SSE2 up to 10 % slower).
    static constexpr bool kFormedInSweep = OrderSweeps::kFormsTaps && Vec::kRegisters >= 32;

    const PassSpec& p;
    const BandScratch& scratch;
    const Index first;
    const Index lines;
    const bool rows;
    const Index n;  // positions of a line
    const Index channels;
    // Each channel's backward and forward sweep states, stateSize doubles
    // each, then the weights recursion's checkpoint of each chunk.
    const Index stateSize;
    double* const backStates;
    double* const foreStates;
    double* const checkpoints;
    WeightRule rules[kLags];

    PassBand(const PassSpec& pass, Index firstLine, Index lineCount, const BandScratch& bandScratch)
        : p(pass),
          scratch(bandScratch),
          first(firstLine),
          lines(lineCount),
          rows(pass.direction == PassDirection::alongRows),
          n(rows ? pass.cols : pass.rows),
          channels(pass.channels),
          stateSize(lineCount * kStatePerLine),
          backStates(bandScratch.checkpoints),
          foreStates(backStates + channels * stateSize),
          checkpoints(foreStates + channels * stateSize)
    {
        for (int k = 0; k < kLags; ++k) {
            rules[k] = WeightRule{p.L, p.a[k], kDescription.weightedTaps};
        }
    }

    void run()
    {
        for (Index i = 0; i < 2 * channels * stateSize; ++i) {
            backStates[i] = 0.0;
        }
        const Index chunks = chunkCount(n, scratch.chunkLength);
        if (chunks == 1) {
            sweepWholeLines();
            return;
        }
        for (Index k = 0; k < chunks; ++k) {
            sweepChunkForward(k);
        }
        for (Index k = chunks - 1; k >= 0; --k) {
            sweepChunkBackward(k);
        }
    }

    // Lines of a single chunk: each group of channels staged, swept both
    // ways and put back in one go.
    void sweepWholeLines()
    {
        fillCoefficientsAhead(0, n);
        eachChannelGroup([&](auto count, Index ch0) {
            stageGroup(count, ch0, 0, n);
            forwardOf(count, ch0, 0, n);
            backwardOf(count, ch0, 0, n);
            putBackGroup(count, ch0, 0, n, writesOutput());
        });
    }

    // The forward phase of chunk k, its values left in the working image.
    void sweepChunkForward(Index k)
    {
        const Index t0 = chunkStart(k);
        const Index t1 = chunkEnd(k);
        for (Index i = 0; i < stateSize; ++i) {
            checkpoints[k * stateSize + i] = foreStates[i];
        }
        fillCoefficientsAhead(t0, t1);
        eachChannelGroup([&](auto count, Index ch0) {
            stageGroup(count, ch0, t0, t1);
            forwardOf(count, ch0, t0, t1);
            putBackGroup(count, ch0, t0, t1, false);
        });
    }

    // The backward phase of chunk k, after those of the chunks after it: its
    // forward weights formed again from its checkpoint, and the backward
    // step out of its last position reads the next chunk's first coefficient.
    void sweepChunkBackward(Index k)
    {
        const Index t0 = chunkStart(k);
        const Index t1 = chunkEnd(k);
        for (Index i = 0; i < stateSize; ++i) {
            foreStates[i] = checkpoints[k * stateSize + i];
        }
        fillCoefficients(t0, smaller(t1 + 1, n));
        sweepForward<WeightsOnly, 1>(0, t0, t1);
        eachChannelGroup([&](auto count, Index ch0) {
            eachChannel(count, ch0, [&](Index ch, Index slot) { gather(ch, slot, t0, t1); });
            backwardOf(count, ch0, t0, t1);
            putBackGroup(count, ch0, t0, t1, writesOutput());
        });
    }

    Index chunkStart(Index k) const { return k * scratch.chunkLength; }
    Index chunkEnd(Index k) const { return smaller(chunkStart(k) + scratch.chunkLength, n); }
    // The last column pass of the call, which leaves its result in the output.
    bool writesOutput() const { return p.outputs != nullptr; }

    // The band's distances are contiguous, position after position.
    const double* distancesAt(int k, Index t0) const { return p.distances[k] + first * n + t0 * lines; }

    void fillCoefficients(Index t0, Index t1)
    {
        for (int k = 0; k < kLags; ++k) {
            tapCoefficients(scratch.coefficients[k], distancesAt(k, t0), (t1 - t0) * lines, rules[k]);
        }
    }

    // The coefficients of positions [t0, t1) before a forward phase that
    // does not form them itself.
    void fillCoefficientsAhead(Index t0, Index t1)
    {
        if constexpr (!kFormedInSweep) {
            fillCoefficients(t0, t1);
        }
    }

    // f(Count<size>, first channel) for each group of channels.
    template <class F>
    void eachChannelGroup(F&& f)
    {
        for (Index ch0 = 0; ch0 < channels;) {
            const Index size = smaller(channels - ch0, kGroupChannels);
            withCount<kGroupChannels>(size, [&](auto count) { f(count, ch0); });
            ch0 += size;
        }
    }

    // f(channel, slot in the group) for each channel of a group.
    template <int kC, class F>
    void eachChannel(Count<kC>, Index ch0, F&& f)
    {
        for (Index slot = 0; slot < kC; ++slot) {
            f(ch0 + slot, slot);
        }
    }

    // A group's values of positions [t0, t1) where its sweeps read them.
    template <int kC>
    void stageGroup(Count<kC> count, Index ch0, Index t0, Index t1)
    {
        eachChannel(count, ch0, [&](Index ch, Index slot) {
            layOutSource(ch, t0, t1);
            gather(ch, slot, t0, t1);
        });
    }

    template <int kC>
    void putBackGroup(Count<kC> count, Index ch0, Index t0, Index t1, bool toOutput)
    {
        eachChannel(count, ch0, [&](Index ch, Index slot) { scatter(ch, slot, t0, t1, toOutput); });
    }

    // The column pass's buffer of a group's slot'th channel.
    double* buffer(Index slot) const { return scratch.values + slot * scratch.valueStride; }

    // The band's values at t0: in place for rows, gathered for columns.
    double* values(Index ch, Index slot, Index t0) const
    {
        return rows ? p.images[ch] + first * n + t0 * lines : buffer(slot);
    }

    // The row pass's values of positions [t0, t1) from the source planes.
    EDGESMOOTH_NOINLINE void layOutSource(Index ch, Index t0, Index t1)
    {
        if (!rows || p.sources == nullptr) {
            return;
        }
        const bool plain = p.sourceClass == PixelClass::double_;
        const Index bytes = static_cast<Index>(elementBytes(p.sourceClass));
        const char* source = static_cast<const char*>(p.sources[ch]);
        for (Index t = t0; t < t1; ++t) {
            const Index at = first + t * p.rows;
            double* to = p.images[ch] + first * n + t * lines;
            if (t + kPrefetchDistance < t1) {
                prefetchBytes(source + (at + kPrefetchDistance * p.rows) * bytes, lines * bytes);
            }
            if (plain) {
                const double* run = static_cast<const double*>(p.sources[ch]) + at;
                for (Index l = 0; l < lines; ++l) {
                    to[l] = run[l];
                }
            } else {
                readUnits(p.sources[ch], p.sourceClass, at, lines, to);
            }
        }
    }

    // f(block, its height, its rows [b0, b1), their place in `values`) for
    // the image's bands of rows over positions [t0, t1), each a column-major
    // block of bandLines rows (the last band fewer) with its columns that
    // many apart.
    template <class F>
    void eachRowBand(double* image, double* values, Index t0, Index t1, F&& f)
    {
        const Index B = scratch.bandLines;
        for (Index r = t0 - t0 % B; r < t1; r += B) {
            const Index height = smaller(B, p.rows - r);
            const Index r0 = r > t0 ? r : t0;
            const Index r1 = smaller(r + height, t1);
            f(image + r * p.cols, height, r0 - r, r1 - r, values + (r0 - t0) * lines);
        }
    }

    EDGESMOOTH_NOINLINE void gather(Index ch, Index slot, Index t0, Index t1)
    {
        if (rows) {
            return;
        }
        const Index B = scratch.bandLines;
        eachRowBand(p.images[ch], buffer(slot), t0, t1,
                    [&](double* block, Index height, Index b0, Index b1, double* band) {
                        // The next band of rows' block lies a band of the image
                        // further on, a jump the hardware prefetchers do not make:
                        // asked for while this block is transposed, it arrives in
                        // time instead of one miss after another.
                        const Index next = block - p.images[ch] + B * p.cols;
                        if (next < Index{p.rows} * p.cols) {
                            const Index height1 = smaller(B, p.rows - next / p.cols);
                            prefetchRun(p.images[ch] + next + first * height1, lines * height1);
                        }
                        copyColumnBand<true>(band, lines, block, height, first, lines, b0, b1);
                    });
    }

    EDGESMOOTH_NOINLINE void scatter(Index ch, Index slot, Index t0, Index t1, bool toOutput)
    {
        if (rows) {
            return;
        }
        if (toOutput) {
            storeColumnBand(p, ch, buffer(slot), lines, first, lines, t0, t1, scratch.staging);
            return;
        }
        eachRowBand(p.images[ch], buffer(slot), t0, t1,
                    [&](double* block, Index height, Index b0, Index b1, double* band) {
                        copyColumnBand<false>(band, lines, block, height, first, lines, b0, b1);
                    });
    }

    // One sweep of a group of channels over positions [b0, b1) of the chunk
    // from t0 on, for the group of lines from line l on (forEachGroup's f),
    // forward or backward: the coefficient arrays, the values and the states
    // start at that line and position b0. Always inlined, so that the
    // pointers it forms stay in registers through the sweep's loop.
    template <bool kForward, bool kValues, Weights kWeights, bool kForm, int kC>
    struct LinesSweep {
        const PassBand& band;
        double* states;
        Index ch0;
        Index t0;
        Index b0;
        Index b1;

        template <class G>
        EDGESMOOTH_INLINE void operator()(G, Index l) const
        {
            const Index ys = band.lines;
            const Index at = l + (b0 - t0) * ys;
            const double* c[kLags];
            for (int k = 0; k < kLags; ++k) {
                c[k] = band.scratch.coefficients[k] + at;
            }
            double* x[kC];
            double* state[kC];
            for (int ch = 0; ch < kC; ++ch) {
                x[ch] = band.values(ch0 + ch, ch, t0) + at;
                state[ch] = states + (ch0 + ch) * band.stateSize + l * kStatePerLine;
            }
            double* const y = band.scratch.weights + at;
            if constexpr (kForm) {
                TapForming form{};
                for (int k = 0; k < kLags; ++k) {
                    form.d[k] = band.distancesAt(k, b0) + l;
                    form.c[k] = band.scratch.coefficients[k] + at;
                }
                form.rules = band.rules;
                OrderSweeps::template forward<typename G::Lanes, G::kVectors, kC, kValues, kWeights, true>(
                    x, ys, y, c, ys, b0, b1, state, form);
            } else if constexpr (kForward) {
                OrderSweeps::template forward<typename G::Lanes, G::kVectors, kC, kValues, kWeights>(
                    x, ys, y, c, ys, b0, b1, state);
            } else {
                OrderSweeps::template backward<typename G::Lanes, G::kVectors, kC, kWeights>(
                    x, ys, y, c, ys, b0, b1, band.n, state);
            }
        }
    };

    // Positions a sweep takes at a time where the band holds several groups
    // of lines: each group sweeps a block in turn, its lags kept in its
    // state between blocks, so that the groups share each cache line of the
    // band's buffers while they are near (AVX-512F's third order in bands of
    // two sweeps, 1024^2: blocks of 64 and 128 positions 10-30 % slower
    // than of 16). A band of one group sweeps its chunk in one go.
    static constexpr Index kBlockPositions = 16;
    Index blockLength(Index t0, Index t1) const
    {
        return lines > Index{kWide} * Vec::kLanes ? kBlockPositions : t1 - t0;
    }

    // The causal and the anticausal sweep of a group of kC channels from
    // channel ch0 on, carrying what Mode (a SweepMode) says, block after
    // block; the backward sweep takes the blocks from the last.
    template <class Mode, int kC>
    EDGESMOOTH_NOINLINE void sweepForward(Index ch0, Index t0, Index t1)
    {
        using Sweep = LinesSweep<true, Mode::values, Mode::weights, Mode::formTaps, kC>;
        const Index block = blockLength(t0, t1);
        for (Index b0 = t0; b0 < t1; b0 += block) {
            forEachGroup<kWide>(lines, Sweep{*this, foreStates, ch0, t0, b0, smaller(b0 + block, t1)});
        }
    }

    template <class Mode, int kC>
    EDGESMOOTH_NOINLINE void sweepBackward(Index ch0, Index t0, Index t1)
    {
        using Sweep = LinesSweep<false, Mode::values, Mode::weights, false, kC>;
        const Index block = blockLength(t0, t1);
        for (Index b1 = t1; b1 > t0; b1 -= block) {
            const Index b0 = b1 - block > t0 ? b1 - block : t0;
            forEachGroup<kWide>(lines, Sweep{*this, backStates, ch0, t0, b0, b1});
        }
    }

    // The sweeps of the group from channel ch0 on, in the mode its place
    // among the groups gives it.
    template <int kC>
    void forwardOf(Count<kC>, Index ch0, Index t0, Index t1)
    {
        if (ch0 > 0) {
            sweepForward<ValuesOnly, kC>(ch0, t0, t1);
        } else if constexpr (kFormedInSweep) {
            sweepForward<FormingTaps, kC>(ch0, t0, t1);
        } else {
            sweepForward<WithValues, kC>(ch0, t0, t1);
        }
    }

    template <int kC>
    void backwardOf(Count<kC>, Index ch0, Index t0, Index t1)
    {
        if (ch0 > 0) {
            sweepBackward<ValuesOnly, kC>(ch0, t0, t1);
        } else if (channels > kC) {
            sweepBackward<KeepingWeights, kC>(ch0, t0, t1);
        } else {
            sweepBackward<WithValues, kC>(ch0, t0, t1);
        }
    }
};

// Lines of one position keep their value, divided by a weight of one. The
// plane then holds a single band of the other pass's lines, so the image's
// layout is the column-major one and the result may go to the output as it
// stands. The lines of the pass are then its elements, in order; values of
// another class than double pass through the staging buffer.
void keepSinglePositions(const PassSpec& p, const BandScratch& scratch)
{
    const Vec one = Vec::splat(1.0);
    const Index stage = scratch.bandLines * kStagePositions;
    for (Index ch = 0; ch < p.channels; ++ch) {
        const bool typedSource = p.sources != nullptr && p.sourceClass != PixelClass::double_;
        const bool typedOutput = p.outputs != nullptr && p.outputClass != PixelClass::double_;
        for (Index i0 = p.firstLine; i0 < p.endLine; i0 += stage) {
            const Index i1 = smaller(i0 + stage, p.endLine);
            const double* from = p.sources != nullptr ? static_cast<const double*>(p.sources[ch]) + i0
                                                      : p.images[ch] + i0;
            if (typedSource) {
                readUnits(p.sources[ch], p.sourceClass, i0, i1 - i0, scratch.staging);
                from = scratch.staging;
            }
            double* to = typedOutput ? scratch.staging
                                     : (p.outputs != nullptr ? static_cast<double*>(p.outputs[ch]) : p.images[ch]) + i0;
            Index i = 0;
            for (; i + Vec::kLanes <= i1 - i0; i += Vec::kLanes) {
                (Vec::load(from + i) / one).store(to + i);
            }
            for (; i < i1 - i0; ++i) {
                to[i] = from[i] / 1.0;
            }
            if (typedOutput) {
                writeUnits(scratch.staging, i1 - i0, p.outputs[ch], p.outputClass, i0);
            }
        }
    }
}

// The row layout by blocks of kLayoutColumns columns, each band of rows
// receiving the block's runs one after another (a block of contiguous
// writes, its reads kLayoutColumns streams; column by column, every band
// took a run at once, a write stream a band: the third order 3-7 % slower
// at 1024^2 and 2048^2 with AVX-512F, up to 5 % with AVX2), or the column
// layout by blocks of a band of columns, transposed in registers and turned
// into distances there.
constexpr Index kLayoutColumns = 16;

void layOutDistances(const LayoutSpec& s)
{
    const Index B = s.bandLines;
    const Index M = s.rows;
    const Index N = s.cols;
    const DistanceRule rule{s.threshold, s.ratio, s.base};
    if (s.direction == PassDirection::alongRows) {
        for (Index t0 = s.firstColumn; t0 < s.endColumn; t0 += kLayoutColumns) {
            const Index t1 = smaller(t0 + kLayoutColumns, s.endColumn);
            for (Index first = s.firstRow; first < s.endRow; first += B) {
                const Index lines = smaller(B, M - first);
                for (Index t = t0; t < t1; ++t) {
                    const double* column = s.from + (t - s.firstColumn) * s.fromStride;
                    distances(s.to + first * N + t * lines, column + (first - s.firstRow), lines, rule);
                }
            }
        }
        return;
    }
    const Index height = s.endRow - s.firstRow;
    for (Index first = s.firstColumn; first < s.endColumn; first += B) {
        const Index lines = smaller(B, N - first);
        double* band = s.to + first * M + s.firstRow * lines;
        copyColumnBand<true, true>(band, lines, const_cast<double*>(s.from), s.fromStride, first - s.firstColumn,
                                   lines, 0, height, &rule);
    }
}

// The bands of a pass of one order from line p.firstLine to p.endLine.
template <Order kOrder>
void runBands(const PassSpec& p, const BandScratch& scratch)
{
    const Index bandLines = scratch.bandLines;
    for (Index first = p.firstLine; first < p.endLine; first += bandLines) {
        PassBand<kOrder>(p, first, smaller(bandLines, p.endLine - first), scratch).run();
    }
}

// runBands of the order p.order, found among the orders from kFrom on.
template <int kFrom = 0>
void runBandsOfOrder(const PassSpec& p, const BandScratch& scratch)
{
    if constexpr (kFrom < kOrderCount) {
        constexpr Order kOrder = static_cast<Order>(kFrom);
        if (p.order == kOrder) {
            runBands<kOrder>(p, scratch);
        } else {
            runBandsOfOrder<kFrom + 1>(p, scratch);
        }
    }
}

void runPass(const PassSpec& p, const BandScratch& scratch)
{
    const bool rows = p.direction == PassDirection::alongRows;
    if ((rows ? p.cols : p.rows) == 1) {
        keepSinglePositions(p, scratch);
        return;
    }
    runBandsOfOrder(p, scratch);
}

void expArray(double* out, const double* in, std::size_t n)
{
    const Table16 table{kExpTail, kExpScaleBits};
    std::size_t i = 0;
    for (; i + Vec::kLanes <= n; i += Vec::kLanes) {
        expLanes(Vec::load(in + i), table).store(out + i);
    }
    for (; i < n; ++i) {
        out[i] = exp(in[i]);
    }
}

int channelsPerSweepOf(Order order) { return channelsPerSweep(describe(order)); }

// A band's lines lie side by side at each position, so its width is the
// run that every copy into and out of the passes' layouts moves (the noisy
// image and the maps column-major, the column pass's blocks of the working
// image). A band is widened from one sweep's lines, doubling, up to four
// sweeps' worth, while its buffers (the weights, each tap's coefficients,
// the values of the channels one sweep carries) take at most 1 KiB a
// position: 1-2 MiB over lines of 1024-2048 positions, what a core's cache
// keeps between the forward and the backward sweep. Its groups of lines
// then sweep block by block (PassBand). Not where the forward sweep forms
// the taps: its exp's constants and its prefetch start again each block.
// Paired runs, Zen 4, one core, 1024^2 and 2048^2: the third order 8-16 %
// faster with AVX2, SSE2 and the scalar form, the first order up to 6 %
// (scalar 10-17 %); AVX-512F's third order in bands of two sweeps 4-16 %
// slower, its first order in bands of 3 KiB a position level to 14 %.
constexpr int kBandPositionBytes = 1024;
constexpr int kMostBandSweeps = 4;

template <int kFrom = 0>
int bandLinesOf(Order order)
{
    if constexpr (kFrom < kOrderCount) {
        constexpr Order kOrder = static_cast<Order>(kFrom);
        if (order != kOrder) {
            return bandLinesOf<kFrom + 1>(order);
        }
        constexpr OrderDescription d = describe(kOrder);
        constexpr int kSweepLines = Vec::kLanes * d.sweepVectors;
        constexpr int kPositionBytes = (d.lags + 1 + channelsPerSweep(d)) * static_cast<int>(sizeof(double));
        int lines = kSweepLines;
        while (!PassBand<kOrder>::kFormedInSweep && 2 * lines <= kMostBandSweeps * kSweepLines &&
               2 * lines * kPositionBytes <= kBandPositionBytes) {
            lines *= 2;
        }
        return lines;
    }
    return Vec::kLanes;
}

constexpr IsaKernels kTable = {
    Vec::kLanes,
    channelsPerSweepOf,
    bandLinesOf,
    expArray,
    layOutDistances,
    runPass,
    readUnits,
    writeUnits,
    absDifferences,
};
const IsaKernels* const kKernels = &kTable;
