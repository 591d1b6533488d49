// The stages of a call of the front end, whose times its report gives,
// and the clock that times them.
#pragma once

#include <chrono>

namespace edgesmooth {

enum class Stage { measure, scales, maps, passes, whole };
constexpr int kStageCount = 5;

using StageClock = std::chrono::steady_clock;

inline double secondsSince(StageClock::time_point start)
{
    return std::chrono::duration<double>(StageClock::now() - start).count();
}

}  // namespace edgesmooth
