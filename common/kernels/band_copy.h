// Band copies between the working image (or a guide map) and a band's
// position-major buffers, and the prefetching of a row band's strided reads
// (common/prefetch.h).
// One of the kernels of one instruction set (common/kernels/kernels_body.h).

EDGESMOOTH_INLINE void prefetchRun(const double* p, Index count)
{
    prefetchBytes(p, count * Index{sizeof(double)});
}

// Positions ahead of a row band's reads of the working image and the maps.
constexpr Index kPrefetchDistance = 32;

// A band of `lines` columns [first, first + lines) of a column-major array
// (column stride `stride`), positions (rows) [t0, t1), to or from a
// position-major buffer whose runs are `width` doubles apart. Whole
// kLanes x kLanes blocks go through registers and are transposed there;
// copies move bits exactly. With kDistances (into the band only) each value
// is replaced by its distance under `rule` on its way, in registers.

template <bool kToBand, bool kDistances = false>
EDGESMOOTH_NOINLINE void copyColumnBand(double* band, Index width, double* image, Index stride,
                                        Index first, Index lines, Index t0, Index t1,
                                        const DistanceRule* rule = nullptr)
{
    static_assert(kToBand || !kDistances, "distances are formed on the way into a band");
    constexpr int L = Vec::kLanes;
    Index l = 0;
    for (; l + L <= lines; l += L) {
        double* column = image + (first + l) * stride;
        Index t = t0;
        for (; t + L <= t1; t += L) {
            double* run = band + (t - t0) * width + l;
            Vec block[L];
            if (kToBand) {
                for (int c = 0; c < L; ++c) {
                    block[c] = Vec::load(column + c * stride + t);
                }
                transposeBlock(block);
                for (int p = 0; p < L; ++p) {
                    if (kDistances) {
                        block[p] = distance(block[p], *rule);
                    }
                    block[p].store(run + p * width);
                }
            } else {
                for (int p = 0; p < L; ++p) {
                    block[p] = Vec::load(run + p * width);
                }
                transposeBlock(block);
                for (int c = 0; c < L; ++c) {
                    block[c].store(column + c * stride + t);
                }
            }
        }
        for (; t < t1; ++t) {
            for (int c = 0; c < L; ++c) {
                double& b = band[(t - t0) * width + l + c];
                double& e = column[c * stride + t];
                if (kDistances) {
                    b = distance(One{e}, *rule).v;
                } else if (kToBand) {
                    b = e;
                } else {
                    e = b;
                }
            }
        }
    }
    for (; l < lines; ++l) {
        double* column = image + (first + l) * stride;
        for (Index t = t0; t < t1; ++t) {
            double& b = band[(t - t0) * width + l];
            if (kDistances) {
                b = distance(One{column[t]}, *rule).v;
            } else if (kToBand) {
                b = column[t];
            } else {
                column[t] = b;
            }
        }
    }
}

