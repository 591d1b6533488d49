// The orders of the recursion, as data: what the driver, the kernels and the
// benchmarks need to know of an order. An order's sweeps are its own code
// (common/kernels/sweeps_*.h); everything else follows from its description.
#pragma once

#include "common/image_geometry.h"

namespace edgesmooth {

enum class Order { first, third };
constexpr int kOrderCount = 2;

struct OrderDescription {
    const char* name;
    // Taps reach 1, ..., lags positions back; a pass has one guide map per
    // lag, and tap k's distance adds a base of k.
    int lags;
    // Vectors of lines one sweep carries at once: a sweep is a chain of
    // dependent steps, and the more independent lines it carries, the more
    // of its latency is hidden, until the lags no longer fit in registers.
    int sweepVectors;
    // Channels one sweep carries at most, sharing each step's coefficient
    // loads and weights. The first order's step is one product and one sum
    // a chain, so its loads weigh; the third order's chains are long enough
    // to keep the arithmetic busy, and more channels only crowd the
    // registers with their lags (measured slower).
    int sweepChannels;
    // Tap k's coefficient is a_k * exp(L * d) (the caller's taps) or the
    // bare weight exp(L * d), added rather than subtracted.
    bool weightedTaps;
};

// Indexed by Order.
constexpr OrderDescription kOrders[kOrderCount] = {
    {"first order", 1, 4, 4, false},
    {"third order", 3, 2, 1, true},
};

constexpr const OrderDescription& describe(Order order)
{
    return kOrders[static_cast<int>(order)];
}

// The most lags of any order: the size of the per-lag arrays.
constexpr int mostLags()
{
    int most = 0;
    for (const OrderDescription& d : kOrders) {
        most = d.lags > most ? d.lags : most;
    }
    return most;
}
constexpr int kMostLags = mostLags();

// Doubles a sweep carries per line from one chunk to the next: each lag's
// value and weight.
constexpr Index sweepStatePerLine(Order order)
{
    return 2 * describe(order).lags;
}

}  // namespace edgesmooth
