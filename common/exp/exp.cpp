// The scalar form of exp, which every instruction set's lanes reproduce.
#include "common/fp_strict.h"

#include "common/exp/exp_log.h"

#include "common/exp/exp_tables.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace edgesmooth {

namespace scalar {
#include "common/lanes/one_lane.h"
using Vec = One;
using Ints = OneInts;
using Table16 = OneTable;
#include "common/exp/exp_lanes.h"
}  // namespace scalar

double exp(double x)
{
    return scalar::exp(x);
}

}  // namespace edgesmooth
