// Bus voltage limits and switched shunts: voltage-limited buses hold their
// reactive injection until the voltage reaches a limit, then hold the voltage
// (with the current and EMF limits of a detailed generator on such a bus); buses
// with switched shunts step one shunt step per check while the voltage is outside
// the band.
#include <charconv>

#include "limits/second_limit.h"
#include "solver.h"

namespace {

bool has(const std::string& code, char letter) { return code.find(letter) != std::string::npos; }

// "[0.9500, 0.9700]", locale-independent.
std::string formatBand(double lo, double hi) {
    auto text = [](double value) {
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
        return std::string(buffer, result.ptr);
    };
    return "[" + text(lo) + ", " + text(hi) + "]";
}

// One CheckVoltageLimits call: a step for each group of buses (1 when the bus
// switched), and the check of a second limit at a detailed generator on a
// voltage-limited bus.
struct VoltageLimitCheck {
    Solver& solver;
    bool backOff;  // back-offs may act (not under -G)

    int checkVoltageLimitedBus(Bus& bus) const;
    void checkSecondVoltageBusLimit(const Bus& bus) const;
    int checkSwitchedShunt(Bus& bus) const;
};

}  // namespace

// Examines every voltage-limited ("V") and switched-shunt ("X") bus in list order.
// Returns 1 when any bus switched; a second limit at a detailed generator that
// already holds one ends the run.
int Solver::CheckVoltageLimits() {
    if (busVoltageLimits == 0 && generatorEmfLimits == 0 && generatorCurrentLimits == 0 && switchedShuntSteps == 0)
        return 0;
    const VoltageLimitCheck check{*this, HasOption('G') == 0};
    int switched = 0;
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        if (has(bus->type, 'V')) {
            if (check.checkVoltageLimitedBus(*bus) != 0)
                switched = 1;
            else if (bus->generator != nullptr)
                check.checkSecondVoltageBusLimit(*bus);
        } else if (has(bus->type, 'X') && switchedShuntSteps != 0) {
            switched |= check.checkSwitchedShunt(*bus);
        }
    }
    return switched;
}

// Rules V1, V2 (voltage limits) and G1 to G4 (current and EMF limits of the
// generator model), in this order; the first that applies switches the bus.
int VoltageLimitCheck::checkVoltageLimitedBus(Bus& bus) const {
    const int r = solver.FirstRowOf(bus);
    double& v = bus.voltage;
    double& qg = bus.reactiveGeneration;
    // -- V1: the voltage reached a limit; it is held there --
    if (solver.busVoltageLimits != 0 && has(bus.state, 'Q') && (v >= bus.vMax || v <= bus.vMin)) {
        ++solver.voltageControlCount;
        v = v >= bus.vMax ? bus.vMax : bus.vMin;
        bus.state = "V";
        bus.heldValue = qg;
        bus.voltageBus = nullptr;
        solver.SaveSwitchedValue(r + 1, qg);
        return 1;
    }
    // -- V2: back from the voltage limit --
    if (solver.busVoltageLimits != 0 && backOff && has(bus.state, 'V') &&
        ((v == bus.vMax && qg >= bus.heldValue) || (v == bus.vMin && qg <= bus.heldValue))) {
        --solver.voltageControlCount;
        bus.state = "Q";
        qg = bus.heldValue;
        bus.voltageBus = &bus;
        solver.SaveSwitchedValue(r + 1, v);
        return 1;
    }
    if (bus.generator == nullptr) return 0;
    GeneratorData& model = *bus.generator;
    const int g = model.firstRow;
    // -- G1, G2: armature current --
    if (solver.generatorCurrentLimits != 0 && has(bus.state, 'Q') && model.ia >= model.iaMax) {
        ++solver.voltageControlCount;
        model.ia = model.iaMax;
        bus.state = "I";
        bus.heldValue = qg;
        bus.voltageBus = &bus;
        solver.SaveSwitchedValue(g + 11, qg);
        return 1;
    }
    if (solver.generatorCurrentLimits != 0 && backOff && has(bus.state, 'I') && model.ia == model.iaMax &&
        qg >= bus.heldValue) {
        --solver.voltageControlCount;
        bus.state = "Q";
        bus.voltageBus = &bus;
        solver.SaveSwitchedValue(g + 11, model.ia);
        return 1;
    }
    // -- G3, G4: EMF --
    if (solver.generatorEmfLimits != 0 && has(bus.state, 'Q') && (model.eq >= model.eqMax || model.eq <= model.eqMin)) {
        ++solver.voltageControlCount;
        model.eq = model.eq >= model.eqMax ? model.eqMax : model.eqMin;
        bus.state = "E";
        bus.heldValue = qg;
        bus.voltageBus = &bus;
        solver.SaveSwitchedValue(g + 1, qg);
        return 1;
    }
    if (solver.generatorEmfLimits != 0 && backOff && has(bus.state, 'E') &&
        ((model.eq == model.eqMax && qg >= bus.heldValue) || (model.eq == model.eqMin && qg <= bus.heldValue))) {
        --solver.voltageControlCount;
        bus.state = "Q";
        qg = bus.heldValue;
        bus.voltageBus = &bus;
        solver.SaveSwitchedValue(g + 1, model.eq);
        return 1;
    }
    return 0;
}

// Ends the run when the detailed generator of a voltage-limited bus meets a
// second limit while it holds one.
void VoltageLimitCheck::checkSecondVoltageBusLimit(const Bus& bus) const {
    const GeneratorData& model = *bus.generator;
    const bool currentAtLimit = solver.generatorCurrentLimits != 0 && model.ia >= model.iaMax;
    const bool emfAtLimit = solver.generatorEmfLimits != 0 && (model.eq >= model.eqMax || model.eq <= model.eqMin);
    const bool voltageAtLimit = solver.busVoltageLimits != 0 && (bus.voltage >= bus.vMax || bus.voltage <= bus.vMin);
    const std::string reason = secondLimitReason(bus.number, bus.state, {'V', "voltage", voltageAtLimit},
                                                 {'I', "armature-current", currentAtLimit}, {'E', "EMF", emfAtLimit});
    if (!reason.empty()) solver.ErrorExit(reason);
}

// One shunt step per call in the direction that brings the voltage back into the
// band; with no step left that way the bus goes to "m" (cannot raise) or "M"
// (cannot lower) and returns to stepping once the voltage is back at the band edge.
// The steps belong to the bus named by voltageBus; shuntStepsOn stays within
// 0..shuntStepCount, so shuntB is always the base plus the steps in service.
int VoltageLimitCheck::checkSwitchedShunt(Bus& bus) const {
    Bus& carrier = bus.voltageBus != nullptr ? *bus.voltageBus : bus;
    const double sign = carrier.shuntStepSign;
    const bool capacitive = sign > 0.0;
    // A step against the previous one, the third time in one solve: one step
    // carries the voltage across the whole band, and the shunt would step in and
    // out for good.
    auto noteSwitch = [&](int direction) {
        if (carrier.shuntLastSwitch == -direction && ++carrier.shuntReversals >= 3) {
            std::string where = "switched shunt at bus " + std::to_string(carrier.number);
            if (&carrier != &bus) where += " (holding bus " + std::to_string(bus.number) + ")";
            solver.ErrorExit(where + " steps in and out: one step moves the voltage across its whole band " +
                      formatBand(bus.vMin, bus.vMax));
        }
        carrier.shuntLastSwitch = direction;
    };
    auto switchIn = [&]() {
        if (carrier.shuntStepsOn >= carrier.shuntStepCount) return false;
        noteSwitch(1);
        ++carrier.shuntStepsOn;
        carrier.shuntB += sign * carrier.shuntSteps[carrier.shuntStepsOn];
        return true;
    };
    auto switchOut = [&]() {
        if (carrier.shuntStepsOn < 1) return false;
        noteSwitch(-1);
        carrier.shuntB -= sign * carrier.shuntSteps[carrier.shuntStepsOn];
        --carrier.shuntStepsOn;
        return carrier.shuntStepsOn >= 1;
    };
    auto noStepLeft = [&](const char* state) {
        --solver.switchedShuntCount;
        bus.state = state;
    };
    if (has(bus.state, 'X') && bus.voltage <= bus.vMin) {
        if (!(capacitive ? switchIn() : switchOut())) noStepLeft("m");
        return 1;
    }
    if (has(bus.state, 'X') && bus.voltage >= bus.vMax) {
        if (!(capacitive ? switchOut() : switchIn())) noStepLeft("M");
        return 1;
    }
    if (backOff && has(bus.state, 'M') && bus.voltage <= bus.vMax) {
        ++solver.switchedShuntCount;
        bus.state = "X";
        return 1;
    }
    if (backOff && has(bus.state, 'm') && bus.voltage >= bus.vMin) {
        ++solver.switchedShuntCount;
        bus.state = "X";
        return 1;
    }
    return 0;
}
