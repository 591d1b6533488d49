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

// What a sweep carries: the values, or only the weights, and what it does
// with the weights.
template <bool kValues, Weights kWeights>
struct SweepMode {
    static constexpr bool values = kValues;
    static constexpr Weights weights = kWeights;
};
using WithValues = SweepMode<true, Weights::compute>;
using WeightsOnly = SweepMode<false, Weights::compute>;
using KeepingWeights = SweepMode<true, Weights::keep>;
using ValuesOnly = SweepMode<true, Weights::reuse>;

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
// The band's tap coefficients serve every channel: each channel is swept
// with them in turn, with sweep states of its own, exactly as a call on it
// alone would sweep it. The weights recursion's checkpoints do not depend on
// the channel and are kept once.
template <Order kOrder>
void runBand(const PassSpec& p, Index first, Index lines, const BandScratch& scratch)
{
    constexpr OrderDescription kDescription = describe(kOrder);
    constexpr int kLags = kDescription.lags;
    constexpr int kWide = kDescription.sweepVectors;
    constexpr Index kStatePerLine = sweepStatePerLine(kOrder);
    using OrderSweeps = Sweeps<kOrder>;
    const bool rows = p.direction == PassDirection::alongRows;
    const Index n = rows ? p.cols : p.rows;
    const Index C = scratch.chunkLength;
    const Index chunks = chunkCount(n, C);
    const Index ys = lines;
    const Index channels = p.channels;
    double* const y = scratch.weights;
    double* const* const c = scratch.coefficients;
    const Index stateSize = lines * kStatePerLine;
    double* const backStates = scratch.checkpoints;
    double* const foreStates = backStates + channels * stateSize;
    double* const checkpoints = foreStates + channels * stateSize;
    for (Index i = 0; i < 2 * channels * stateSize; ++i) {
        backStates[i] = 0.0;
    }

    WeightRule rules[kLags];
    for (int k = 0; k < kLags; ++k) {
        rules[k] = WeightRule{p.L, p.a[k], kDescription.weightedTaps};
    }
    // The band's distances are contiguous, position after position.
    const auto fillCoefficients = [&](Index t0, Index t1) {
        for (int k = 0; k < kLags; ++k) {
            tapCoefficients(c[k], p.distances[k] + first * n + t0 * ys, (t1 - t0) * ys, rules[k]);
        }
    };
    // The image's bands of rows, each a column-major block of B rows (the
    // last band fewer) with its columns B apart.
    const Index B = scratch.bandLines;
    const auto eachRowBand = [&](double* image, Index t0, Index t1, auto&& f) {
        for (Index r = t0 - t0 % B; r < t1; r += B) {
            const Index height = smaller(B, p.rows - r);
            const Index r0 = r > t0 ? r : t0;
            const Index r1 = smaller(r + height, t1);
            f(image + r * p.cols, height, r0 - r, r1 - r, scratch.values + (r0 - t0) * ys);
        }
    };
    const auto gather = [&](Index ch, Index t0, Index t1) {
        if (rows) {
            return;
        }
        eachRowBand(p.images[ch], t0, t1,
                    [&](double* block, Index height, Index b0, Index b1, double* band) {
                        copyColumnBand<true>(band, ys, block, height, first, lines, b0, b1);
                    });
    };
    const auto scatter = [&](Index ch, Index t0, Index t1, bool toOutput) {
        if (rows) {
            return;
        }
        if (toOutput) {
            copyColumnBand<false>(scratch.values, ys, p.outputs[ch], p.rows, first, lines, t0, t1);
            return;
        }
        eachRowBand(p.images[ch], t0, t1,
                    [&](double* block, Index height, Index b0, Index b1, double* band) {
                        copyColumnBand<false>(band, ys, block, height, first, lines, b0, b1);
                    });
    };
    const bool final = p.outputs != nullptr;
    // The row pass's values of positions [t0, t1) from the source planes.
    const auto layOutSource = [&](Index ch, Index t0, Index t1) {
        if (!rows || p.sources == nullptr) {
            return;
        }
        for (Index t = t0; t < t1; ++t) {
            const double* run = p.sources[ch] + first + t * p.rows;
            double* to = p.images[ch] + first * n + t * ys;
            if (t + kPrefetchDistance < t1) {
                prefetchRun(run + kPrefetchDistance * p.rows, lines);
            }
            for (Index l = 0; l < lines; ++l) {
                to[l] = run[l];
            }
        }
    };
    // The band's values at t0: in place for rows, gathered for columns.
    const auto values = [&](Index ch, Index t0) {
        return rows ? p.images[ch] + first * n + t0 * ys : scratch.values;
    };
    // Each group sweeps its own lines: the coefficient arrays start at the
    // group's first line.
    const auto groupCoefficients = [&](Index l, const double* (&cl)[kLags]) {
        for (int k = 0; k < kLags; ++k) {
            cl[k] = c[k] + l;
        }
    };
    const auto forward = [&](auto mode, Index ch, Index t0, Index t1) {
        constexpr bool kValues = decltype(mode)::values;
        constexpr Weights kWeights = decltype(mode)::weights;
        double* x = values(ch, t0);
        double* foreState = foreStates + ch * stateSize;
        forEachGroup<kWide>(lines, [&](auto group, Index l) {
            using G = decltype(group);
            const double* cl[kLags];
            groupCoefficients(l, cl);
            OrderSweeps::template forward<typename G::Lanes, G::kVectors, kValues, kWeights>(
                x + l, ys, y + l, cl, ys, t0, t1, foreState + l * kStatePerLine);
        });
    };
    const auto backward = [&](auto mode, Index ch, Index t0, Index t1) {
        constexpr Weights kWeights = decltype(mode)::weights;
        double* x = values(ch, t0);
        double* backState = backStates + ch * stateSize;
        forEachGroup<kWide>(lines, [&](auto group, Index l) {
            using G = decltype(group);
            const double* cl[kLags];
            groupCoefficients(l, cl);
            OrderSweeps::template backward<typename G::Lanes, G::kVectors, kWeights>(
                x + l, ys, y + l, cl, ys, t0, t1, n, backState + l * kStatePerLine);
        });
    };
    // Each channel's sweeps: the first computes the weights (and keeps the
    // backward ones where others follow), the others reuse them.
    const auto sweepChannel = [&](auto&& sweep, Index ch, auto first, auto keep, auto reuse) {
        if (ch > 0) {
            sweep(reuse);
        } else if (channels > 1) {
            sweep(keep);
        } else {
            sweep(first);
        }
    };

    const auto forwardOf = [&](Index ch, Index t0, Index t1) {
        sweepChannel([&](auto mode) { forward(mode, ch, t0, t1); }, ch, WithValues{}, WithValues{},
                     ValuesOnly{});
    };
    const auto backwardOf = [&](Index ch, Index t0, Index t1) {
        sweepChannel([&](auto mode) { backward(mode, ch, t0, t1); }, ch, WithValues{},
                     KeepingWeights{}, ValuesOnly{});
    };

    if (chunks == 1) {
        fillCoefficients(0, n);
        for (Index ch = 0; ch < channels; ++ch) {
            layOutSource(ch, 0, n);
            gather(ch, 0, n);
            forwardOf(ch, 0, n);
            backwardOf(ch, 0, n);
            scatter(ch, 0, n, final);
        }
        return;
    }
    for (Index k = 0; k < chunks; ++k) {
        const Index t0 = k * C;
        const Index t1 = smaller(t0 + C, n);
        for (Index i = 0; i < stateSize; ++i) {
            checkpoints[k * stateSize + i] = foreStates[i];
        }
        fillCoefficients(t0, t1);
        for (Index ch = 0; ch < channels; ++ch) {
            layOutSource(ch, t0, t1);
            gather(ch, t0, t1);
            forwardOf(ch, t0, t1);
            scatter(ch, t0, t1, false);
        }
    }
    for (Index k = chunks - 1; k >= 0; --k) {
        const Index t0 = k * C;
        const Index t1 = smaller(t0 + C, n);
        for (Index i = 0; i < stateSize; ++i) {
            foreStates[i] = checkpoints[k * stateSize + i];
        }
        fillCoefficients(t0, smaller(t1 + 1, n));
        forward(WeightsOnly{}, 0, t0, t1);
        for (Index ch = 0; ch < channels; ++ch) {
            gather(ch, t0, t1);
            backwardOf(ch, t0, t1);
            scatter(ch, t0, t1, final);
        }
    }
}

// Lines of one position keep their value, divided by a weight of one. The
// plane then holds a single band of the other pass's lines, so the image's
// layout is the column-major one and the result may go to the output as it
// stands. The lines of the pass are then its elements, in order.
void keepSinglePositions(const PassSpec& p)
{
    const Vec one = Vec::splat(1.0);
    for (Index ch = 0; ch < p.channels; ++ch) {
        const double* from = p.sources != nullptr ? p.sources[ch] : p.images[ch];
        double* to = p.outputs != nullptr ? p.outputs[ch] : p.images[ch];
        Index i = p.firstLine;
        for (; i + Vec::kLanes <= p.endLine; i += Vec::kLanes) {
            (Vec::load(from + i) / one).store(to + i);
        }
        for (; i < p.endLine; ++i) {
            to[i] = from[i] / 1.0;
        }
    }
}

// The row layout column by column (the reads stream, each band receiving a
// run), or the column layout by blocks of a band of columns, transposed in
// registers and then turned into distances in place.
void layOutDistances(const LayoutSpec& s)
{
    const Index B = s.bandLines;
    const Index M = s.rows;
    const Index N = s.cols;
    const DistanceRule rule{s.threshold, s.ratio, s.base};
    if (s.direction == PassDirection::alongRows) {
        for (Index t = s.firstColumn; t < s.endColumn; ++t) {
            const double* column = s.from + t * M;
            for (Index first = 0; first < M; first += B) {
                const Index lines = smaller(B, M - first);
                distances(s.to + first * N + t * lines, column + first, lines, rule);
            }
        }
        return;
    }
    for (Index first = s.firstColumn; first < s.endColumn; first += B) {
        const Index lines = smaller(B, N - first);
        double* band = s.to + first * M;
        copyColumnBand<true>(band, lines, const_cast<double*>(s.from), M, first, lines, 0, M);
        distances(band, band, lines * M, rule);
    }
}

// The bands of a pass of one order from line p.firstLine to p.endLine.
template <Order kOrder>
void runBands(const PassSpec& p, const BandScratch& scratch)
{
    const Index bandLines = scratch.bandLines;
    for (Index first = p.firstLine; first < p.endLine; first += bandLines) {
        runBand<kOrder>(p, first, smaller(bandLines, p.endLine - first), scratch);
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
        keepSinglePositions(p);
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

constexpr IsaKernels kTable = {
    Vec::kLanes,
    expArray,
    layOutDistances,
    runPass,
};
const IsaKernels* const kKernels = &kTable;
