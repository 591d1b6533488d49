// The kernels of one instruction set: exp, the tap coefficients, the band
// copies, the staging's class conversions, the guide maps' differences, the sweeps of every order and
// the band driver of a pass. Included by each set's unit inside that set's
// namespace, after the one-lane type and the set's lanes header, which
// supplies Vec (kLanes doubles), Ints (kLanes 64-bit integers), Table16 and
// the lane operations. Each set thus gets its own copy of every function,
// compiled with its own flags; nothing here is shared between units.
//
// Lanes never mix: every lane performs the scalar operations in the scalar
// order, so each set returns the scalar form's bits. No standard-library
// template is used here, since its instantiations would be shared. One (a
// single lane, common/lanes/one_lane.h) serves the lines and elements the
// vectors leave over.

// What a sweep does with the weights, the recursion run on a plane of ones,
// which is the same for every channel swept with the same coefficients:
// `compute` forms them (forward: stores them; backward: divides by the
// backward ones as they are formed), `keep` forms them and, backward,
// stores the backward weights over the forward ones for the channels after
// the first, and `reuse` forms none: forward it sweeps the values alone,
// backward it divides by the backward weights that `keep` stored.
enum class Weights { compute, keep, reuse };

// The sweeps of an order over a sub-band of kV vectors of lines, positions
// [t0, t1) of lines of length n: forward<V, kV, kValues, Weights> (kValues:
// the values too, or only the weights) and backward<V, kV, Weights>. Values
// x: position t at x + (t - t0) * xs. Weights y and each lag's tap
// coefficients c[k]: position t at (t - t0) * ys. The lines' state across
// chunks, sweepStatePerLine doubles a line, lives in the caller's arrays.
template <Order kOrder>
struct Sweeps;

#include "common/exp/exp_lanes.h"
#include "common/kernels/index_bounds.h"
#include "common/kernels/tap_rule.h"
#include "common/kernels/band_copy.h"
#include "common/kernels/unit_conversion.h"
#include "common/kernels/lag_differences.h"
#include "common/kernels/sweeps_first_order.h"
#include "common/kernels/sweeps_weighted_taps.h"
#include "common/kernels/band_driver.h"
