// A stack of frames through the whole call: each frame as a call of its own.
#include "frontend/front_end_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace edgesmooth {
namespace {

EDGESMOOTH_EVERY_ISA(WholeCall);

// A stack of frames is smoothed as each frame alone, on any thread count:
// frames under their own reference or one for all, several small frames
// at once.
TEST_P(WholeCall, AStackIsItsFramesOneByOne)
{
    // Five frames do not divide evenly among the four threads used below.
    const int F = 5;
    for (const Case& c : {kCases[1], kCases[3], kCases[4], kCases[6], kCases[7]}) {
        for (Order order : {Order::first, Order::third}) {
            for (int referenceFrames : {1, F}) {
                const std::size_t P = static_cast<std::size_t>(c.M) * c.N;
                Job stack = jobOf(c, order, 41);
                // The plane holds F frames end to end while M, N and C still describe a single
                // frame, so the frame count has to reach the call separately, through the Filling
                // below.
                stack.image = imageOf(c.cls, randomPlane(P * c.C * F, 0, 1, 43), c.M, c.N, c.C);
                if (!stack.ownReference) {
                    stack.reference = imageOf(c.refCls, randomPlane(P * c.K * referenceFrames, 0, 1, 47), c.M, c.N, c.K);
                }
                Filling frames;
                frames.frames = F;
                frames.referenceFrames = referenceFrames;
                std::vector<unsigned char> want;
                for (int f = 0; f < F; ++f) {
                    Job one = stack;
                    // Frame f starts at byte f * bytes: a 30 by 40 frame of two uint16 channels
                    // takes 4800 bytes, so frame 2 covers bytes 9600 up to 14400.
                    const std::size_t bytes = P * c.C * elementBytes(c.cls);
                    one.image.bytes.assign(stack.image.bytes.begin() + f * bytes, stack.image.bytes.begin() + (f + 1) * bytes);
                    // With a single reference frame the copy keeps the whole reference, and every
                    // frame is smoothed under the same one.
                    if (!stack.ownReference && referenceFrames > 1) {
                        const std::size_t rb = P * c.K * elementBytes(c.refCls);
                        one.reference.bytes.assign(stack.reference.bytes.begin() + f * rb,
                                                   stack.reference.bytes.begin() + (f + 1) * rb);
                    }
                    // The frames run on one thread but in the same instruction set as the stack,
                    // so a mismatch points at the stacking or the threading.
                    const Result r = runJob(one, 1, isa());
                    want.insert(want.end(), r.out.begin(), r.out.end());
                }
                for (int threads : {1, 4}) {
                    const long before = threadsStarted();
                    const Result got = runJob(stack, threads, isa(), frames);
                    EXPECT_TRUE(got.out == want) << c.name << ", " << describe(order).name << ", " << referenceFrames
                                                 << " reference frames, " << threads << " threads";
                    // Equal output alone would also pass if the stack were run serially, so the
                    // growth of the thread counter is checked too.
                    if (threads > 1) {
                        EXPECT_GT(threadsStarted(), before) << c.name << ": no thread was started";
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace edgesmooth
