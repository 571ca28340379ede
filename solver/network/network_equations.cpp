// The AC network equations in polar form: the power balance of every bus, the
// interchange row of every area slack, the flow-control row of every flow
// regulator and the eleven rows of every detailed generator model, with their
// Jacobian entries (derivatives of specified-minus-calculated mismatches).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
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

// The cosine and sine of the angle difference d across `branch`. They are kept
// on the branch: the same d again (bit for bit), or its negation seen from the
// other end, reuses them (cosine even, sine odd, exactly so in this libm).
// keptTrig gives the kept values alone, when they serve d (true).
bool keptTrig(const Branch& branch, double d, double& cosine, double& sine) {
    if (branch.angleTrigKnown) {
        const auto bits = std::bit_cast<std::uint64_t>(d);
        const auto kept = std::bit_cast<std::uint64_t>(branch.trigDifference);
        if (bits == kept) {
            cosine = branch.trigCos;
            sine = branch.trigSin;
            return true;
        }
        if (bits == (kept ^ (std::uint64_t{1} << 63))) {
            cosine = branch.trigCos;
            sine = -branch.trigSin;
            return true;
        }
    }
    return false;
}

// angleTrig also takes them anew when they do not, and keeps them.
void angleTrig(Branch& branch, double d, double& cosine, double& sine) {
    if (keptTrig(branch, d, cosine, sine)) return;
    cosine = std::cos(d);
    sine = std::sin(d);
    branch.angleTrigKnown = true;
    branch.trigDifference = d;
    branch.trigCos = cosine;
    branch.trigSin = sine;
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

// The terms of the equation builders, which reuse the branch's trigonometry.
BranchTerms termsAt(Branch& branch, const Bus* k) {
    const bool kIsFrom = branch.fromBus == k;
    const double d = k->angle - (kIsFrom ? branch.toBus : branch.fromBus)->angle;
    double cosD, sinD;
    angleTrig(branch, d, cosD, sinD);
    return termsFrom(branch, k, kIsFrom, cosD, sinD);
}

BranchTerms termsFrom(const Branch& branch, const Bus* k, bool kIsFrom, double cosD, double sinD) {
    BranchTerms t;
    t.kIsFrom = kIsFrom;
    t.m = kIsFrom ? branch.toBus : branch.fromBus;
    t.a = branch.tap;
    const double a = branch.tap, phi = branch.phase, g = branch.g, b = branch.b;
    const bool shifted = phi != 0.0;
    const double c = shifted ? std::cos(phi) : 1.0, s = shifted ? std::sin(phi) : 0.0;
    if (t.kIsFrom) {
        t.Gs = (g + branch.gFrom) * a * a;
        t.Bs = (b + branch.bFrom) * a * a;
        t.A = a * (g * c - b * s);
        t.B = a * (b * c + g * s);
    } else {
        t.Gs = g + branch.gTo;
        t.Bs = b + branch.bTo;
        t.A = a * (g * c + b * s);
        t.B = a * (b * c - g * s);
    }
    t.S = t.A * cosD + t.B * sinD;
    t.T = t.A * sinD - t.B * cosD;
    t.Vk = k->voltage;
    t.Vm = t.m->voltage;
    t.P = t.Vk * t.Vk * t.Gs - t.Vk * t.Vm * t.S;
    t.Q = -t.Vk * t.Vk * t.Bs - t.Vk * t.Vm * t.T;
    return t;
}

// The flows at both ends of `branch` into its fields, with the arithmetic of
// termsFrom at each end (so that each end's flow is the same, bit for bit).
void flowsAtBothEnds(Branch& branch) {
    const Bus* from = branch.fromBus;
    const Bus* to = branch.toBus;
    const double a = branch.tap, phi = branch.phase, g = branch.g, b = branch.b;
    const bool shifted = phi != 0.0;
    const double c = shifted ? std::cos(phi) : 1.0, s = shifted ? std::sin(phi) : 0.0;
    const double Vf = from->voltage, Vt = to->voltage;
    double cosD, sinD;
    angleTrig(branch, from->angle - to->angle, cosD, sinD);
    {
        const double Gs = (g + branch.gFrom) * a * a;
        const double Bs = (b + branch.bFrom) * a * a;
        const double A = a * (g * c - b * s);
        const double B = a * (b * c + g * s);
        const double S = A * cosD + B * sinD;
        const double T = A * sinD - B * cosD;
        branch.fromP = Vf * Vf * Gs - Vf * Vt * S;
        branch.fromQ = -Vf * Vf * Bs - Vf * Vt * T;
    }
    // Both ends on one bus: the bus sees the from end only.
    if (from == to) {
        branch.toP = branch.fromP;
        branch.toQ = branch.fromQ;
        return;
    }
    angleTrig(branch, to->angle - from->angle, cosD, sinD);
    const double Gs = g + branch.gTo;
    const double Bs = b + branch.bTo;
    const double A = a * (g * c + b * s);
    const double B = a * (b * c - g * s);
    const double S = A * cosD + B * sinD;
    const double T = A * sinD - B * cosD;
    branch.toP = Vt * Vt * Gs - Vt * Vf * S;
    branch.toQ = -Vt * Vt * Bs - Vt * Vf * T;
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
    bool flowsByBranch = false;  // flows found once per branch (mismatch only)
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

// ---- Branches by bus ----
// s.busBranchEnds holds every bus's branches in its branch list's order, bus
// after bus in the bus list's order, so that the mismatch-only bus sums read
// them without walking the list cells and can ask for the records a few buses
// ahead. They are made anew when the count of list cells or branches changes;
// a bus that is not the one at its place, or whose list head changed, reads
// its list, and the ends are made anew at the next assembly.
// Makes s.busBranchEnds from the bus list and every bus's branch list.
void makeBusBranchEnds(Solver& s) {
    Solver::BusBranchEnds& ends = s.busBranchEnds;
    ends.buses.clear();
    ends.heads.clear();
    ends.start.clear();
    ends.branches.clear();
    for (const Bus* k = s.network->busList; k; k = k->next) {
        ends.buses.push_back(k);
        ends.heads.push_back(k->branchList);
        ends.start.push_back(std::uint32_t(ends.branches.size()));
        for (const Link<Branch>* link = k->branchList; link; link = link->next) ends.branches.push_back(link->item);
    }
    ends.start.push_back(std::uint32_t(ends.branches.size()));
    ends.links = s.network->branchLinks.size();
    ends.branchCount = s.branchCount;
    ends.stale = false;
}

// Whether the ends at place p are those of bus k's present list; marks them
// stale when not (they are made anew at the next assembly).
bool endsServe(Solver::BusBranchEnds& ends, std::size_t p, const Bus* k) {
    if (p < ends.buses.size() && ends.buses[p] == k && ends.heads[p] == k->branchList) return true;
    ends.stale = true;
    return false;
}

// ---- Preparation ----
// The shared state of an assembly: the system slack (the first "S" bus of the
// slack list), the continuation columns and the flows' way; zeroes the areas'
// take-up sums under area control. Needs NumberVariables.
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
    a.flowsByBranch = wantMismatch && !wantJacobian;
    const Solver::BusBranchEnds& ends = s.busBranchEnds;
    if (a.flowsByBranch &&
        (ends.stale || ends.links != s.network->branchLinks.size() || ends.branchCount != s.branchCount))
        makeBusBranchEnds(s);
    return a;
}

// ---- Flows by branch ----
// Without the Jacobian each branch's flows are found once, for both ends, into
// its fields; the bus rows add them up in their own branch-list order.
// The records lie scattered in memory, so the walk asks for the fields of the
// branch a few places ahead (and its ends' voltages and angles) before it needs
// them, and the waits for memory overlap.
constexpr int kBranchLookAhead = 4;

void prefetchFlowInputs(const Branch& branch) {
    __builtin_prefetch(&branch.g, 1);
    __builtin_prefetch(&branch.trigSin, 1);
    __builtin_prefetch(&branch.fromBus->voltage);
    __builtin_prefetch(&branch.fromBus->angle);
    __builtin_prefetch(&branch.toBus->voltage);
    __builtin_prefetch(&branch.toBus->angle);
}

void findBranchFlows(Network& network) {
    Branch* ahead = network.branchList;
    for (int i = 0; ahead && i < kBranchLookAhead; ++i) ahead = ahead->next;
    for (Branch* branch = network.branchList; branch; branch = branch->next) {
        if (ahead) {
            prefetchFlowInputs(*ahead);
            ahead = ahead->next;
        }
        flowsAtBothEnds(*branch);
    }
}

// The bus sums read each bus's record and the flows of its branches, scattered
// in memory: the walk asks for those of the bus eight places on, found in the
// ends' arrays (a place that no longer serves its bus asks for nothing useful).
constexpr std::size_t kSumsLookAhead = 8;

void prefetchBusSums(const Solver::BusBranchEnds& ends, std::size_t p) {
    if (p >= ends.buses.size()) return;
    __builtin_prefetch(ends.buses[p]);
    for (std::uint32_t t = ends.start[p]; t < ends.start[p + 1]; ++t) __builtin_prefetch(ends.branches[t]);
}

// With the Jacobian each branch is met at both its ends, in the walk over the
// buses: the walk asks for the record of the bus three places ahead, the
// records of the branches of the one two places ahead and the far ends of
// those of the next one, so that each is there when the walk comes to it.
void prefetchRecord(const void* record) {
    const char* bytes = static_cast<const char*>(record);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 128);
}

struct BranchWalkAhead {
    const Bus* farEnds = nullptr;   // the next bus
    const Bus* branches = nullptr;  // the bus after it
    const Bus* record = nullptr;    // the bus after that

    explicit BranchWalkAhead(const Bus* first) {
        farEnds = first ? first->next : nullptr;
        branches = farEnds ? farEnds->next : nullptr;
        record = branches ? branches->next : nullptr;
    }
    // Asks for what the walk reads after the present bus, and moves on a bus.
    void advance() {
        if (record) __builtin_prefetch(record);
        if (branches)
            for (const Link<Branch>* link = branches->branchList; link; link = link->next) prefetchRecord(link->item);
        if (farEnds) {
            for (const Link<Branch>* link = farEnds->branchList; link; link = link->next) {
                const Branch& branch = *link->item;
                prefetchRecord(branch.fromBus == farEnds ? branch.toBus : branch.fromBus);
            }
        }
        farEnds = branches;
        branches = record;
        record = record ? record->next : nullptr;
    }
};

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
// lambda, with derivatives for the Jacobian) and generation slope; adds k's
// take-up to its area slack's sum or to the system's.
BusRows busLoadsAndParticipation(NetworkAssembly& a, Bus* k) {
    Solver& s = a.s;
    BusRows b;
    b.k = k;
    b.r = s.busIndex[k->index];
    const double V = k->voltage, lam = s.lambda;
    b.V = V;
    b.refSlack = referenceSlack(*k, a.systemSlack);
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
    return b;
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
// Adds up the flows from bus k into its branches (b.sumP, b.sumQ; without the
// Jacobian from the ends at its place when flatEnds) and, with
// the Jacobian, adds each far end's entries and each control's entries to the
// bus rows and gathers k's own derivatives (b.angleP .. b.voltQ).
void addBranchTerms(const NetworkAssembly& a, BusRows& b, bool flatEnds, std::size_t place) {
    Solver& s = a.s;
    Bus* k = b.k;
    const int r = b.r;
    const double V = b.V;
    double sumP = 0.0, sumQ = 0.0, angleP = 0.0, angleQ = 0.0;
    double voltP = -2.0 * V * k->shuntG - b.dPL, voltQ = 2.0 * V * k->shuntB - b.dQL;
    const int r0 = a.wantJacobian ? MappedMatrixIndex(s.rowMap, r) : 0;
    const int r1 = a.wantJacobian ? MappedMatrixIndex(s.rowMap, r + 1) : 0;
    if (a.flowsByBranch) {
        auto addFlow = [&](const Branch& branch) {
            const bool kIsFrom = branch.fromBus == k;
            sumP += kIsFrom ? branch.fromP : branch.toP;
            sumQ += kIsFrom ? branch.fromQ : branch.toQ;
        };
        const Solver::BusBranchEnds& ends = s.busBranchEnds;
        if (flatEnds) {
            for (std::uint32_t t = ends.start[place]; t < ends.start[place + 1]; ++t) addFlow(*ends.branches[t]);
        } else {
            for (const Link<Branch>* link = k->branchList; link; link = link->next) addFlow(*link->item);
        }
    }
    for (Link<Branch>* link = a.flowsByBranch ? nullptr : k->branchList; link; link = link->next) {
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
    b.sumP = sumP;
    b.sumQ = sumQ;
    b.angleP = angleP;
    b.angleQ = angleQ;
    b.voltP = voltP;
    b.voltQ = voltQ;
    b.r0 = r0;
    b.r1 = r1;
}

// ---- Bus mismatches and own entries ----
// The bus's two mismatches (wantMismatch) and, with the Jacobian, its entries
// in its own columns, in its generation's column and in the parameter column.
void addMismatchesAndOwnEntries(const NetworkAssembly& a, const BusRows& b) {
    Solver& s = a.s;
    const Bus* k = b.k;
    const int r = b.r;
    const double V = b.V;
    if (a.wantMismatch) {
        s.mismatch[r] = k->activeGeneration - b.PL - k->shuntG * V * V - b.sumP;
        s.mismatch[r + 1] = k->reactiveGeneration - b.QL + k->shuntB * V * V - b.sumQ;
    }
    if (a.wantJacobian) {
        a.addBusColumns(r, b.r0, b.r1, a.columnsOf(k), b.angleP, b.angleQ, b.voltP, b.voltQ);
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

}  // namespace

// Evaluates the AC rows into `mismatch` (wantMismatch) and adds their Jacobian
// entries through AddToElement (wantJacobian). *status, when given, becomes -1
// when no generator can take up the slack; the result is non-zero when, with
// area control, an area has no participating generator. Needs NumberVariables.
int Solver::AssembleNetworkEquations(SparseMatrix* matrix, int* status, int wantMismatch, int wantJacobian,
                                     int constantLoad) {
    if (status) *status = 0;
    NetworkAssembly a = prepareAssembly(*this, matrix, wantMismatch, wantJacobian, constantLoad);
    if (a.flowsByBranch) findBranchFlows(*network);
    if (a.flowsByBranch)
        for (std::size_t p = 0; p < kSumsLookAhead; ++p) prefetchBusSums(busBranchEnds, p);
    BranchWalkAhead walkAhead(wantJacobian ? network->busList : nullptr);
    std::size_t place = 0;
    for (Bus* k = network->busList; k; k = k->next, ++place) {
        if (a.flowsByBranch) prefetchBusSums(busBranchEnds, place + kSumsLookAhead);
        if (wantJacobian) walkAhead.advance();
        BusRows b = busLoadsAndParticipation(a, k);
        addBranchTerms(a, b, a.flowsByBranch && endsServe(busBranchEnds, place, k), place);
        addMismatchesAndOwnEntries(a, b);
        addReactiveGenerationEntries(a, b);
        if (areaControl && hasAnyLetter(k->type, "A") && k->area) assembleAreaInterchangeRow(a, b);
        if (flowControl) assembleFlowControlRows(a, b);
        if (k->generator)
            AssembleGeneratorRows(matrix, *k, a.generationColumn(b.generation, b.refSlack), b.generation.slope,
                                  b.qgColumn, b.qgFactor, wantMismatch, wantJacobian);
    }
    return testSlackTakeUp(a, status);
}

// ---- Detailed generator model ----
// The eleven rows of bus k's detailed generator model: machine equations in
// the rotor frame, the frame change, the terminal voltage and the armature
// current magnitude. generationColumn, generationSlope and qgColumn come from
// the bus rows.
void Solver::AssembleGeneratorRows(SparseMatrix* matrix, const Bus& k, int generationColumn, double generationSlope,
                                   int qgColumn, double qgFactor, int wantMismatch, int wantJacobian) {
    const GeneratorData& m = *k.generator;
    const int g0 = m.firstRow;
    const int eq = g0 + 1, delta = g0 + 2, vr = g0 + 3, vi = g0 + 4, ir = g0 + 5, ii = g0 + 6, vq = g0 + 7,
              vd = g0 + 8, iq = g0 + 9, id = g0 + 10, ia = g0 + 11;
    const double c = std::cos(m.delta), s = std::sin(m.delta);
    const double V = k.voltage, theta = k.angle;
    const bool stateE = hasAnyLetter(k.state, "E"), stateI = hasAnyLetter(k.state, "I");
    const bool slackBus = hasAnyLetter(k.type, "S");
    const int r = busIndex[k.index];
    if (wantMismatch) {
        mismatch[g0 + 1] = k.activeGeneration - m.vr * m.ir - m.vi * m.ii;
        mismatch[g0 + 2] = k.reactiveGeneration - m.vi * m.ir + m.vr * m.ii;
        mismatch[g0 + 3] = m.eq - m.vq - m.ra * m.iq + m.xd * m.id;
        mismatch[g0 + 4] = m.vd + m.ra * m.id + m.xq * m.iq;
        mismatch[g0 + 5] = m.vr - c * m.vq + s * m.vd;
        mismatch[g0 + 6] = m.vi - s * m.vq - c * m.vd;
        mismatch[g0 + 7] = m.ir - c * m.iq + s * m.id;
        mismatch[g0 + 8] = m.ii - s * m.iq - c * m.id;
        mismatch[g0 + 9] = m.vr - V * std::cos(theta);
        mismatch[g0 + 10] = m.vi - V * std::sin(theta);
        mismatch[g0 + 11] = m.ia * m.ia - m.ir * m.ir - m.ii * m.ii;
    }
    if (!wantJacobian) return;
    auto add = [&](int row, int column, double value) {
        AddToMappedElement(matrix, row, column, MappedMatrixIndex(rowMap, row), MappedMatrixIndex(columnMap, column),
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
