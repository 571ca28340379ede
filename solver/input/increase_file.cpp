// The increase direction and limit file (-K): per bus the generation increase
// direction, the load increase directions, the active and apparent power limits
// and the continuation's voltage stop limits.
#include <cmath>
#include <unordered_map>

#include "input/aux_record_fields.h"
#include "solver.h"

namespace {

// The area whose participation sum a bus adds to: that of its area's slack bus.
Area* sumArea(const Bus* bus) {
    if (bus->area == nullptr || bus->area->slackBus == nullptr) return nullptr;
    return bus->area->slackBus->area;
}

// The bus of a record as FindRecordBus finds it (a name of "0" names none),
// with the first bus of each number in list order at hand: a record keyed by
// its number alone takes it without a walk along the bus list.
class RecordBuses {
public:
    explicit RecordBuses(Solver& solver) : solver_(solver) {
        for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next)
            firstOfNumber_.try_emplace(bus->number, bus);
    }
    Bus* find(int number, const std::string& name) {
        if (!name.empty() && name != "0") return solver_.FindRecordBus(number, name, true);
        const auto it = firstOfNumber_.find(number);
        return it == firstOfNumber_.end() ? nullptr : it->second;
    }

private:
    Solver& solver_;
    std::unordered_map<int, Bus*> firstOfNumber_;
};

}  // namespace

// Stores the values of each matching record, then divides every participation by
// the square root of the sum of the squared directions read (per area with area
// interchange control, else one sum). participationEffective keeps the value read,
// except where nobody was given a direction: the slack bus then takes up the
// whole increase, and that participation is the one in use as well.
// Returns the signed total of the load increase directions.
double Solver::ReadIncreaseFile(const std::string& fileName) {
    AuxInput input = OpenAuxInput(fileName, "increase direction file (-K)");
    const bool byArea = network->areaList != nullptr && areaControl != 0;
    for (Area* area = network->areaList; area != nullptr; area = area->next) area->scratchSum = 0.0;
    double globalSum = 0.0;
    double loadDirectionTotal = 0.0;

    // -- Records --
    RecordBuses buses(*this);
    std::string line;
    while (ReadAuxRecordLine(input, line)) {
        RecordFields fields(line);
        int number = 0;
        std::string name;
        if (!ReadRecordKey(input, fields, &number, &name)) continue;
        double v[9] = {};
        const int count = fields.readReals(v, 9);
        CheckRecordNumbers(input, fields);
        WarnOfRecordNotWhollyRead(input, fields, count, 4, count < 4);
        if (count < 4) continue;
        Bus* bus = buses.find(number, name);
        if (bus == nullptr) continue;

        bus->participation = v[0];
        bus->participationEffective = v[0];
        bus->increasePowerP = v[1];
        bus->increasePowerQ = v[2];
        if (v[3] > bus->scheduledGeneration && v[3] > 0.0) bus->pMax = v[3];
        if (v[4] >= bus->pMax && v[4] > 0.0) bus->sMax = v[4];
        if (v[5] > 0.0 && v[6] > 0.0 && v[5] > v[6]) {
            bus->stopVMax = v[5];
            bus->stopVMin = v[6];
        }
        bus->increaseImpedanceP = v[7];
        bus->increaseImpedanceQ = v[8];

        Area* area = byArea ? sumArea(bus) : nullptr;
        if (area != nullptr)
            area->scratchSum += v[0] * v[0];
        else
            globalSum += v[0] * v[0];
        loadDirectionTotal += v[1] + v[2] + v[7] + v[8];
    }

    // -- Normalisation --
    if (byArea) {
        for (Area* area = network->areaList; area != nullptr; area = area->next) {
            if (area->scratchSum != 0.0) continue;
            area->scratchSum = 1.0;
            if (area->slackBus != nullptr) {
                area->slackBus->participation = 1.0;
                area->slackBus->participationEffective = 1.0;
            }
        }
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
            Area* area = sumArea(bus);
            double sum = area != nullptr ? area->scratchSum : 1.0;
            bus->participation /= std::sqrt(sum);
        }
    } else if (IsEmptyText(OptionText('6'))) {
        if (globalSum == 0.0) {
            for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
                if (bus->type.find('S') != std::string::npos) {
                    bus->participation = 1.0;
                    bus->participationEffective = 1.0;
                    break;
                }
            }
            globalSum = 1.0;
        }
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) bus->participation /= std::sqrt(globalSum);
    }
    return loadDirectionTotal;
}
