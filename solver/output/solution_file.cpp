// The output stage and the solution file: every bus with its voltage,
// generation, load and shunt and the flows of its HVDC converters and branches,
// then the area interchange section. Numbers are written in fixed point,
// independently of the process locale; every line ends with a line feed.
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>

#include "text/fixed_point_text.h"
#include "text/number_text.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

constexpr double kTwoPi = 6.283185308;
constexpr double kPiText = 3.141592654;

// Writes printf-style fields, independently of the locale: fixed(v, W, D) is
// "%W.Df", text(s, W) "%Ws", left(s, W) "%-Ws", integer(n, W) "%Wd". The fields
// are gathered in a buffer of 256 KiB and handed on whenever it fills and at
// flush(): to the sink when there is one, else appended to the text. (Pieces
// that large keep a file's system calls few: each write costs the file system
// some bookkeeping beside the copy.) While a writer is alive nothing else may
// write to the same text or sink.
class Fields {
public:
    explicit Fields(std::string& out, std::ostream* sink = nullptr)
        : out(out), sink(sink), buffer(std::make_unique_for_overwrite<char[]>(kBufferSize)),
          cursor(buffer.get()), end(buffer.get() + kBufferSize) {}
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;
    ~Fields() { flush(); }
    // The places of every field in the file are among these, so that each
    // writes with its count of places fixed.
    [[gnu::always_inline]] Fields& fixed(double value, int width, int decimals) {
        switch (decimals) {
            case 2: return fixedField<2>(value, width);
            case 3: return fixedField<3>(value, width);
            case 4: return fixedField<4>(value, width);
            case 6: return fixedField<6>(value, width);
            default: return anyFixedField(value, width, decimals);
        }
    }
    Fields& text(std::string_view value, int width) {
        const std::size_t size = value.size();
        if (size > kNarrow || width > static_cast<int>(kNarrow)) return longText(value, width, true);
        makeRoom(kNarrow);
        const std::size_t pad = static_cast<int>(size) < width ? static_cast<std::size_t>(width) - size : 0;
        std::memset(cursor, ' ', kNarrow);
        if (size == 1) cursor[pad] = value[0];
        else if (size > 1) std::memcpy(cursor + pad, value.data(), size);
        cursor += pad + size;
        return *this;
    }
    Fields& left(std::string_view value, int width) { return longText(value, width, false); }
    Fields& integer(int value, int width) {
        makeRoom(kNarrow + static_cast<std::size_t>(width > 0 ? width : 0));
        cursor = writeIntegerField(cursor, value, width);
        return *this;
    }
    // The common, short cases of raw() and blanks() are inlined at every call,
    // so that a literal or a fixed count becomes plain stores.
    [[gnu::always_inline]] Fields& blanks(std::size_t count) {
        if (count > kShort) return longBlanks(count);
        makeRoom(kShort);
        std::memset(cursor, ' ', count);
        cursor += count;
        return *this;
    }
    [[gnu::always_inline]] Fields& blanks(int count) { return blanks(count > 0 ? static_cast<std::size_t>(count) : 0); }
    [[gnu::always_inline]] Fields& raw(std::string_view value) {
        if (value.size() > kShort) return longRaw(value);
        makeRoom(kShort);
        std::memcpy(cursor, value.data(), value.size());
        cursor += value.size();
        return *this;
    }
    // Hands the gathered fields on.
    void flush() {
        const auto size = static_cast<std::size_t>(cursor - buffer.get());
        if (size == 0) return;
        if (sink != nullptr) sink->write(buffer.get(), static_cast<std::streamsize>(size));
        else out.append(buffer.get(), size);
        cursor = buffer.get();
    }

private:
    // Room for `count` characters at the cursor: a field asks for what its
    // moves of a fixed size may overwrite.
    [[gnu::always_inline]] void makeRoom(std::size_t count) {
        if (static_cast<std::size_t>(end - cursor) < count) [[unlikely]] handOn();
    }
    [[gnu::noinline, gnu::cold]] void handOn() { flush(); }
    template <int Decimals>
    [[gnu::always_inline]] Fields& fixedField(double value, int width) {
        makeRoom(kNumberRoom + static_cast<std::size_t>(width > 0 ? width : 0));
        cursor = writeFixedField<Decimals>(cursor, value, width);
        return *this;
    }
    Fields& anyFixedField(double value, int width, int decimals) {
        char digits[kNumberRoom];
        const char* last = writeFixed(digits, value, decimals);
        return text(std::string_view(digits, static_cast<std::size_t>(last - digits)), width);
    }
    // A text of any length, right- or left-aligned in `width` columns.
    Fields& longText(std::string_view value, int width, bool right) {
        const std::size_t pad = static_cast<int>(value.size()) < width ? static_cast<std::size_t>(width) - value.size() : 0;
        if (right) longBlanks(pad);
        longRaw(value);
        if (!right) longBlanks(pad);
        return *this;
    }
    Fields& longBlanks(std::size_t count) {
        while (count > 0) {
            makeRoom(kShort);
            const std::size_t piece = count < kShort ? count : kShort;
            std::memset(cursor, ' ', piece);
            cursor += piece;
            count -= piece;
        }
        return *this;
    }
    Fields& longRaw(std::string_view value) {
        if (value.size() > static_cast<std::size_t>(end - cursor)) {
            flush();
            if (value.size() > kBufferSize) {
                if (sink != nullptr) sink->write(value.data(), static_cast<std::streamsize>(value.size()));
                else out.append(value);
                return *this;
            }
        }
        std::memcpy(cursor, value.data(), value.size());
        cursor += value.size();
        return *this;
    }
    static constexpr std::size_t kNarrow = 32;       // the widest text and number fields written in place
    static constexpr std::size_t kShort = 64;        // the longest literal or run of blanks written inline
    static constexpr std::size_t kNumberRoom = 400;  // what writeFixed may need
    static constexpr std::size_t kBufferSize = std::size_t(1) << 18;
    std::string& out;
    std::ostream* sink;
    std::unique_ptr<char[]> buffer;
    char* cursor;     // where the next field goes
    char* const end;  // of the buffer
};

// Brings an angle into [-pi, pi] the way the file has always done it.
double foldAngle(double angle) {
    const double s = angle >= 0.0 ? 1.0 : -1.0;
    if (std::fabs(angle) > kTwoPi) angle -= s * std::floor(std::fabs(angle) * (1.0 / kTwoPi)) * kTwoPi;
    if (std::fabs(angle) > kPiText) angle -= s * kTwoPi;
    return angle;
}

// std::pow(v, e), without the call for the common exponent 0 (the load of
// constant power), where pow gives exactly 1 for every v.
double powerOf(double v, double e) { return e == 0.0 ? 1.0 : std::pow(v, e); }

// The letter after QG: where the reactive generation stands against its limits.
const char* limitLetter(const Bus& bus) {
    const double QG = bus.reactiveGeneration;
    if (bus.qMax == bus.qMin) return " ";
    if (QG == bus.qMin) return "L";
    if (QG == bus.qMax) return "H";
    if (QG > bus.qMin && QG < bus.qMax) return " ";
    if (QG > bus.qMax) return "O";
    if (QG < bus.qMin) return "U";
    return " ";
}

// One bus record: the 50-character first part and the second part, then two
// lines per HVDC converter and per branch at the bus.
void writeBusRecord(Fields& line, const Solver& s, Bus& bus) {
    const double V = bus.voltage;
    bus.angle = foldAngle(bus.angle);
    const double base = s.mvaBase;
    const double PL = (bus.loadPowerP + s.lambda * bus.increasePowerP) * powerOf(V, bus.loadExponentP) +
                      (bus.loadImpedanceP + s.lambda * bus.increaseImpedanceP) * V * V;
    const double QL = (bus.loadPowerQ + s.lambda * bus.increasePowerQ) * powerOf(V, bus.loadExponentQ) +
                      (bus.loadImpedanceQ + s.lambda * bus.increaseImpedanceQ) * V * V;

    // ---- First part (50 characters), which opens every record ----
    line.integer(bus.area ? bus.area->number : 0, 2).raw(" ").integer(bus.number, 4).raw(" ").fixed(V, 6, 4).raw(" ");
    if (bus.baseKv > 0.0) line.fixed(V * bus.baseKv, 7, 2);
    else line.blanks(7);
    line.raw(" ").fixed(bus.activeGeneration * base, 8, 2).raw(" ").fixed(PL * base, 8, 2).raw(" ");
    line.fixed(bus.shuntG * V * V * base, 8, 2).raw(" ");
    // ---- Second part, up to its last field (shunt MVAr, "%8.2lf") ----
    auto second = [&](const char* letter) {
        line.blanks(8)
            .fixed(bus.angle / s.degreeFactor, 6, 2)
            .raw(" ")
            .fixed(bus.angle, 7, 4)
            .raw(" ")
            .fixed(bus.reactiveGeneration * base, 8, 2)
            .raw(letter)
            .fixed(QL * base, 8, 2)
            .raw(" ")
            .fixed(bus.shuntB * V * V * base, 8, 2);
    };

    if (!bus.dcConverterList && !bus.branchList) {
        second(limitLetter(bus));
        line.raw(" \n");
        return;
    }
    bool firstElement = true;

    // ---- HVDC converters ----
    for (Link<DcConverter>* link = bus.dcConverterList; link; link = link->next) {
        const DcConverter& c = *link->item;
        if (!firstElement) line.blanks(50);
        line.raw("  DC ").text(c.kind, 1).raw(" ").fixed(-c.activePower * base, 8, 2).raw(" ");
        line.raw(" Alpha=").fixed(c.alpha / s.degreeFactor, 6, 2).raw(" ").raw(" TAP=").fixed(c.tap, 6, 4).raw(" \n");
        if (firstElement) {
            second(" ");
            line.raw(" ");
        } else {
            line.blanks(50);
        }
        line.blanks(20).fixed(-c.reactivePower * base, 8, 2).raw(" ");
        line.raw(" GAMMA=").fixed(c.gamma / s.degreeFactor, 6, 2).raw(c.gamma <= c.gammaMin ? "L" : " ").raw("\n");
        firstElement = false;
    }

    // ---- Branches ----
    for (Link<Branch>* link = bus.branchList; link; link = link->next) {
        const Branch& branch = *link->item;
        const bool atFrom = branch.fromBus == &bus;
        const Bus& other = atFrom ? *branch.toBus : *branch.fromBus;
        const Solver::BranchFlow here = s.FlowAtEnd(branch, bus);
        const Solver::BranchFlow there = s.FlowAtEnd(branch, other);
        if (!firstElement) line.blanks(50);
        line.integer(other.number, 4).raw(" ").text(branch.circuit, 1).raw(" ").fixed(here.p * base, 8, 2).raw(" ");
        line.fixed((here.p + there.p) * base, 8, 2).raw(" ");
        if (bus.baseKv > 0.0)
            line.fixed(std::hypot(here.p, here.q) / V * base * 1000.0 / (std::sqrt(3.0) * bus.baseKv), 8, 2);
        else
            line.blanks(8);
        line.raw(" ");
        const bool transformer = hasAnyLetter(branch.type, "TR");
        if (transformer) {
            const double fromKv = branch.fromBus->baseKv, toKv = branch.toBus->baseKv;
            double ratio = (fromKv > 0.0 && toKv > 0.0) ? (fromKv / toKv) / branch.tap : 1.0 / branch.tap;
            if (!atFrom) ratio = 1.0 / ratio;
            line.fixed(ratio, 7, 4).raw(" ");
        } else {
            line.blanks(8);
        }
        line.text(branch.controlLetter, 1).raw(" ");
        if (branch.controlledBus)
            line.integer(branch.controlledBus->number, 4).raw(" ").text(branch.controlledBus->name, 12).raw(" ");
        line.raw("\n");
        if (firstElement) second(" ");
        else line.blanks(49);
        line.blanks(8).fixed(here.q * base, 8, 2).raw(" ").fixed((here.q + there.q) * base, 8, 2).raw(" ").blanks(9);
        if (transformer) line.fixed(branch.phase / s.degreeFactor, 7, 3).raw(" ");
        line.raw("\n");
        firstElement = false;
    }
}

// The area interchange section: per area its swing bus, its DC and AC ties
// with their flows, and the export against the schedule.
void writeAreaSection(Fields& line, const Solver& s) {
    const double base = s.mvaBase;
    line.raw("\n\nAREA DATA\n");
    for (Area* area = s.network->areaList; area; area = area->next) {
        line.raw("-99\n");
        area->scratchSum = 0.0;
        const Bus* swing = area->swingBus;
        line.integer(area->number, 2).raw(" ").text(area->name, 30).raw(" ").integer(swing ? swing->number : 0, 4);
        line.raw(" ").text(swing ? std::string_view(swing->name) : std::string_view(), 12).raw("|");
        bool firstTie = true;
        auto startEntry = [&] {
            if (!firstTie) line.blanks(51).raw("|");
            firstTie = false;
        };
        auto areaNumber = [](const Area* a) { return a ? a->number : 0; };
        for (Link<DcConverter>* link = area->dcTieList; link; link = link->next) {
            const DcConverter* c = link->item->meteredConverter ? link->item->meteredConverter : link->item;
            const DcConverter* partner = c->partner ? c->partner : c;
            const double flow = c->area == area ? -c->activePower : c->activePower;
            startEntry();
            line.raw("DC ").text(c->kind, 1).raw(" ").left(c->name, 12).raw(" ");
            line.raw("   ").text(partner->kind, 1).raw(" ").left(partner->name, 12).raw("   ");
            line.fixed(flow * base, 8, 2).raw(" ");
            line.integer(c->area != area ? areaNumber(c->area) : areaNumber(partner->area), 2).raw("\n");
            area->scratchSum += flow;
        }
        for (Link<Branch>* link = area->acTieList; link; link = link->next) {
            const Branch& branch = *link->item;
            Bus* metered = branch.meteredBus ? branch.meteredBus : branch.fromBus;
            const Bus* otherEnd = metered == branch.fromBus ? branch.toBus : branch.fromBus;
            double flow = s.FlowAtEnd(branch, *metered).p;
            if (metered->area != area) flow = -flow;
            startEntry();
            line.integer(branch.fromBus->number, 4).raw(" ").text(branch.fromBus->name, 12).raw(" ");
            line.integer(branch.toBus->number, 4).raw(" ").text(branch.toBus->name, 12).raw(" ");
            line.text(branch.circuit, 1).raw(" ").fixed(flow * base, 8, 2).raw(" ");
            line.integer(metered->area != area ? areaNumber(metered->area) : areaNumber(otherEnd->area), 2).raw("\n");
            area->scratchSum += flow;
        }
        if (firstTie) {
            line.raw("\n");
        } else {
            line.blanks(51).raw("| MW EXPORT : ");
            line.left(formatFixed(area->scratchSum * base, 2), 10).raw("  MW SCHED  : ");
            line.left(formatFixed(area->scheduledExport * base, 2), 10).raw("\n");
        }
    }
}

// The HVDC link, SVC, TCSC and STATCOM records, in the units of the file.
void writeDeviceSections(Fields& line, const Solver& s) {
    const double base = s.mvaBase;
    const double toDegrees = 1.0 / s.degreeFactor;
    auto areaNumber = [](const Area* a) { return a ? a->number : 0; };
    auto busField = [&](const Bus* bus, const std::string& name) {
        line.integer(bus ? bus->number : 0, 4).raw(" ").text(name, 12).raw(" ");
    };
    auto voltageAndAngle = [&](const Bus* bus) {
        line.fixed(bus ? bus->voltage : 0.0, 6, 4).raw(" ").fixed(bus ? bus->angle * toDegrees : 0.0, 6, 2).raw(" ");
    };
    auto angleLetter = [](double angle, double lo, double hi) { return angle <= lo ? "L" : (angle >= hi ? "H" : " "); };
    // A current in kA at a bus of base voltage kv; blanks when the bus has none.
    auto kiloAmperes = [&](double current, double kv) -> Fields& {
        if (kv > 0.0) return line.fixed(current * base / (std::sqrt(3.0) * kv), 8, 3);
        return line.blanks(8);
    };

    // ---- HVDC links: rectifier line, then its inverter ----
    int link = 0;
    for (DcConverter* r = s.network->dcConverterList; r; r = r->next) {
        if (r->kind != "R") continue;
        line.raw("-99\n");
        line.integer(++link, 3).raw(" ");
        bool rectifier = true;
        for (const DcConverter* c : {static_cast<const DcConverter*>(r), static_cast<const DcConverter*>(r->partner)}) {
            if (!c) break;
            if (!rectifier) line.blanks(4);
            rectifier = false;
            line.integer(areaNumber(c->area), 2).raw(" ");
            busField(c->acBus, c->acBus ? c->acBus->name : std::string());
            line.text(c->name, 8).raw(" ").text(c->kind, 1).raw(" ").text(c->mode1, 2).raw(" ").text(c->mode2, 2).raw(" ");
            line.fixed(c->dcVoltage * c->dcBaseKv, 8, 2).raw(" ");
            line.fixed(c->dcBaseKv != 0.0 ? c->dcCurrent * base / c->dcBaseKv * 1000.0 : 0.0, 8, 2).raw(" ");
            line.fixed(c->activePower * base, 8, 2).raw(" ").fixed(c->reactivePower * base, 8, 2).raw(" ");
            line.fixed(c->alpha * toDegrees, 8, 2).raw(angleLetter(c->alpha, c->alphaMin, c->alphaMax));
            line.fixed(c->gamma * toDegrees, 8, 2).raw(c->gamma <= c->gammaMin ? "L" : " ");
            line.fixed(c->tap, 8, 4);
            const char* tapLetter = c->tap == c->tapMin ? "L"
                                    : c->tap == c->tapMax ? "H"
                                    : c->tap < c->tapMin  ? "U"
                                    : c->tap > c->tapMax  ? "O"
                                                          : " ";
            line.raw(tapLetter).raw("\n");
        }
    }

    // ---- SVCs ----
    int number = 0;
    for (const Svc* svc = s.network->svcList; svc; svc = svc->next) {
        line.raw("-99\n");
        line.integer(++number, 3).raw(" ").integer(areaNumber(svc->bus ? svc->bus->area : nullptr), 2).raw(" ");
        busField(svc->regulatedBus, svc->regulatedBus ? svc->regulatedBus->name : std::string());
        voltageAndAngle(svc->regulatedBus);
        busField(svc->bus, svc->name);
        voltageAndAngle(svc->bus);
        line.fixed(svc->reactivePower * base, 8, 2).raw(" ").fixed(svc->alpha * toDegrees, 8, 2);
        line.raw(angleLetter(svc->alpha, svc->alphaMin, svc->alphaMax)).fixed(svc->susceptance, 8, 4).raw(" \n\n");
    }

    // ---- TCSCs ----
    number = 0;
    for (const Tcsc* tcsc = s.network->tcscList; tcsc; tcsc = tcsc->next) {
        const Bus* from = tcsc->fromBus;
        const double fromKv = from ? from->baseKv : 0.0;
        line.raw("-99\n");
        line.integer(++number, 3).raw(" ").integer(areaNumber(from ? from->area : nullptr), 2).raw(" ");
        busField(from, from ? from->name : std::string());
        voltageAndAngle(from);
        busField(tcsc->toBus, tcsc->toBus ? tcsc->toBus->name : std::string());
        voltageAndAngle(tcsc->toBus);
        line.fixed(tcsc->activePower * base, 8, 2).raw(" ").fixed(tcsc->reactiveFrom * base, 8, 2).raw(" ");
        line.fixed(tcsc->reactiveTo * base, 8, 2).raw(" ").fixed(tcsc->susceptance, 8, 2).raw(" ");
        line.fixed(tcsc->alpha * toDegrees, 8, 2).raw(angleLetter(tcsc->alpha, tcsc->alphaMin, tcsc->alphaMax));
        kiloAmperes(tcsc->current, fromKv).raw(" ");
        line.fixed(tcsc->delta * toDegrees, 8, 4).raw(" ");
        const char letter = tcsc->mode.empty() ? ' ' : tcsc->mode[0];
        line.raw(" ").raw(std::string_view(&letter, 1)).raw("  ");
        // "X": the susceptance order in force (also one set at a firing-angle limit,
        // whose card may have no scale: then the order is a multiple of Xc).
        const double scale = tcsc->percent != 0.0 ? tcsc->percent : 100.0;
        if (tcsc->mode == "X") line.raw(" ").fixed(100.0 / (tcsc->susceptanceOrder * tcsc->capacitorReactance * scale), 8, 3);
        else if (tcsc->mode == "P") line.raw(" ").fixed(tcsc->order * base, 8, 3);
        else if (tcsc->mode == "I") {
            line.raw(" ");
            kiloAmperes(tcsc->order, fromKv);
        }
        else if (tcsc->mode == "D") line.raw(" ").fixed(tcsc->order * toDegrees, 8, 3);
        line.raw("\n\n");
    }

    // ---- STATCOMs ----
    if (!s.network->statcomList) return;
    line.raw("\nSTAT DATA\n");
    number = 0;
    for (const Statcom* st = s.network->statcomList; st; st = st->next) {
        const double kv = st->bus ? st->bus->baseKv : 0.0;
        line.raw("-99\n");
        line.integer(++number, 3).raw(" ").integer(areaNumber(st->bus ? st->bus->area : nullptr), 2).raw(" ");
        busField(st->regulatedBus, st->regulatedBus ? st->regulatedBus->name : std::string());
        voltageAndAngle(st->regulatedBus);
        busField(st->bus, st->name);
        line.fixed(st->modulation * st->dcVoltage, 6, 4).raw(" ").fixed(st->modulation, 8, 6).raw(" ");
        line.fixed(st->dcVoltage, 8, 6).raw(" ").fixed(st->alpha * toDegrees, 8, 3).raw(" ");
        line.fixed(st->activePower * base, 8, 4).raw(" ").fixed(st->reactivePower * base, 8, 2).raw(" ");
        kiloAmperes(st->current, kv).raw(" ");
        line.raw("      ").fixed(st->baseMva != 0.0 ? st->current * base / st->baseMva : 0.0, 8, 3);
        const char* letter = (st->current >= st->currentLimitAbsorb && st->reactivePower < 0.0)   ? "L"
                             : (st->current >= st->currentLimitInject && st->reactivePower > 0.0) ? "H"
                                                                                                  : " ";
        line.raw(letter).fixed(foldAngle(st->phi) * toDegrees, 8, 3).raw(" \n\n");
    }
}

// Appends the text of the solution file to `out`; with a sink, the text goes
// to the sink instead, in pieces of 256 KiB as it is made, and `out` is left
// as it was.
void buildSolutionText(const Solver& s, std::string& out, std::ostream* sink) {
    Fields line(out, sink);
    line.raw("GENERATED BY SOLVRA\nAC DATA\n");
    if (s.areaCount < 2) {
        for (Bus* bus = s.network->busList; bus; bus = bus->next) writeBusRecord(line, s, *bus);
    } else {
        for (Area* area = s.network->areaList; area; area = area->next)
            for (ListNode* node = area->busNodes; node; node = node->next) writeBusRecord(line, s, *node->item);
    }
    if (s.network->areaList) writeAreaSection(line, s);
    writeDeviceSections(line, s);
}

}  // namespace

// Closes the continuation table, writes the solution file unless -s is given,
// and calls the output hooks the options ask for.
void Solver::WriteOutputs(const std::string& solutionFileName) {
    if (!HasOption('s')) WriteSolutionFile(solutionFileName);
    if (HasOption('w') || HasOption('W')) OutputHook();
    if (HasOption('J') || HasOption('j')) OutputHook();
}

void Solver::OutputHook() {}

void Solver::TangentOutputHook(int, const double*) {}

// Writes the whole solution file to `solutionFileName` (standard output when
// the name is empty); standard output is flushed, never closed. The text goes
// out in pieces as it is made, so that a large case needs no copy of it whole.
void Solver::WriteSolutionFile(const std::string& solutionFileName) {
    OutputFile file = OpenOutputFile(solutionFileName, "solution file");
    std::string rest;
    buildSolutionText(*this, rest, &file.stream());
    file.finish();
}

// The text of the solution file at the present state. Bus angles are folded
// into [-pi, pi] and stored back.
std::string Solver::SolutionText() {
    std::string out;
    out.reserve(static_cast<size_t>(busCount) * 120 + static_cast<size_t>(branchCount) * 330);
    buildSolutionText(*this, out, nullptr);
    return out;
}

void Solver::AppendBusRecord(std::string& out, Bus& bus) {
    Fields line(out);
    writeBusRecord(line, *this, bus);
}
