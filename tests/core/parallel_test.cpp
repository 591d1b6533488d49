// The team of workers the front end's stages run on.
#include "core/test_support.h"

#include "common/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace edgesmooth {
namespace {

TEST(WorkerTeam, RunsEveryItemOnceOnThreadsStartedOnceForManyStages)
{
    setElementsPerWorkerForTesting(1);
    const long before = threadsStarted();
    {
        WorkerTeam team(6);
        for (int stage = 0; stage < 50; ++stage) {
            std::vector<int> seen(1000, 0);
            team.forEach(6, 1000, [&](int, std::ptrdiff_t item) { ++seen[item]; });
            ASSERT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; })) << stage;
        }
        team.forEach(1, 3, [&](int member, std::ptrdiff_t) { EXPECT_EQ(member, 0); });
    }
    EXPECT_EQ(threadsStarted() - before, 5);
    setElementsPerWorkerForTesting(0);
}

}  // namespace
}  // namespace edgesmooth
