// The elements of a guide map along a run of a line: the absolute
// differences of two runs of the guide's values (common/guide_maps.h). A
// subtraction and the sign cleared, exact in every set's lanes; the maps'
// making stores them at the set's width.

// out[i] = |later[i] - earlier[i]|, or that added to out[i], for i < n.
void absDifferences(double* __restrict out, const double* __restrict later, const double* __restrict earlier,
                    Index n, bool add)
{
    Index i = 0;
    if (add) {
        for (; i + Vec::kLanes <= n; i += Vec::kLanes) {
            (Vec::load(out + i) + absolute(Vec::load(later + i) - Vec::load(earlier + i))).store(out + i);
        }
        for (; i < n; ++i) {
            (One{out[i]} + absolute(One{later[i]} - One{earlier[i]})).store(out + i);
        }
        return;
    }
    for (; i + Vec::kLanes <= n; i += Vec::kLanes) {
        absolute(Vec::load(later + i) - Vec::load(earlier + i)).store(out + i);
    }
    for (; i < n; ++i) {
        absolute(One{later[i]} - One{earlier[i]}).store(out + i);
    }
}
