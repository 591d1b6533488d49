// The two public modules' entries under names of their own, linked beside
// edgesmooth_mex's in one test program: their results are its oracle.
#define mexFunction edgesmoothSingleEntry
#include "single/edgesmooth_single.cpp"
#undef mexFunction
#define mexFunction edgesmoothTripleEntry
#include "triple/edgesmooth_triple.cpp"
#undef mexFunction
