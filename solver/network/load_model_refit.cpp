// Refit of the voltage-dependent load model to the loads as given, at the
// present bus voltages.
#include <cmath>

#include "solver.h"

namespace {

// One part (active or reactive) of a bus load: with f the share that follows
// V^alpha, scales both parts so that the model gives `given` at voltage V.
void refitPart(double given, double exponent, double V, double& powerPart, double& impedancePart) {
    if (impedancePart == 0.0 && exponent == 0.0) {
        powerPart = given;
        return;
    }
    const double f = powerPart;
    const double denominator = V * V * (1.0 - f) + std::pow(V, exponent) * f;
    // A share outside [0, 1] can cancel the denominator: keep the load constant then.
    if (std::fabs(denominator) < 1e-20 || !std::isfinite(denominator)) {
        powerPart = given;
        impedancePart = 0.0;
        return;
    }
    const double k = given / denominator;
    powerPart = f * k;
    impedancePart = (1.0 - f) * k;
}

}  // namespace

// Turns every bus's load shares into coefficients that reproduce loadP0 and
// loadQ0 at the present voltage; the increase coefficients are left alone.
void Solver::RescaleLoadModel() {
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        refitPart(bus->loadP0, bus->loadExponentP, bus->voltage, bus->loadPowerP, bus->loadImpedanceP);
        refitPart(bus->loadQ0, bus->loadExponentQ, bus->voltage, bus->loadPowerQ, bus->loadImpedanceQ);
    }
}
