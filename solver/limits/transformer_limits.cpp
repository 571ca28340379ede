// Control limits of the regulating transformers: a tap changer out of taps stops
// regulating, a band regulator at its band edge starts holding it, a flow
// regulator out of tap or phase lets its flow go free. Switches go one way only.
#include "solver.h"
#include "records/type_codes.h"

namespace {

constexpr double kTapMargin = 1e-5;

// Taps are 1/turns ratio; the limits are turns ratios.
bool atTapLimit(const Branch& branch) {
    return branch.tap <= 1.0 / branch.controlMax + kTapMargin || branch.tap >= 1.0 / branch.controlMin - kTapMargin;
}

void setToTapLimit(Branch& branch) {
    branch.tap = branch.tap <= 1.0 / branch.controlMax + kTapMargin ? 1.0 / branch.controlMax
                                                                     : 1.0 / branch.controlMin;
}

// Holds `value` on whichever band edge it reached; true when it reached one.
bool holdAtBandEdge(double& value, double lo, double hi) {
    if (value >= hi) {
        value = hi;
        return true;
    }
    if (value <= lo) {
        value = lo;
        return true;
    }
    return false;
}

bool isAreaSlack(const Bus& bus) { return bus.area != nullptr && bus.area->slackBus == &bus; }

// A tap changer of `bus` stops holding its voltage. The bus frees its voltage when
// the switching one was its only "R" regulator; otherwise the others still hold it.
void releaseTapHeldBus(Solver& solver, Bus& bus) {
    int holding = 0;
    int banded = 0;
    for (Link<Branch>* link = bus.regulatorList; link != nullptr; link = link->next) {
        if (link->item->type == "R") ++holding;
        if (link->item->type == "RV") ++banded;
    }
    if (holding != 1) return;
    bus.type = banded > 0 ? "BR" : "B";
    if (isAreaSlack(bus)) bus.type += "A";
    bus.voltageBus = &bus;
    solver.SaveSwitchedValue(solver.FirstRowOf(bus) + 1, bus.voltage);
}

// A band regulator of `bus` starts holding the band edge: the bus voltage is held
// and the tap takes its place among the unknowns, unless a tap changer holds it already.
void holdBusAtBandEdge(Solver& solver, Bus& bus, const Branch& regulator) {
    if (bus.type.find('T') != std::string::npos) return;
    bus.type = "BT";
    if (isAreaSlack(bus)) bus.type += "A";
    bus.voltageBus = nullptr;
    solver.SaveSwitchedValue(solver.FirstRowOf(bus) + 1, regulator.tap);
}

}  // namespace

// The control row of a flow regulator, among the rows of the bus it controls
// (after its area row under area control).
int Solver::ControlRowOf(const Branch& regulator) const {
    const Bus& bus = *regulator.controlledBus;
    const int area = areaControl != 0 && bus.type.find('A') != std::string::npos ? 1 : 0;
    return FirstRowOf(bus) + 1 + area + (bus.regulatorCount - regulator.regulatorIndex);
}

// In a continuation run: the value now carried by `row`, written into
// savedState (a row outside it is left alone); outside one nothing.
void Solver::SaveSwitchedValue(int row, double value) {
    if (continuationRun == 0 || row < 1 || static_cast<std::size_t>(row) >= savedState.size()) return;
    savedState[row] = value;
}

// Examines every regulator of every bus in list order; the first test that
// switches a regulator ends the work on it. Returns 1 when any regulator switched.
int Solver::CheckTransformerLimits() {
    int switched = 0;
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        for (Link<Branch>* link = bus->regulatorList; link != nullptr; link = link->next) {
            Branch& regulator = *link->item;
            const std::string& type = regulator.type;
            if (type == "R") {
                if (tapLimits == 0 || !atTapLimit(regulator)) continue;
                setToTapLimit(regulator);
                --ltcCount;
                releaseTapHeldBus(*this, *bus);
                regulator.type = "TR";
            } else if (type == "RV") {
                if (ltcVoltageControl == 0 ||
                    !holdAtBandEdge(bus->voltage, regulator.quantityMin, regulator.quantityMax))
                    continue;
                regulator.type = "R";
                holdBusAtBandEdge(*this, *bus, regulator);
            } else if (type == "RP") {
                if (tapLimits == 0 || !holdAtBandEdge(regulator.phase, regulator.controlMin, regulator.controlMax))
                    continue;
                --flowRegulatorCount;
                regulator.type = "TP";
                SaveSwitchedValue(ControlRowOf(regulator), regulator.flowTarget);
            } else if (type == "RQ") {
                if (tapLimits == 0 || !atTapLimit(regulator)) continue;
                setToTapLimit(regulator);
                --flowRegulatorCount;
                regulator.type = "TQ";
                SaveSwitchedValue(ControlRowOf(regulator), regulator.flowTarget);
            } else if (hasAnyLetter(type, "M") || hasAnyLetter(type, "N")) {
                if (flowControl == 0 || flowBandLimits == 0 ||
                    !holdAtBandEdge(regulator.flowTarget, regulator.quantityMin, regulator.quantityMax))
                    continue;
                const bool activeFlow = hasAnyLetter(type, "M");
                regulator.type = activeFlow ? "RP" : "RQ";
                SaveSwitchedValue(ControlRowOf(regulator), activeFlow ? regulator.phase : regulator.tap);
            } else {
                continue;
            }
            switched = 1;
        }
    }
    return switched;
}
