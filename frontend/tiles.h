// The tiles the front end's stages go by: 128 x 128 pixels, a whole number
// of bands of every set, so that no band of a layout straddles two tiles,
// and of 8 x 8 blocks, so that no block of the noise estimate does; tile t
// of a plane lies t mod `down` tiles down and t / `down` across.
#pragma once

#include "common/image_geometry.h"
#include "common/parallel.h"

#include <algorithm>
#include <cstdint>

namespace edgesmooth {

constexpr Index kTileSide = 128;

struct Tiles {
    Index down;
    Index across;
    Index count() const { return down * across; }
};

inline Tiles tilesOf(Index rows, Index cols)
{
    return Tiles{(rows + kTileSide - 1) / kTileSide, (cols + kTileSide - 1) / kTileSide};
}

inline Region tileRegion(const Tiles& tiles, Index t, Index rows, Index cols)
{
    const Index row0 = (t % tiles.down) * kTileSide;
    const Index col0 = (t / tiles.down) * kTileSide;
    return Region{row0, std::min<Index>(row0 + kTileSide, rows), col0, std::min<Index>(col0 + kTileSide, cols)};
}

// Workers for a stage that goes over an M x N plane tile by tile, on at
// most `threads` threads.
inline int tileWorkers(int threads, std::int32_t M, std::int32_t N)
{
    const Tiles tiles = tilesOf(M, N);
    return workersFor(threads, planeSize(M, N), tiles.count());
}

}  // namespace edgesmooth
