// ReadAuxFiles: the auxiliary input read after the case is completed, the load
// increase direction test and the choice of the voltage-lambda target bus.
#include <cmath>

#include "text/number_text.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

// Ends the run when an analysis that needs a load increase direction is asked
// for and the directions add up to exactly 0. A loading point whose increase
// file gives no direction is still solved, as the base case, with a warning;
// beside a collapse run it takes that run's refusal, since the collapse run
// would go on without a direction into a singular system.
void checkLoadIncreaseDirection(Solver& solver, double loadDirectionTotal) {
    if (loadDirectionTotal != 0.0) return;
    const char* why = " needs a load increase direction, and the increase file gives none (-K)";
    if (solver.HasOption('v')) solver.ErrorExit(std::string("the voltage-lambda run (-v)") + why);
    if (solver.HasOption('L')) {
        if (Solver::IsEmptyText(solver.OptionText('K')) != 0) return;
        if (solver.HasOption('C') && !solver.HasOption('H') && !solver.HasOption('c'))
            solver.ErrorExit(std::string("the point-of-collapse run (-C)") + why);
        solver.Warn("the increase file gives no load increase direction (-K), so lambda (-L) has no effect: the "
                    "loads stay at the base case");
        return;
    }
    if (solver.HasOption('H') || solver.HasOption('c')) solver.ErrorExit(std::string("the continuation run") + why);
    if (solver.HasOption('C')) solver.ErrorExit(std::string("the point-of-collapse run (-C)") + why);
}

// -V without a name: V = 1.0 wherever the voltage is free, every angle 0.
void applyFlatStart(Solver& solver) {
    for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next) {
        if (bus->voltageBus != nullptr) bus->voltage = 1.0;
        bus->angle = 0.0;
    }
}

// The warning for a -B that names a bus other than `target`, the bus held.
void warnOfTargetNotNamed(Solver& solver, const Bus& target, bool firstLoadBus) {
    int named = 0;
    if (readLeadingInt(solver.OptionText('B'), &named) == 0 || named == 0 || named == target.number) return;
    const Bus* bus = solver.network->busList;
    while (bus != nullptr && bus->number != named) bus = bus->next;
    const std::string held = "bus " + std::to_string(target.number);
    const std::string why = bus == nullptr ? "there is no bus " + std::to_string(named)
                                           : "bus " + std::to_string(named) + " is not a load bus (its type is " +
                                                 bus->type + ")";
    solver.Warn("option -B: " + why + "; the voltage-lambda run holds " + held +
                (firstLoadBus ? ", the first load bus," : "") + " instead");
}

}  // namespace

// The first bus in list order whose number equals `number` or whose name begins
// with `name`. An empty name matches by number only; with `zeroNameMatchesNone`
// the name "0" does too.
Bus* Solver::FindRecordBus(int number, const std::string& name, bool zeroNameMatchesNone) {
    bool byName = !name.empty() && !(zeroNameMatchesNone && name == "0");
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        if (bus->number == number) return bus;
        if (byName && bus->name.starts_with(name)) return bus;
    }
    return nullptr;
}

// Reads -K, -V, -3 and -D in this order (testing the load increase direction
// after -K), then sets parameterBus to 0 and picks the voltage-lambda target. A
// named file that cannot be opened ends the run. Needs the completed network;
// returns 1 when a voltage-lambda run was set up (targetBus and its voltage
// set), else 0.
int Solver::ReadAuxFiles() {
    // -- Increase directions and limits --
    double loadDirectionTotal = 0.0;
    const char* increaseName = OptionText('K');
    if (!IsEmptyText(increaseName)) loadDirectionTotal = ReadIncreaseFile(increaseName);
    if (caseHasIncreaseData == 0) checkLoadIncreaseDirection(*this, loadDirectionTotal);

    // -- Starting values --
    if (const char* startName = OptionText('V'); startName != nullptr) {
        if (IsEmptyText(startName))
            applyFlatStart(*this);
        else
            ReadStartingValuesFile(startName);
    }

    // -- Detailed generators --
    const char* generatorName = OptionText('3');
    if (!IsEmptyText(generatorName)) ReadGeneratorDataFile(generatorName);

    // -- Load model --
    const char* loadModelName = OptionText('D');
    if (ReadLoadModelFile(loadModelName == nullptr ? "" : loadModelName) == 0 && caseHasLoadModel == 0) {
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
            bus->loadPowerP = bus->loadP0;
            bus->loadPowerQ = bus->loadQ0;
            bus->loadImpedanceP = 0.0;
            bus->loadImpedanceQ = 0.0;
            bus->loadExponentP = 0.0;
            bus->loadExponentQ = 0.0;
        }
    }

    parameterBus = 0;
    return SelectVoltageLambdaTarget();
}

// The target is the first bus of type exactly "B" or "BA" numbered by -B, or the
// first such bus when -B is 0 or names none. Only a -v value above 0.001 selects
// the run; an unreadable -v counts as not given. A value that selects no run, a
// value brought into the range and a -B bus that is not held are said.
int Solver::SelectVoltageLambdaTarget() {
    if (!HasOption('v')) return 0;
    const std::string text = OptionText('v');
    double given = 0.0;
    const bool readable = readLeadingReal(text.c_str(), &given) != 0;
    double fixedVoltage = 0.0;
    DoubleOption('v', &fixedVoltage, 0.0, 10.0);
    if (given > 10.0) Warn("option -v: the voltage to hold, " + text + ", is brought to 10, the top of its range");
    if (!(fixedVoltage > 0.001)) {
        Warn("no voltage-lambda run is selected: the voltage to hold (-v) must be above 0.001 per unit, and " +
             (text.empty()                       ? std::string("none is given")
              : !readable || std::isnan(given) ? "\"" + text + "\" is not a number"
                                                 : "\"" + text + "\" is not"));
        return 0;
    }
    int wanted = IntOption('B', 0, 0, 9999);
    Bus* first = nullptr;
    Bus* numbered = nullptr;
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        if (bus->type != "B" && bus->type != "BA") continue;
        if (first == nullptr) first = bus;
        if (wanted != 0 && bus->number == wanted) {
            numbered = bus;
            break;
        }
    }
    Bus* target = numbered != nullptr ? numbered : first;
    if (target == nullptr) {
        Warn("no voltage-lambda run is selected: the case has no load bus (of type B or BA) to hold (-v)");
        return 0;
    }
    warnOfTargetNotNamed(*this, *target, target == first);
    targetBus = target;
    targetStartVoltage = target->voltage;
    target->voltage = fixedVoltage;
    return 1;
}

