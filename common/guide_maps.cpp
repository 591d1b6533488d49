#include "common/fp_strict.h"

#include "common/guide_maps.h"

#include "common/isa.h"
#include "common/kernels/kernels.h"
#include "common/prefetch.h"

#include <algorithm>
#include <cmath>

namespace edgesmooth {
namespace {

// Lag k differences the sample `ahead` after an element and the one
// `behind` it.
struct LagPair {
    Index behind;
    Index ahead;
};
constexpr LagPair kLagPairs[3] = {{1, 0}, {1, 1}, {2, 1}};

// Adding +0 to a sum of magnitudes leaves it as it is.
inline void zeros(double* out, Index n, bool add)
{
    if (!add) {
        std::fill(out, out + n, +0.0);
    }
}

}  // namespace

void guideValues(const GuideChannel& guide, const Region& region, double* out, Index stride, double* scratch)
{
    const PixelImage& ref = guide.reference;
    const Index rows = region.rows();
    const char* data = static_cast<const char*>(ref.data);
    const Index elementSize = static_cast<Index>(elementBytes(ref.cls));
    const std::int32_t first = guide.kind == GuideChannel::Kind::plane ? guide.channel : 0;
    const std::int32_t end = guide.kind == GuideChannel::Kind::plane ? guide.channel + 1 : ref.channels;
    for (Index c = region.col0; c < region.col1; ++c) {
        double* column = out + (c - region.col0) * stride;
        const Index at = c * ref.rows + region.row0;
        // The region's columns are a column of the reference apart.
        for (std::int32_t k = first; k < end && c + kColumnsAhead < region.col1; ++k) {
            prefetchBytes(data + (planeOffset(ref, k) + at + kColumnsAhead * ref.rows) * elementSize,
                          rows * elementSize);
        }
        if (guide.kind == GuideChannel::Kind::plane) {
            readUnit(ref.data, ref.cls, planeOffset(ref, guide.channel) + at, rows, column);
            continue;
        }
        if (guide.kind == GuideChannel::Kind::luminance) {
            constexpr double kWeights[3] = {0.2989, 0.5870, 0.1140};
            readUnit(ref.data, ref.cls, at, rows, scratch);
            for (Index i = 0; i < rows; ++i) {
                column[i] = kWeights[0] * scratch[i];
            }
            for (std::int32_t k = 1; k < 3; ++k) {
                readUnit(ref.data, ref.cls, planeOffset(ref, k) + at, rows, scratch);
                for (Index i = 0; i < rows; ++i) {
                    column[i] = column[i] + kWeights[k] * scratch[i];
                }
            }
            continue;
        }
        std::fill(column, column + rows, 0.0);
        for (std::int32_t k = 0; k < ref.channels; ++k) {
            readUnit(ref.data, ref.cls, planeOffset(ref, k) + at, rows, scratch);
            for (Index i = 0; i < rows; ++i) {
                column[i] = column[i] + scratch[i];
            }
        }
        const double count = static_cast<double>(ref.channels);
        for (Index i = 0; i < rows; ++i) {
            column[i] = column[i] / count;
        }
    }
}

void lagMap(double* out, Index stride, GuideMap which, const double* values, Index valueStride,
            const Region& from, const Region& region, Index rows, Index cols, bool add)
{
    const LagPair pair = kLagPairs[which.lag - 1];
    const Index height = region.rows();
    // Exact in any set's lanes: the widest this CPU has stores the most at a time.
    const auto absDifferences = kernelsFor(bestIsa()).absDifferences;
    // Sample (r, c) of the guide, r and c in the image's coordinates.
    const auto sample = [&](Index r, Index c) { return values + (c - from.col0) * valueStride + (r - from.row0); };
    for (Index c = region.col0; c < region.col1; ++c) {
        double* column = out + (c - region.col0) * stride;
        if (which.alongRows) {
            if (c >= pair.behind && c <= cols - 1 - pair.ahead) {
                absDifferences(column, sample(region.row0, c + pair.ahead), sample(region.row0, c - pair.behind),
                               height, add);
            } else {
                zeros(column, height, add);
            }
            continue;
        }
        // Rows [begin, end) of the region have both samples in the column.
        const Index begin = std::min(std::max(region.row0, pair.behind), region.row1);
        const Index end = std::max(begin, std::min(region.row1, rows - pair.ahead));
        zeros(column, begin - region.row0, add);
        if (end > begin) {
            absDifferences(column + (begin - region.row0), sample(begin + pair.ahead, c),
                           sample(begin - pair.behind, c), end - begin, add);
        }
        zeros(column + (end - region.row0), region.row1 - end, add);
    }
}

void clearMissingLinks(double* out, Index stride, GuideMap which, const std::uint8_t* marks, std::uint8_t missing,
                       const Region& region, Index rows, Index cols)
{
    const LagPair pair = kLagPairs[which.lag - 1];
    const Index behind = which.alongRows ? pair.behind * rows : pair.behind;
    const Index ahead = which.alongRows ? pair.ahead * rows : pair.ahead;
    for (Index c = region.col0; c < region.col1; ++c) {
        double* column = out + (c - region.col0) * stride;
        for (Index r = region.row0; r < region.row1; ++r) {
            const Index along = which.alongRows ? c : r;
            const Index extent = which.alongRows ? cols : rows;
            if (along < pair.behind || along > extent - 1 - pair.ahead) {
                continue;  // no link: the map is 0 there
            }
            const Index p = c * rows + r;
            if (((marks[p - behind] | marks[p + ahead]) & missing) != 0) {
                column[r - region.row0] = 0.0;
            }
        }
    }
}

}  // namespace edgesmooth
