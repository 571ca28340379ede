// The lean Newton's compact reader of IEEE Common Data Format: the title
// card's MVA base, the bus and branch sections; the other sections are
// skipped. Columns are those the solver's reader uses. Areas, remote
// regulation, tap changers and flow regulators are read as a run without
// controls sees them: fixed taps and phase shifts, each generator holding its
// own voltage.
#include <algorithm>
#include <cmath>
#include <vector>

#include "lean_case.h"

namespace lean {

namespace {

// substr cuts at the end of the line, so a line shorter than the word compares unequal instead of
// being read past its end.
bool startsWith(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

// One bus card into `bus`; false with a reason for what is left out.
bool readBusCard(std::string_view line, double base, Bus& bus, int& remote, double& desired, std::string& reason) {
    bus.number = intField(line, 1, 4);
    bus.name = std::string(trimmed(columns(line, 6, 12)));
    const int type = intField(line, 25, 2);
    // Four implied decimals: 10600 without a point is read as 1.06. A blank field gives 0, which
    // the next line turns into a start at 1 per unit.
    bus.voltage = realField(line, 28, 6, 4);
    if (bus.voltage <= 0.0) bus.voltage = 1.0;
    bus.angle = realField(line, 34, 7, 2) * kDegree;
    // Powers are divided by the base, so 21.7 on a base of 100 becomes 0.217. The shunts below are
    // taken as per unit already and are not divided.
    bus.pLoad = realField(line, 41, 9, 2) / base;
    bus.qLoad = realField(line, 50, 9, 2) / base;
    bus.pGen = realField(line, 59, 9, 2) / base;
    bus.qGen = realField(line, 68, 8, 2) / base;
    bus.shuntG = realField(line, 107, 8, 4);
    bus.shuntB = realField(line, 115, 8, 4);
    // Both outputs are cleared before the first return, so a load bus hands the caller 0, meaning
    // no remote bus.
    remote = 0;
    desired = 0.0;
    if (type == 0 || type == 1) return true;  // load bus (voltage limits are off)
    if (type != 2 && type != 3) {
        reason = "bus " + std::to_string(bus.number) + ": type " + std::to_string(type) + " is not read";
        return false;
    }
    double qMax = realField(line, 91, 8, 2) / base, qMin = realField(line, 99, 8, 2) / base;
    if (qMin > qMax) {
        reason = "bus " + std::to_string(bus.number) + ": reactive limits not in order";
        return false;
    }
    // Two zero or blank limits stand for no limits. Widening them here keeps such a bus from
    // meeting the equality test below and ending up as a load bus.
    if (qMax == 0.0 && qMin == 0.0) qMax = 9999999.0, qMin = -999999.0;
    if (qMax == qMin) {
        if (type == 3) {
            reason = "slack bus " + std::to_string(bus.number) + " with equal reactive limits";
            return false;
        }
        return true;  // holds its reactive generation: a load bus
    }
    // Reached only by buses that hold a voltage; a blank or non-positive field means 1 per unit.
    desired = realField(line, 85, 6, 4);
    if (desired <= 0.0) desired = 1.0;
    const int regulated = intField(line, 124, 4);
    if (regulated > 0 && regulated != bus.number)
        remote = regulated;  // holds its own voltage as it stands; the regulated bus starts at `desired`
    else
        bus.voltage = desired;
    // For both kinds the voltage set above is more than a starting point: layOut gives them no
    // voltage unknown, so the iteration leaves it as it is.
    bus.kind = type == 3 ? BusKind::Slack : BusKind::VoltageHolding;
    return true;
}

}  // namespace

// Works in one pass: the outer loop looks for section headings by their first letters, and each
// section's inner loop consumes its cards up to the end mark. Starting voltages set by other
// equipment are collected on the way and applied after the pass. On failure `out` may be partly
// filled.
bool readCommonFormat(std::string_view text, Case& out, std::string& reason) {
    out = Case{};
    Lines lines{text};
    std::string_view line, previous;
    bool titled = false, haveInterchange = false;
    // Bus numbers fill four columns, so 9999 is the largest. busIndex answers -1 for a number
    // outside the table as well as for one not yet seen.
    std::vector<int> indexOf(10000, -1);         // bus number -> index
    std::vector<std::pair<int, double>> remotes;  // regulated bus number, desired voltage, in file order
    std::vector<std::pair<int, double>> heldByTap;  // controlled bus number, its voltage
    std::vector<int> areas;
    auto busIndex = [&](int number) { return number >= 0 && number < 10000 ? indexOf[std::size_t(number)] : -1; };
    // Takes the base from the last line kept before a heading, and only once. It has to run before
    // the first bus card, whose powers are divided by the base; a blank or non-positive field
    // leaves the default of 100.
    auto title = [&] {
        if (titled || previous.data() == nullptr) return;
        const double base = realField(previous, 32, 6);
        if (base > 0.0) out.mvaBase = base;
        titled = true;
    };
    bool first = true;
    while (true) {
        // `line` still holds what the last round ended on. Lines starting with % are not kept, so
        // they can stand between the title and the heading.
        if (!first && !startsWith(line, "%")) previous = line;
        first = false;
        if (!lines.next(line)) break;
        if (startsWith(line, "CARD")) {
            reason = "two-card records are not read";
            return false;
        }
        if (startsWith(line, "COMMENT")) {
            title();
            while (lines.next(line) && !startsWith(line, "$$$")) {
            }
            continue;
        }
        if (startsWith(line, "BUS")) {
            title();
            while (true) {
                if (!lines.next(line)) {
                    reason = "the file ends in the bus section";
                    return false;
                }
                // Tested before the card is read, since its first four columns would otherwise
                // pass for bus number -999.
                if (startsWith(line, "-999")) break;
                if (startsWith(line, "%")) continue;
                Bus bus;
                int remote = 0;
                double desired = 0.0;
                if (!readBusCard(line, out.mvaBase, bus, remote, desired, reason)) return false;
                if (bus.number < 0 || bus.number >= 10000) {
                    reason = "bus number " + std::to_string(bus.number) + " out of range";
                    return false;
                }
                if (busIndex(bus.number) >= 0) {
                    reason = "bus " + std::to_string(bus.number) + " given twice";
                    return false;
                }
                // The size before the push_back below is the index this bus will get, so the two
                // must stay in this order.
                indexOf[std::size_t(bus.number)] = int(out.buses.size());
                if (remote) remotes.push_back({remote, desired});
                const int area = intField(line, 19, 2);
                if (area != 0 && std::find(areas.begin(), areas.end(), area) == areas.end()) areas.push_back(area);
                out.buses.push_back(std::move(bus));
            }
            continue;
        }
        // Ends are turned into indices at once, so the bus section has to come before this one;
        // otherwise the first branch fails as having an unknown bus.
        if (startsWith(line, "BRANCH")) {
            while (true) {
                if (!lines.next(line)) {
                    reason = "the file ends in the branch section";
                    return false;
                }
                if (startsWith(line, "-999")) break;
                if (startsWith(line, "%")) continue;
                Branch br;
                const int type = intField(line, 19, 1);
                const int from = intField(line, 1, 4), to = intField(line, 6, 4);
                br.from = busIndex(from);
                br.to = busIndex(to);
                if (br.from < 0 || br.to < 0) {
                    reason = "branch " + std::to_string(from) + "-" + std::to_string(to) + ": unknown bus";
                    return false;
                }
                const double r = realField(line, 20, 10, 6), x = realField(line, 30, 10, 6);
                // Keeps the divisions below away from a zero denominator.
                if (std::abs(r) < 1e-7 && std::abs(x) < 1e-7) {
                    reason = "branch " + std::to_string(from) + "-" + std::to_string(to) + ": no impedance";
                    return false;
                }
                // Series admittance 1 / (r + jx): r = 0.03 and x = 0.04 give a denominator of
                // 0.0025, hence g = 12 and b = -16.
                br.g = r / (r * r + x * x);
                br.b = -x / (r * r + x * x);
                const double charging = realField(line, 41, 9, 5);
                // The card gives the charging of the whole line; 0.0528 puts 0.0264 at each end.
                br.bFrom = br.bTo = charging / 2.0;
                if (type < 0 || type > 4) {
                    reason = "branch " + std::to_string(from) + "-" + std::to_string(to) + ": type not read";
                    return false;
                }
                const double ratio = realField(line, 77, 6, 4);
                // A ratio of 0 or blank is accepted here and leaves the tap at 1; the other types
                // refuse it, as they always divide by it.
                if (type == 0) {
                    // A line card with an off-nominal ratio or a phase shift is a fixed transformer.
                    if (ratio != 0.0 && ratio != 1.0) br.tap = 1.0 / ratio;
                    br.phase = realField(line, 84, 7, 2) * kDegree;
                } else {
                    if (ratio == 0.0) {
                        reason = "branch " + std::to_string(from) + "-" + std::to_string(to) + ": turns ratio 0";
                        return false;
                    }
                    // The tap is the inverse of the card's ratio because branchTerms multiplies by
                    // it: a ratio of 0.8 gives 1.25, and the from end's self terms grow by 1.5625.
                    br.tap = 1.0 / ratio;
                    br.phase = realField(line, 84, 7, 2) * kDegree;
                }
                if (type == 2) {
                    // A tap changer held at one voltage sets its bus's starting voltage.
                    double lo = realField(line, 91, 7, 2), hi = realField(line, 98, 7, 2);
                    if (hi < 0.0) hi = 1.1;
                    if (lo < 0.0) lo = 0.9;
                    double qLo = realField(line, 113, 7, 5), qHi = realField(line, 120, 7, 5);
                    if (qLo < 0.0) qLo = 1.0;
                    if (qHi < 0.0) qHi = 1.0;
                    // Counts only when lo and hi differ and the two voltage bounds coincide.
                    // Bounds of 1.02 and 1.02 record 1.02, two blanks record 1.0, and a band such
                    // as 1.00 to 1.02 records nothing. Without a controlled bus number the from
                    // bus is taken.
                    if (hi != lo && qHi == qLo) {
                        const int controlled = intField(line, 69, 4);
                        heldByTap.push_back({controlled > 0 ? controlled : from, qLo == 0.0 ? 1.0 : qLo});
                    }
                }
                out.branches.push_back(br);
            }
            continue;
        }
        if (startsWith(line, "INTERCHANGE")) {
            haveInterchange = true;
            while (lines.next(line) && !startsWith(line, "-9")) {
            }
            continue;
        }
        if (startsWith(line, "TIE")) {
            while (lines.next(line) && !startsWith(line, "-999")) {
            }
            continue;
        }
        if (startsWith(line, "BD ") || startsWith(line, "BZ ") || startsWith(line, "LD ") || startsWith(line, "FS ") ||
            startsWith(line, "FC ") || startsWith(line, "FT ")) {
            reason = "HVDC and FACTS cards are not read";
            return false;
        }
        // A line that no test above recognises falls through to the next round, which is how the
        // cards of other sections are passed over.
        if (startsWith(line, "END OF DATA")) break;
    }
    // Both conditions are needed: several area numbers on the bus cards are accepted when there is
    // no interchange section.
    if (haveInterchange && areas.size() >= 2) {
        reason = "several areas (their swing buses share the slack) are not read";
        return false;
    }
    // Applied before the remote voltages, which therefore win on a shared bus. An unknown bus
    // number is passed over here but is an error below.
    for (const auto& [number, voltage] : heldByTap)
        if (busIndex(number) >= 0) out.buses[std::size_t(busIndex(number))].voltage = voltage;
    // Walking backwards lets the first entry in the file win: if two generators name one bus with
    // 1.02 and then 1.03, 1.03 is written first and 1.02 replaces it.
    for (auto it = remotes.rbegin(); it != remotes.rend(); ++it) {
        if (busIndex(it->first) < 0) {
            reason = "remote regulated bus " + std::to_string(it->first) + " does not exist";
            return false;
        }
        out.buses[std::size_t(busIndex(it->first))].voltage = it->second;
    }
    // Equal limits or an unset type leave a bus as a load bus, so the count can be 0. The slack's
    // angle is the one layOut leaves out of the unknowns, the reference for the others.
    int slacks = 0;
    for (const Bus& bus : out.buses) slacks += bus.kind == BusKind::Slack;
    if (slacks != 1) {
        reason = "the case has " + std::to_string(slacks) + " slack buses (one is read)";
        return false;
    }
    return true;
}

}  // namespace lean
