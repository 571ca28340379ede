// ReadAuxFiles: the auxiliary input read after the case is completed, the load
// increase direction test and the choice of the voltage-lambda target bus.
#include "solver.h"
#include "records/type_codes.h"

Bus* Solver::FindRecordBus(int number, const std::string& name, bool zeroNameMatchesNone) {
    bool byName = !name.empty() && !(zeroNameMatchesNone && name == "0");
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        if (bus->number == number) return bus;
        if (byName && bus->name.starts_with(name)) return bus;
    }
    return nullptr;
}

// Reads -K, -V, -3 and -D in this order, then sets parameterBus to 0 and picks the
// voltage-lambda target. Needs the completed network; returns 1 when a voltage-
// lambda run was set up (targetBus and its voltage set), else 0.
int Solver::ReadAuxFiles() {
    // -- Increase directions and limits --
    double loadDirectionTotal = 0.0;
    const char* increaseName = OptionText('K');
    if (!IsEmptyText(increaseName)) loadDirectionTotal = ReadIncreaseFile(increaseName);
    if (caseHasIncreaseData == 0) CheckLoadIncreaseDirection(loadDirectionTotal);

    // -- Starting values --
    if (const char* startName = OptionText('V'); startName != nullptr) {
        if (IsEmptyText(startName))
            ApplyFlatStart();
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

void Solver::CheckLoadIncreaseDirection(double loadDirectionTotal) {
    if (loadDirectionTotal != 0.0) return;
    const char* why = " needs a load increase direction, and the increase file gives none (-K)";
    if (HasOption('v')) ErrorExit(std::string("the voltage-lambda run (-v)") + why);
    if (HasOption('L')) return;
    if (HasOption('H') || HasOption('c')) ErrorExit(std::string("the continuation run") + why);
    if (HasOption('C')) ErrorExit(std::string("the point-of-collapse run (-C)") + why);
}

void Solver::ApplyFlatStart() {
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        if (bus->voltageBus != nullptr) bus->voltage = 1.0;
        bus->angle = 0.0;
    }
}

// The target is the first bus of type exactly "B" or "BA" numbered by -B, or the
// first such bus when -B is 0 or names none. Only a -v value above 0.001 selects
// the run; an unreadable -v counts as not given.
int Solver::SelectVoltageLambdaTarget() {
    if (!HasOption('v')) return 0;
    double fixedVoltage = 0.0;
    DoubleOption('v', &fixedVoltage, 0.0, 10.0);
    if (!(fixedVoltage > 0.001)) return 0;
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
    if (target == nullptr) return 0;
    targetBus = target;
    targetStartVoltage = target->voltage;
    target->voltage = fixedVoltage;
    return 1;
}
