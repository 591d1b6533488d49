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
//
// The row pass sweeps its band of the image in place, contiguous. The column
// pass gathers its band of columns from every band of rows, each a
// contiguous block of the image, transposing it in registers, and scatters
// the result back the same way, or column-major into the output.
template <Order kOrder>
void runBand(const PassSpec& p, Index first, Index lines)
{
    constexpr OrderDescription kDescription = describe(kOrder);
    constexpr int kLags = kDescription.lags;
    constexpr int kWide = kDescription.sweepVectors;
    constexpr Index kStatePerLine = sweepStatePerLine(kOrder);
    using OrderSweeps = Sweeps<kOrder>;
    const bool rows = p.direction == PassDirection::alongRows;
    const Index n = rows ? p.cols : p.rows;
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
    const Index B = p.scratch.bandLines;
    const auto eachRowBand = [&](Index t0, Index t1, auto&& f) {
        for (Index r = t0 - t0 % B; r < t1; r += B) {
            const Index height = smaller(B, p.rows - r);
            const Index r0 = r > t0 ? r : t0;
            const Index r1 = smaller(r + height, t1);
            f(p.image + r * p.cols, height, r0 - r, r1 - r, p.scratch.values + (r0 - t0) * ys);
        }
    };
    const auto gather = [&](Index t0, Index t1) {
        eachRowBand(t0, t1, [&](double* block, Index height, Index b0, Index b1, double* band) {
            copyColumnBand<true>(band, ys, block, height, first, lines, b0, b1);
        });
    };
    const auto scatter = [&](Index t0, Index t1, bool toOutput) {
        if (toOutput) {
            copyColumnBand<false>(p.scratch.values, ys, p.output, p.rows, first, lines, t0, t1);
            return;
        }
        eachRowBand(t0, t1, [&](double* block, Index height, Index b0, Index b1, double* band) {
            copyColumnBand<false>(band, ys, block, height, first, lines, b0, b1);
        });
    };
    const bool final = p.output != nullptr;
    // The row pass's values of positions [t0, t1) from the source plane.
    const auto layOutSource = [&](Index t0, Index t1) {
        if (rows && p.source != nullptr) {
            for (Index t = t0; t < t1; ++t) {
                const double* run = p.source + first + t * p.rows;
                double* to = p.image + first * n + t * ys;
                if (t + kPrefetchDistance < t1) {
                    prefetchRun(run + kPrefetchDistance * p.rows, lines);
                }
                for (Index l = 0; l < lines; ++l) {
                    to[l] = run[l];
                }
            }
        }
    };
    // The band's values at t0: in place for rows, gathered for columns.
    const auto values = [&](Index t0) {
        return rows ? p.image + first * n + t0 * ys : p.scratch.values;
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
                x + l, ys, y + l, cl, ys, t0, t1, foreState + l * kStatePerLine);
        });
    };
    const auto backward = [&](Index t0, Index t1) {
        double* x = values(t0);
        forEachGroup<kWide>(lines, [&](auto group, Index l) {
            using G = decltype(group);
            const double* cl[kLags];
            groupCoefficients(l, cl);
            OrderSweeps::template backward<typename G::Lanes, G::kVectors>(
                x + l, ys, y + l, cl, ys, t0, t1, n, backState + l * kStatePerLine);
        });
    };

    if (chunks == 1) {
        fillCoefficients(0, n);
        layOutSource(0, n);
        if (!rows) {
            gather(0, n);
        }
        forward(WithValues{}, 0, n);
        backward(0, n);
        if (!rows) {
            scatter(0, n, final);
        }
        return;
    }
    for (Index k = 0; k < chunks; ++k) {
        const Index t0 = k * C;
        const Index t1 = smaller(t0 + C, n);
        for (Index i = 0; i < stateSize; ++i) {
            checkpoints[k * stateSize + i] = foreState[i];
        }
        fillCoefficients(t0, t1);
        layOutSource(t0, t1);
        if (!rows) {
            gather(t0, t1);
        }
        forward(WithValues{}, t0, t1);
        if (!rows) {
            scatter(t0, t1, false);
        }
    }
    for (Index k = chunks - 1; k >= 0; --k) {
        const Index t0 = k * C;
        const Index t1 = smaller(t0 + C, n);
        for (Index i = 0; i < stateSize; ++i) {
            foreState[i] = checkpoints[k * stateSize + i];
        }
        fillCoefficients(t0, smaller(t1 + 1, n));
        forward(WeightsOnly{}, t0, t1);
        if (!rows) {
            gather(t0, t1);
        }
        backward(t0, t1);
        if (!rows) {
            scatter(t0, t1, final);
        }
    }
}

// Lines of one position keep their value, divided by a weight of one. The
// plane then holds a single band of the other pass's lines, so the image's
// layout is the column-major one and the result may go to the output as it
// stands.
void keepSinglePositions(const PassSpec& p)
{
    const Index count = Index{p.rows} * p.cols;
    const double* from = p.source != nullptr ? p.source : p.image;
    double* to = p.output != nullptr ? p.output : p.image;
    const Vec one = Vec::splat(1.0);
    Index i = 0;
    for (; i + Vec::kLanes <= count; i += Vec::kLanes) {
        (Vec::load(from + i) / one).store(to + i);
    }
    for (; i < count; ++i) {
        to[i] = from[i] / 1.0;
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
        for (Index t = 0; t < N; ++t) {
            const double* column = s.from + t * M;
            for (Index first = 0; first < M; first += B) {
                const Index lines = smaller(B, M - first);
                distances(s.to + first * N + t * lines, column + first, lines, rule);
            }
        }
        return;
    }
    for (Index first = 0; first < N; first += B) {
        const Index lines = smaller(B, N - first);
        double* band = s.to + first * M;
        copyColumnBand<true>(band, lines, const_cast<double*>(s.from), M, first, lines, 0, M);
        distances(band, band, lines * M, rule);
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
    if ((rows ? p.cols : p.rows) == 1) {
        keepSinglePositions(p);
        return;
    }
    runBandsOfOrder(p, rows ? p.rows : p.cols);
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
