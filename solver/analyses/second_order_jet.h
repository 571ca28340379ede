// Exact second-order forward differentiation of small expressions: a value with
// its gradient and Hessian over n local variables. The extended collapse system
// needs, for every equation term, the first derivatives (the rows J^T w) and the
// second derivatives (their Jacobian); each term is written once as an
// expression of Jets and both come out exact, without differencing.
#ifndef SECOND_ORDER_JET_H
#define SECOND_ORDER_JET_H

#include <array>
#include <cmath>

template <int n>
struct Jet {
    double value = 0.0;
    std::array<double, n> d{};                 // first derivatives
    std::array<std::array<double, n>, n> dd{};  // second derivatives (symmetric)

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

template <int n>
Jet<n> operator+(const Jet<n>& a, const Jet<n>& b) {
    Jet<n> r;
    r.value = a.value + b.value;
    for (int i = 0; i < n; ++i) {
        r.d[i] = a.d[i] + b.d[i];
        for (int j = 0; j < n; ++j) r.dd[i][j] = a.dd[i][j] + b.dd[i][j];
    }
    return r;
}

template <int n>
Jet<n> operator*(double s, const Jet<n>& a) {
    Jet<n> r;
    r.value = s * a.value;
    for (int i = 0; i < n; ++i) {
        r.d[i] = s * a.d[i];
        for (int j = 0; j < n; ++j) r.dd[i][j] = s * a.dd[i][j];
    }
    return r;
}

template <int n>
Jet<n> operator-(const Jet<n>& a) {
    return -1.0 * a;
}

template <int n>
Jet<n> operator-(const Jet<n>& a, const Jet<n>& b) {
    return a + (-1.0 * b);
}

template <int n>
Jet<n> operator*(const Jet<n>& a, const Jet<n>& b) {
    Jet<n> r;
    r.value = a.value * b.value;
    for (int i = 0; i < n; ++i) {
        r.d[i] = a.d[i] * b.value + a.value * b.d[i];
        for (int j = 0; j < n; ++j)
            r.dd[i][j] = a.dd[i][j] * b.value + a.d[i] * b.d[j] + a.d[j] * b.d[i] + a.value * b.dd[i][j];
    }
    return r;
}

// f(a) for a scalar f with value f0, first derivative f1 and second f2 at a.value.
template <int n>
Jet<n> compose(const Jet<n>& a, double f0, double f1, double f2) {
    Jet<n> r;
    r.value = f0;
    for (int i = 0; i < n; ++i) {
        r.d[i] = f1 * a.d[i];
        for (int j = 0; j < n; ++j) r.dd[i][j] = f1 * a.dd[i][j] + f2 * a.d[i] * a.d[j];
    }
    return r;
}

template <int n>
Jet<n> sin(const Jet<n>& a) {
    const double s = std::sin(a.value), c = std::cos(a.value);
    return compose(a, s, c, -s);
}

template <int n>
Jet<n> cos(const Jet<n>& a) {
    const double s = std::sin(a.value), c = std::cos(a.value);
    return compose(a, c, -s, -c);
}

// a^e for a positive base (bus voltages); a zero exponent gives the constant 1.
template <int n>
Jet<n> pow(const Jet<n>& a, double e) {
    if (e == 0.0) return Jet<n>::constant(1.0);
    return compose(a, std::pow(a.value, e), e * std::pow(a.value, e - 1.0),
                   e * (e - 1.0) * std::pow(a.value, e - 2.0));
}

#endif
