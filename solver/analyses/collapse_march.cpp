// The march of the point-of-collapse run toward the nose: tangent predictor
// steps in lambda, each corrected by the power flow at its lambda, until the
// step control sees the nose region. The direct method then starts close to
// the nose, where its Newton iteration converges, instead of far below it.
// A step that would cross a control limit is cut to land on it, and the limit
// is switched where the curve meets it, within the same step.
#include <cmath>
#include <optional>
#include <string>

#include "text/number_text.h"
#include "newton/solved_state.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

// The largest state change of one predictor step (pu or rad).
constexpr double kStateStep = 0.1;
// Halvings of a step whose corrector fails; the last step is then 2^-12 of its
// first size, and a failure there means the nose lies within it.
constexpr int kMaxHalvings = 12;
// The march ends once the state is estimated within this distance of the nose
// (largest bus angle or voltage change, rad or pu).
constexpr double kNoseRegion = 0.002;
// A predictor cut to within this lambda step of a limit has landed on it.
constexpr double kLimitLanding = 1e-6;
// Limit switches at one lambda after which the limits are taken to alternate.
constexpr int kMaxSwitchesInPlace = 6;
// A march that takes this many steps along the curve (steps that switch no
// limit) without seeing a nose ends the run.
constexpr int kMaxMarchSteps = 400;
// Limit switches per power-flow unknown after which a march that keeps
// switching ends the run.
constexpr int kMaxSwitchesPerUnknown = 2;

// One march of the run; the steps of MarchTowardNose.
class NoseMarch {
public:
    NoseMarch(Solver& solver, int forceOrdering)
        : s_(solver), n_(solver.PowerFlowOrder()), forceOrdering_(forceOrdering),
          maxSwitches_(kMaxSwitchesPerUnknown * solver.PowerFlowOrder()) {}

    // The lambda where the march ended amid limits switching back and forth.
    std::optional<double> Run();

private:
    // What the tangent at the solved point says about the step to take.
    enum class Outlook { goOn, stop };
    Outlook ReadTangent();
    double LargestBusStateChange() const;
    void Predict();
    bool Correct();
    bool RecoverFromFailedStep();
    bool SwitchAtSolvedLanding();
    // What switching the limits met at the present point came to.
    enum class Switch { none, solved, undone };
    Switch SwitchAndSolveHere(int force);
    int SolveSwitched(int force);

    void ScaleTangent(double factor) {
        double* t = s_.tangent.data();
        for (int i = 1; i <= n_; ++i) t[i] *= factor;
    }
    [[noreturn]] void NoOperatingPoint() const {
        s_.ErrorExit("point of collapse not found: the HVDC equations have no valid operating point at lambda " +
                     formatFixed(s_.lambda, 6) + " on the march toward the nose");
    }
    // Saves the present state in saved_, over the one saved there before.
    const SolvedState& SaveState() {
        if (saved_) saved_->Save(s_);
        else saved_.emplace(s_);
        return *saved_;
    }
    void CountSwitch();
    std::optional<double> EndedAtTurn() const;
    [[noreturn]] void FiringAngleAtMaximum() const;

    Solver& s_;
    const int n_;
    int forceOrdering_;
    const int maxSwitches_;
    // The nose estimate and the determinant's sign of the present curve.
    int referenceSign_ = 0;
    bool havePrevious_ = false;
    double previousLambda_ = 0.0, previousQ_ = 0.0;
    // The step under way.
    double m_ = 0.0, q_ = 0.0, remaining_ = -1.0, increment_ = 0.0, lambdaBefore_ = 0.0, cut_ = 1.0;
    bool landing_ = false;     // cut to land on a limit, larger than kLimitLanding
    int halvings_ = 0;         // of the step whose corrector solved
    int refresh_ = 0;          // a limit switched in this step: another curve from here on
    int force_ = 0;            // the corrector orders the Jacobian anew
    // The state before a switch: the landing's while the predictor's switch
    // is under way (refresh_ set by Predict), else the point's that
    // SwitchAndSolveHere switches. The two never overlap, so one room, which
    // each save writes over, holds both.
    std::optional<SolvedState> saved_;
    // Counts.
    int stepsAlongCurve_ = 0;
    int switches_ = 0;
    int switchesInPlace_ = 0;
    double switchLambda_ = 0.0;
};

// Counts a switch, and those in a row at one lambda: limits that switch back
// and forth there end the run, the loading turning at a limit.
void NoseMarch::CountSwitch() {
    ++switches_;
    switchesInPlace_ = std::fabs(s_.lambda - switchLambda_) <= kLimitLanding ? switchesInPlace_ + 1 : 1;
    switchLambda_ = s_.lambda;
    if (switchesInPlace_ >= kMaxSwitchesInPlace) s_.LoadingTurnsAtLimit(s_.lambda);
}

// The march ended at the lambda of its last switches, which went back and
// forth there: the lambda of that turn, else nothing.
std::optional<double> NoseMarch::EndedAtTurn() const {
    if (switchesInPlace_ >= 2 && std::fabs(s_.lambda - switchLambda_) <= kLimitLanding) return switchLambda_;
    return std::nullopt;
}

// The march presses a rectifier's firing angle against its maximum and no
// control mode of the link takes over: the link cannot carry more load.
void NoseMarch::FiringAngleAtMaximum() const {
    s_.ErrorExit("point of collapse not found: the march toward it cannot go on at lambda " +
                 formatFixed(s_.lambda, 6) + ": " + s_.FiringAngleAtMaximumText(*s_.firingAngleAtMaximum));
}

// The largest |t| over the bus state that turns at the nose.
double NoseMarch::LargestBusStateChange() const {
    double m = 0.0;
    for (const int slot : s_.BusStateSlots()) m = std::fmax(m, std::fabs(s_.tangent[slot]));
    return m;
}

// Tangent at the solved point, the determinant's sign and the nose estimate
// from this point and the previous one of the same curve. Stop: the nose
// region is reached, the nose was passed or the tangent is zero.
NoseMarch::Outlook NoseMarch::ReadTangent() {
    s_.lambdaIncrement = 0.0;
    if (s_.ComputeTangent(s_.jacobian.get(), s_.tangent.data(), forceOrdering_) < 0) NoOperatingPoint();
    forceOrdering_ = 0;
    m_ = LargestBusStateChange();
    if (m_ == 0.0) return Outlook::stop;
    const int sign = s_.DeterminantSignWithPermutations(s_.stepToRow.get(), s_.stepToColumn.get());
    if (referenceSign_ == 0) referenceSign_ = sign;
    else if (sign != referenceSign_) return Outlook::stop;
    q_ = 1.0 / (m_ * m_);
    remaining_ = -1.0;
    if (havePrevious_ && previousQ_ > q_ && s_.lambda > previousLambda_)
        remaining_ = q_ * (s_.lambda - previousLambda_) / (previousQ_ - q_);
    if (remaining_ >= 0.0 && 2.0 * m_ * remaining_ <= kNoseRegion) return Outlook::stop;
    if (stepsAlongCurve_ >= kMaxMarchSteps)
        s_.ErrorExit("point of collapse not found: no nose in " + std::to_string(kMaxMarchSteps) +
                     " steps of the march toward it (at lambda " + formatFixed(s_.lambda, 6) + ")");
    if (switches_ >= maxSwitches_)
        s_.ErrorExit("point of collapse not found: the march toward it switched control limits " +
                     std::to_string(switches_) + " times without reaching a nose (at lambda " +
                     formatFixed(s_.lambda, 6) + ")");
    return Outlook::goOn;
}

// Predictor: half the way to the estimated nose, else the largest state change
// kStateStep. A step that crosses a limit is cut to land on it; one that lands
// within kLimitLanding switches the limit at the predicted point.
void NoseMarch::Predict() {
    increment_ = remaining_ > 0.0 ? 0.5 * remaining_ : kStateStep / m_;
    s_.lambdaIncrement = increment_;
    ScaleTangent(increment_);
    lambdaBefore_ = s_.lambda;
    const double ratio = s_.ApplyPredictorStep(1, 1, 1);
    landing_ = false;
    refresh_ = force_ = 0;
    cut_ = 1.0;
    if (ratio <= 0.0) return;
    // Past the limit by a little, so that the check there sees it reached;
    // where the loading turns at that limit no point past it solves, and the
    // clamps hold the corrector at a mismatch in proportion to the overshoot,
    // which must stay below the mismatch tolerance.
    cut_ = std::fabs(0.1 * std::fmin(kLimitLanding, s_.mismatchTolerance) + (1.0 - ratio));
    s_.lambdaIncrement *= cut_;
    ScaleTangent(cut_);
    s_.ApplyPredictorStep(0, 1, 1);
    if (std::fabs(s_.lambdaIncrement) > kLimitLanding) {
        landing_ = true;
        return;
    }
    SaveState();
    refresh_ = s_.SwitchLimitsAtPoint(&force_);
    if (refresh_) {
        CountSwitch();
        return;
    }
    if (s_.firingAngleAtMaximum) FiringAngleAtMaximum();
    // Held at its limit with nothing to switch: the full step, the variable
    // clamped there.
    ScaleTangent(1.0 / cut_);
    s_.lambdaIncrement = increment_;
    s_.ApplyPredictorStep(0, 1, 1);
}

// Solves a point whose limits have just switched. The pivot order kept from
// the equations before the switch can be unfit for those after it (the
// Newton steps then lower no mismatch, though the switched point has a
// solution close by): a solve in the kept order that fails is tried once more
// from where it stopped, ordering the Jacobian anew.
int NoseMarch::SolveSwitched(int force) {
    const int r = s_.SolveNewton(1, force, 1, 0);
    if (r >= 0 || force) return r;
    s_.limitsRechecked = 1;
    return s_.SolveNewton(1, 1, 1, 0);
}

// Switches the limits met at the present point and solves its lambda again,
// ordering the Jacobian anew when `force` is set or a device switched. A switch
// that solves is counted; one that does not is taken back.
NoseMarch::Switch NoseMarch::SwitchAndSolveHere(int force) {
    const SolvedState& unswitched = SaveState();
    int device = 0;
    if (!s_.SwitchLimitsAtPoint(&device)) return Switch::none;
    s_.limitsRechecked = 1;
    if (SolveSwitched(device | force) >= 0) {
        CountSwitch();
        return Switch::solved;
    }
    unswitched.Restore(s_);
    return Switch::undone;
}

// Corrector at the predicted lambda, halving the step on failure. Limits are
// not switched inside the power flow: a failed try leaves the saved point
// intact. A landing whose power flow has no solution that keeps the limit
// lies past the point where the curve meets it: the limit switches there.
bool NoseMarch::Correct() {
    for (int halving = 0; halving <= kMaxHalvings; ++halving) {
        s_.limitsRechecked = 1;
        halvings_ = halving;
        if ((refresh_ ? SolveSwitched(force_) : s_.SolveNewton(1, force_, 1, 0)) >= 0) return true;
        if (refresh_) {
            // The switch at the predicted point does not solve: the step goes
            // on without it.
            saved_->Restore(s_);
            refresh_ = 0;
            force_ = 1;
        } else if (landing_ && halving == 0) {
            s_.ApplyPredictorStep(0, 1, 1);
            const Switch here = SwitchAndSolveHere(force_);
            if (here == Switch::solved) {
                refresh_ = 1;
                return true;
            }
            if (here == Switch::undone) force_ = 1;
        }
        s_.lambdaIncrement *= 0.5;
        ScaleTangent(0.5);
        s_.ApplyPredictorStep(0, 1, 1);
    }
    return false;
}

// A landing that solved with its variable held at the limit: the limit
// switches at the solved point and the point is solved again. Returns 1 when
// a limit switched; a switch that does not solve is taken back.
bool NoseMarch::SwitchAtSolvedLanding() {
    const Switch here = SwitchAndSolveHere(0);
    if (here == Switch::undone) forceOrdering_ = 1;
    return here == Switch::solved;
}

// No step beyond the last point converges. Back to that point: a limit reached
// there is switched and the march goes on (true); else the nose lies within
// the last step (false, the tangent at the point in `tangent`).
bool NoseMarch::RecoverFromFailedStep() {
    s_.lambdaIncrement = 0.0;
    ScaleTangent(0.0);
    s_.ApplyPredictorStep(0, 1, 1);
    int deviceChanged = 0;
    const int changed = s_.SwitchLimitsAtPoint(&deviceChanged);
    s_.limitsRechecked = 1;
    if (s_.SolveNewton(1, 1, 1, 0) < 0) {
        if (changed)
            s_.ErrorExit("point of collapse not found: at lambda " + formatFixed(lambdaBefore_, 6) +
                         " the power flow has no solution once a control limit switches; the loading turns "
                         "at a limit, not at a singular Jacobian");
        s_.ErrorExit("point of collapse not found: the march toward it lost its solved point at lambda " +
                     formatFixed(lambdaBefore_, 6));
    }
    if (changed) {
        CountSwitch();
        referenceSign_ = 0;
        havePrevious_ = false;
        forceOrdering_ = 1;
        return true;
    }
    s_.lambdaIncrement = 0.0;
    if (s_.ComputeTangent(s_.jacobian.get(), s_.tangent.data(), 0) < 0) NoOperatingPoint();
    return false;
}

std::optional<double> NoseMarch::Run() {
    for (;;) {
        if (ReadTangent() == Outlook::stop) return EndedAtTurn();
        Predict();
        if (!Correct()) {
            if (RecoverFromFailedStep()) continue;
            return EndedAtTurn();
        }
        if (landing_ && !refresh_ && halvings_ == 0 && SwitchAtSolvedLanding()) refresh_ = 1;
        if (refresh_) {
            // The curve from a switched limit on is another one: neither the
            // determinant's sign nor the last tangent compare.
            referenceSign_ = 0;
            havePrevious_ = false;
            continue;
        }
        ++stepsAlongCurve_;
        havePrevious_ = true;
        previousLambda_ = lambdaBefore_;
        previousQ_ = q_;
    }
}

}  // namespace

// Marches from the solved present point toward the nose along the increase
// directions. Near a nose the tangent grows like 1/sqrt(lambda* - lambda), so
// 1/max|t|^2 falls linearly to 0 there: two points of one curve estimate
// lambda*. The march ends when that estimate is near, when the determinant of
// the Jacobian changed its sign (the nose was passed), when no step beyond the
// last point converges or when the tangent is zero. It leaves a solved point
// with its tangent in `tangent` (unscaled, dx/dlambda). The HVDC equations
// without an operating point, a firing angle held at its maximum, limits that
// alternate at one lambda and a march without a nose end the run with a
// reason. forceOrdering: the first tangent orders anew. Returns the lambda
// where limits last switched back and forth when the march ended there (a
// tight tolerance can end it before the switches in place end the run).
std::optional<double> Solver::MarchTowardNose(int forceOrdering) {
    return NoseMarch(*this, forceOrdering).Run();
}

// A limit that switches back and forth at one lambda: the curve turns at that
// limit, where the Jacobian is not singular, so there is no point of collapse.
void Solver::LoadingTurnsAtLimit(double turnLambda) {
    ErrorExit("point of collapse not found: at lambda " + lambdaText(turnLambda) +
              " control limits switch back and forth; the loading turns at a limit, not at a singular Jacobian");
}

// The seven limit checks at the present point, all of them every time. Returns
// 1 when any switched; *deviceChanged is 1 when an HVDC or FACTS check did
// (the structure then changes, so the next factorization orders anew), and
// onlyTransformerControlsSwitched tells a switch of transformer controls alone.
int Solver::SwitchLimitsAtPoint(int* deviceChanged) {
    const int taps = CheckTransformerLimits();
    int changed = CheckVoltageLimits();
    changed |= CheckGeneratorLimits();
    int device = CheckDcLinkLimits();
    device |= CheckSvcLimits();
    device |= CheckTcscLimits();
    device |= CheckStatcomLimits();
    *deviceChanged = device;
    onlyTransformerControlsSwitched = taps && !changed && !device;
    return taps | changed | device;
}
