// Radius of the Gaussian kernel that smooths the guide maps.
#pragma once

namespace edgesmooth {

// The distance, rounded up, at which a normalised Gaussian density of standard
// deviation |guide_sigma| falls to 0.001; at least 1, at most 242. 0, NaN, +-inf
// and |guide_sigma| above about 399 give 1.
double guideKernelRadius(double guide_sigma);

// Kernel width 2 * radius + 1 (odd, 3 to 485).
int guideKernelWidth(double guide_sigma);

}  // namespace edgesmooth
