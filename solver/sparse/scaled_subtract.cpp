// The lanes chosen for w - s * u at run time.
#include "sparse/scaled_subtract.h"

#ifdef SCALED_SUBTRACT_QUADS
namespace {
__attribute__((target("avx2"))) void subtractScaledQuads(double* __restrict w, const double* __restrict u, double s,
                                                          std::size_t count) {
    subtractScaledLanes<LaneQuad, 4>(w, u, s, count);
}
}  // namespace
#endif

bool quadLanesSupported() {
#ifdef SCALED_SUBTRACT_QUADS
    // Asked once, on the first call (also from another file's initialisation).
    static const bool supported = [] {
        __builtin_cpu_init();
        return bool(__builtin_cpu_supports("avx2"));
    }();
    return supported;
#else
    return false;
#endif
}

bool octetLanesSupported() {
#ifdef SCALED_SUBTRACT_QUADS
    static const bool supported = [] {
        __builtin_cpu_init();
        return bool(__builtin_cpu_supports("avx512f"));
    }();
    return supported;
#else
    return false;
#endif
}

void subtractScaled(double* __restrict w, const double* __restrict u, double s, std::size_t count) {
#ifdef SCALED_SUBTRACT_QUADS
    static const bool quads = quadLanesSupported();
    if (quads) return subtractScaledQuads(w, u, s, count);
#endif
    subtractScaledLanes<LanePair, 2>(w, u, s, count);
}
