// The constants and tables of exp (common/exp/exp_lanes.h). Plain data,
// shared by every instruction set's unit.
#pragma once

#include <cstdint>

namespace edgesmooth {

constexpr double kExpInvStep = 0x1.71547652b82fep+4;   // 16 / ln2
constexpr double kExpStepHi = 0x1.62e42fefa0000p-5;    // ln2/16, 37 bits
constexpr double kExpStepLo = 0x1.cf79abc9e3b3ap-44;   // ln2/16 - kExpStepHi
constexpr double kExpShifter = 0x1.8p52;
constexpr std::uint64_t kExpShifterBits = 0x4338000000000000u;
constexpr double kExpC2 = 0x1.0000000000000p-1;
constexpr double kExpC3 = 0x1.5555555555555p-3;
constexpr double kExpC4 = 0x1.5555555555555p-5;
constexpr double kExpC5 = 0x1.1111111111111p-7;
constexpr double kExpC6 = 0x1.6c16c16c16c17p-10;
constexpr double kExpC7 = 0x1.a01a01a01a01ap-13;
// On [kExpNormalMin, kExpNormalMax] m lies in [-1022, 1022]: the scale is a
// normal double and the result too.
constexpr double kExpNormalMin = -708.0;
constexpr double kExpNormalMax = 709.0;
constexpr double kExpOverflow = 0x1.62e42fefa39efp+9;     // log(DBL_MAX)
constexpr double kExpUnderflow = -0x1.74910d52d3051p+9;   // below, exp(x) rounds to +0

alignas(64) constexpr double kExpTail[16] = {
    0x0.0p+0,               0x1.79aa65d837b6dp-54,  -0x1.01b15eaa59348p-55, 0x1.68efde3a8a894p-54,
    0x1.34d754db0abb6p-55,  0x1.59f48a72a4c6dp-55,  0x1.690cebb7aafb0p-56,  0x1.063e1e21c5409p-54,
    -0x1.3b3efbf5e2228p-54, -0x1.b32dcb94da51dp-56, 0x1.db72fc1f0eab4p-55,  0x1.1affc2b91ce27p-56,
    0x1.c1a7792cb3387p-55,  0x1.36eae30af0cb3p-56,  0x1.4a385a63d07a7p-56,  -0x1.ff7128fd391f0p-55,
};
// bits(T(j)) - (j << 48).
alignas(64) constexpr std::uint64_t kExpScaleBits[16] = {
    0x3ff0000000000000u, 0x3fefb5586cf9890fu, 0x3fef72b83c7d517bu, 0x3fef387a6e756238u,
    0x3fef06fe0a31b715u, 0x3feedea64c123422u, 0x3feebfdad5362a27u, 0x3feeab07dd485429u,
    0x3feea09e667f3bcdu, 0x3feea11473eb0187u, 0x3feeace5422aa0dbu, 0x3feec49182a3f090u,
    0x3feee89f995ad3adu, 0x3fef199bdd85529cu, 0x3fef5818dcfba487u, 0x3fefa4afa2a490dau,
};

}  // namespace edgesmooth
