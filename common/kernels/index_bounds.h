// The smaller and the larger of two indices, in every set's kernels
// (included inside the set's namespace, once per namespace).

EDGESMOOTH_INLINE Index smaller(Index a, Index b) { return a < b ? a : b; }
EDGESMOOTH_INLINE Index larger(Index a, Index b) { return a > b ? a : b; }
