// Generator limits: voltage-controlling generators (local, and remote ones that
// share the regulated bus's reactive power) switch between holding their voltage
// and holding a reactive, armature-current or EMF limit; "BZ" converter buses
// switch at their nominal reactive limits. Also the HVDC tap test of the loop.
#include <algorithm>

#include "limits/second_limit.h"
#include "solver.h"

namespace {

bool has(const std::string& code, char letter) { return code.find(letter) != std::string::npos; }

bool atQLimit(const Bus& bus) {
    return bus.reactiveGeneration >= bus.qMaxEffective || bus.reactiveGeneration <= bus.qMinEffective;
}

bool emfAtLimit(const GeneratorData& model) { return model.eq >= model.eqMax || model.eq <= model.eqMin; }

// Holds QG on the effective limit it reached.
void clampToQLimit(Bus& bus) {
    bus.reactiveGeneration =
        bus.reactiveGeneration >= bus.qMaxEffective ? bus.qMaxEffective : bus.qMinEffective;
}

void clampEmf(GeneratorData& model) { model.eq = model.eq >= model.eqMax ? model.eqMax : model.eqMin; }

// The voltage has come back to the set point from the side a held limit pushes it.
bool backFromLimit(bool atUpper, bool atLower, double v, double setPoint) {
    return (atUpper && v >= setPoint) || (atLower && v <= setPoint);
}

// One CheckGeneratorLimits call: a step for each group of buses, in the order
// it tries them (1 when the bus switched), and the check of a second limit at
// a detailed generator.
struct GeneratorLimitCheck {
    Solver& solver;
    bool backOff;                            // back-offs may act (not under -G)
    std::vector<const Bus*> markedThisCall;  // regulated buses whose group lost control in this call

    int checkRemoteGenerator(Bus& bus);
    int checkLocalGenerator(Bus& bus) const;
    int checkConverterBus(Bus& bus) const;
    void checkSecondGeneratorLimit(const Bus& bus) const;
};

}  // namespace

// Examines every generator and "BZ" bus in list order; the first rule of its group
// that applies switches it. Returns 1 when any bus switched. A detailed generator
// meeting a second limit while it holds one ends the run.
int Solver::CheckGeneratorLimits() {
    if (generatorQLimits == 0 && generatorEmfLimits == 0 && generatorCurrentLimits == 0 && zBusLimits == 0) return 0;
    GeneratorLimitCheck check{*this, HasOption('G') == 0, {}};
    int switched = 0;
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        const std::string& type = bus->type;
        if (remoteVoltageControl != 0 && has(type, 'G')) {
            if (check.checkRemoteGenerator(*bus) != 0)
                switched = 1;
            else if (bus->generator != nullptr)
                check.checkSecondGeneratorLimit(*bus);
        } else if (has(type, 'Q') || has(type, 'S') || has(type, 'G')) {
            if (check.checkLocalGenerator(*bus) != 0)
                switched = 1;
            else if (bus->generator != nullptr)
                check.checkSecondGeneratorLimit(*bus);
        } else if (has(type, 'Z') && zBusLimits != 0) {
            switched |= check.checkConverterBus(*bus);
        }
    }
    // -- The mark of a regulated bus that lost control lasts for this call only --
    if (remoteVoltageControl != 0 && !check.markedThisCall.empty()) {
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next)
            if (has(bus->type, 'C') && bus->regulatorShare < 0.0) bus->regulatorShare = 0.0;
    }
    return switched;
}

// Rules R1 to R6 of a generator regulating the voltage of bus c. The regulated bus
// holds its voltage while its share counts at least one regulating generator. A
// generator whose group lost control earlier in this call does not return in it.
int GeneratorLimitCheck::checkRemoteGenerator(Bus& bus) {
    if (bus.voltageBus == nullptr) return 0;
    Bus& c = *bus.voltageBus;
    const double s = bus.regulatorShare;
    double& qg = bus.reactiveGeneration;
    const bool marked = std::find(markedThisCall.begin(), markedThisCall.end(), &c) != markedThisCall.end();
    auto losesControl = [&](bool markIt) {
        c.regulatorShare -= 1.0;
        if (c.regulatorShare >= 1.0) return;
        c.voltageBus = &c;
        c.heldValue = c.voltage;
        solver.SaveSwitchedValue(solver.FirstRowOf(c) + 1, c.voltage);
        if (markIt) {
            c.regulatorShare = -1.0;
            c.regulatedQ = qg / s;
            markedThisCall.push_back(&c);
        }
    };
    auto regainsControl = [&](bool setShared) {
        c.regulatorShare += 1.0;
        if (c.regulatorShare != 1.0) return;
        c.voltageBus = nullptr;
        c.voltage = c.heldValue;
        solver.SaveSwitchedValue(solver.FirstRowOf(c) + 1, qg / s);
        if (setShared) c.regulatedQ = qg / s;
    };

    // -- R1, R2: reactive limits --
    if (solver.generatorQLimits != 0 && has(bus.state, 'V') && atQLimit(bus)) {
        --solver.voltageControlCount;
        clampToQLimit(bus);
        bus.state = "Q";
        losesControl(true);
        return 1;
    }
    if (solver.generatorQLimits != 0 && backOff && has(bus.state, 'Q') && c.regulatorShare == 0.0 &&
        backFromLimit(qg >= bus.qMaxEffective, qg <= bus.qMinEffective, c.voltage, c.heldValue)) {
        ++solver.voltageControlCount;
        bus.state = "V";
        regainsControl(true);
        return 1;
    }
    if (bus.generator == nullptr) return 0;
    GeneratorData& model = *bus.generator;
    const int g = model.firstRow;
    // -- R3, R4: armature current --
    if (solver.generatorCurrentLimits != 0 && has(bus.state, 'V') && model.ia >= model.iaMax) {
        --solver.voltageControlCount;
        model.ia = model.iaMax;
        bus.state = "I";
        solver.SaveSwitchedValue(g + 11, qg);
        losesControl(false);
        return 1;
    }
    if (solver.generatorCurrentLimits != 0 && backOff && has(bus.state, 'I') && c.regulatorShare < 1.0 && !marked &&
        model.ia == model.iaMax && c.voltage >= c.heldValue) {
        ++solver.voltageControlCount;
        bus.state = "V";
        solver.SaveSwitchedValue(g + 11, model.ia);
        regainsControl(false);
        return 1;
    }
    // -- R5, R6: EMF --
    if (solver.generatorEmfLimits != 0 && has(bus.state, 'V') && emfAtLimit(model)) {
        --solver.voltageControlCount;
        clampEmf(model);
        bus.state = "E";
        solver.SaveSwitchedValue(g + 1, qg);
        losesControl(false);
        return 1;
    }
    if (solver.generatorEmfLimits != 0 && backOff && has(bus.state, 'E') && c.regulatorShare < 1.0 && !marked &&
        backFromLimit(model.eq == model.eqMax, model.eq == model.eqMin, c.voltage, c.heldValue)) {
        ++solver.voltageControlCount;
        bus.state = "V";
        solver.SaveSwitchedValue(g + 1, model.eq);
        regainsControl(false);
        return 1;
    }
    return 0;
}

// Rules P1 to P6 of a generator holding its own voltage. Releasing it frees the
// voltage with the set point kept in heldValue; resuming puts it back on it.
int GeneratorLimitCheck::checkLocalGenerator(Bus& bus) const {
    const int r = solver.FirstRowOf(bus);
    double& v = bus.voltage;
    double& qg = bus.reactiveGeneration;
    auto release = [&]() {
        bus.heldValue = v;
        bus.voltageBus = has(bus.type, 'G') && bus.regulationGroup != nullptr ? bus.regulationGroup->item : &bus;
        solver.SaveSwitchedValue(r + 1, v);
    };
    auto resume = [&]() {
        v = bus.heldValue;
        bus.voltageBus = nullptr;
        solver.SaveSwitchedValue(r + 1, qg);
    };

    // -- P1, P2: reactive limits --
    if (solver.generatorQLimits != 0 && has(bus.state, 'V') && atQLimit(bus)) {
        --solver.voltageControlCount;
        clampToQLimit(bus);
        bus.state = "Q";
        release();
        return 1;
    }
    if (solver.generatorQLimits != 0 && backOff && has(bus.state, 'Q') &&
        backFromLimit(qg >= bus.qMaxEffective, qg <= bus.qMinEffective, v, bus.heldValue)) {
        ++solver.voltageControlCount;
        bus.state = "V";
        resume();
        return 1;
    }
    if (bus.generator == nullptr) return 0;
    GeneratorData& model = *bus.generator;
    const int g = model.firstRow;
    // -- P3, P4: armature current --
    if (solver.generatorCurrentLimits != 0 && has(bus.state, 'V') && model.ia >= model.iaMax) {
        --solver.voltageControlCount;
        model.ia = model.iaMax;
        bus.state = "I";
        release();
        solver.SaveSwitchedValue(g + 11, qg);
        return 1;
    }
    if (solver.generatorCurrentLimits != 0 && backOff && has(bus.state, 'I') && model.ia == model.iaMax &&
        v >= bus.heldValue) {
        ++solver.voltageControlCount;
        bus.state = "V";
        resume();
        solver.SaveSwitchedValue(g + 11, model.ia);
        return 1;
    }
    // -- P5, P6: EMF --
    if (solver.generatorEmfLimits != 0 && has(bus.state, 'V') && emfAtLimit(model)) {
        --solver.voltageControlCount;
        clampEmf(model);
        bus.state = "E";
        release();
        solver.SaveSwitchedValue(g + 1, qg);
        return 1;
    }
    if (solver.generatorEmfLimits != 0 && backOff && has(bus.state, 'E') &&
        backFromLimit(model.eq == model.eqMax, model.eq == model.eqMin, v, bus.heldValue)) {
        ++solver.voltageControlCount;
        bus.state = "V";
        resume();
        solver.SaveSwitchedValue(g + 1, model.eq);
        return 1;
    }
    return 0;
}

// Rules Z1 and Z2 of a "BZ" bus, at its nominal reactive limits; the limit is held
// as a susceptance. Its return needs no back-off permission.
int GeneratorLimitCheck::checkConverterBus(Bus& bus) const {
    const int r = solver.FirstRowOf(bus);
    double& v = bus.voltage;
    double& qg = bus.reactiveGeneration;
    if (has(bus.state, 'V') && (qg >= bus.qMax || qg <= bus.qMin)) {
        --solver.zBusCount;
        qg = qg >= bus.qMax ? bus.qMax : bus.qMin;
        bus.limitSusceptance = qg / (v * v);
        bus.state = "Q";
        bus.heldValue = v;
        bus.voltageBus = &bus;
        solver.SaveSwitchedValue(r + 1, v);
        return 1;
    }
    if (has(bus.state, 'Q') && backFromLimit(qg >= bus.qMax, qg <= bus.qMin, v, bus.heldValue)) {
        ++solver.zBusCount;
        v = bus.heldValue;
        bus.state = "V";
        bus.voltageBus = nullptr;
        solver.SaveSwitchedValue(r + 1, qg);
        return 1;
    }
    return 0;
}

// Ends the run when a detailed generator meets a second limit while it holds one.
void GeneratorLimitCheck::checkSecondGeneratorLimit(const Bus& bus) const {
    const GeneratorData& model = *bus.generator;
    const bool current = solver.generatorCurrentLimits != 0 && model.ia >= model.iaMax;
    const bool emf = solver.generatorEmfLimits != 0 && emfAtLimit(model);
    const bool reactive = solver.generatorQLimits != 0 && atQLimit(bus);
    const std::string reason = secondLimitReason(bus.number, bus.state, {'Q', "reactive", reactive},
                                                 {'I', "armature-current", current}, {'E', "EMF", emf});
    if (!reason.empty()) solver.ErrorExit(reason);
}

// 1 when a converter whose tap is a free variable (no mode word "AT") sits at or
// beyond a tap limit; rectifiers first, each followed by its inverter.
int Solver::IsDcTapAtLimit() {
    auto atLimit = [](const DcConverter* converter) {
        if (converter == nullptr || converter->mode1 == "AT" || converter->mode2 == "AT") return false;
        return converter->tap >= converter->tapMax || converter->tap <= converter->tapMin;
    };
    for (DcConverter* converter = network->dcConverterList; converter != nullptr; converter = converter->next) {
        if (converter->kind != "R") continue;
        if (atLimit(converter) || atLimit(converter->partner)) return 1;
    }
    return 0;
}
