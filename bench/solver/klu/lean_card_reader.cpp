// The lean Newton's compact reader of the default card format: bus cards
// (load, voltage-holding and slack buses), line, transformer and asymmetric
// line cards; buses are named by a 12-character key (name and base kV) and
// numbered in order of first mention. Columns and units are those the
// solver's reader uses; cards this reader leaves out are refused by name.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lean_case.h"

namespace lean {

namespace {

// substr clips at the end of the line, so a line shorter than the word compares unequal instead of
// throwing.
bool startsWith(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

// Bus keys in an open-addressing table: the 12 key columns packed into two
// words (blanks where the line is short).
class KeyTable {
public:
    explicit KeyTable(std::size_t expected) {
        // The size stays a power of two because mask_ replaces a modulo. It is at least 64 and at
        // least twice the expected count: 100 expected buses give 64, 128, then 256 slots.
        std::size_t size = 64;
        while (size < 2 * expected) size *= 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
    }
    // The index of the key's bus; `added` tells whether it was new (then
    // `next` is its index).
    int find(std::string_view line, int first, int next, bool& added) {
        // Growing before the probe keeps at least half of the slots empty, so the unbounded loop
        // below always meets an empty slot or the key itself.
        if ((used_ + 1) * 2 > slots_.size()) grow();
        char key[12];
        std::memset(key, ' ', sizeof key);
        const std::string_view k = columns(line, first, 12);
        std::memcpy(key, k.data(), k.size());
        std::uint64_t a = 0;
        std::uint32_t b = 0;
        std::memcpy(&a, key, 8);
        std::memcpy(&b, key + 8, 4);
        for (std::size_t i = start(a, b);; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            // Keys are never removed, so the first empty slot on the probe path proves that the
            // key is new.
            if (s.index < 0) {
                // The table stores only the index; the caller must append the bus at that
                // position, or later lookups would return an index with nothing behind it.
                s = Slot{a, b, next};
                ++used_;
                added = true;
                return next;
            }
            if (s.a == a && s.b == b) {
                added = false;
                return s.index;
            }
        }
    }

private:
    struct Slot {
        std::uint64_t a = 0;
        std::uint32_t b = 0;
        int index = -1;
    };
    // The low bits of a product depend only on the low bits of its factors, so the shift drops
    // them and the slot comes from better mixed bits.
    std::size_t start(std::uint64_t a, std::uint32_t b) const {
        const std::uint64_t h = (a ^ (std::uint64_t(b) * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
        return std::size_t(h >> 20) & mask_;
    }
    // A key's slot depends on the mask, so each entry is placed again after doubling. The stored
    // keys are all different, so finding an empty slot is enough and used_ stays as it is.
    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot& s : old)
            if (s.index >= 0) {
                std::size_t i = start(s.a, s.b);
                while (slots_[i].index >= 0) i = (i + 1) & mask_;
                slots_[i] = s;
            }
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0, used_ = 0;
};

// The state shared by the card readers. An index from the key table addresses out.buses, carded
// and baseKv alike, so the three must grow together, which happens only in bus().
struct Deck {
    Case& out;
    KeyTable keys;
    std::vector<char> carded;     // the bus has had its card
    std::vector<double> baseKv;   // base kV of each bus's key

    // The bus of the key in columns first..first+11 (base kV in its last 4).
    int bus(std::string_view line, int first) {
        // A branch card may name a bus before its own card comes; the bus is then created here
        // with carded at 0, and readBusCard fills it in later.
        bool added = false;
        const int index = keys.find(line, first, int(out.buses.size()), added);
        if (added) {
            Bus b;
            b.number = index + 1;
            b.name = std::string(trimmed(columns(line, first, 8)));
            out.buses.push_back(std::move(b));
            carded.push_back(0);
            baseKv.push_back(realField(line, first + 8, 4));
        }
        return index;
    }
};

bool readBusCard(Deck& d, std::string_view line, std::string& reason) {
    const int k = d.bus(line, 7);
    // This reference stays valid because no further bus is added while the card is read; another
    // d.bus call could move the vector's storage.
    Bus& bus = d.out.buses[std::size_t(k)];
    if (d.carded[std::size_t(k)]) {
        reason = "bus " + bus.name + " has a second card";
        return false;
    }
    d.carded[std::size_t(k)] = 1;
    const double base = d.out.mvaBase;
    bus.voltage = realField(line, 58, 4, 3);
    if (bus.voltage <= 0.0) bus.voltage = 1.0;
    bus.pLoad = realField(line, 21, 5) / base;
    bus.qLoad = realField(line, 26, 5) / base;
    bus.shuntG = realField(line, 31, 4) / base;
    bus.shuntB = realField(line, 35, 4) / base;
    bus.pGen = realField(line, 43, 5) / base;
    bus.qGen = realField(line, 48, 5) / base;
    const std::string_view code = line.substr(0, 3);
    if (code == "B  " || code == "BJ " || code == "BF " || code == "BV " || code == "BA ") return true;
    if (code == "BE " || code == "BQ " || code == "BK " || code == "BS ") {
        // On these cards columns 48 and 53 hold the reactive limits, not a scheduled output, so
        // the value read above is dropped. Except on BE cards the limits must be strictly in
        // order: equal ones are refused too.
        bus.qGen = 0.0;
        if (code != "BE " && realField(line, 53, 5) >= realField(line, 48, 5)) {
            reason = "bus " + bus.name + ": reactive limits not in order";
            return false;
        }
        bus.kind = code == "BS " ? BusKind::Slack : BusKind::VoltageHolding;
        return true;
    }
    // Reached by the codes that readCardDeck accepts as bus cards but that have no case here: BC,
    // BG, BT, BX and BL.
    reason = "bus " + bus.name + ": card \"" + std::string(trimmed(code)) + "\" is not read";
    return false;
}

bool readBranchCard(Deck& d, std::string_view line, std::string& reason) {
    Branch br;
    br.from = d.bus(line, 7);
    br.to = d.bus(line, 20);
    const double fromKv = d.baseKv[std::size_t(br.from)], toKv = d.baseKv[std::size_t(br.to)];
    // Both base voltages serve as divisors for the transformer tap below.
    if (fromKv == 0.0 || toKv == 0.0 || br.from == br.to) {
        reason = "branch card with a zero base kV or one bus at both ends";
        return false;
    }
    if (intField(line, 33, 1) != 0) {
        reason = "series sections are not read";
        return false;
    }
    const double r = realField(line, 39, 6, 5), x = realField(line, 45, 6, 5);
    // A branch is refused only if both parts are tiny, which keeps r * r + x * x away from zero in
    // the divisions below.
    if (std::abs(r) < 0.0001 && std::abs(x) < 0.0001) {
        reason = "branch without impedance";
        return false;
    }
    // Series admittance 1 / (r + jx): r = 0.03 and x = 0.04 give g = 12 and b = -16.
    br.g = r / (r * r + x * x);
    br.b = -x / (r * r + x * x);
    const double g = realField(line, 51, 6, 5), b = realField(line, 57, 6, 5);
    if (line[0] == 'L') {
        br.gFrom = br.gTo = g;
        br.bFrom = br.bTo = b;
    } else if (line[0] == 'E') {
        br.gFrom = g;
        br.bFrom = b;
        br.gTo = realField(line, 63, 6, 5);
        br.bTo = realField(line, 69, 6, 5);
    } else {
        // A transformer has its shunt at the `to` end only.
        br.gTo = g;
        br.bTo = b;
        const double second = realField(line, 68, 5, 2);
        // A positive second voltage makes this a tap-ratio card; otherwise the first field is read
        // as a phase angle.
        if (second > 0.0) {
            double a1 = realField(line, 63, 5, 2) / fromKv;
            if (a1 <= 0.0) a1 = 1.0;
            const double a2 = second / toKv;
            // With bases of 230 and 115 kV, fields of 230 and 120.75 give a1 = 1, a2 = 1.05 and a
            // tap of 1.05.
            br.tap = a2 / a1;
        } else {
            br.phase = realField(line, 63, 5, 2) * kDegree;
        }
    }
    d.out.branches.push_back(br);
    return true;
}

}  // namespace

// Reads cards up to END or FIM, then checks the deck as a whole. On false, `reason` tells why and
// `out` may be partly filled.
bool readCardDeck(std::string_view text, Case& out, std::string& reason) {
    out = Case{};
    out.namedBuses = true;
    // The table is sized by a guess of one bus per 80 characters; a low guess only costs a call of
    // grow().
    Deck d{out, KeyTable(text.size() / 80 + 16), {}, {}};
    Lines lines{text};
    std::string_view line;
    bool ended = false;
    while (!ended && lines.next(line)) {
        if (startsWith(line, "C") || startsWith(line, "BAS")) continue;
        if (startsWith(line, "HDG") || startsWith(line, "TITU")) {
            for (int k = 0; k < 3; ++k) {
                if (!lines.next(line)) {
                    reason = "the file ends in the title block";
                    return false;
                }
                // The title block takes up to three lines and ends early at a BAS or D line, which
                // is consumed with it.
                if (startsWith(line, "BAS") || startsWith(line, "D")) break;
            }
            continue;
        }
        const std::string_view code = line.substr(0, 3);
        static constexpr std::string_view kBusCodes[] = {"B  ", "BQ ", "BV ", "BE ", "BC ", "BG ", "BT ",
                                                         "BX ", "BA ", "BF ", "BJ ", "BK ", "BL ", "BS "};
        if (std::find(std::begin(kBusCodes), std::end(kBusCodes), code) != std::end(kBusCodes)) {
            if (!readBusCard(d, line, reason)) return false;
        } else if (code == "L  " || code == "T  " || code == "E  ") {
            if (!readBranchCard(d, line, reason)) return false;
        } else if (startsWith(line, "+") || code == "X  " || startsWith(line, "R") || code == "BD " ||
                   code == "BZ " || code == "LD " || code == "A  " || code == "SOL" || code == "FS " ||
                   code == "FC " || code == "FT ") {
            // A continuation card is passed over while no bus has been read, and refused
            // afterwards.
            if (startsWith(line, "+") && out.buses.empty()) continue;
            reason = "card \"" + std::string(trimmed(code)) + "\" is not read";
            return false;
        } else if (code == "END" || code == "FIM") {
            // Text after this card is not read. A code that matches none of the tests above is
            // passed over.
            ended = true;
        }
    }
    if (!ended) {
        reason = "the deck has no END card";
        return false;
    }
    int slacks = 0;
    for (const Bus& bus : out.buses) slacks += bus.kind == BusKind::Slack;
    if (slacks != 1) {
        reason = "the deck has " + std::to_string(slacks) + " slack buses (one is read)";
        return false;
    }
    // This check has to wait for the end of the deck, since a bus named by a branch may get its
    // card later.
    for (std::size_t k = 0; k < out.buses.size(); ++k)
        if (!d.carded[k]) {
            reason = "bus " + out.buses[k].name + " has no card";
            return false;
        }
    return true;
}

}  // namespace lean
