// The AC network's part of the point-of-collapse extended system: the rows
// J^T w of every bus, area, regulator and generator-model unknown with their
// Jacobian (the w-weighted second derivatives of the network equations), the
// transposed Jacobian block, the normalisation row and the lambda column.
//
// Every network equation g_k is rebuilt here term by term as an expression of
// second-order Jets over the few unknowns it depends on, in the same form as
// the ordinary assembler writes it; F[N+m] then receives w_k dg_k/dx_m and the
// entry (N+m, n) w_k d2g_k/dx_m dx_n, both exact.
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "analyses/extended_rows.h"
#include "analyses/second_order_jet.h"
#include "solver.h"
#include "records/record_walk_ahead.h"
#include "records/type_codes.h"
#include "sparse/sparse_matrix.h"

namespace {

bool isFlowRegulator(const Branch& branch) { return hasAnyLetter(branch.type, "PQMN"); }

// What a regulating branch's control unknown is in the rows of its flows.
enum class Control { None, Tap, Phase };

// Local variables of a branch flow: the angle and voltage of its own end, of
// the other end, and its control unknown.
enum FlowVariable { kAngleHere, kAngleThere, kVoltageHere, kVoltageThere, kControl, kFlowVariables };

// Which local variables of a branch flow are unknowns (column above 0), and
// the place of each among them, in the order of FlowVariable.
struct FlowLayout {
    std::array<int, kFlowVariables> columns{};
    std::array<int, kFlowVariables> place{};  // -1: no unknown
    int count = 0;
};

// A branch flow as Jets of `order` over the m local variables that are
// unknowns. The others enter as constants: a derivative by one variable never
// mixes with those by another, so every derivative kept is, bit for bit, the
// one that Jets over all five local variables give.
template <int m, int order>
struct Flow {
    Jet<m, order> p, q;
    std::array<int, m> columns{};
};

void assemblePocGeneratorRows(Solver& solver, const Bus& k, int generationColumn, double generationSlope, int qgColumn,
                               double qgFactor, int wantMismatch, int wantJacobian);

// Asks for the cache lines of [record, record + bytes).
void prefetchBytes(const void* record, std::size_t bytes) {
    const char* at = static_cast<const char*>(record);
    for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(at + offset);
    __builtin_prefetch(at + bytes - 1);
}

// What the walk over the buses reads ahead of the bus at hand, asked for
// before it is reached: the record of the bus three places ahead (up to its
// increase directions, which the load rows read), the records of the
// branches of the one two places ahead, and the far ends of those of the
// next one (their angles, voltages and codes).
class RowWalkAhead {
public:
    explicit RowWalkAhead(const Bus* first) {
        farEnds_ = first ? first->next : nullptr;
        branches_ = farEnds_ ? farEnds_->next : nullptr;
        record_ = branches_ ? branches_->next : nullptr;
    }
    void advance() {
        if (record_) prefetchBytes(record_, bytesThrough(*record_, record_->increasePowerQ));
        if (branches_)
            for (const Link<Branch>* link = branches_->branchList; link; link = link->next)
                prefetchBytes(link->item, bytesThrough(*link->item, link->item->type));
        if (farEnds_)
            for (const Link<Branch>* link = farEnds_->branchList; link; link = link->next) {
                const Branch& branch = *link->item;
                const Bus* far = branch.fromBus == farEnds_ ? branch.toBus : branch.fromBus;
                prefetchBytes(far, bytesThrough(*far, far->state));
            }
        farEnds_ = branches_;
        branches_ = record_;
        record_ = record_ ? record_->next : nullptr;
    }

private:
    const Bus* farEnds_ = nullptr;   // the next bus
    const Bus* branches_ = nullptr;  // the bus after it
    const Bus* record_ = nullptr;    // the bus after that
};

}  // namespace

// The local variables of the flow from `end` into `branch` that are unknowns.
static FlowLayout flowLayout(const Solver& s, const Branch& branch, const Bus* end, Control control,
                             int controlColumn) {
    const Bus* other = branch.fromBus == end ? branch.toBus : branch.fromBus;
    auto angleColumn = [&](const Bus* bus) { return hasAnyLetter(bus->type, "S") ? 0 : s.busIndex[bus->index]; };
    auto voltageColumn = [&](const Bus* bus) { return bus->voltageBus ? s.busIndex[bus->index] + 1 : 0; };
    FlowLayout layout;
    layout.columns = {angleColumn(end), angleColumn(other), voltageColumn(end), voltageColumn(other),
                      control == Control::None ? 0 : controlColumn};
    for (int i = 0; i < kFlowVariables; ++i) layout.place[i] = layout.columns[i] > 0 ? layout.count++ : -1;
    return layout;
}

// The flow from `end` into `branch` (the other end is the one that is not
// `end`'s from end), as Jets over the unknowns among the angles, voltages and
// control unknown. The assembler's flow-control rows call it with the
// controlled bus as `end`.
template <int m, int order>
Flow<m, order> branchFlowJets(const Branch& branch, const Bus* end, Control control, const FlowLayout& layout) {
    using FlowJet = Jet<m, order>;
    const bool fromEnd = branch.fromBus == end;
    const Bus* other = fromEnd ? branch.toBus : branch.fromBus;
    Flow<m, order> f;
    for (int i = 0; i < kFlowVariables; ++i)
        if (layout.place[i] >= 0) f.columns[layout.place[i]] = layout.columns[i];
    auto local = [&](FlowVariable v, double value) {
        return layout.place[v] >= 0 ? FlowJet::variable(layout.place[v], value) : FlowJet::constant(value);
    };

    const FlowJet thetaHere = local(kAngleHere, end->angle);
    const FlowJet thetaThere = local(kAngleThere, other->angle);
    const FlowJet vHere = local(kVoltageHere, end->voltage);
    const FlowJet vThere = local(kVoltageThere, other->voltage);
    const FlowJet a = control == Control::Tap ? local(kControl, branch.tap) : FlowJet::constant(branch.tap);
    const FlowJet phi = control == Control::Phase ? local(kControl, branch.phase) : FlowJet::constant(branch.phase);
    const double g = branch.g, b = branch.b;
    // The series terms depend on theta_here - theta_there -/+ phi (from / to end).
    const FlowJet psi = fromEnd ? thetaHere - thetaThere - phi : thetaHere - thetaThere + phi;
    const FlowJet c = g * cos(psi) + b * sin(psi);
    const FlowJet d = g * sin(psi) + (-b) * cos(psi);
    const FlowJet vv = vHere * vThere;
    const FlowJet vSquared = vHere * vHere;
    if (fromEnd) {
        const FlowJet aSquared = a * a;
        f.p = (branch.g + branch.gFrom) * (vSquared * aSquared) - a * vv * c;
        f.q = -((branch.b + branch.bFrom) * (vSquared * aSquared)) - a * vv * d;
    } else {
        f.p = (branch.g + branch.gTo) * vSquared - a * vv * c;
        f.q = -((branch.b + branch.bTo) * vSquared) - a * vv * d;
    }
    return f;
}

// Hands `use` the flow from `end` into `branch` as Jets of `order` over its
// unknowns; a flow without any adds nothing to the rows and is not formed.
template <int order, typename Use>
static void withBranchFlow(const Solver& s, const Branch& branch, const Bus* end, Control control, int controlColumn,
                           Use&& use) {
    const FlowLayout layout = flowLayout(s, branch, end, control, controlColumn);
    switch (layout.count) {
    case 1: use(branchFlowJets<1, order>(branch, end, control, layout)); break;
    case 2: use(branchFlowJets<2, order>(branch, end, control, layout)); break;
    case 3: use(branchFlowJets<3, order>(branch, end, control, layout)); break;
    case 4: use(branchFlowJets<4, order>(branch, end, control, layout)); break;
    case 5: use(branchFlowJets<5, order>(branch, end, control, layout)); break;
    default: break;
    }
}

// withBranchFlow with second derivatives when the Jacobian is wanted, else
// with the first alone.
template <typename Use>
static void withBranchFlow(const Solver& s, int wantJacobian, const Branch& branch, const Bus* end, Control control,
                           int controlColumn, Use&& use) {
    if (wantJacobian) withBranchFlow<2>(s, branch, end, control, controlColumn, use);
    else withBranchFlow<1>(s, branch, end, control, controlColumn, use);
}

// The control unknown of `branch` in the rows of its flows, as the ordinary
// assembler places it: a flow regulator's tap ("RQ") or phase ("RP") in its
// control row, a tap changer's tap ("R") in the slot of the voltage it holds.
static Control controlOf(const Solver& s, const Branch& branch, int* column) {
    *column = 0;
    if (!branch.controlledBus) return Control::None;
    if (s.flowControl && isFlowRegulator(branch)) {
        *column = s.ControlRowOf(branch);
        if (branch.type == "RQ") return Control::Tap;
        if (branch.type == "RP") return Control::Phase;
        return Control::None;
    }
    if (s.ltcVoltageControl) {
        *column = s.busIndex[branch.controlledBus->index] + 1;
        return branch.type == "R" ? Control::Tap : Control::None;
    }
    return Control::None;
}

// Rows N+1..2N+1 of the extended system for the AC network (wantMismatch), and
// with wantJacobian their entries, the transposed block of the N x N Jacobian
// the ordinary builders have just assembled, and the lambda column of rows
// 1..N. Needs the collapse layout (order 2N+1) and w in savedState[1..N].
void Solver::AssemblePocNetworkEquations(int wantMismatch, int wantJacobian) {
    const int n = PowerFlowOrder();
    const int lambdaColumn = 2 * n + 1;
    SparseMatrix* matrix = jacobian.get();
    ExtendedRows rows(*this, n, wantMismatch, wantJacobian);

    // ---- Normalisation row: |w_p| - 1, p the first largest component ----
    int p = 0;
    double largest = 0.0;
    const int mappedLambdaRow = MappedMatrixIndex(rowMap, lambdaColumn);
    for (int j = 1; j <= n; ++j) {
        if (std::fabs(savedState[j]) > largest) {
            largest = std::fabs(savedState[j]);
            p = j;
        }
        if (wantJacobian)
            AddToMappedElement(matrix, lambdaColumn, n + j, mappedLambdaRow, MappedMatrixIndex(columnMap, n + j), 0.0);
        if (wantMismatch) mismatch[n + j] = 0.0;
    }
    if (wantMismatch) mismatch[lambdaColumn] = largest - 1.0;
    if (wantJacobian && p > 0) AddToElement(matrix, lambdaColumn, n + p, savedState[p] > 0.0 ? 1.0 : -1.0);

    // ---- Transposed block: J^T into rows and columns N+1..2N ----
    if (wantJacobian) {
        auto transpose = [&](const SparseElement* e) {
            const int mappedRow = stepToRow->items[e->row];
            const int mappedColumn = stepToColumn->items[e->column];
            const int row = mappedRow != 0 ? mappedRow : e->row;
            const int unknown = mappedColumn != 0 ? mappedColumn : e->column;
            if (row <= n && unknown <= n)
                AddToMappedElement(matrix, n + unknown, n + row, MappedMatrixIndex(rowMap, n + unknown),
                                   MappedMatrixIndex(columnMap, n + row), e->value);
        };
        if (DistinctTracedElementsOfFactored(matrix, &transposeScratch)) {
            // A factored matrix also holds the fill of its factors, which is no
            // part of J: the elements this pass assembled are those the trace
            // met, each taken once (in storage order, the same in every pass
            // while the elements stay where they are).
            for (const SparseElement* e : transposeScratch.elements) transpose(e);
        } else {
            // A fresh assembly: the matrix holds J alone. Elements added here
            // land in rows beyond N and are passed over by the walk.
            for (int column = 1; column <= matrix->columns; ++column)
                for (SparseElement* e = matrix->columnHeads[column]; e; e = e->nextInColumn) transpose(e);
        }
    }

    // ---- The slack that takes up each bus's participation (as the assembler picks it) ----
    Bus* systemSlack = systemSlackOf(network->slackList);
    auto flowTerms = [&](int pRow, int qRow, double sign, const Branch& branch, const Bus* end) {
        int controlColumn = 0;
        const Control control = controlOf(*this, branch, &controlColumn);
        withBranchFlow(*this, wantJacobian, branch, end, control, controlColumn, [&](const auto& f) {
            if (pRow) rows.term(pRow, sign * f.p, f.columns);
            if (qRow) rows.term(qRow, sign * f.q, f.columns);
        });
    };

    RowWalkAhead ahead(network->busList);
    for (Bus* k = network->busList; k; k = k->next) {
        ahead.advance();
        const int r = busIndex[k->index];
        Bus* refSlack = referenceSlack(*k, systemSlack);

        // ---- Bus rows: branch flows leaving k ----
        for (Link<Branch>* link = k->branchList; link; link = link->next) flowTerms(r, r + 1, -1.0, *link->item, k);

        // ---- Bus rows: loads and shunt, functions of V and lambda ----
        {
            using LoadJet = Jet<2>;
            const LoadJet v = LoadJet::variable(0, k->voltage);
            const LoadJet lam = LoadJet::variable(1, lambda);
            const LoadJet pp = LoadJet::constant(k->loadPowerP) + k->increasePowerP * lam;
            const LoadJet pz = LoadJet::constant(k->loadImpedanceP) + k->increaseImpedanceP * lam;
            const LoadJet qp = LoadJet::constant(k->loadPowerQ) + k->increasePowerQ * lam;
            const LoadJet qz = LoadJet::constant(k->loadImpedanceQ) + k->increaseImpedanceQ * lam;
            const LoadJet v2 = v * v;
            const LoadJet gP = -(pp * pow(v, k->loadExponentP) + pz * v2) - k->shuntG * v2;
            const LoadJet gQ = -(qp * pow(v, k->loadExponentQ) + qz * v2) + k->shuntB * v2;
            const std::array<int, 2> columns{k->voltageBus ? r + 1 : 0, lambdaColumn};
            rows.term(r, gP, columns);
            rows.term(r + 1, gQ, columns);
        }

        // ---- Bus rows: active and reactive generation (linear) ----
        const GenerationSlope generation = GenerationSlopeOf(*k, refSlack);
        const int generationColumn = generation.followsLambda ? lambdaColumn : SlackVariableColumn(refSlack);
        if (generation.slope != 0.0) rows.linear(r, generationColumn, generation.slope);
        int qgColumn = 0;
        double qgFactor = 1.0;
        if (hasAnyLetter(k->type, "VQSGZ")) {
            if (remoteVoltageControl && hasAnyLetter(k->type, "G") && k->voltageBus) {
                qgColumn = busIndex[k->voltageBus->index] + 1;
                qgFactor = k->regulatorShare;
            } else {
                qgColumn = r + 1;
            }
            if (hasAnyLetter(k->state, "V")) rows.linear(r + 1, qgColumn, qgFactor);
            if (k->generator) {
                if (hasAnyLetter(k->state, "I")) rows.linear(r + 1, k->generator->firstRow + 11, 1.0);
                if (hasAnyLetter(k->state, "E")) rows.linear(r + 1, k->generator->firstRow + 1, 1.0);
            }
        }

        // ---- Area interchange row: tie-line flows at their metered ends ----
        if (areaControl && hasAnyLetter(k->type, "A") && k->area) {
            Area* refArea = refSlack && refSlack->area ? refSlack->area : k->area;
            for (Link<Branch>* link = refArea->acTieList; link; link = link->next) {
                const Branch& branch = *link->item;
                const Bus* j = branch.meteredBus == branch.fromBus ? branch.fromBus : branch.toBus;
                const double sigma = j->area == k->area ? 1.0 : -1.0;
                flowTerms(r + 2, 0, -sigma, branch, j);
            }
        }

        // ---- Flow-control rows: the controlled flow, or an identity ----
        if (flowControl) {
            for (Link<Branch>* link = k->regulatorList; link; link = link->next) {
                const Branch& branch = *link->item;
                if (!isFlowRegulator(branch)) continue;
                const int row = ControlRowOf(branch);
                const bool active = hasAnyLetter(branch.type, "PM");
                const Control control =
                    branch.type == "RP" ? Control::Phase : branch.type == "RQ" ? Control::Tap : Control::None;
                withBranchFlow(*this, wantJacobian, branch, k, control, row,
                               [&](const auto& f) { rows.term(row, -1.0 * (active ? f.p : f.q), f.columns); });
                if (control == Control::None) rows.linear(row, row, 1.0);
            }
        }

        // ---- Detailed generator model ----
        if (k->generator)
            assemblePocGeneratorRows(*this, *k, generationColumn, generation.slope, qgColumn, qgFactor, wantMismatch,
                                     wantJacobian);
    }
}

namespace {

// The extended rows of bus k's detailed generator model, its eleven equations
// written as Jets over the model's unknowns and the bus angle and voltage.
void assemblePocGeneratorRows(Solver& solver, const Bus& k, int generationColumn, double generationSlope, int qgColumn,
                               double qgFactor, int wantMismatch, int wantJacobian) {
    const int n = solver.PowerFlowOrder();
    ExtendedRows rows(solver, n, wantMismatch, wantJacobian);
    const GeneratorData& m = *k.generator;
    const int g0 = m.firstRow;
    const int r = solver.busIndex[k.index];
    enum { Eq, Delta, Vr, Vi, Ir, Ii, Vq, Vd, Iq, Id, Ia, Theta, V, kCount };
    using GenJet = Jet<kCount>;
    std::array<int, kCount> columns{};
    for (int i = 0; i < 11; ++i) columns[i] = g0 + 1 + i;
    columns[Theta] = hasAnyLetter(k.type, "S") ? 0 : r;
    columns[V] = k.voltageBus ? r + 1 : 0;
    const double values[kCount] = {m.eq, m.delta, m.vr, m.vi, m.ir, m.ii, m.vq, m.vd, m.iq, m.id, m.ia,
                                   k.angle, k.voltage};
    std::array<GenJet, kCount> x;
    for (int i = 0; i < kCount; ++i) x[i] = GenJet::variable(i, values[i]);
    const bool stateE = hasAnyLetter(k.state, "E"), stateI = hasAnyLetter(k.state, "I");
    const GenJet c = cos(x[Delta]), s = sin(x[Delta]);

    rows.term(g0 + 1, -(x[Vr] * x[Ir] + x[Vi] * x[Ii]), columns);
    if (generationSlope != 0.0) rows.linear(g0 + 1, generationColumn, generationSlope);
    rows.term(g0 + 2, x[Vr] * x[Ii] - x[Vi] * x[Ir], columns);
    if (hasAnyLetter(k.state, "V")) rows.linear(g0 + 2, qgColumn, qgFactor);
    if (stateI) rows.linear(g0 + 2, g0 + 11, 1.0);
    if (stateE) rows.linear(g0 + 2, g0 + 1, 1.0);
    rows.term(g0 + 3, (stateE ? 0.0 : 1.0) * x[Eq] - x[Vq] - m.ra * x[Iq] + m.xd * x[Id], columns);
    rows.term(g0 + 4, x[Vd] + m.ra * x[Id] + m.xq * x[Iq], columns);
    rows.term(g0 + 5, x[Vr] - c * x[Vq] + s * x[Vd], columns);
    rows.term(g0 + 6, x[Vi] - s * x[Vq] - c * x[Vd], columns);
    rows.term(g0 + 7, x[Ir] - c * x[Iq] + s * x[Id], columns);
    rows.term(g0 + 8, x[Ii] - s * x[Iq] - c * x[Id], columns);
    rows.term(g0 + 9, x[Vr] - x[V] * cos(x[Theta]), columns);
    rows.term(g0 + 10, x[Vi] - x[V] * sin(x[Theta]), columns);
    const GenJet current = stateI ? GenJet::constant(m.ia * m.ia) : x[Ia] * x[Ia];
    rows.term(g0 + 11, current - x[Ir] * x[Ir] - x[Ii] * x[Ii], columns);
}

}  // namespace

// The extended rows of one Newton pass: the network's, then the devices' in
// the order of the ordinary builders. 1 when an HVDC link has no operating point.
int Solver::EvaluatePocRows(int wantJacobian) {
    AssemblePocNetworkEquations(1, wantJacobian);
    if (AssemblePocDcLinkEquations(1, wantJacobian)) return 1;
    AssemblePocSvcEquations(1, wantJacobian);
    AssemblePocTcscEquations(1, wantJacobian);
    AssemblePocStatcomEquations(1, wantJacobian);
    return 0;
}
