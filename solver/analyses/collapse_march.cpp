// The march of the point-of-collapse run toward the nose: tangent predictor
// steps in lambda, each corrected by the power flow at its lambda, until the
// step control sees the nose region. The direct method then starts close to
// the nose, where its Newton iteration converges, instead of far below it.
#include <cmath>
#include <string>

#include "number_text.h"
#include "solver.h"
#include "type_codes.h"

namespace {

// The largest state change of one predictor step (pu or rad).
constexpr double kStateStep = 0.1;
// Halvings of a step whose corrector fails; the last step is then 2^-12 of its
// first size, and a failure there means the nose lies within it.
constexpr int kMaxHalvings = 12;
// The march ends once the state is estimated within this distance of the nose
// (largest bus angle or voltage change, rad or pu).
constexpr double kNoseRegion = 0.01;
// A predictor cut to within this lambda step of a limit has landed on it.
constexpr double kLimitLanding = 1e-6;
// Limit switches at one lambda after which the limits are taken to alternate.
constexpr int kMaxSwitchesInPlace = 6;
// A march that takes this many steps without seeing a nose ends the run.
constexpr int kMaxMarchSteps = 400;

}  // namespace

// Marches from the solved present point toward the nose along the increase
// directions. Near a nose the tangent grows like 1/sqrt(lambda* - lambda), so
// 1/max|t|^2 falls linearly to 0 there: two points estimate lambda*. The march
// ends when that estimate is near, when the determinant of the Jacobian changed
// its sign (the nose was passed), when no step beyond the last point converges
// or when the tangent is zero. It leaves a solved point with its tangent in
// `tangent` (unscaled, dx/dlambda) and returns 0. The HVDC equations without
// an operating point, limits that alternate at one lambda and a march without
// a nose end the run with a reason. forceOrdering: the first tangent orders anew.
int Solver::MarchTowardNose(int forceOrdering) {
    const int n = PowerFlowOrder();
    double* t = tangent.data();
    int referenceSign = 0;
    bool havePrevious = false;
    double previousLambda = 0.0, previousQ = 0.0;
    int switchesInPlace = 0;
    double switchLambda = 0.0;
    auto scaleTangent = [&](double factor) {
        for (int i = 1; i <= n; ++i) t[i] *= factor;
    };
    auto noOperatingPoint = [&]() -> int {
        ErrorExit("point of collapse not found: the HVDC equations have no valid operating point at lambda " +
                  formatFixed(lambda, 6) + " on the march toward the nose");
    };
    // A limit that switches back and forth at one lambda: the curve turns at that
    // limit, where the Jacobian is not singular, so there is no point of collapse.
    auto countSwitch = [&] {
        switchesInPlace = std::fabs(lambda - switchLambda) <= kLimitLanding ? switchesInPlace + 1 : 1;
        switchLambda = lambda;
        if (switchesInPlace >= kMaxSwitchesInPlace)
            ErrorExit("point of collapse not found: at lambda " + formatFixed(lambda, 6) +
                      " control limits switch back and forth; the loading turns at a limit, not at a singular "
                      "Jacobian");
    };

    for (int stepCount = 0;; ++stepCount) {
        // ---- Tangent and what it says about the nose ----
        lambdaIncrement = 0.0;
        if (ComputeTangent(jacobian.get(), t, forceOrdering) < 0) return noOperatingPoint();
        forceOrdering = 0;
        const double m = LargestBusStateChange();
        if (m == 0.0) return 0;
        const int sign = DeterminantSignWithPermutations(stepToRow.get(), stepToColumn.get());
        if (referenceSign == 0) referenceSign = sign;
        else if (sign != referenceSign) return 0;
        const double q = 1.0 / (m * m);
        double remaining = -1.0;
        if (havePrevious && previousQ > q && lambda > previousLambda)
            remaining = q * (lambda - previousLambda) / (previousQ - q);
        if (remaining >= 0.0 && 2.0 * m * remaining <= kNoseRegion) return 0;
        if (stepCount >= kMaxMarchSteps)
            ErrorExit("point of collapse not found: no nose in " + std::to_string(kMaxMarchSteps) +
                      " steps of the march toward it (at lambda " + formatFixed(lambda, 6) + ")");

        // ---- Predictor: half the way to the estimated nose, else the largest state change kStateStep ----
        const double increment = remaining > 0.0 ? 0.5 * remaining : kStateStep / m;
        lambdaIncrement = increment;
        scaleTangent(increment);
        const double lambdaBefore = lambda;
        const double ratio = ApplyPredictorStep(1, 1, 1);

        // ---- A step that crosses a limit is cut to land on it; the switch is made there ----
        int refresh = 0, force = 0;
        if (ratio > 0.0) {
            const double f = std::fabs(0.1 * kLimitLanding + (1.0 - ratio));
            lambdaIncrement *= f;
            scaleTangent(f);
            ApplyPredictorStep(0, 1, 1);
            if (std::fabs(lambdaIncrement) <= kLimitLanding) {
                refresh = SwitchLimitsAtPoint(&force);
                if (refresh) countSwitch();
                if (!refresh) {
                    // Held at its limit with nothing to switch: the full step, the
                    // variable clamped there.
                    scaleTangent(1.0 / f);
                    lambdaIncrement = increment;
                    ApplyPredictorStep(0, 1, 1);
                }
            }
        }

        // ---- Corrector at the predicted lambda, halving the step on failure ----
        // Limits are not switched inside it: a failed try leaves the saved point intact.
        bool solved = false;
        for (int halving = 0; halving <= kMaxHalvings; ++halving) {
            limitsRechecked = 1;
            if (SolveNewton(1, force, 1, 0) >= 0) {
                solved = true;
                break;
            }
            lambdaIncrement *= 0.5;
            scaleTangent(0.5);
            ApplyPredictorStep(0, 1, 1);
        }
        if (!solved) {
            // No step beyond the last point converges. Back to that point: a limit
            // reached there is switched and the march goes on; else the nose lies
            // within the last step.
            lambdaIncrement = 0.0;
            scaleTangent(0.0);
            ApplyPredictorStep(0, 1, 1);
            int deviceChanged = 0;
            const int changed = SwitchLimitsAtPoint(&deviceChanged);
            limitsRechecked = 1;
            if (SolveNewton(1, 1, 1, 0) < 0)
                ErrorExit("point of collapse not found: the march toward it lost its solved point at lambda " +
                          formatFixed(lambdaBefore, 6));
            if (changed) {
                countSwitch();
                referenceSign = 0;
                havePrevious = false;
                forceOrdering = 1;
                continue;
            }
            lambdaIncrement = 0.0;
            if (ComputeTangent(jacobian.get(), t, 0) < 0) return noOperatingPoint();
            return 0;
        }
        if (refresh) {
            // The curve from a switched limit on is another one: neither the
            // determinant's sign nor the last tangent compare.
            referenceSign = 0;
            havePrevious = false;
            continue;
        }
        havePrevious = true;
        previousLambda = lambdaBefore;
        previousQ = q;
    }
}

// The largest |t| over the bus angles and the free bus voltages: the part of
// the state that turns at the nose (the slack and reactive generations grow
// with the load all along the curve and would hide that).
double Solver::LargestBusStateChange() const {
    double m = 0.0;
    for (const Bus* bus = network->busList; bus; bus = bus->next) {
        const int slot = busIndex[bus->index];
        if (!hasAnyLetter(bus->type, "S")) m = std::fmax(m, std::fabs(tangent[slot]));
        if (bus->voltageBus) m = std::fmax(m, std::fabs(tangent[slot + 1]));
    }
    return m;
}

// The seven limit checks at the present point, all of them every time. Returns
// 1 when any switched; *deviceChanged is 1 when an HVDC or FACTS check did
// (the structure then changes, so the next factorization orders anew).
int Solver::SwitchLimitsAtPoint(int* deviceChanged) {
    int changed = CheckTransformerLimits();
    changed |= CheckVoltageLimits();
    changed |= CheckGeneratorLimits();
    int device = CheckDcLinkLimits();
    device |= CheckSvcLimits();
    device |= CheckTcscLimits();
    device |= CheckStatcomLimits();
    *deviceChanged = device;
    return changed | device;
}
