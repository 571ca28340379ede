// Three services of the continuation run: switching the continuation parameter
// between lambda and a bus voltage, the voltage sensitivity indices of the
// tangent, and the load totals with the voltage and current stop rules.
#include <cmath>
#include <list>

#include "solver.h"
#include "records/type_codes.h"

// When the candidate's voltage has become more sensitive than the parameter
// (elasticity above 1), makes that voltage the parameter, or lambda again when
// the candidate is the parameter bus already. A bus whose voltage was the
// parameter gets its voltage back first, so that one bus at most holds the
// parameter. The state goes back to the saved point first. 1 when the
// parameter was switched, else 0.
int Solver::SwitchContinuationParameter() {
    if (!(candidateElasticity > 1.0) || !targetBus) return 0;
    lambdaIncrement = 0.0;
    const int n = PowerFlowOrder();
    for (int i = 1; i <= n; ++i) tangent[i] = 0.0;
    ApplyPredictorStep(0, 1, 1);

    auto isAreaSlack = [](const Bus& bus) { return bus.area && bus.area->slackBus == &bus; };
    // The parameter bus becomes a load bus holding its own voltage again.
    auto giveVoltageBack = [&](Bus& bus) {
        bus.type = isAreaSlack(bus) ? "BA" : "B";
        bus.voltageBus = &bus;
    };
    Bus& b = *targetBus;
    if (parameterBus == b.index) {
        giveVoltageBack(b);
        parameterBus = 0;
        return 1;
    }
    if (Bus* holder = parameterBus != 0 ? FindBusByIndex(parameterBus) : nullptr) giveVoltageBack(*holder);
    b.type = isAreaSlack(b) ? "BLA" : "BL";
    parameterBus = b.index;
    b.voltageBus = nullptr;
    return 1;
}

// The sensitivity columns from the unscaled tangent t: the largest and summed
// |dV/dlambda| over the buses with a free voltage, and |dV/dlambda| of the
// chosen bus (option -f, or the most sensitive bus at the first step) with its
// rank among them.
void Solver::ComputeVoltageSensitivity(const double* t, int firstStep) {
    if (firstStep) sensitivityBus = IntOption('f', 0, 1, 9999);
    maxVoltageTangent = voltageTangentSum = sensitivityBusTangent = 0.0;

    // ---- Indices ----
    struct Entry {
        int number;
        double change;
    };
    std::list<Entry> entries;  // newest first, as the ranking expects
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        if (!bus->voltageBus) continue;
        const double a = std::fabs(t[busIndex[bus->index] + 1]);
        entries.push_front({bus->number, a});
        if (a > maxVoltageTangent) {
            maxVoltageTangent = a;
            maxVoltageTangentBus = bus->number;
        }
        voltageTangentSum += a;
        if (bus->number == sensitivityBus) sensitivityBusTangent = a;
    }
    if (firstStep && sensitivityBusTangent == 0.0) {
        sensitivityBusTangent = maxVoltageTangent;
        sensitivityBus = maxVoltageTangentBus;
    }

    // ---- Rank of the chosen bus by repeated selection ----
    if (sensitivityBusTangent == 0.0) return;
    for (int place = 1; !entries.empty(); ++place) {
        auto best = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->change > best->change) best = it;
        const int number = best->number;
        entries.erase(best);
        if (number == sensitivityBus) {
            sensitivityRank = place;
            break;
        }
    }
}

namespace {

// Current magnitude at both ends of a branch, per unit.
struct EndCurrents {
    double from = 0.0;
    double to = 0.0;
};

EndCurrents branchCurrents(const Branch& br) {
    const double Vf = br.fromBus->voltage, Vt = br.toBus->voltage;
    const double g = br.g, b = br.b, a = br.tap, cp = std::cos(br.phase), sp = std::sin(br.phase);
    const double F = a * (g * cp - b * sp), B = a * (g * sp + b * cp);
    const double T = a * (g * cp + b * sp), A = a * (b * cp - g * sp);
    const double th = br.fromBus->angle - br.toBus->angle;
    const double Pf = Vf * Vf * a * a * (g + br.gFrom) - Vf * Vt * (F * std::cos(th) + B * std::sin(th));
    const double Qf = -Vf * Vf * a * a * (b + br.bFrom) - Vf * Vt * (F * std::sin(th) - B * std::cos(th));
    const double tht = -th;
    const double Pt = Vt * Vt * (g + br.gTo) - Vf * Vt * (T * std::cos(tht) + A * std::sin(tht));
    const double Qt = -Vt * Vt * (b + br.bTo) - Vf * Vt * (T * std::sin(tht) - A * std::cos(tht));
    return {std::sqrt(Pf * Pf + Qf * Qf) / Vf, std::sqrt(Pt * Pt + Qt * Qt) / Vt};
}

}  // namespace

// Recomputes every bus's load and the system totals at the present point, and
// applies the stop rules: a bus voltage at or beyond its stop limits (-7) or a
// branch current at or above its rating (-8). Every element beyond its limit
// is marked (it stops the run only once). 1 when a stop rule applies.
int Solver::UpdateTotalsAndCheckStops(int checkVoltage, int checkCurrent) {
    totalLoadP = totalLoadQ = totalGenerationP = totalGenerationQ = 0.0;
    int result = 0;
    const double lam = lambda;
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        const double V = bus->voltage;
        totalGenerationP += bus->activeGeneration;
        bus->loadP = std::pow(V, bus->loadExponentP) * (bus->increasePowerP * lam + bus->loadPowerP) +
                     V * V * (lam * bus->increaseImpedanceP + bus->loadImpedanceP);
        totalLoadP += bus->loadP;
        bus->loadQ = std::pow(V, bus->loadExponentQ) * (bus->increasePowerQ * lam + bus->loadPowerQ) +
                     V * V * (lam * bus->increaseImpedanceQ + bus->loadImpedanceQ);
        totalLoadQ += bus->loadQ;
        totalGenerationQ += bus->reactiveGeneration;

        if (checkVoltage && bus->stopCheck == 1 && bus->stopVMax > bus->stopVMin &&
            (V <= bus->stopVMin || V >= bus->stopVMax)) {
            bus->stopCheck = 0;
            result = 1;
        }
        if (!checkCurrent) continue;
        for (Link<Branch>* link = bus->branchList; link; link = link->next) {
            Branch& br = *link->item;
            if (br.ratingCheck != 1 || !(br.rating > 0.0)) continue;
            const EndCurrents currents = branchCurrents(br);
            if (currents.from >= br.rating || currents.to >= br.rating) {
                br.ratingCheck = 0;
                result = 1;
            }
        }
    }
    return result;
}
