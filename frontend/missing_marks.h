// The marks of missing pixels (frontend/missing_pixels.h): one byte a
// pixel of a frame, M x N, whose bits say that a sample of the image is
// missing (not finite, or named by the mask), that a sample of the guide
// is, and that no present pixel of the image connects to the pixel.
#pragma once

#include <cstdint>

namespace edgesmooth {

constexpr std::uint8_t kImageMissing = 1;
constexpr std::uint8_t kGuideMissing = 2;
constexpr std::uint8_t kUnfilled = 4;

}  // namespace edgesmooth
