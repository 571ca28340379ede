// The lean Newton's own case: buses and branches as plain arrays, read by its
// own compact readers of IEEE Common Data Format and of the default card
// format. Only what a run without limits and without controls needs is kept:
// every bus is a load bus, a voltage-holding bus or the one slack bus.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace lean {

enum class BusKind { Load, VoltageHolding, Slack };

struct Bus {
    int number = 0;       // number of the case (IEEE), or order of first mention (cards)
    std::string name;     // blanks trimmed
    BusKind kind = BusKind::Load;
    double voltage = 1.0, angle = 0.0;  // per unit, radians: the starting point
    double pGen = 0.0, qGen = 0.0;      // per unit
    double pLoad = 0.0, qLoad = 0.0;
    double shuntG = 0.0, shuntB = 0.0;  // per unit at 1 per unit voltage
};

// A branch in pi form: series admittance g + jb, shunts at each end, the tap
// (per unit, at the from end) and the phase shift (radians).
struct Branch {
    int from = 0, to = 0;  // indices into Case::buses
    double g = 0.0, b = 0.0;
    double gFrom = 0.0, bFrom = 0.0, gTo = 0.0, bTo = 0.0;
    double tap = 1.0, phase = 0.0;
};

struct Case {
    std::vector<Bus> buses;
    std::vector<Branch> branches;
    double mvaBase = 100.0;
    bool namedBuses = false;  // buses are identified by name (card format)
};

// Degrees to radians, with the value of pi the solver's readers use, so that
// both runs start from the same angles and see the same phase shifts.
constexpr double kDegree = 3.141592654 / 180.0;

// Reads `text` (the whole case file) into `out`; false with `reason` set when
// the case uses something this reader leaves out or is malformed.
bool readCommonFormat(std::string_view text, Case& out, std::string& reason);
bool readCardDeck(std::string_view text, Case& out, std::string& reason);

// ---- Fixed-column fields, as the case files write them ----

// Columns first..first+width-1 (1-based) of a line; short lines give blanks.
inline std::string_view columns(std::string_view line, int first, int width) {
    const std::size_t start = std::size_t(first - 1);
    if (start >= line.size()) return {};
    return line.substr(start, std::min<std::size_t>(std::size_t(width), line.size() - start));
}

// A number in the columns: blanks around it, a sign, digits with at most one
// point; without a point the value is scaled by 0.1 `implied` times (the
// implied decimals of the card). A blank or unreadable field is 0.
inline double realField(std::string_view line, int first, int width, int implied = 0) {
    const std::string_view f = columns(line, first, width);
    std::size_t k = 0;
    while (k < f.size() && f[k] == ' ') ++k;
    bool negative = false;
    if (k < f.size() && (f[k] == '-' || f[k] == '+')) negative = f[k++] == '-';
    unsigned long long digits = 0;
    int places = 0, count = 0;
    bool point = false;
    for (; k < f.size(); ++k) {
        const char c = f[k];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + unsigned(c - '0');
            ++count;
            if (point) ++places;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (count == 0) return 0.0;
    if (count > 18) {  // too many digits for the integer: let the library read it
        const std::string copy(f);
        double value = std::strtod(copy.c_str(), nullptr);
        if (!point)
            for (int i = 0; i < implied; ++i) value *= 0.1;
        return value;
    }
    static constexpr double kTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    double value = double(digits) / kTen[places];
    if (negative) value = -value;
    if (!point)
        for (int i = 0; i < implied; ++i) value *= 0.1;
    return value;
}

inline int intField(std::string_view line, int first, int width) {
    return int(realField(line, first, width));
}

inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Walks the lines of a text (without their line ends).
struct Lines {
    std::string_view text;
    std::size_t at = 0;
    bool next(std::string_view& line) {
        if (at >= text.size()) return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end + 1;
        return true;
    }
};

}  // namespace lean
