// Builders of small IEEE Common Data Format cases for the reader tests.
#ifndef CDF_TEXT_H
#define CDF_TEXT_H

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solver_test_support.h"

namespace cdf {

using Fields = std::initializer_list<std::pair<int, std::string_view>>;

// Places `fields` over `line` at their 1-based columns.
inline std::string overlay(std::string line, Fields fields) {
    for (const auto& [column, text] : fields) {
        std::size_t start = static_cast<std::size_t>(column - 1);
        if (line.size() < start + text.size()) line.resize(start + text.size(), ' ');
        line.replace(start, text.size(), text);
    }
    return line;
}

// A bus card: number, name "B<number>", type and voltage 1.000, then `extra`.
inline std::string bus(int number, int type, Fields extra = {}) {
    using testing_support::right;
    std::string line = testing_support::card({{1, right(number, 4)}, {25, right(type, 2)}, {28, " 1.000"},
                                              {77, "  100.0"}});
    line = overlay(line, {{6, "B" + std::to_string(number)}});
    return overlay(line, extra);
}

// A branch card with R 0.01 and X 0.1 on circuit 1, then `extra`.
inline std::string branch(int from, int to, int type, Fields extra = {}) {
    using testing_support::right;
    std::string line = testing_support::card({{1, right(from, 4)},
                                              {6, right(to, 4)},
                                              {17, "1"},
                                              {19, std::to_string(type)},
                                              {20, "  0.010000"},
                                              {30, "  0.100000"}});
    return overlay(line, extra);
}

inline const std::string kTitle = " 01/01/26 TEST CASE             100.0 2026 W SMALL TEST CASE";

// A whole case: title, bus section, branch section, `more` lines, end of data.
inline std::string text(const std::vector<std::string>& buses, const std::vector<std::string>& branches,
                        const std::vector<std::string>& more = {}, const std::string& title = kTitle) {
    std::string out = title + "\r\nBUS DATA FOLLOWS\r\n";
    for (const std::string& line : buses) out += line + "\r\n";
    out += "-999\r\nBRANCH DATA FOLLOWS\r\n";
    for (const std::string& line : branches) out += line + "\r\n";
    out += "-999\r\n";
    for (const std::string& line : more) out += line + "\r\n";
    out += "END OF DATA\r\n";
    return out;
}

// Two buses, swing at 1, joined by one line.
inline std::string twoBus(const std::vector<std::string>& more = {}) {
    return text({bus(1, 3), bus(2, 0)}, {branch(1, 2, 0)}, more);
}

}  // namespace cdf

#endif
