// The vector kernel of the dense parts of the sparse package: w - s * u over a
// stretch, lane by lane. The build contracts nothing into fused operations, so
// each lane rounds the product and then the difference, as the scalar
// statement w[t] = w[t] - s * u[t] does, and the results are the scalar loop's
// bit for bit.
#ifndef SCALED_SUBTRACT_H
#define SCALED_SUBTRACT_H

#include <cstddef>
#include <cstring>

using LanePair = double __attribute__((vector_size(16)));
using LaneQuad = double __attribute__((vector_size(32)));

// On x86-64 builds without AVX2 the 4-wide lanes are chosen at run time.
#if defined(__x86_64__) && !defined(__AVX2__)
#define SCALED_SUBTRACT_QUADS 1
#endif

// w[t] = w[t] - s * u[t] for t < count, two vectors of `width` lanes a turn.
template <class Lanes, std::size_t width>
inline void subtractScaledLanes(double* __restrict w, const double* __restrict u, double s, std::size_t count) {
    Lanes sv;
    for (std::size_t l = 0; l < width; ++l) sv[l] = s;
    std::size_t t = 0;
    for (; t + 2 * width <= count; t += 2 * width) {
        Lanes a, b, c, d;
        std::memcpy(&a, w + t, sizeof a);
        std::memcpy(&b, u + t, sizeof b);
        std::memcpy(&c, w + t + width, sizeof c);
        std::memcpy(&d, u + t + width, sizeof d);
        a = a - sv * b;
        c = c - sv * d;
        std::memcpy(w + t, &a, sizeof a);
        std::memcpy(w + t + width, &c, sizeof c);
    }
    for (; t < count; ++t) w[t] = w[t] - s * u[t];
}

// Whether this processor runs the 4-wide lanes (always false where the build
// does not choose them at run time).
bool quadLanesSupported();
// The same for the 8-wide lanes.
bool octetLanesSupported();

// w[t] = w[t] - s * u[t] for t < count, on the widest lanes the processor has.
void subtractScaled(double* __restrict w, const double* __restrict u, double s, std::size_t count);

#endif
