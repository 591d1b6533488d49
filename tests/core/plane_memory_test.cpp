// Plane-sized scratch: from 4 MiB on, aligned to 2 MiB, freed with that
// alignment, and advised onto huge pages over the whole 2 MiB pages inside
// it and no further; kept when freed, where a module asks, under its bound.
#include "common/plane_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>
#include <vector>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define EDGESMOOTH_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EDGESMOOTH_TEST_ASAN 1
#endif
#endif

// The aligned allocations of this program (every large plane's): the next
// gFailAligned-th one fails.
long gFailAligned = 0;

// The block from malloc sits just below the aligned address handed out.
void* operator new(std::size_t n, std::align_val_t alignment)
{
    if (gFailAligned > 0 && --gFailAligned == 0) {
        throw std::bad_alloc();
    }
    const std::size_t a = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    void* raw = std::malloc(n + a + sizeof(void*));
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    void** aligned = reinterpret_cast<void**>((start + a - 1) / a * a);
    aligned[-1] = raw;
    return aligned;
}

void operator delete(void* p, std::align_val_t) noexcept
{
    if (p != nullptr) {
        std::free(static_cast<void**>(p)[-1]);
    }
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    operator delete(p, std::align_val_t{});
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Every madvise of this program passes here (the executable's definition
// comes before the C library's), noted, then made as the system call.
std::vector<std::pair<void*, std::size_t>> gAdvised;

extern "C" int madvise(void* address, std::size_t length, int advice)
{
    gAdvised.emplace_back(address, length);
    return static_cast<int>(syscall(SYS_madvise, address, length, advice));
}
#endif

namespace edgesmooth {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kHugePage = 2 * kMiB;

std::uintptr_t addressOf(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

// Whether the mapping that holds `p` carries the huge-page advice (the
// "hg" of its VmFlags): 1 or 0, or -1 where the system does not say.
int advisedHuge(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= addressOf(p) && addressOf(p) < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return (line + " ").find(" hg ") != std::string::npos ? 1 : 0;
        }
    }
    return -1;
}

// Whether this system takes the advice at all (a kernel with transparent
// huge pages) and shows it in /proc/self/smaps.
bool adviceShows()
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t bytes = 2 * kHugePage;
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        return false;
    }
    const std::uintptr_t page = (addressOf(map) + kHugePage - 1) / kHugePage * kHugePage;
    const bool shows = madvise(reinterpret_cast<void*>(page), kHugePage, MADV_HUGEPAGE) == 0 &&
                       advisedHuge(reinterpret_cast<void*>(page)) == 1;
    munmap(map, bytes);
    return shows;
#else
    return false;
#endif
}

// Sizes about the 4 MiB from which a plane takes whole huge pages: just
// below, at, just above, and sizes that end inside a huge page.
TEST(NewPlane, IsAlignedUsableOverItsWholeLengthAndAdvised)
{
    const bool shows = adviceShows();
    const struct {
        std::size_t bytes;
        std::size_t alignment;
    } sizes[] = {{0, 64},
                 {8, 64},
                 {4 * kMiB - 8, 64},
                 {4 * kMiB, kHugePage},
                 {4 * kMiB + 8, kHugePage},
                 {5 * kMiB + 24, kHugePage},
                 {6 * kMiB - 8, kHugePage},
                 {9 * kMiB, kHugePage}};
    for (const auto& s : sizes) {
        const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(s.bytes / sizeof(double));
        PlaneBuffer plane = newPlane(count);
        ASSERT_NE(plane.get(), nullptr) << s.bytes;
        // Freed with the alignment it was obtained with.
        EXPECT_EQ(plane.get_deleter().alignment, s.alignment) << s.bytes;
        EXPECT_EQ(addressOf(plane.get()) % s.alignment, 0u) << s.bytes;
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            plane[i] = static_cast<double>(i) * 0.5;
        }
        std::ptrdiff_t wrong = 0;
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            wrong += plane[i] != static_cast<double>(i) * 0.5;
        }
        EXPECT_EQ(wrong, 0) << s.bytes;
        if (shows && s.alignment == kHugePage) {
            // Its first huge page and its last whole one are advised (where
            // the advice stops is adviseHugePages' test's).
            const char* bytes = reinterpret_cast<const char*>(plane.get());
            EXPECT_EQ(advisedHuge(bytes), 1) << s.bytes;
            EXPECT_EQ(advisedHuge(bytes + s.bytes / kHugePage * kHugePage - 1), 1) << s.bytes;
        }
    }
}

// A host's array is advised over the whole huge pages inside it: none
// before its start, rounded up, nor past its end, rounded down.
TEST(AdviseHugePages, CoversTheWholeHugePagesInsideTheArrayAlone)
{
    if (!adviceShows()) {
        GTEST_SKIP() << "no huge-page advice shown on this system";
    }
#if defined(__linux__)
    const std::size_t bytes = 8 * kHugePage;
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    const std::uintptr_t page = (addressOf(map) + kHugePage - 1) / kHugePage * kHugePage;
    // Three huge pages long from 8 bytes past a huge page's start: the two
    // fully inside are advised.
    char* const start = reinterpret_cast<char*>(page) + 8;
    const std::size_t length = 3 * kHugePage;
    adviseHugePages(start, length);
    EXPECT_EQ(advisedHuge(start), 0);
    EXPECT_EQ(advisedHuge(start - 8 + kHugePage), 1);
    EXPECT_EQ(advisedHuge(start - 8 + 3 * kHugePage - 1), 1);
    EXPECT_EQ(advisedHuge(start + length - 1), 0);
    munmap(map, bytes);
#endif
}

// Nothing to advise: no array (a call that writes no output), or an empty
// one; the same range of a real array is advised, through the same call.
TEST(AdviseHugePages, AdvisesNothingForANullOrEmptyArray)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t bytes = 8 * kHugePage;
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* const page = reinterpret_cast<char*>((addressOf(map) + kHugePage - 1) / kHugePage * kHugePage);
    gAdvised.clear();
    adviseHugePages(nullptr, 4 * kHugePage);
    adviseHugePages(page, 0);
    EXPECT_TRUE(gAdvised.empty()) << "first advised " << gAdvised.front().first << ", " << gAdvised.front().second
                                  << " bytes";
    adviseHugePages(page, 4 * kHugePage);
    ASSERT_EQ(gAdvised.size(), 1u);
    EXPECT_EQ(gAdvised[0].first, page);
    EXPECT_EQ(gAdvised[0].second, 4 * kHugePage);
    munmap(map, bytes);
#else
    GTEST_SKIP() << "no huge-page advice on this system";
#endif
}

#if !defined(EDGESMOOTH_TEST_ASAN)
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}
#endif

// Planes freed go back: many large planes, each written over, one after
// another, leave the process as large as one. (Under AddressSanitizer
// freed memory waits in its quarantine, and its leak check runs instead.)
TEST(NewPlane, LargePlanesAreFreed)
{
#if defined(EDGESMOOTH_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory";
#else
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>((5 * kMiB + 24) / sizeof(double));
    long before = -1;
    for (int round = 0; round < 64; ++round) {
        PlaneBuffer plane = newPlane(count);
        for (std::ptrdiff_t i = 0; i < count; i += 512) {
            plane[i] = round;
        }
        if (round == 0) {
            before = residentKiB();
        }
    }
    if (before < 0) {
        GTEST_SKIP() << "no resident size on this system";
    }
    EXPECT_LT(residentKiB() - before, 64 * 1024) << "KiB grown over 64 planes of 5 MiB";
#endif
}

// Kept planes: each test keeps under its own bound, and ends keeping none.
class KeptPlanes : public ::testing::Test {
protected:
    static constexpr std::ptrdiff_t kFive = static_cast<std::ptrdiff_t>(5 * kMiB / sizeof(double));
    static constexpr std::ptrdiff_t kNine = static_cast<std::ptrdiff_t>(9 * kMiB / sizeof(double));
    void SetUp() override { keepFreedPlanes(64 * kMiB); }
    void TearDown() override
    {
        keepFreedPlanes(0);
        gFailAligned = 0;
    }
};

// A plane freed comes back, without a new allocation, for a plane of its
// size or smaller, the smallest kept one that holds it; a larger one is
// new memory, and usable over its whole length.
TEST_F(KeptPlanes, AFreedPlaneServesTheSameSizeOrSmallerAndALargerOneIsNew)
{
#if !defined(__linux__) || !defined(MADV_HUGEPAGE)
    GTEST_SKIP() << "new memory is told apart by its huge-page advice";
#else
    double* five = nullptr;
    double* nine = nullptr;
    {
        PlaneBuffer a = newPlane(kFive);
        PlaneBuffer b = newPlane(kNine);
        five = a.get();
        nine = b.get();
    }
    EXPECT_EQ(keptPlaneBytes(), 14 * kMiB);
    const std::size_t advised = gAdvised.size();
    const struct {
        std::ptrdiff_t count;
        double* comes;
    } asks[] = {{kFive, five}, {kFive - 1, five}, {kFive + 1, nine}, {kNine, nine}, {kNine / 2, five}};
    for (const auto& ask : asks) {
        PlaneBuffer plane = newPlane(ask.count);
        EXPECT_EQ(plane.get(), ask.comes) << ask.count;
        EXPECT_EQ(gAdvised.size(), advised) << ask.count;
    }
    {
        PlaneBuffer held = newPlane(kNine);  // the nine
        PlaneBuffer larger = newPlane(kNine + 512);
        EXPECT_GT(gAdvised.size(), advised) << "new memory is advised";
        for (std::ptrdiff_t i = 0; i < kNine + 512; ++i) {
            larger[i] = 1.0;
        }
        EXPECT_EQ(keptPlaneBytes(), 5 * kMiB);
    }
    EXPECT_EQ(keptPlaneBytes(), 14 * kMiB + (9 * kMiB + 4096));
#endif
}

// Kept are large planes alone, under the bound, and none where no bound
// was given (the public modules); the bound lowered gives back the excess,
// and the planes no call freed since the last trim are given back by it.
TEST_F(KeptPlanes, TheBoundHoldsAndWhatNoCallUsedIsGivenBack)
{
    keepFreedPlanes(12 * kMiB);
    { PlaneBuffer small = newPlane(static_cast<std::ptrdiff_t>(4 * kMiB / sizeof(double)) - 1); }
    EXPECT_EQ(keptPlaneBytes(), 0u) << "a plane below the huge-page size is kept";
    {
        PlaneBuffer a = newPlane(kFive);
        PlaneBuffer b = newPlane(kFive);
        PlaneBuffer c = newPlane(kFive);
    }
    EXPECT_EQ(keptPlaneBytes(), 10 * kMiB) << "three planes of 5 MiB under a bound of 12";
    keepFreedPlanes(6 * kMiB);
    EXPECT_EQ(keptPlaneBytes(), 5 * kMiB);

    releaseUnusedPlanes();  // the kept plane was freed since the last trim
    EXPECT_EQ(keptPlaneBytes(), 5 * kMiB);
    releaseUnusedPlanes();  // and has not been since
    EXPECT_EQ(keptPlaneBytes(), 0u);

    keepFreedPlanes(0);
    { PlaneBuffer a = newPlane(kFive); }
    EXPECT_EQ(keptPlaneBytes(), 0u) << "kept without a bound";
}

// An allocation that fails gives back the kept planes and tries once more;
// with none kept it fails as before.
TEST_F(KeptPlanes, AFailedAllocationGivesBackTheKeptPlanesAndTriesAgain)
{
    { PlaneBuffer a = newPlane(kFive); }
    ASSERT_EQ(keptPlaneBytes(), 5 * kMiB);
    gFailAligned = 1;
    PlaneBuffer larger = newPlane(kNine);
    EXPECT_NE(larger.get(), nullptr);
    EXPECT_EQ(keptPlaneBytes(), 0u);
    gFailAligned = 1;
    EXPECT_THROW(newPlane(kNine), std::bad_alloc);
}

// Given back, the kept planes leave the process.
TEST_F(KeptPlanes, ReleasedTheyLeaveTheProcess)
{
#if defined(EDGESMOOTH_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory";
#else
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(64 * kMiB / sizeof(double));
    {
        PlaneBuffer plane = newPlane(count);
        for (std::ptrdiff_t i = 0; i < count; i += 512) {
            plane[i] = 1.0;
        }
    }
    ASSERT_EQ(keptPlaneBytes(), 64 * kMiB);
    const long kept = residentKiB();
    if (kept < 0) {
        GTEST_SKIP() << "no resident size on this system";
    }
    releaseKeptPlanes();
    EXPECT_EQ(keptPlaneBytes(), 0u);
    EXPECT_GT(kept - residentKiB(), 48 * 1024) << "KiB given back of 64 MiB kept";
#endif
}

// The bound a module keeps under is a quarter of the machine's memory.
TEST_F(KeptPlanes, TheModulesBoundIsAQuarterOfTheMachinesMemory)
{
#if defined(__linux__)
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    long kib = -1;
    meminfo >> key >> kib;
    ASSERT_EQ(key, "MemTotal:");
    const double quarter = static_cast<double>(kib) * 1024 / 4;
    EXPECT_NEAR(static_cast<double>(keptPlaneBound()), quarter, quarter * 0.01);
#else
    EXPECT_GT(keptPlaneBound(), 0u);
#endif
}

}  // namespace
}  // namespace edgesmooth
