// The variance-stabilising transform of a channel whose noise has the
// variance a x + b (frontend/noise_model.h): the generalised Anscombe
// transform f(x) = (2/a) sqrt(a x + 3a^2/8 + b), under which the noise has
// deviation about 1 everywhere, mapped to [0, 1] by the transform of
// [0, 1]: z = (f(x) - f(0)) / (f(1) - f(0)). The noise of the stabilised
// channel is then one known unit u = 1 / (f(1) - f(0)), and an integer
// class's limits stay exactly at 0 and 1. A channel with a = 0 is left as
// it is (z = x, u = sqrt(b)).
//
// With g(x) = sqrt(a x + 3a^2/8 + b), g0 = g(0), g1 = g(1):
//   f(1) - f(0) = (2/a)(g1 - g0) = 2 / (g1 + g0),  u = (g1 + g0) / 2,
//   z = (g(x) - g0) / (g1 - g0) = x (g1 + g0) / (g(x) + g0),
// a form without the cancellation of g(x) - g0, continuous into the a = 0
// case; g is 0 where its square would be negative.
//
// The way back is the closed-form approximation of the exact unbiased
// inverse (Makitalo and Foi, 2011 and 2013): for the unit-gain form
// D = 2 sqrt(y + 3/8 + s^2),
//   I(D) = D^2/4 + sqrt(3/2)/(4D) - 11/(8D^2) + 5 sqrt(3/2)/(8D^3) - 1/8 - s^2,
// and x = a I(D) with y = x/a, s^2 = b/a^2, D = 2G/a, G = g0 + z (g1 - g0):
//   x = a/4 + z (2 g0 + z (g1 - g0)) / (g1 + g0)
//       + a w (sqrt(3/2)/8 + w (-11/32 + w 5 sqrt(3/2)/64)),  w = a / G.
// D below the transform of 0 (z < 0) maps to 0.
#pragma once

#include "common/image_geometry.h"
#include "common/isa.h"
#include "common/pixel_class.h"
#include "frontend/noise_model.h"

namespace edgesmooth {

struct Stabiliser {
    double a;
    double b;
    double g0;     // g(0) = sqrt(3a^2/8 + b)
    double g1;     // g(1)
    double unit;   // the noise's deviation in the stabilised channel
};

Stabiliser stabiliserOf(const NoiseModel& model);

// The stabilised value of x (not finite: itself), and the unbiased value of
// a stabilised z (NaN stays NaN).
double stabilised(const Stabiliser& s, double x);
double unstabilised(const Stabiliser& s, double z);

// The same over n values, in place, in the lanes of `isa` (the same bits).
void stabiliseValues(const Stabiliser& s, double* values, Index n, Isa isa);
void unstabiliseValues(const Stabiliser& s, double* values, Index n, Isa isa);

// The stabilised unit values of elements [at, at + n) of pixel data in
// class cls, into `to`: stabiliseValues of readUnit's. A class of one byte
// looks its elements up in a table of its 256 values stabilised, the same
// bits without a square root and a division a pixel.
void stabiliseUnits(const Stabiliser& s, const void* data, PixelClass cls, Index at, Index n, double* to, Isa isa);

}  // namespace edgesmooth
