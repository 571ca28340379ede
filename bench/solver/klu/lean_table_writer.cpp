// The lean Newton's output: one line per bus, fixed decimals, written in one go.
#include <charconv>
#include <cstdio>
#include <memory>

#include "lean_newton.h"

namespace lean {

namespace {

// Appends `value` with `decimals` decimals, right-aligned in `width` columns.
void appendFixed(std::string& out, double value, int decimals, int width) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A value whose text overflows the 64 characters gets length 0, so its column comes out blank.
    // Text longer than `width` is kept whole and pushes the rest of the line right.
    const int length = error == std::errc() ? int(end - buffer) : 0;
    if (length < width) out.append(std::size_t(width - length), ' ');
    out.append(buffer, std::size_t(length));
}

}  // namespace

bool writeBusTable(const Case& c, const Solution& s, const std::string& file) {
    std::string out;
    // A line takes 5 + 1 + 12 + 6 * 10 + 1 = 79 characters when every field fits, so 80 per bus
    // avoids regrowth.
    out.reserve(c.buses.size() * 80 + 128);
    out += "  bus name           voltage     angle    gen MW  gen MVAr   load MW load MVAr\n";
    const double base = c.mvaBase;
    // The solution's vectors are indexed by position in `c.buses`, not by bus number, so each
    // needs an entry per bus.
    for (std::size_t k = 0; k < c.buses.size(); ++k) {
        const Bus& bus = c.buses[k];
        char number[16];
        const auto [end, error] = std::to_chars(number, number + sizeof number, bus.number);
        const std::size_t length = error == std::errc() ? std::size_t(end - number) : 0;
        if (length < 5) out.append(5 - length, ' ');
        out.append(number, length);
        out += ' ';
        out += bus.name.substr(0, 12);
        if (bus.name.size() < 12) out.append(12 - bus.name.size(), ' ');
        appendFixed(out, s.voltage[k], 6, 10);
        appendFixed(out, s.angle[k] / kDegree, 4, 10);
        // Per unit times the base gives MW: 0.5 on a base of 100 prints as 50.00.
        appendFixed(out, s.pGen[k] * base, 2, 10);
        appendFixed(out, s.qGen[k] * base, 2, 10);
        appendFixed(out, bus.pLoad * base, 2, 10);
        appendFixed(out, bus.qLoad * base, 2, 10);
        out += '\n';
    }
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> f(std::fopen(file.c_str(), "wb"));
    if (!f) return false;
    // A short write gives false but leaves the partial file in place.
    return std::fwrite(out.data(), 1, out.size(), f.get()) == out.size();
}

}  // namespace lean
