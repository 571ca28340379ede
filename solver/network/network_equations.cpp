// The AC network equations in polar form: the power balance of every bus, the
// interchange row of every area slack, the flow-control row of every flow
// regulator and the eleven rows of every detailed generator model, with their
// Jacobian entries (derivatives of specified-minus-calculated mismatches).
#include <algorithm>
#include <functional>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "solver.h"
#include "network/voltage_column.h"
#include "records/type_codes.h"
#include "sparse/sparse_matrix.h"

namespace {

// The series and shunt terms of one branch seen from bus k, with the flow from
// k towards the other end m at the present voltages and angles.
struct BranchTerms {
    Bus* m = nullptr;
    bool kIsFrom = true;
    double a = 1.0;        // tap
    double Gs = 0.0, Bs = 0.0, A = 0.0, B = 0.0, S = 0.0, T = 0.0;
    double Vk = 0.0, Vm = 0.0;
    double P = 0.0, Q = 0.0;  // flow from k into the branch
};

// The cosine and sine of the angle difference d across a branch, kept with the
// difference they were taken at (valid while known): the same d again (bit for
// bit), or its negation seen from the other end, reuses them (cosine even,
// sine odd, exactly so in this libm). The branch records keep them for the
// rows that read the records; the network walk keeps its own (NetworkWalk).
struct TrigKept {
    bool& known;
    double& difference;
    double& cosine;
    double& sine;
};

// The kept values alone, when they serve d (true).
bool keptTrig(bool known, double difference, double keptCos, double keptSin, double d, double& cosine,
              double& sine) {
    if (known) {
        const auto bits = std::bit_cast<std::uint64_t>(d);
        const auto kept = std::bit_cast<std::uint64_t>(difference);
        if (bits == kept) {
            cosine = keptCos;
            sine = keptSin;
            return true;
        }
        if (bits == (kept ^ (std::uint64_t{1} << 63))) {
            cosine = keptCos;
            sine = -keptSin;
            return true;
        }
    }
    return false;
}

bool keptTrig(const Branch& branch, double d, double& cosine, double& sine) {
    return keptTrig(branch.angleTrigKnown, branch.trigDifference, branch.trigCos, branch.trigSin, d, cosine, sine);
}

// The kept values when they serve d, else taken anew and kept.
void angleTrig(TrigKept kept, double d, double& cosine, double& sine) {
    if (keptTrig(kept.known, kept.difference, kept.cosine, kept.sine, d, cosine, sine)) return;
    cosine = std::cos(d);
    sine = std::sin(d);
    kept.known = true;
    kept.difference = d;
    kept.cosine = cosine;
    kept.sine = sine;
}

// The values the branch record keeps.
TrigKept keptOn(Branch& branch) {
    return TrigKept{branch.angleTrigKnown, branch.trigDifference, branch.trigCos, branch.trigSin};
}

// termsAt below with the angle trigonometry given.
BranchTerms termsFrom(const Branch& branch, const Bus* k, bool kIsFrom, double cosD, double sinD);

// The terms for the files, which take the kept trigonometry when it serves.
BranchTerms termsAt(const Branch& branch, const Bus* k) {
    const bool kIsFrom = branch.fromBus == k;
    const double d = k->angle - (kIsFrom ? branch.toBus : branch.fromBus)->angle;
    double cosD, sinD;
    if (!keptTrig(branch, d, cosD, sinD)) {
        cosD = std::cos(d);
        sinD = std::sin(d);
    }
    return termsFrom(branch, k, kIsFrom, cosD, sinD);
}

// The terms of the equation builders, which reuse the trigonometry kept.
BranchTerms termsAt(const Branch& branch, const Bus* k, TrigKept kept) {
    const bool kIsFrom = branch.fromBus == k;
    const double d = k->angle - (kIsFrom ? branch.toBus : branch.fromBus)->angle;
    double cosD, sinD;
    angleTrig(kept, d, cosD, sinD);
    return termsFrom(branch, k, kIsFrom, cosD, sinD);
}

BranchTerms termsAt(Branch& branch, const Bus* k) {
    return termsAt(branch, k, keptOn(branch));
}

// What the terms at one end of a branch take from its parameters alone: the
// shunt terms Gs, Bs and the series terms A, B; c and s are the cosine and
// sine of its phase (1 and 0 without a phase shift).
struct EndCoefficients {
    double Gs = 0.0, Bs = 0.0, A = 0.0, B = 0.0;
};

void phaseTrig(const Branch& branch, double& c, double& s) {
    const double phi = branch.phase;
    const bool shifted = phi != 0.0;
    c = shifted ? std::cos(phi) : 1.0;
    s = shifted ? std::sin(phi) : 0.0;
}

EndCoefficients endCoefficients(const Branch& branch, bool kIsFrom, double c, double s) {
    const double a = branch.tap, g = branch.g, b = branch.b;
    if (kIsFrom)
        return {(g + branch.gFrom) * a * a, (b + branch.bFrom) * a * a, a * (g * c - b * s), a * (b * c + g * s)};
    return {g + branch.gTo, b + branch.bTo, a * (g * c + b * s), a * (b * c - g * s)};
}

// The angle-dependent terms and the flow at one end from its coefficients, the
// angle trigonometry and the voltages of that end (Vk) and of the other (Vm).
struct EndValues {
    double S = 0.0, T = 0.0, P = 0.0, Q = 0.0;
};

EndValues endValues(const EndCoefficients& k, double cosD, double sinD, double Vk, double Vm) {
    EndValues v;
    v.S = k.A * cosD + k.B * sinD;
    v.T = k.A * sinD - k.B * cosD;
    v.P = Vk * Vk * k.Gs - Vk * Vm * v.S;
    v.Q = -Vk * Vk * k.Bs - Vk * Vm * v.T;
    return v;
}

// The terms at one end of `branch` (its from end when kIsFrom) with the angle
// trigonometry and the voltages of that end (Vk) and of the other (Vm) given;
// t.m is left to the caller.
BranchTerms termsWith(const Branch& branch, bool kIsFrom, double cosD, double sinD, double Vk, double Vm) {
    BranchTerms t;
    t.kIsFrom = kIsFrom;
    t.a = branch.tap;
    double c, s;
    phaseTrig(branch, c, s);
    const EndCoefficients k = endCoefficients(branch, kIsFrom, c, s);
    const EndValues v = endValues(k, cosD, sinD, Vk, Vm);
    t.Gs = k.Gs;
    t.Bs = k.Bs;
    t.A = k.A;
    t.B = k.B;
    t.S = v.S;
    t.T = v.T;
    t.Vk = Vk;
    t.Vm = Vm;
    t.P = v.P;
    t.Q = v.Q;
    return t;
}

BranchTerms termsFrom(const Branch& branch, const Bus* k, bool kIsFrom, double cosD, double sinD) {
    Bus* m = kIsFrom ? branch.toBus : branch.fromBus;
    BranchTerms t = termsWith(branch, kIsFrom, cosD, sinD, k->voltage, m->voltage);
    t.m = m;
    return t;
}

bool isFlowRegulator(const Branch& branch) { return hasAnyLetter(branch.type, "PQMN"); }

}  // namespace

Solver::BranchFlow Solver::FlowAtEnd(const Branch& branch, const Bus& end) const {
    BranchTerms t = termsAt(branch, &end);
    return BranchFlow{t.P, t.Q};
}

namespace {

// The columns of bus j in the bus rows: its angle column (none for a system
// slack) and its voltage column, whether the voltage derivative goes there
// (else a 0.0 placeholder), each with its stored index; addVoltage's choice.
struct BusColumns {
    bool hasAngle = false;
    bool voltageValue = true;
    int angle = 0, mappedAngle = 0, voltage = 0, mappedVoltage = 0;
};

// What a regulator's control adds in the rows of a bus: "RQ"-like tap
// derivative, "RP"-like phase derivative, zeros, or nothing.
enum class ControlKind { None, Tap, Phase, Zero };

// What the steps of one assembly share: the solver and matrix, the caller's
// choices, the system slack, the continuation columns and the system's
// take-up; its members place entries in the columns of the unknowns.
struct NetworkAssembly {
    Solver& s;
    SparseMatrix* matrix;
    int wantMismatch;
    int wantJacobian;
    int constantLoad;
    Bus* systemSlack = nullptr;
    int lastColumn = 0;
    int parameterColumn = 0;
    double systemParticipation = 0.0;

    // Adds value into (row, column) when the Jacobian is wanted (AddToElement,
    // with its common case inline).
    void add(int row, int column, double value) const {
        if (wantJacobian)
            s.AddToMappedElement(matrix, row, column, MappedMatrixIndex(s.rowMap, row),
                                 MappedMatrixIndex(s.columnMap, column), value);
    }
    // Angle column of bus j: none for a system slack.
    void addAngle(int row, const Bus* j, double value) const {
        if (!hasAnyLetter(j->type, "S")) add(row, s.busIndex[j->index], value);
    }
    // Voltage column of bus j (voltageColumn's rule).
    void addVoltage(int row, const Bus* j, double value) const {
        const VoltageColumn v = voltageColumn(s, *j, lastColumn);
        add(row, v.column, v.derivative ? value : 0.0);
    }
    // Bus j's columns in the bus rows, mapped.
    BusColumns columnsOf(const Bus* j) const {
        BusColumns b;
        if (!hasAnyLetter(j->type, "S")) {
            b.hasAngle = true;
            b.angle = s.busIndex[j->index];
            b.mappedAngle = MappedMatrixIndex(s.columnMap, b.angle);
        }
        const VoltageColumn v = voltageColumn(s, *j, lastColumn);
        b.voltage = v.column;
        b.voltageValue = v.derivative;
        b.mappedVoltage = MappedMatrixIndex(s.columnMap, b.voltage);
        return b;
    }
    // The four entries of bus j's columns in the rows r and r + 1 of a bus
    // (mapped r0 and r1), in the order addAngle(r), addAngle(r + 1),
    // addVoltage(r), addVoltage(r + 1) make them.
    void addBusColumns(int r, int r0, int r1, const BusColumns& j, double angleP, double angleQ, double voltP,
                       double voltQ) const {
        if (j.hasAngle) {
            s.AddToMappedElement(matrix, r, j.angle, r0, j.mappedAngle, angleP);
            s.AddToMappedElement(matrix, r + 1, j.angle, r1, j.mappedAngle, angleQ);
        }
        s.AddToMappedElement(matrix, r, j.voltage, r0, j.mappedVoltage, j.voltageValue ? voltP : 0.0);
        s.AddToMappedElement(matrix, r + 1, j.voltage, r1, j.mappedVoltage, j.voltageValue ? voltQ : 0.0);
    }
    // Row offset of area interchange rows: 1 when bus c has one.
    int areaRows(const Bus* c) const { return (s.areaControl && hasAnyLetter(c->type, "A")) ? 1 : 0; }
    // Column of a regulator's control variable in the rows of bus k, or 0.
    ControlKind controlOf(const Branch& branch, int* column) const {
        if (s.flowControl && isFlowRegulator(branch) && branch.controlledBus) {
            const Bus* c = branch.controlledBus;
            *column = s.busIndex[c->index] - branch.regulatorIndex + c->regulatorCount + areaRows(c) + 1;
            if (branch.type == "RQ") return ControlKind::Tap;
            if (branch.type == "RP") return ControlKind::Phase;
            return ControlKind::Zero;
        }
        if (s.ltcVoltageControl && branch.controlledBus) {
            *column = s.busIndex[branch.controlledBus->index] + 1;
            return branch.type == "R" ? ControlKind::Tap : ControlKind::Zero;
        }
        return ControlKind::None;
    }
    // Column of the unknown that moves bus k's active generation, or 0.
    int generationColumn(const Solver::GenerationSlope& g, const Bus* refSlack) const {
        return g.followsLambda ? parameterColumn : s.SlackVariableColumn(refSlack);
    }
};

// What the steps of one bus share: its row, voltage, reference slack, load
// and generation slope, the sums and own derivatives of its branch terms, its
// stored rows and the column of its reactive generation.
struct BusRows {
    Bus* k = nullptr;
    int r = 0;
    double V = 0.0;
    Bus* refSlack = nullptr;
    double PL = 0.0, QL = 0.0, dPL = 0.0, dQL = 0.0;
    double powerP = 1.0, powerQ = 1.0;  // V to the load exponents
    Solver::GenerationSlope generation;
    double sumP = 0.0, sumQ = 0.0, angleP = 0.0, angleQ = 0.0, voltP = 0.0, voltQ = 0.0;
    int r0 = 0, r1 = 0;  // rows r and r + 1 as stored (with the Jacobian)
    int qgColumn = 0;
    double qgFactor = 1.0;
};

// ---- Preparation ----
// The shared state of an assembly: the system slack (the first "S" bus of the
// slack list) and the continuation columns; zeroes the areas' take-up sums
// under area control. Needs NumberVariables.
NetworkAssembly prepareAssembly(Solver& s, SparseMatrix* matrix, int wantMismatch, int wantJacobian,
                              int constantLoad) {
    NetworkAssembly a{s, matrix, wantMismatch, wantJacobian, constantLoad};
    a.systemSlack = systemSlackOf(s.network->slackList);
    if (s.areaControl)
        for (Area* area = s.network->areaList; area; area = area->next) area->scratchSum = 0.0;
    a.systemParticipation = 0.0;
    a.lastColumn = s.jacobianOrder();
    if (s.parameterBus) a.parameterColumn = s.busIndex[s.parameterBus] + 1;
    else if (s.continuationRun) a.parameterColumn = a.lastColumn;
    return a;
}

// ---- The walk's arrays ----
// The bus rows meet every branch at both its ends. Each call finds a branch's
// terms once, for both ends, from the buses' voltages and angles gathered
// into dense arrays, so that the walk over the buses reads the scattered
// records of its own bus only, and those a few buses ahead can be asked for.
// The arrays hold the buses in the bus list's order (their places), each
// bus's branch ends in its branch list's order, and the branches (their
// ordinals) in the order of their records in memory. They are made from the lists
// and made anew when the count of list cells or of branches changes; every
// call checks them before any use against the bus at every place, its list
// head and the end buses of every branch, and makes them anew when one
// differs. (A list changes only by a cell added at its head, which changes
// the count, or by a branch taken out, which changes the branch count.)
struct WalkEnd {
    std::uint32_t slot = 0;  // its terms: 2 x its branch's ordinal, + 1 at the to end
    std::uint32_t far = 0;   // the place of the bus at its other end
};

struct alignas(64) WalkBranch {
    Branch* branch = nullptr;
    const Bus* fromBus = nullptr;  // its end buses when the arrays were made
    const Bus* toBus = nullptr;
    std::uint32_t from = 0, to = 0;  // their places
    bool toFirst = false;            // the walk meets its to end first
    // The angle trigonometry the walk last took for it (TrigKept), kept
    // here, so that the walk writes nothing into the branch records.
    bool trigKnown = false;
    double trigDifference = 0.0, trigCos = 0.0, trigSin = 0.0;

    TrigKept trig() { return TrigKept{trigKnown, trigDifference, trigCos, trigSin}; }
};

// What the branch terms read of a bus.
struct BusState {
    double V = 0.0, angle = 0.0;
};

// An end's flow into the branch (mismatch only), and with the Jacobian the
// flow with S, T, Vk Vm and its parts of bus k's own voltage derivatives, in
// one cache line.
struct EndFlow {
    double P = 0.0, Q = 0.0;
};
struct alignas(64) EndTerms {
    double P = 0.0, Q = 0.0, S = 0.0, T = 0.0, VV = 0.0, voltP = 0.0, voltQ = 0.0;
};

}  // namespace

struct NetworkWalk {
    bool serves = false;    // made, and fit for the lists it was made from
    std::size_t links = 0;  // the count of list cells and of branches it was made at
    int branchCount = -1;
    std::vector<Bus*> buses;
    std::vector<const Link<Branch>*> heads;  // their list heads
    std::vector<std::uint32_t> start;  // the ends of the bus at place p: start[p] .. start[p + 1] - 1
    std::vector<WalkEnd> ends;
    std::vector<WalkBranch> branches;
    // Found by each call.
    std::vector<BusState> state;
    std::vector<BusColumns> columns;  // with the Jacobian
    std::vector<EndFlow> flows;   // by slot, mismatch only
    std::vector<EndTerms> terms;  // by slot, with the Jacobian
    std::vector<std::uint8_t> controlled;  // per branch: its control has entries in the bus rows
};

void Solver::NetworkWalkDelete::operator()(NetworkWalk* walk) const noexcept { delete walk; }

namespace {

// Makes the walk's arrays from the bus list and the buses' branch lists. They
// serve when each branch in a list has its from end once in its from bus's
// list and its to end once in its to bus's (both ends on one bus: twice in
// its list), both buses in the bus list; else the bus rows read the lists.
void makeWalk(Solver& s, NetworkWalk& w) {
    w = NetworkWalk{};
    w.links = s.network->branchLinks.size();
    w.branchCount = s.branchCount;
    std::unordered_map<const Bus*, std::uint32_t> placeOf;
    for (Bus* k = s.network->busList; k; k = k->next) {
        if (!placeOf.emplace(k, std::uint32_t(w.buses.size())).second) return;
        w.buses.push_back(k);
        w.heads.push_back(k->branchList);
    }
    // Each branch's ends as met: 1 from end, 2 to end.
    std::unordered_map<const Branch*, std::uint32_t> ordinalOf;
    std::vector<std::uint8_t> met;
    for (std::uint32_t p = 0; p < w.buses.size(); ++p) {
        const Bus* k = w.buses[p];
        w.start.push_back(std::uint32_t(w.ends.size()));
        for (const Link<Branch>* link = k->branchList; link; link = link->next) {
            Branch* branch = link->item;
            auto [found, fresh] = ordinalOf.emplace(branch, std::uint32_t(w.branches.size()));
            const std::uint32_t ordinal = found->second;
            if (fresh) {
                const auto from = placeOf.find(branch->fromBus), to = placeOf.find(branch->toBus);
                if (from == placeOf.end() || to == placeOf.end()) return;
                WalkBranch made;
                made.branch = branch;
                made.fromBus = branch->fromBus;
                made.toBus = branch->toBus;
                made.from = from->second;
                made.to = to->second;
                w.branches.push_back(made);
                met.push_back(0);
            }
            WalkBranch& wb = w.branches[ordinal];
            std::uint32_t side = 0;
            if (branch->fromBus == k && !(met[ordinal] & 1)) {
                met[ordinal] |= 1;
            } else if (branch->toBus == k && !(met[ordinal] & 2)) {
                wb.toFirst = met[ordinal] == 0;
                met[ordinal] |= 2;
                side = 1;
            } else {
                return;
            }
            w.ends.push_back(WalkEnd{2 * ordinal + side, branch->fromBus == k ? wb.to : wb.from});
        }
    }
    w.start.push_back(std::uint32_t(w.ends.size()));
    for (const std::uint8_t m : met)
        if (m != 3) return;
    // The branches in the order of their records in memory, which the pass
    // over them then reads as one stream.
    std::vector<std::uint32_t> byRecord(w.branches.size());
    for (std::uint32_t i = 0; i < byRecord.size(); ++i) byRecord[i] = i;
    std::sort(byRecord.begin(), byRecord.end(), [&](std::uint32_t x, std::uint32_t y) {
        return std::less<const Branch*>()(w.branches[x].branch, w.branches[y].branch);
    });
    std::vector<WalkBranch> sorted(w.branches.size());
    std::vector<std::uint32_t> ordinal(w.branches.size());
    for (std::uint32_t i = 0; i < byRecord.size(); ++i) {
        sorted[i] = w.branches[byRecord[i]];
        ordinal[byRecord[i]] = i;
    }
    w.branches.swap(sorted);
    for (WalkEnd& end : w.ends) end.slot = 2 * ordinal[end.slot / 2] + end.slot % 2;
    w.state.resize(w.buses.size());
    w.columns.resize(w.buses.size());
    w.flows.resize(2 * w.branches.size());
    w.terms.resize(2 * w.branches.size());
    w.controlled.resize(w.branches.size());
    w.serves = true;
}

// The records lie scattered in memory: each pass asks for those it reads a
// few places ahead of where it is, so that the waits for memory overlap.
constexpr std::size_t kBusLookAhead = 8;
constexpr std::size_t kBranchLookAhead = 8;
constexpr std::size_t kEndLookAhead = 16;

// The last byte of a short code held inside its string.
const void* codeEnd(const std::string& code) { return reinterpret_cast<const char*>(&code) + sizeof(code) - 1; }

// Gathers every bus's voltage and angle (and, with the Jacobian, its columns)
// at its place; false, before any use, when a place or a list head differs
// from the bus list.
bool gatherBuses(const NetworkAssembly& a, NetworkWalk& w) {
    const std::size_t n = w.buses.size();
    std::size_t p = 0;
    for (const Bus* k = a.s.network->busList; k; k = k->next, ++p) {
        if (p >= n || w.buses[p] != k || w.heads[p] != k->branchList) return false;
        if (p + kBusLookAhead < n) {
            const Bus* ahead = w.buses[p + kBusLookAhead];
            __builtin_prefetch(&ahead->voltage);
            if (a.wantJacobian) {
                __builtin_prefetch(&ahead->voltageBus);
                __builtin_prefetch(&ahead->type);
                __builtin_prefetch(codeEnd(ahead->type));
            }
        }
        w.state[p] = BusState{k->voltage, k->angle};
        if (a.wantJacobian) w.columns[p] = a.columnsOf(k);
    }
    return p == n;
}

// An end's flow, or with the Jacobian its terms, at slot e, from its
// coefficients (endValues's arithmetic).
void storeEnd(NetworkWalk& w, std::size_t e, const EndCoefficients& k, double cosD, double sinD, double Vk, double Vm,
              bool slopes) {
    const EndValues v = endValues(k, cosD, sinD, Vk, Vm);
    if (slopes)
        w.terms[e] = EndTerms{v.P, v.Q, v.S, v.T, Vk * Vm, Vm * v.S - 2.0 * Vk * k.Gs, Vm * v.T + 2.0 * Vk * k.Bs};
    else
        w.flows[e] = EndFlow{v.P, v.Q};
}

// Every branch's terms at both its ends, with the arithmetic of termsWith at
// each end (the phase's cosine and sine taken once for both), into the ends'
// arrays, and with the Jacobian whether its control has entries in the bus
// rows. The angle trigonometry is taken (angleTrig, on the walk's kept
// values) at the end the bus walk meets first, without the Jacobian at the
// from end. False when a branch's end buses are not those the arrays were
// made with.
bool findEndTerms(const NetworkAssembly& a, NetworkWalk& w) {
    const Solver& s = a.s;
    const bool slopes = a.wantJacobian;
    const bool controls = slopes && (s.flowControl || s.ltcVoltageControl);
    const std::size_t count = w.branches.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kBranchLookAhead < count) {
            const WalkBranch& next = w.branches[i + kBranchLookAhead];
            __builtin_prefetch(&w.state[next.from]);
            __builtin_prefetch(&w.state[next.to]);
            const Branch* ahead = next.branch;
            __builtin_prefetch(&ahead->fromBus);
            __builtin_prefetch(&ahead->g);
            __builtin_prefetch(&ahead->phase);
            if (controls) __builtin_prefetch(codeEnd(ahead->type));
        }
        WalkBranch& wb = w.branches[i];
        const Branch& branch = *wb.branch;
        if (branch.fromBus != wb.fromBus || branch.toBus != wb.toBus) return false;
        const BusState from = w.state[wb.from], to = w.state[wb.to];
        double c, sn;
        phaseTrig(branch, c, sn);
        const EndCoefficients atFrom = endCoefficients(branch, true, c, sn);
        double cosF, sinF, cosT = 0.0, sinT = 0.0;
        if (wb.from == wb.to) {
            angleTrig(wb.trig(), from.angle - to.angle, cosF, sinF);
            storeEnd(w, 2 * i, atFrom, cosF, sinF, from.V, to.V, slopes);
            storeEnd(w, 2 * i + 1, atFrom, cosF, sinF, from.V, to.V, slopes);
        } else {
            if (slopes && wb.toFirst) {
                angleTrig(wb.trig(), to.angle - from.angle, cosT, sinT);
                angleTrig(wb.trig(), from.angle - to.angle, cosF, sinF);
            } else {
                angleTrig(wb.trig(), from.angle - to.angle, cosF, sinF);
                angleTrig(wb.trig(), to.angle - from.angle, cosT, sinT);
            }
            storeEnd(w, 2 * i, atFrom, cosF, sinF, from.V, to.V, slopes);
            storeEnd(w, 2 * i + 1, endCoefficients(branch, false, c, sn), cosT, sinT, to.V, from.V, slopes);
        }
        if (controls)
            w.controlled[i] =
                branch.controlledBus && (s.ltcVoltageControl || (s.flowControl && isFlowRegulator(branch)));
    }
    return true;
}

// Whether the walk's arrays serve this call, with the buses gathered and the
// ends' terms found; makes them anew when they differ from the lists (arrays
// that cannot serve: when the count of list cells or of branches changes).
bool prepareWalk(const NetworkAssembly& a, NetworkWalk& w) {
    Solver& s = a.s;
    const bool counted = w.links == s.network->branchLinks.size() && w.branchCount == s.branchCount;
    if (counted && w.serves && gatherBuses(a, w) && findEndTerms(a, w)) return true;
    if (counted && !w.serves) return false;
    makeWalk(s, w);
    return w.serves && gatherBuses(a, w) && findEndTerms(a, w);
}

// Asks for what the bus rows read of the bus at place p.
void prefetchBusRows(const NetworkWalk& w, std::size_t p) {
    if (p >= w.buses.size()) return;
    const Bus* k = w.buses[p];
    __builtin_prefetch(&k->index);
    __builtin_prefetch(&k->voltageBus);
    __builtin_prefetch(&k->participationEffective);
    __builtin_prefetch(codeEnd(k->state));
    __builtin_prefetch(&k->loadExponentP);
    __builtin_prefetch(&k->increasePowerQ);
}

// ---- Reference slack, loads and participation ----
// std::pow(v, e) without the call for the common exponent 0 (a load of
// constant power), where pow gives exactly 1 for every v.
double powerOf(double v, double e) { return e == 0.0 ? 1.0 : std::pow(v, e); }

// e * p * v^(e - 1), the constant-power part of a load's derivative. For
// e = 0 the power multiplies a zero (or a NaN), so that only its sign and
// whether it is finite count: for a normal v, those of +1 or -1.
double powerDerivative(double v, double e, double p) {
    if (e == 0.0 && std::isnormal(v)) return e * p * (v > 0.0 ? 1.0 : -1.0);
    return e * p * std::pow(v, e - 1.0);
}

// Bus k's row, voltage, reference slack, load (constant, or at its voltage and
// lambda, with derivatives for the Jacobian) and generation slope into b,
// every other field of b back to its start; adds k's take-up to its area
// slack's sum or to the system's. (One BusRows serves every bus of a call:
// setting its fields costs less than making one for each bus.)
void busLoadsAndParticipation(NetworkAssembly& a, Bus* k, BusRows& b) {
    Solver& s = a.s;
    b.k = k;
    b.r = s.busIndex[k->index];
    const double V = k->voltage, lam = s.lambda;
    b.V = V;
    b.refSlack = referenceSlack(*k, a.systemSlack);
    b.dPL = 0.0;
    b.dQL = 0.0;
    b.powerP = 1.0;
    b.powerQ = 1.0;
    b.sumP = b.sumQ = b.angleP = b.angleQ = b.voltP = b.voltQ = 0.0;
    b.r0 = b.r1 = 0;
    b.qgColumn = 0;
    b.qgFactor = 1.0;
    if (a.constantLoad) {
        b.PL = k->loadP0;
        b.QL = k->loadQ0;
    } else {
        const double pp = k->loadPowerP + lam * k->increasePowerP, pz = k->loadImpedanceP + lam * k->increaseImpedanceP;
        const double qp = k->loadPowerQ + lam * k->increasePowerQ, qz = k->loadImpedanceQ + lam * k->increaseImpedanceQ;
        b.powerP = powerOf(V, k->loadExponentP);
        b.powerQ = powerOf(V, k->loadExponentQ);
        b.PL = pp * b.powerP + pz * V * V;
        b.QL = qp * b.powerQ + qz * V * V;
        if (a.wantJacobian) {
            b.dPL = 2.0 * V * pz + powerDerivative(V, k->loadExponentP, pp);
            b.dQL = 2.0 * V * qz + powerDerivative(V, k->loadExponentQ, qp);
        }
    }
    // What takes up the slack: the slopes against the slack variables.
    b.generation = s.GenerationSlopeOf(*k, b.refSlack);
    const double takeUp = b.generation.followsLambda ? 0.0 : b.generation.slope;
    if (s.areaControl && s.areaCount >= 2) {
        if (k->area && k->area->slackBus && k->area->slackBus->area)
            k->area->slackBus->area->scratchSum += takeUp;
    } else {
        a.systemParticipation += takeUp;
    }
}

// ---- Regulator control in the bus rows ----
// The entries of bus rows r and r + 1 in the column of the control of
// `branch` seen from the bus (terms t, VV = Vk Vm); none when it has no control.
void addBusControlEntries(const NetworkAssembly& a, const Branch& branch, const BranchTerms& t, double VV, int r) {
    int column = 0;
    switch (a.controlOf(branch, &column)) {
    case ControlKind::Tap:
        a.add(r, column, VV * t.S / t.a - (t.kIsFrom ? 2.0 * t.a * (branch.g + branch.gFrom) * t.Vk * t.Vk : 0.0));
        a.add(r + 1, column, VV * t.T / t.a + (t.kIsFrom ? 2.0 * t.a * (branch.b + branch.bFrom) * t.Vk * t.Vk : 0.0));
        break;
    case ControlKind::Phase: {
        const double sign = t.kIsFrom ? 1.0 : -1.0;
        a.add(r, column, sign * VV * t.T);
        a.add(r + 1, column, -sign * VV * t.S);
        break;
    }
    case ControlKind::Zero:
        a.add(r, column, 0.0);
        a.add(r + 1, column, 0.0);
        break;
    case ControlKind::None:
        break;
    }
}

// ---- Branch terms of the bus rows ----
// Keeps the branch sums of a bus and its stored rows in b.
void keepBranchSums(BusRows& b, double sumP, double sumQ, double angleP, double angleQ, double voltP, double voltQ,
                    int r0, int r1) {
    b.sumP = sumP;
    b.sumQ = sumQ;
    b.angleP = angleP;
    b.angleQ = angleQ;
    b.voltP = voltP;
    b.voltQ = voltQ;
    b.r0 = r0;
    b.r1 = r1;
}

// Adds up the flows from bus k into its branches (b.sumP, b.sumQ) and, with
// the Jacobian, adds each far end's entries and each control's entries to the
// bus rows and gathers k's own derivatives (b.angleP .. b.voltQ). This reads
// k's branch list; addBranchTermsOfWalk below makes the same entries in the
// same order from the walk's arrays.
void addBranchTerms(const NetworkAssembly& a, BusRows& b) {
    Solver& s = a.s;
    Bus* k = b.k;
    const int r = b.r;
    double sumP = 0.0, sumQ = 0.0, angleP = 0.0, angleQ = 0.0;
    double voltP = -2.0 * b.V * k->shuntG - b.dPL, voltQ = 2.0 * b.V * k->shuntB - b.dQL;
    const int r0 = a.wantJacobian ? MappedMatrixIndex(s.rowMap, r) : 0;
    const int r1 = a.wantJacobian ? MappedMatrixIndex(s.rowMap, r + 1) : 0;
    for (Link<Branch>* link = k->branchList; link; link = link->next) {
        Branch& branch = *link->item;
        BranchTerms t = termsAt(branch, k);
        sumP += t.P;
        sumQ += t.Q;
        if (!a.wantJacobian) continue;
        const double VV = t.Vk * t.Vm;
        a.addBusColumns(r, r0, r1, a.columnsOf(t.m), VV * t.T, -VV * t.S, t.Vk * t.S, t.Vk * t.T);
        angleP -= VV * t.T;
        angleQ += VV * t.S;
        voltP += t.Vm * t.S - 2.0 * t.Vk * t.Gs;
        voltQ += t.Vm * t.T + 2.0 * t.Vk * t.Bs;
        addBusControlEntries(a, branch, t, VV, r);
    }
    keepBranchSums(b, sumP, sumQ, angleP, angleQ, voltP, voltQ, r0, r1);
}

// addBranchTerms for the bus at place p from the walk's ends (found by
// prepareWalk for this call); a controlled branch's control entries take its
// terms anew (termsAt, with the trigonometry the walk kept this call).
void addBranchTermsOfWalk(const NetworkAssembly& a, BusRows& b, NetworkWalk& w, std::size_t p) {
    Solver& s = a.s;
    Bus* k = b.k;
    const int r = b.r;
    const double V = b.V;
    double sumP = 0.0, sumQ = 0.0, angleP = 0.0, angleQ = 0.0;
    double voltP = -2.0 * V * k->shuntG - b.dPL, voltQ = 2.0 * V * k->shuntB - b.dQL;
    const int r0 = a.wantJacobian ? MappedMatrixIndex(s.rowMap, r) : 0;
    const int r1 = a.wantJacobian ? MappedMatrixIndex(s.rowMap, r + 1) : 0;
    const bool controls = s.flowControl || s.ltcVoltageControl;
    const std::uint32_t first = w.start[p], last = w.start[p + 1];
    if (!a.wantJacobian) {
        for (std::uint32_t e = first; e < last; ++e) {
            if (e + kEndLookAhead < w.ends.size()) __builtin_prefetch(&w.flows[w.ends[e + kEndLookAhead].slot]);
            const EndFlow& flow = w.flows[w.ends[e].slot];
            sumP += flow.P;
            sumQ += flow.Q;
        }
        keepBranchSums(b, sumP, sumQ, angleP, angleQ, voltP, voltQ, r0, r1);
        return;
    }
    for (std::uint32_t e = first; e < last; ++e) {
        const WalkEnd end = w.ends[e];
        if (e + kEndLookAhead < w.ends.size()) {
            const WalkEnd ahead = w.ends[e + kEndLookAhead];
            __builtin_prefetch(&w.terms[ahead.slot]);
            __builtin_prefetch(&w.columns[ahead.far]);
        }
        const EndTerms& t = w.terms[end.slot];
        sumP += t.P;
        sumQ += t.Q;
        const double VV = t.VV;
        a.addBusColumns(r, r0, r1, w.columns[end.far], VV * t.T, -VV * t.S, V * t.S, V * t.T);
        angleP -= VV * t.T;
        angleQ += VV * t.S;
        voltP += t.voltP;
        voltQ += t.voltQ;
        if (controls && w.controlled[end.slot / 2]) {
            WalkBranch& wb = w.branches[end.slot / 2];
            const Branch& branch = *wb.branch;
            const BranchTerms terms = termsAt(branch, k, wb.trig());
            addBusControlEntries(a, branch, terms, terms.Vk * terms.Vm, r);
        }
    }
    keepBranchSums(b, sumP, sumQ, angleP, angleQ, voltP, voltQ, r0, r1);
}

// ---- Bus mismatches and own entries ----
// The bus's two mismatches (wantMismatch) and, with the Jacobian, its entries
// in its own columns (own, when given, else found), in its generation's
// column and in the parameter column.
void addMismatchesAndOwnEntries(const NetworkAssembly& a, const BusRows& b, const BusColumns* own) {
    Solver& s = a.s;
    const Bus* k = b.k;
    const int r = b.r;
    const double V = b.V;
    if (a.wantMismatch) {
        s.mismatch[r] = k->activeGeneration - b.PL - k->shuntG * V * V - b.sumP;
        s.mismatch[r + 1] = k->reactiveGeneration - b.QL + k->shuntB * V * V - b.sumQ;
    }
    if (a.wantJacobian) {
        a.addBusColumns(r, b.r0, b.r1, own ? *own : a.columnsOf(k), b.angleP, b.angleQ, b.voltP, b.voltQ);
        const int gc = a.generationColumn(b.generation, b.refSlack);
        if (b.generation.slope != 0.0 && gc) a.add(r, gc, b.generation.slope);
        if (a.parameterColumn) {
            // The loads' powers of V, found with the loads (none for constant loads).
            if (k->increaseImpedanceP != 0.0 || k->increasePowerP != 0.0) {
                const double powerP = a.constantLoad ? powerOf(V, k->loadExponentP) : b.powerP;
                a.add(r, a.parameterColumn, -(k->increaseImpedanceP * V * V + k->increasePowerP * powerP));
            }
            if (k->increaseImpedanceQ != 0.0 || k->increasePowerQ != 0.0) {
                const double powerQ = a.constantLoad ? powerOf(V, k->loadExponentQ) : b.powerQ;
                a.add(r + 1, a.parameterColumn, -(k->increaseImpedanceQ * V * V + k->increasePowerQ * powerQ));
            }
        }
    }
}

// ---- Reactive generation as an unknown (Jacobian only) ----
// For a bus whose reactive generation is an unknown: its column (the regulated
// bus's voltage slot under remote control, with the bus's share) in the Q row,
// and the detailed model's columns there. Sets b.qgColumn and b.qgFactor.
void addReactiveGenerationEntries(const NetworkAssembly& a, BusRows& b) {
    const Solver& s = a.s;
    const Bus* k = b.k;
    const int r = b.r;
    int qgColumn = 0;
    double qgFactor = 1.0;
    if (a.wantJacobian && hasAnyLetter(k->type, "VQSGZ")) {
        if (s.remoteVoltageControl && hasAnyLetter(k->type, "G") && k->voltageBus) {
            qgColumn = s.busIndex[k->voltageBus->index] + 1;
            qgFactor = k->regulatorShare;
        } else {
            qgColumn = r + 1;
        }
        a.add(r + 1, qgColumn, hasAnyLetter(k->state, "V") ? qgFactor : 0.0);
        if (k->generator) {
            const int g0 = k->generator->firstRow;
            a.add(r + 1, g0 + 11, hasAnyLetter(k->state, "I") ? 1.0 : 0.0);
            a.add(r + 1, g0 + 1, hasAnyLetter(k->state, "E") ? 1.0 : 0.0);
        }
    }
    b.qgColumn = qgColumn;
    b.qgFactor = qgFactor;
}

// ---- Area interchange row ----
// Row r + 2 of an area slack bus k: the scheduled export of k's area less the
// metered flows of its reference area's ties (wantMismatch), and their entries.
// Needs area control and a bus of type "A" with an area.
void assembleAreaInterchangeRow(const NetworkAssembly& a, const BusRows& b) {
    Solver& s = a.s;
    const Bus* k = b.k;
    const int row = b.r + 2;
    double sum = 0.0;
    Area* refArea = b.refSlack && b.refSlack->area ? b.refSlack->area : k->area;
    for (Link<Branch>* link = refArea->acTieList; link; link = link->next) {
        Branch& branch = *link->item;
        Bus* j = branch.meteredBus == branch.fromBus ? branch.fromBus : branch.toBus;
        BranchTerms t = termsAt(branch, j);
        const double sigma = j->area == k->area ? 1.0 : -1.0;
        sum += sigma * t.P;
        if (!a.wantJacobian) continue;
        const double VV = t.Vk * t.Vm;
        a.addAngle(row, j, -sigma * VV * t.T);
        a.addVoltage(row, j, sigma * (t.Vm * t.S - 2.0 * t.Vk * t.Gs));
        a.addAngle(row, t.m, sigma * VV * t.T);
        a.addVoltage(row, t.m, sigma * t.Vk * t.S);
        int column = 0;
        switch (a.controlOf(branch, &column)) {
        case ControlKind::Tap:
            a.add(row, column,
                  sigma * (VV * t.S / t.a - (t.kIsFrom ? 2.0 * t.a * (branch.g + branch.gFrom) * t.Vk * t.Vk : 0.0)));
            break;
        case ControlKind::Phase:
            a.add(row, column, (t.kIsFrom ? sigma : -sigma) * VV * t.T);
            break;
        case ControlKind::Zero:
            a.add(row, column, 0.0);
            break;
        case ControlKind::None:
            break;
        }
    }
    if (a.wantMismatch) s.mismatch[row] = k->area->scheduledExport - sum;
}

// ---- Flow-control rows ----
// The row of each flow regulator at bus k: its target less the active ("P",
// "M") or reactive flow from k (wantMismatch), and its entries. Needs flow control.
void assembleFlowControlRows(const NetworkAssembly& a, const BusRows& b) {
    Solver& s = a.s;
    Bus* k = b.k;
    const int r = b.r;
    for (Link<Branch>* link = k->regulatorList; link; link = link->next) {
        Branch& branch = *link->item;
        if (!isFlowRegulator(branch)) continue;
        const int row = r - branch.regulatorIndex + k->regulatorCount + a.areaRows(k) + 1;
        BranchTerms t = termsAt(branch, k);
        const double VV = t.Vk * t.Vm;
        if (hasAnyLetter(branch.type, "PM")) {
            if (a.wantMismatch) s.mismatch[row] = branch.flowTarget - t.P;
            if (!a.wantJacobian) continue;
            a.add(row, row, branch.type == "RP" ? (t.kIsFrom ? VV * t.T : -VV * t.T) : 1.0);
            a.addAngle(row, k, -VV * t.T);
            a.addVoltage(row, k, t.Vm * t.S - 2.0 * t.Vk * t.Gs);
            a.addAngle(row, t.m, VV * t.T);
            a.addVoltage(row, t.m, t.Vk * t.S);
        } else {
            if (a.wantMismatch) s.mismatch[row] = branch.flowTarget - t.Q;
            if (!a.wantJacobian) continue;
            a.add(row, row,
                  branch.type == "RQ"
                      ? VV * t.T / t.a + (t.kIsFrom ? 2.0 * t.a * (branch.b + branch.bFrom) * t.Vk * t.Vk : 0.0)
                      : 1.0);
            a.addAngle(row, k, VV * t.S);
            a.addVoltage(row, k, 2.0 * t.Vk * t.Bs + t.Vm * t.T);
            a.addAngle(row, t.m, -VV * t.S);
            a.addVoltage(row, t.m, t.Vk * t.T);
        }
    }
}

// ---- Closing test: somebody must take up the slack ----
// With a status and power limits on: *status = -1 when no area (area control
// with two areas or more; result 1) or nothing in the system takes up the slack.
int testSlackTakeUp(const NetworkAssembly& a, int* status) {
    const Solver& s = a.s;
    if (status && !s.noPowerLimits) {
        if (s.areaControl && s.areaCount >= 2) {
            for (Area* area = s.network->areaList; area; area = area->next) {
                if (area->scratchSum == 0.0) {
                    *status = -1;
                    return 1;
                }
            }
            return 0;
        }
        if (a.systemParticipation == 0.0) *status = -1;
    }
    return 0;
}

void assembleGeneratorRows(Solver& solver, SparseMatrix* matrix, const Bus& k, int generationColumn,
                           double generationSlope, int qgColumn, double qgFactor, int wantMismatch, int wantJacobian);

}  // namespace

// Evaluates the AC rows into `mismatch` (wantMismatch) and adds their Jacobian
// entries through AddToElement (wantJacobian). *status, when given, becomes -1
// when no generator can take up the slack; the result is non-zero when, with
// area control, an area has no participating generator. Needs NumberVariables.
int Solver::AssembleNetworkEquations(SparseMatrix* matrix, int* status, int wantMismatch, int wantJacobian,
                                     int constantLoad) {
    if (status) *status = 0;
    NetworkAssembly a = prepareAssembly(*this, matrix, wantMismatch, wantJacobian, constantLoad);
    if (!networkWalk) networkWalk.reset(new NetworkWalk);
    NetworkWalk& walk = *networkWalk;
    const bool walked = prepareWalk(a, walk);
    std::size_t place = 0;
    BusRows b;
    for (Bus* k = network->busList; k; k = k->next, ++place) {
        if (walked) prefetchBusRows(walk, place + kBusLookAhead);
        busLoadsAndParticipation(a, k, b);
        if (walked) {
            addBranchTermsOfWalk(a, b, walk, place);
            addMismatchesAndOwnEntries(a, b, &walk.columns[place]);
        } else {
            addBranchTerms(a, b);
            addMismatchesAndOwnEntries(a, b, nullptr);
        }
        addReactiveGenerationEntries(a, b);
        if (areaControl && hasAnyLetter(k->type, "A") && k->area) assembleAreaInterchangeRow(a, b);
        if (flowControl) assembleFlowControlRows(a, b);
        if (k->generator)
            assembleGeneratorRows(*this, matrix, *k, a.generationColumn(b.generation, b.refSlack), b.generation.slope,
                                  b.qgColumn, b.qgFactor, wantMismatch, wantJacobian);
    }
    return testSlackTakeUp(a, status);
}

// ---- Detailed generator model ----
namespace {

// The eleven rows of bus k's detailed generator model: machine equations in
// the rotor frame, the frame change, the terminal voltage and the armature
// current magnitude. generationColumn, generationSlope and qgColumn come from
// the bus rows (generationColumn 0: no slope column).
void assembleGeneratorRows(Solver& solver, SparseMatrix* matrix, const Bus& k, int generationColumn,
                           double generationSlope, int qgColumn, double qgFactor, int wantMismatch, int wantJacobian) {
    const GeneratorData& m = *k.generator;
    const int g0 = m.firstRow;
    const int eq = g0 + 1, delta = g0 + 2, vr = g0 + 3, vi = g0 + 4, ir = g0 + 5, ii = g0 + 6, vq = g0 + 7,
              vd = g0 + 8, iq = g0 + 9, id = g0 + 10, ia = g0 + 11;
    const double c = std::cos(m.delta), s = std::sin(m.delta);
    const double V = k.voltage, theta = k.angle;
    const bool stateE = hasAnyLetter(k.state, "E"), stateI = hasAnyLetter(k.state, "I");
    const bool slackBus = hasAnyLetter(k.type, "S");
    const int r = solver.busIndex[k.index];
    if (wantMismatch) {
        solver.mismatch[g0 + 1] = k.activeGeneration - m.vr * m.ir - m.vi * m.ii;
        solver.mismatch[g0 + 2] = k.reactiveGeneration - m.vi * m.ir + m.vr * m.ii;
        solver.mismatch[g0 + 3] = m.eq - m.vq - m.ra * m.iq + m.xd * m.id;
        solver.mismatch[g0 + 4] = m.vd + m.ra * m.id + m.xq * m.iq;
        solver.mismatch[g0 + 5] = m.vr - c * m.vq + s * m.vd;
        solver.mismatch[g0 + 6] = m.vi - s * m.vq - c * m.vd;
        solver.mismatch[g0 + 7] = m.ir - c * m.iq + s * m.id;
        solver.mismatch[g0 + 8] = m.ii - s * m.iq - c * m.id;
        solver.mismatch[g0 + 9] = m.vr - V * std::cos(theta);
        solver.mismatch[g0 + 10] = m.vi - V * std::sin(theta);
        solver.mismatch[g0 + 11] = m.ia * m.ia - m.ir * m.ir - m.ii * m.ii;
    }
    if (!wantJacobian) return;
    auto add = [&](int row, int column, double value) {
        solver.AddToMappedElement(matrix, row, column, MappedMatrixIndex(solver.rowMap, row),
                                  MappedMatrixIndex(solver.columnMap, column),
                           value);
    };
    int row = g0 + 1;
    add(row, vr, -m.ir);
    add(row, vi, -m.ii);
    add(row, ir, -m.vr);
    add(row, ii, -m.vi);
    if (generationSlope != 0.0 && generationColumn) add(row, generationColumn, generationSlope);
    row = g0 + 2;
    add(row, qgColumn, hasAnyLetter(k.state, "V") ? qgFactor : 0.0);
    add(row, ia, stateI ? 1.0 : 0.0);
    add(row, eq, stateE ? 1.0 : 0.0);
    add(row, vr, m.ii);
    add(row, vi, -m.ir);
    add(row, ir, -m.vi);
    add(row, ii, m.vr);
    row = g0 + 3;
    add(row, eq, stateE ? 0.0 : 1.0);
    add(row, vq, -1.0);
    add(row, iq, -m.ra);
    add(row, id, m.xd);
    row = g0 + 4;
    add(row, vd, 1.0);
    add(row, iq, m.xq);
    add(row, id, m.ra);
    row = g0 + 5;
    add(row, delta, s * m.vq + c * m.vd);
    add(row, vr, 1.0);
    add(row, vq, -c);
    add(row, vd, s);
    row = g0 + 6;
    add(row, delta, s * m.vd - c * m.vq);
    add(row, vi, 1.0);
    add(row, vq, -s);
    add(row, vd, -c);
    row = g0 + 7;
    add(row, delta, s * m.iq + c * m.id);
    add(row, ir, 1.0);
    add(row, iq, -c);
    add(row, id, s);
    row = g0 + 8;
    add(row, delta, s * m.id - c * m.iq);
    add(row, ii, 1.0);
    add(row, iq, -s);
    add(row, id, -c);
    row = g0 + 9;
    add(row, r + 1, k.voltageBus ? -std::cos(theta) : 0.0);
    if (!slackBus) add(row, r, V * std::sin(theta));
    add(row, vr, 1.0);
    row = g0 + 10;
    add(row, r + 1, k.voltageBus ? -std::sin(theta) : 0.0);
    if (!slackBus) add(row, r, -V * std::cos(theta));
    add(row, vi, 1.0);
    row = g0 + 11;
    add(row, ir, -2.0 * m.ir);
    add(row, ii, -2.0 * m.ii);
    add(row, ia, stateI ? 0.0 : 2.0 * m.ia);
}

}  // namespace
