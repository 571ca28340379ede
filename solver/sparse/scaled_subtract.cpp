// The lanes chosen for w - s * u at run time.
#include "sparse/scaled_subtract.h"

#ifdef SCALED_SUBTRACT_QUADS
namespace {
__attribute__((target("avx2"))) void subtractScaledQuads(double* __restrict w, const double* __restrict u, double s,
                                                          std::size_t count) {
    subtractScaledLanes<LaneQuad, 4>(w, u, s, count);
}

// The processor's lanes, asked once, on the first call (also from another
// file's initialisation).
struct WideLanes {
    bool quads;
    bool octets;
};
const WideLanes& wideLanes() {
    static const WideLanes lanes = [] {
        __builtin_cpu_init();
        return WideLanes{bool(__builtin_cpu_supports("avx2")), bool(__builtin_cpu_supports("avx512f"))};
    }();
    return lanes;
}
}  // namespace

bool quadLanesSupported() { return wideLanes().quads; }
bool octetLanesSupported() { return wideLanes().octets; }
#else
bool quadLanesSupported() { return false; }
bool octetLanesSupported() { return false; }
#endif

void subtractScaled(double* __restrict w, const double* __restrict u, double s, std::size_t count) {
#ifdef SCALED_SUBTRACT_QUADS
    static const bool quads = quadLanesSupported();
    if (quads) return subtractScaledQuads(w, u, s, count);
#endif
    subtractScaledLanes<LanePair, 2>(w, u, s, count);
}
