// The filters' output bits, pinned: every case of pinned_bits.txt is run
// with every instruction set this CPU supports and its digest compared with
// the one checked in. The other tests compare the optimised filters with the
// reference filters of the same build; this one fixes what every build, on
// every compiler and machine, must return.
//
// EDGESMOOTH_ISA_RECORD names a file to which one line per compiled set is
// appended: "<set> native", "<set> emulated" or "<set> not-run", how this
// run took it; scripts/run.sh gathers these over its configurations.
//
// EDGESMOOTH_PINNED_TABLE names another table file. With
// EDGESMOOTH_REGENERATE_PINNED=1 the digests are recomputed with the scalar
// form and written back into the table before it is checked (see the file's
// header for when that is right).
#include "common/isa.h"
#include "common/recursive_filter.h"
#include "single/guide_gradients.h"
#include "triple/guide_gradients_multilag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#ifndef EDGESMOOTH_PINNED_TABLE_PATH
#error "the build names the checked-in table in EDGESMOOTH_PINNED_TABLE_PATH"
#endif

namespace edgesmooth {

namespace {

struct PinnedCase {
    std::string line;  // the case's columns as written, digest excluded
    std::string name;
    int taps = 1;
    std::int32_t M = 0;
    std::int32_t N = 0;
    double sigma_s = 0;
    double sigma_r = 0;
    double threshold = 0;
    std::int32_t iterations = 0;
    double a[3] = {0, 0, 0};
    std::uint64_t seed = 0;
    std::string special;
    Index chunk = 0;
    std::string digest;
};

struct PinnedTable {
    std::vector<std::string> header;  // comment lines, kept verbatim
    std::vector<PinnedCase> cases;
};

std::string tablePath()
{
    const char* path = std::getenv("EDGESMOOTH_PINNED_TABLE");
    return path != nullptr && *path != '\0' ? path : EDGESMOOTH_PINNED_TABLE_PATH;
}

bool regenerating()
{
    const char* flag = std::getenv("EDGESMOOTH_REGENERATE_PINNED");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

void recordIsa(Isa isa, const char* how)
{
    const char* path = std::getenv("EDGESMOOTH_ISA_RECORD");
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::FILE* f = std::fopen(path, "a");
    ASSERT_NE(f, nullptr) << "cannot append to " << path;
    std::fprintf(f, "%s %s\n", isaName(isa), how);
    ASSERT_EQ(std::fclose(f), 0) << path;
}

// strtod rather than a stream: every C library in use rounds decimal input
// correctly, and "-" stands for an unused coefficient.
double number(const std::string& text)
{
    return text == "-" ? 0.0 : std::strtod(text.c_str(), nullptr);
}

PinnedTable readTable(const std::string& path)
{
    PinnedTable table;
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return table;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            table.header.push_back(line);
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string s; fields >> s;) {
            f.push_back(s);
        }
        if (f.size() != 15) {
            ADD_FAILURE() << "not 15 columns: " << line;
            continue;
        }
        PinnedCase c;
        c.name = f[0];
        c.taps = std::atoi(f[1].c_str());
        c.M = std::atoi(f[2].c_str());
        c.N = std::atoi(f[3].c_str());
        c.sigma_s = number(f[4]);
        c.sigma_r = number(f[5]);
        c.threshold = number(f[6]);
        c.iterations = std::atoi(f[7].c_str());
        for (int k = 0; k < 3; ++k) {
            c.a[k] = number(f[8 + k]);
        }
        c.seed = std::strtoull(f[11].c_str(), nullptr, 10);
        c.special = f[12];
        c.chunk = std::atoi(f[13].c_str());
        c.digest = f[14];
        c.line = line.substr(0, line.rfind(f[14]));
        if ((c.taps != 1 && c.taps != 3) || c.M < 1 || c.N < 1 || c.chunk < 0) {
            ADD_FAILURE() << "bad case: " << line;
            continue;
        }
        table.cases.push_back(c);
    }
    return table;
}

void writeTable(const std::string& path, const PinnedTable& table, const std::vector<std::string>& digests)
{
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : table.header) {
        out << line << "\n";
    }
    for (std::size_t k = 0; k < table.cases.size(); ++k) {
        out << table.cases[k].line << digests[k] << "\n";
    }
    ASSERT_TRUE(out.flush()) << "cannot write " << path;
}

// SplitMix64: integers only, the same sequence everywhere.
struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// The reference: a checkerboard of 8 x 8 blocks at 1/4 and 3/4 (the edges
// the filters must keep) plus noise below 1/16; the noisy image: the
// reference plus noise in [-1/4, 1/4). Every value is a whole number of
// 2^-24, so it is exact and no C library takes part in making it.
struct PinnedInputs {
    std::vector<double> noisy;
    std::vector<double> reference;
};

PinnedInputs makeInputs(const PinnedCase& c)
{
    const std::size_t count = static_cast<std::size_t>(c.M) * static_cast<std::size_t>(c.N);
    PinnedInputs in{std::vector<double>(count), std::vector<double>(count)};
    SplitMix64 rng{c.seed};
    for (std::int32_t j = 0; j < c.N; ++j) {
        for (std::int32_t i = 0; i < c.M; ++i) {
            const std::size_t p = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * c.M;
            const double block = ((i / 8 + j / 8) % 2 == 0) ? 0.25 : 0.75;
            in.reference[p] = block + static_cast<double>(rng.next() >> 44) / 16777216.0;
            in.noisy[p] = in.reference[p] + static_cast<double>(rng.next() >> 41) / 16777216.0 - 0.25;
        }
    }
    const std::size_t centre = static_cast<std::size_t>(c.M / 2) + static_cast<std::size_t>(c.N / 2) * c.M;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    if (c.special == "nan") {
        in.noisy[centre] = nan;
    } else if (c.special == "inf") {
        in.noisy[centre] = inf;
    } else if (c.special == "nan-guide") {
        in.reference[centre] = nan;
    } else if (c.special == "inf-guide") {
        in.reference[centre] = -inf;
    } else if (c.special != "none") {
        ADD_FAILURE() << c.name << ": unknown special pixel " << c.special;
    }
    return in;
}

std::vector<double> runCase(const PinnedCase& c, const PinnedInputs& in, Isa isa)
{
    const std::size_t count = in.noisy.size();
    // The row (horizontal) and column (vertical) map of each lag the order reads.
    std::vector<double> rows[3], columns[3];
    const Order order = c.taps == 1 ? Order::first : Order::third;
    for (int k = 0; k < describe(order).lags; ++k) {
        rows[k].resize(count);
        columns[k].resize(count);
    }
    if (order == Order::first) {
        guideGradients(rows[0].data(), columns[0].data(), in.reference.data(), c.M, c.N);
    } else {
        guideGradientsMultiLag(rows[0].data(), columns[0].data(), rows[1].data(), columns[1].data(),
                               rows[2].data(), columns[2].data(), in.reference.data(), c.M, c.N);
    }
    std::vector<double> out(count);
    SmoothingProblem problem{out.data(), in.noisy.data(), order, {}, c.a, c.sigma_s, c.sigma_r,
                             c.threshold, c.iterations, c.M, c.N};
    for (int k = 0; k < describe(order).lags; ++k) {
        problem.maps.rows[k] = rows[k].data();
        problem.maps.columns[k] = columns[k].data();
    }
    smoothRecursive(problem, isa, c.chunk);
    return out;
}

// FNV-1a over the little-endian bytes of each element's 64-bit pattern,
// every NaN taken as the one pattern 0x7ff8000000000000: which NaN an
// operation on NaNs returns (its sign above all) is the processor's choice.
std::string digest(const std::vector<double>& values)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (double v : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        if (v != v) {
            bits = 0x7ff8000000000000ull;
        }
        for (int b = 0; b < 8; ++b, bits >>= 8) {
            h = (h ^ (bits & 0xffu)) * 0x100000001b3ull;
        }
    }
    static const char hex[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int k = 15; k >= 0; --k, h >>= 4) {
        s[static_cast<std::size_t>(k)] = hex[h & 15u];
    }
    return s;
}

TEST(PinnedBits, EveryCaseWithEverySupportedInstructionSet)
{
    const std::string path = tablePath();
    PinnedTable table = readTable(path);
    ASSERT_GE(table.cases.size(), 1u) << path;

    if (regenerating()) {
        std::vector<std::string> digests;
        for (const PinnedCase& c : table.cases) {
            digests.push_back(digest(runCase(c, makeInputs(c), Isa::scalar)));
        }
        writeTable(path, table, digests);
        table = readTable(path);
    }

    int checked = 0;
    for (const Isa isa : compiledIsas()) {
        if (!isaSupported(isa)) {
            recordIsa(isa, "not-run");
            continue;
        }
        for (const PinnedCase& c : table.cases) {
            EXPECT_EQ(digest(runCase(c, makeInputs(c), isa)), c.digest) << c.name << " with " << isaName(isa);
        }
        ++checked;
        const char* how = isaEmulated(isa) ? "emulated" : "native";
        recordIsa(isa, how);
        std::printf("pinned bits: %zu cases with %s (%s)\n", table.cases.size(), isaName(isa), how);
    }
    EXPECT_GE(checked, 1);
}

}  // namespace

}  // namespace edgesmooth
