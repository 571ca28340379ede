// Exact second-order forward differentiation of small expressions: a value with
// its gradient and Hessian over n local variables. The extended collapse system
// needs, for every equation term, the first derivatives (the rows J^T w) and the
// second derivatives (their Jacobian); each term is written once as an
// expression of Jets and both come out exact, without differencing.
#ifndef SECOND_ORDER_JET_H
#define SECOND_ORDER_JET_H

#include <array>
#include <cmath>

// A Jet of order 1 carries the value and gradient alone: where only the first
// derivatives are wanted it gives them, bit for bit, as those of order 2 do,
// since no first derivative reads a second one.
template <int n, int order = 2>
struct Jet {
    static_assert(order == 1 || order == 2);
    double value = 0.0;
    std::array<double, n> d{};                                   // first derivatives
    std::array<std::array<double, n>, order == 2 ? n : 0> dd{};  // second derivatives (symmetric)

    static Jet constant(double v) {
        Jet j;
        j.value = v;
        return j;
    }
    // Local variable number `index` at value v.
    static Jet variable(int index, double v) {
        Jet j;
        j.value = v;
        j.d[index] = 1.0;
        return j;
    }
};

template <int n, int o>
Jet<n, o> operator+(const Jet<n, o>& a, const Jet<n, o>& b) {
    Jet<n, o> r;
    r.value = a.value + b.value;
    for (int i = 0; i < n; ++i) {
        r.d[i] = a.d[i] + b.d[i];
        if constexpr (o == 2)
            for (int j = 0; j < n; ++j) r.dd[i][j] = a.dd[i][j] + b.dd[i][j];
    }
    return r;
}

template <int n, int o>
Jet<n, o> operator*(double s, const Jet<n, o>& a) {
    Jet<n, o> r;
    r.value = s * a.value;
    for (int i = 0; i < n; ++i) {
        r.d[i] = s * a.d[i];
        if constexpr (o == 2)
            for (int j = 0; j < n; ++j) r.dd[i][j] = s * a.dd[i][j];
    }
    return r;
}

template <int n, int o>
Jet<n, o> operator-(const Jet<n, o>& a) {
    return -1.0 * a;
}

template <int n, int o>
Jet<n, o> operator-(const Jet<n, o>& a, const Jet<n, o>& b) {
    return a + (-1.0 * b);
}

template <int n, int o>
Jet<n, o> operator*(const Jet<n, o>& a, const Jet<n, o>& b) {
    Jet<n, o> r;
    r.value = a.value * b.value;
    for (int i = 0; i < n; ++i) {
        r.d[i] = a.d[i] * b.value + a.value * b.d[i];
        if constexpr (o == 2)
            for (int j = 0; j < n; ++j)
                r.dd[i][j] = a.dd[i][j] * b.value + a.d[i] * b.d[j] + a.d[j] * b.d[i] + a.value * b.dd[i][j];
    }
    return r;
}

// f(a) for a scalar f with value f0, first derivative f1 and second f2 at a.value.
template <int n, int o>
Jet<n, o> compose(const Jet<n, o>& a, double f0, double f1, double f2) {
    Jet<n, o> r;
    r.value = f0;
    for (int i = 0; i < n; ++i) {
        r.d[i] = f1 * a.d[i];
        if constexpr (o == 2)
            for (int j = 0; j < n; ++j) r.dd[i][j] = f1 * a.dd[i][j] + f2 * a.d[i] * a.d[j];
    }
    return r;
}

template <int n, int o>
Jet<n, o> sin(const Jet<n, o>& a) {
    const double s = std::sin(a.value), c = std::cos(a.value);
    return compose(a, s, c, -s);
}

template <int n, int o>
Jet<n, o> cos(const Jet<n, o>& a) {
    const double s = std::sin(a.value), c = std::cos(a.value);
    return compose(a, c, -s, -c);
}

// a^e for a positive base (bus voltages); a zero exponent gives the constant 1.
template <int n, int o>
Jet<n, o> pow(const Jet<n, o>& a, double e) {
    if (e == 0.0) return Jet<n, o>::constant(1.0);
    return compose(a, std::pow(a.value, e), e * std::pow(a.value, e - 1.0),
                   e * (e - 1.0) * std::pow(a.value, e - 2.0));
}

// sqrt(a) for a positive argument.
template <int n, int o>
Jet<n, o> sqrt(const Jet<n, o>& a) {
    const double r = std::sqrt(a.value);
    return compose(a, r, 0.5 / r, -0.25 / (r * a.value));
}

// 1 / a for a non-zero argument.
template <int n, int o>
Jet<n, o> reciprocal(const Jet<n, o>& a) {
    const double r = 1.0 / a.value;
    return compose(a, r, -r * r, 2.0 * r * r * r);
}

#endif
