// An independent power-flow reference for the tests: its own reading of the
// IEEE cases, a complex bus admittance matrix, and a textbook Newton-Raphson
// solve in polar form (slack, PV and PQ buses, no limits, no controls) with a
// dense LU. It shares no code with the solver.
#ifndef DENSE_NEWTON_REFERENCE_H
#define DENSE_NEWTON_REFERENCE_H

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace reference {

using Complex = std::complex<double>;

struct RefBus {
    int number = 0;
    int kind = 0;  // 0 PQ, 1 PV, 2 slack
    double voltage = 1.0, angle = 0.0;  // per unit, radians
    double pSpec = 0.0, qSpec = 0.0;    // generation minus load, per unit
    double g = 0.0, b = 0.0;            // shunt, per unit
};

struct RefBranch {
    int from = 0, to = 0;
    double r = 0.0, x = 0.0, charging = 0.0, tap = 1.0, phase = 0.0;  // tap = 1/ratio
};

struct RefCase {
    std::vector<RefBus> buses;
    std::vector<RefBranch> branches;
    std::map<int, int> position;  // bus number -> index in buses
};

inline std::string columns(const std::string& line, int first, int last) {
    if (static_cast<int>(line.size()) < first) return "";
    return line.substr(first - 1, last - first + 1);
}
inline double real(const std::string& line, int first, int last) {
    return std::strtod(columns(line, first, last).c_str(), nullptr);
}
inline int integer(const std::string& line, int first, int last) {
    return static_cast<int>(std::strtol(columns(line, first, last).c_str(), nullptr, 10));
}

// Reads the bus and branch sections of an IEEE common-format case (every
// number in these files carries its decimal point). Generator buses with
// different reactive limits hold their desired voltage; the swing bus is the slack.
inline RefCase readCase(const std::string& path, double base = 100.0) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    RefCase c;
    std::string line;
    int section = 0;
    const double rad = 3.141592654 / 180.0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (section == 0 && line.rfind("BUS", 0) == 0) { section = 1; continue; }
        if (section == 0 && line.rfind("BRANCH", 0) == 0) { section = 2; continue; }
        if (line.rfind("-999", 0) == 0) { section = 0; continue; }
        if (section == 1) {
            RefBus bus;
            bus.number = integer(line, 1, 4);
            int type = integer(line, 25, 26);
            bus.voltage = real(line, 28, 33);
            if (bus.voltage <= 0) bus.voltage = 1.0;
            bus.angle = real(line, 34, 40) * rad;
            double pl = real(line, 41, 49), ql = real(line, 50, 58);
            double pg = real(line, 59, 67), qg = real(line, 68, 75);
            double vset = real(line, 85, 90);
            double qmax = real(line, 91, 98), qmin = real(line, 99, 106);
            bus.g = real(line, 107, 114);
            bus.b = real(line, 115, 122);
            bool holdsVoltage = (type == 2 || type == 3) && !(qmax == qmin && qmax != 0.0);
            if (holdsVoltage) bus.voltage = vset > 0 ? vset : 1.0;
            bus.kind = type == 3 ? 2 : (holdsVoltage ? 1 : 0);
            bus.pSpec = (pg - pl) / base;
            bus.qSpec = (qg - ql) / base;
            c.position[bus.number] = static_cast<int>(c.buses.size());
            c.buses.push_back(bus);
        } else if (section == 2) {
            RefBranch br;
            br.from = integer(line, 1, 4);
            br.to = integer(line, 6, 9);
            br.r = real(line, 20, 29);
            br.x = real(line, 30, 39);
            br.charging = real(line, 41, 49);
            double ratio = real(line, 77, 82);
            if (ratio != 0.0) br.tap = 1.0 / ratio;
            br.phase = real(line, 84, 90) * rad;
            c.branches.push_back(br);
        }
    }
    return c;
}

// Complex bus admittance matrix: series admittance y, half the charging at each
// end, the off-nominal tap a and phase phi on the from side.
inline std::vector<std::vector<Complex>> admittance(const RefCase& c) {
    size_t n = c.buses.size();
    std::vector<std::vector<Complex>> y(n, std::vector<Complex>(n));
    for (const auto& br : c.branches) {
        int f = c.position.at(br.from), t = c.position.at(br.to);
        Complex ys = 1.0 / Complex(br.r, br.x);
        Complex sh(0.0, br.charging / 2.0);
        Complex shift = std::polar(br.tap, br.phase);  // a e^{j phi}
        y[f][f] += (ys + sh) * br.tap * br.tap;
        y[t][t] += ys + sh;
        y[f][t] -= ys * shift;
        y[t][f] -= ys * std::conj(shift);
    }
    for (size_t k = 0; k < n; ++k) y[k][k] += Complex(c.buses[k].g, c.buses[k].b);
    return y;
}

// Solves a dense system in place by LU with partial pivoting.
inline void solveDense(std::vector<std::vector<double>>& a, std::vector<double>& x) {
    size_t n = x.size();
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
        if (std::fabs(a[p][k]) < 1e-14) throw std::runtime_error("singular reference Jacobian");
        std::swap(a[p], a[k]);
        std::swap(x[p], x[k]);
        for (size_t i = k + 1; i < n; ++i) {
            double m = a[i][k] / a[k][k];
            if (m == 0.0) continue;
            for (size_t j = k; j < n; ++j) a[i][j] -= m * a[k][j];
            x[i] -= m * x[k];
        }
    }
    for (size_t k = n; k-- > 0;) {
        for (size_t j = k + 1; j < n; ++j) x[k] -= a[k][j] * x[j];
        x[k] /= a[k][k];
    }
}

// Textbook Newton-Raphson: unknowns are the angles of non-slack buses and the
// magnitudes of PQ buses; returns the iterations used, throws when it fails.
inline int solve(RefCase& c, double tolerance = 1e-11, int maxIterations = 30) {
    auto y = admittance(c);
    size_t n = c.buses.size();
    std::vector<int> angleVar(n, -1), magVar(n, -1);
    int count = 0;
    for (size_t k = 0; k < n; ++k)
        if (c.buses[k].kind != 2) angleVar[k] = count++;
    for (size_t k = 0; k < n; ++k)
        if (c.buses[k].kind == 0) magVar[k] = count++;
    for (int it = 0; it < maxIterations; ++it) {
        std::vector<Complex> v(n), current(n, Complex());
        for (size_t k = 0; k < n; ++k) v[k] = std::polar(c.buses[k].voltage, c.buses[k].angle);
        for (size_t k = 0; k < n; ++k)
            for (size_t m = 0; m < n; ++m)
                if (y[k][m] != Complex()) current[k] += y[k][m] * v[m];
        std::vector<double> f(count, 0.0);
        double worst = 0.0;
        for (size_t k = 0; k < n; ++k) {
            Complex s = v[k] * std::conj(current[k]);
            if (angleVar[k] >= 0) f[angleVar[k]] = c.buses[k].pSpec - s.real();
            if (magVar[k] >= 0) f[magVar[k]] = c.buses[k].qSpec - s.imag();
        }
        for (double e : f) worst = std::max(worst, std::fabs(e));
        if (worst < tolerance) return it;
        // dS/dtheta = j diag(V) conj(diag(I) - Y diag(V)); dS/d|V| = diag(V) conj(Y diag(V/|V|)) + conj(diag(I)) diag(V/|V|)
        std::vector<std::vector<double>> jac(count, std::vector<double>(count, 0.0));
        for (size_t k = 0; k < n; ++k) {
            int rp = angleVar[k], rq = magVar[k];
            if (rp < 0 && rq < 0) continue;
            for (size_t m = 0; m < n; ++m) {
                Complex dTheta, dMag;
                Complex unit = v[m] / std::abs(v[m]);
                if (y[k][m] != Complex()) {
                    dTheta = Complex(0, -1) * v[k] * std::conj(y[k][m] * v[m]);
                    dMag = v[k] * std::conj(y[k][m] * unit);
                }
                if (m == k) {
                    dTheta += Complex(0, 1) * v[k] * std::conj(current[k]);
                    dMag += std::conj(current[k]) * unit;
                }
                if (angleVar[m] >= 0) {
                    if (rp >= 0) jac[rp][angleVar[m]] = dTheta.real();
                    if (rq >= 0) jac[rq][angleVar[m]] = dTheta.imag();
                }
                if (magVar[m] >= 0) {
                    if (rp >= 0) jac[rp][magVar[m]] = dMag.real();
                    if (rq >= 0) jac[rq][magVar[m]] = dMag.imag();
                }
            }
        }
        solveDense(jac, f);
        for (size_t k = 0; k < n; ++k) {
            if (angleVar[k] >= 0) c.buses[k].angle += f[angleVar[k]];
            if (magVar[k] >= 0) c.buses[k].voltage += f[magVar[k]];
        }
    }
    throw std::runtime_error("reference Newton did not converge");
}

}  // namespace reference

#endif
