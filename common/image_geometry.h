// The geometry of the images the filters go over. A plane of M x N
// elements is column-major (element (i, j) at i + j*M), an image's channels
// are planes one after another and a stack's frames images one after
// another; Index counts and places their elements.
#pragma once

#include "common/pixel_class.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace edgesmooth {

using Index = std::ptrdiff_t;

// Number of elements of an M x N plane; zero when either side is not positive.
inline Index planeSize(std::int32_t M, std::int32_t N)
{
    if (M <= 0 || N <= 0) {
        return 0;
    }
    return static_cast<Index>(M) * static_cast<Index>(N);
}

// Element offset of plane `channel` of an image.
inline Index planeOffset(const PixelImage& image, std::int32_t channel)
{
    return static_cast<Index>(channel) * image.rows * image.cols;
}

// Frame f of a stack, an image of its own.
inline PixelImage frameOf(const PixelImage& image, std::int32_t f)
{
    PixelImage frame = image;
    frame.data = static_cast<const char*>(image.data) +
                 planeOffset(image, f * image.channels) * static_cast<Index>(elementBytes(image.cls));
    frame.frames = 1;
    return frame;
}

// Rows [row0, row1) and columns [col0, col1) of an image, and a buffer
// holding them column-major with columns `stride` doubles apart.
struct Region {
    Index row0;
    Index row1;
    Index col0;
    Index col1;
    Index rows() const { return row1 - row0; }
    Index cols() const { return col1 - col0; }
    Index size() const { return rows() * cols(); }
};

// A region grown by `before` rows and columns above and to the left and
// `after` below and to the right, kept within the rows x cols image.
inline Region grown(const Region& r, Index before, Index after, Index rows, Index cols)
{
    return Region{std::max<Index>(0, r.row0 - before), std::min(rows, r.row1 + after),
                  std::max<Index>(0, r.col0 - before), std::min(cols, r.col1 + after)};
}

}  // namespace edgesmooth
