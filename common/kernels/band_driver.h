// The band driver of a pass, for every order, and the set's kernel table.
// Part of the kernels of one instruction set (common/kernels/kernels_body.h).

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

// Whether a forward sweep carries the values too, or only the weights.
template <bool kValues>
struct SweepValues {
    static constexpr bool value = kValues;
};
using WithValues = SweepValues<true>;
using WeightsOnly = SweepValues<false>;

// One band of `lines` lines from `first` on. A line longer than a chunk is
// swept chunk by chunk: the forward phase keeps the weights recursion's
// state at each chunk's start, and the backward phase, going from the last
// chunk to the first, forms that chunk's tap coefficients and forward
// weights again from it; values are kept in the working image between the
// phases. The recomputation repeats the same operations, so the bits are
// those of a single chunk.
template <Order kOrder>
void runBand(const PassSpec& p, Index first, Index lines)
{
    constexpr OrderDescription kDescription = describe(kOrder);
    constexpr int kLags = kDescription.lags;
    constexpr int kWide = kDescription.sweepVectors;
    constexpr Index kStatePerLine = sweepStatePerLine(kOrder);
    using OrderSweeps = Sweeps<kOrder>;
    const bool rows = p.direction == PassDirection::alongRows;
    const WorkImage& W = p.image;
    const Index n = rows ? W.cols : W.rows;
    const Index mapStride = W.rows;
    const Index C = p.scratch.chunkLength;
    const Index chunks = chunkCount(n, C);
    const Index ys = lines;
    double* const y = p.scratch.weights;
    double* const* const c = p.scratch.coefficients;
    const Index stateSize = lines * kStatePerLine;
    double* const backState = p.scratch.checkpoints;
    double* const foreState = backState + stateSize;
    double* const checkpoints = foreState + stateSize;
    for (Index i = 0; i < 2 * stateSize; ++i) {
        backState[i] = 0.0;
    }

    TapRule rules[kLags];
    for (int k = 0; k < kLags; ++k) {
        rules[k] = TapRule{p.threshold, p.ratio, k + 1.0, p.L, p.a[k], kDescription.weightedTaps};
    }
    // The guide values of the chunk are copied into the coefficient buffer
    // (a row band reads a short run from every column of the map, a column
    // band is transposed), then turned into coefficients in one run, vector
    // after vector whatever the number of lines.
    const auto fillCoefficients = [&](Index t0, Index t1) {
        for (int k = 0; k < kLags; ++k) {
            if (rows && lines == mapStride) {
                // The band holds every row: its positions are whole columns.
                tapCoefficients(c[k], p.maps[k] + t0 * mapStride, (t1 - t0) * ys, rules[k]);
                continue;
            }
            if (rows) {
                for (Index t = t0; t < t1; ++t) {
                    if (t + kPrefetchDistance < t1) {
                        prefetchRun(p.maps[k] + first + (t + kPrefetchDistance) * mapStride, lines);
                    }
                    const double* run = p.maps[k] + first + t * mapStride;
                    double* to = c[k] + (t - t0) * ys;
                    for (Index l = 0; l < lines; ++l) {
                        to[l] = run[l];
                    }
                }
            } else {
                copyColumnBand<true>(c[k], ys, const_cast<double*>(p.maps[k]), mapStride, first,
                                     lines, t0, t1);
            }
            tapCoefficients(c[k], c[k], (t1 - t0) * ys, rules[k]);
        }
    };
    // The band's values at t0: in place for rows, gathered for columns.
    const Index xs = rows ? W.stride : ys;
    const auto values = [&](Index t0) {
        return rows ? W.data + first + t0 * W.stride : p.scratch.values;
    };
    const auto gather = [&](Index t0, Index t1) {
        if (!rows) {
            copyColumnBand<true>(p.scratch.values, ys, W.data, W.stride, first, lines, t0, t1);
        }
    };
    const auto scatter = [&](Index t0, Index t1) {
        if (!rows) {
            copyColumnBand<false>(p.scratch.values, ys, W.data, W.stride, first, lines, t0, t1);
        }
    };
    // Each group sweeps its own lines: the coefficient arrays start at the
    // group's first line.
    const auto groupCoefficients = [&](Index l, const double* (&cl)[kLags]) {
        for (int k = 0; k < kLags; ++k) {
            cl[k] = c[k] + l;
        }
    };
    const auto forward = [&](auto valuesToo, Index t0, Index t1) {
        constexpr bool kValues = decltype(valuesToo)::value;
        double* x = values(t0);
        forEachGroup<kWide>(lines, [&](auto group, Index l) {
            using G = decltype(group);
            const double* cl[kLags];
            groupCoefficients(l, cl);
            OrderSweeps::template forward<typename G::Lanes, G::kVectors, kValues>(
                x + l, xs, y + l, cl, ys, t0, t1, foreState + l * kStatePerLine);
        });
    };
    const auto backward = [&](Index t0, Index t1) {
        double* x = values(t0);
        forEachGroup<kWide>(lines, [&](auto group, Index l) {
            using G = decltype(group);
            const double* cl[kLags];
            groupCoefficients(l, cl);
            OrderSweeps::template backward<typename G::Lanes, G::kVectors>(
                x + l, xs, y + l, cl, ys, t0, t1, n, backState + l * kStatePerLine);
        });
    };

    if (chunks == 1) {
        fillCoefficients(0, n);
        gather(0, n);
        forward(WithValues{}, 0, n);
        backward(0, n);
        scatter(0, n);
        return;
    }
    for (Index k = 0; k < chunks; ++k) {
        const Index t0 = k * C;
        const Index t1 = smaller(t0 + C, n);
        for (Index i = 0; i < stateSize; ++i) {
            checkpoints[k * stateSize + i] = foreState[i];
        }
        fillCoefficients(t0, t1);
        gather(t0, t1);
        forward(WithValues{}, t0, t1);
        scatter(t0, t1);
    }
    for (Index k = chunks - 1; k >= 0; --k) {
        const Index t0 = k * C;
        const Index t1 = smaller(t0 + C, n);
        for (Index i = 0; i < stateSize; ++i) {
            foreState[i] = checkpoints[k * stateSize + i];
        }
        fillCoefficients(t0, smaller(t1 + 1, n));
        forward(WeightsOnly{}, t0, t1);
        gather(t0, t1);
        backward(t0, t1);
        scatter(t0, t1);
    }
}

// Lines of one position keep their value, divided by a weight of one.
void keepSinglePositions(const WorkImage& W)
{
    const Vec one = Vec::splat(1.0);
    for (Index j = 0; j < W.cols; ++j) {
        double* column = W.data + j * W.stride;
        Index i = 0;
        for (; i + Vec::kLanes <= W.rows; i += Vec::kLanes) {
            (Vec::load(column + i) / one).store(column + i);
        }
        for (; i < W.rows; ++i) {
            column[i] = column[i] / 1.0;
        }
    }
}

// The bands of a pass of one order.
template <Order kOrder>
void runBands(const PassSpec& p, Index lineCount)
{
    const Index bandLines = p.scratch.bandLines;
    for (Index first = 0; first < lineCount; first += bandLines) {
        runBand<kOrder>(p, first, smaller(bandLines, lineCount - first));
    }
}

// runBands of the order p.order, found among the orders from kFrom on.
template <int kFrom = 0>
void runBandsOfOrder(const PassSpec& p, Index lineCount)
{
    if constexpr (kFrom < kOrderCount) {
        constexpr Order kOrder = static_cast<Order>(kFrom);
        if (p.order == kOrder) {
            runBands<kOrder>(p, lineCount);
        } else {
            runBandsOfOrder<kFrom + 1>(p, lineCount);
        }
    }
}

void runPass(const PassSpec& p)
{
    const bool rows = p.direction == PassDirection::alongRows;
    if ((rows ? p.image.cols : p.image.rows) == 1) {
        keepSinglePositions(p.image);
        return;
    }
    runBandsOfOrder(p, rows ? p.image.rows : p.image.cols);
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

constexpr IsaKernels kTable = {
    Vec::kLanes,
    expArray,
    runPass,
};
const IsaKernels* const kKernels = &kTable;
