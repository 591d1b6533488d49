// Guide maps over a rectangle of the image: the absolute differences of lags
// 1, 2 and 3 along rows (H) and along columns (V) of a guide's values, as
// unit doubles read from the caller's reference in its own class.
//
// For every row r and column c of the M x N guide I:
//   H1(r, c) = |I(r, c)   - I(r, c-1)|   for 1 <= c <= N-1
//   H2(r, c) = |I(r, c+1) - I(r, c-1)|   for 1 <= c <= N-2
//   H3(r, c) = |I(r, c+1) - I(r, c-2)|   for 2 <= c <= N-2
// and V1, V2, V3 the same along each column with the row index; every other
// element is +0. A joint guide adds its channels' maps, channel by channel
// in order.
#pragma once

#include "common/image_geometry.h"
#include "common/pixel_class.h"

#include <cstdint>

namespace edgesmooth {

// One of the maps: along rows (H) or columns (V), of lag 1, 2 or 3.
struct GuideMap {
    bool alongRows;
    int lag;
};

// The maps of the lags in the order H1, V1, H2, V2, H3, V3.
constexpr GuideMap kGuideMapOrder[6] = {{true, 1}, {false, 1}, {true, 2}, {false, 2}, {true, 3}, {false, 3}};

// One channel of a guide, in unit doubles: a channel of the reference, its
// luminance 0.2989 R + 0.5870 G + 0.1140 B (three channels), or the mean of
// all its channels, formed as ((0 + x1) + x2 + ...) / K.
struct GuideChannel {
    enum class Kind { plane, luminance, mean };
    PixelImage reference;
    Kind kind;
    std::int32_t channel;
};

// The guide channel's values over `region`, column-major with columns
// `stride` apart; `scratch` holds region.rows() doubles (for combinations).
void guideValues(const GuideChannel& guide, const Region& region, double* out, Index stride, double* scratch);

// Map `which` over `region`, from the guide's values over a region `from`
// that holds every sample the map's elements read (the region grown by two
// before and one after, within the image), stored in `out` (column-major,
// columns `stride` apart), or added to what `out` holds.
void lagMap(double* out, Index stride, GuideMap which, const double* values, Index valueStride,
            const Region& from, const Region& region, Index rows, Index cols, bool add);

// Sets to 0 the elements of map `which` over `region` (stored as lagMap
// stores it) whose link touches a pixel whose mark (rows x cols,
// column-major) has a bit of `missing`: a link to a missing pixel carries
// no edge.
void clearMissingLinks(double* out, Index stride, GuideMap which, const std::uint8_t* marks, std::uint8_t missing,
                       const Region& region, Index rows, Index cols);

// The rows and columns a map element's samples lie from it.
constexpr Index kLagBehind = 2;
constexpr Index kLagAhead = 1;

}  // namespace edgesmooth
