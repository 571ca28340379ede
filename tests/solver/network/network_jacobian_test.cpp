// The network Jacobian against central differences of the mismatches, every
// unknown moved by the bus step routine itself, on a two-area case with every
// kind of bus control, transformer and regulator, a voltage-dependent load and
// a detailed generator model in each of its control states, and with the
// generation following lambda (-x) in the continuation's layout, where lambda
// is the last unknown.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "jacobian_differences.h"
#include "run_support.h"
#include "two_area_controls_state.h"

namespace {

using testing_support::InProcessRun;

struct Scenario {
    const char* name;
    const char* gen3State;    // "V": holds its voltage; "Q": released at a reactive limit
    const char* gen9State;    // detailed generator: "V", "E" (EMF limit) or "I" (current limit)
    bool followsLambda = false;  // -x, lambda the last unknown, loads growing
    bool slackHeld = false;      // the system slack's generation held at its active limit
};

// Reads the case and completes it, then makes the records the card format
// cannot express: load models, slack participations, a generator model and the
// control states of the scenario (as the limit checks would leave them).
void prepare(InProcessRun& run, const Scenario& scenario) {
    Solver& s = run.solver;
    s.SetArguments(run.words.argc(), run.words.argv.data());
    s.ReadModelSwitches();
    s.ReadNetwork(run.words.words.back());
    s.ReadNumericSettings();

    Bus* load2 = run.bus(2);
    load2->loadExponentP = 1.3;
    load2->loadPowerP = 0.4;
    load2->loadImpedanceP = 0.2;
    load2->loadExponentQ = 2.2;
    load2->loadPowerQ = 0.15;
    load2->loadImpedanceQ = 0.1;
    run.bus(8)->loadImpedanceQ = 0.12;  // constant-impedance part only
    run.bus(3)->participation = 0.5;    // shares the system slack
    run.bus(9)->participation = 0.3;    // shares the slack of area 2
    if (scenario.followsLambda) {
        s.generationFollowsLambda = 1;
        s.continuationRun = 1;
        s.lambda = 0.4;
        load2->increasePowerP = 0.3;
        load2->increaseImpedanceQ = 0.05;
        run.bus(10)->increasePowerP = 0.2;
    }
    if (scenario.slackHeld) run.bus(1)->pMax = 0.05;  // below its generation once the slack has moved

    testing_support::setTwoAreaControlStates(run, scenario.gen3State, scenario.gen9State);

    s.NumberVariables();

    testing_support::moveAwayFromFlatStart(s);
}

std::vector<double> mismatches(Solver& s) {
    int status = 0;
    s.AssembleNetworkEquations(s.jacobian.get(), &status, 1, 0, 0);
    return s.mismatch;
}

// Moves unknown i by `delta` through the step routine (t = -1, correction -delta).
void move(Solver& s, int i, double delta) {
    std::fill(s.step.begin(), s.step.end(), 0.0);
    s.step[i] = -delta;
    s.ApplyBusStep(-1.0, 0, 0, 0);
}

TEST(NetworkJacobian, MatchesCentralDifferencesInEveryControlState) {
    const Scenario scenarios[] = {
        {"all controls holding", "V", "V"},
        {"generator released at a reactive limit, model at its EMF limit", "Q", "E"},
        {"model at its current limit", "V", "I"},
        {"generation following lambda", "V", "V", true},
        {"generation following lambda, model at its EMF limit", "Q", "E", true},
        {"generation following lambda, the system slack at its active limit", "V", "V", true, true},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
        prepare(run, scenario);
        Solver& s = run.solver;
        const int n = s.jacobianOrder();
        // 10 buses x 2, one area row, four regulator rows, one generator model.
        ASSERT_EQ(s.PowerFlowOrder(), 20 + 1 + 4 + 11);
        ASSERT_EQ(n, s.PowerFlowOrder() + (scenario.followsLambda ? 1 : 0));

        // ---- Analytical entries (identity maps: nothing is ordered yet) ----
        // A held slack leaves its area with nobody to take up the slack.
        int status = 0;
        s.AssembleNetworkEquations(s.jacobian.get(), &status, 1, 1, 0);
        EXPECT_EQ(status, scenario.slackHeld ? -1 : 0);
        std::map<std::pair<int, int>, double> analytic;
        for (int row = 1; row <= n; ++row)
            for (SparseElement* e = s.jacobian->rowHeads[row]; e; e = e->nextInRow) {
                ASSERT_EQ(e->row, row);
                ASSERT_TRUE(analytic.emplace(std::make_pair(e->row, e->column), e->value).second);
            }

        // ---- Central differences, column by column ----
        int compared = 0;
        testing_support::DifferenceCheck check;
        check.columns = n;
        check.describe = [&](int row, int column) {
            return s.DescribeEquation(row) + ", unknown " + std::to_string(column);
        };
        testing_support::expectEntriesMatchDifferences(
            analytic, check, [&](int column, double delta) { move(s, column, delta); }, [&] { return mismatches(s); },
            [&](int, int, double numeric) {
                if (std::fabs(numeric) > 1e-7) ++compared;
            });
        EXPECT_GT(compared, 150);
        // The state is back where it started.
        const std::vector<double> again = mismatches(s);
        move(s, 1, 0.0);
        EXPECT_NEAR(again[1], mismatches(s)[1], 1e-12);
    }
}

// Every value of the network equations depends on the present state alone,
// not on the states evaluated before: a run that evaluated a history of states
// ends with the mismatches, entries and branch flows, bit for bit, of a run that evaluates the
// last state only. The steps negate, shift, zero and restore angle differences.
TEST(NetworkJacobian, ValuesDependOnThePresentStateAlone) {
    using Angles = std::map<int, double>;  // bus number -> angle set
    const Scenario scenario{"all controls holding", "V", "V"};
    InProcessRun probe(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
    prepare(probe, scenario);
    const Branch* first = probe.solver.network->branchList;
    ASSERT_NE(first, nullptr);
    const int from = first->fromBus->number, to = first->toBus->number;
    const double a = first->fromBus->angle, b = first->toBus->angle;
    ASSERT_NE(a, b);
    Angles all;
    for (const Bus* bus = probe.solver.network->busList; bus; bus = bus->next) all[bus->number] = bus->angle;
    auto shifted = [&](double by) {
        Angles moved = all;
        for (auto& [number, angle] : moved) angle += by;
        return moved;
    };
    struct Step {
        const char* name;
        Angles angles;
    };
    const Step steps[] = {
        {"ends of a branch exchanged", {{from, b}, {to, a}}},
        {"every angle shifted", shifted(0.125)},
        {"ends exchanged after the shift", {{from, b + 0.125}, {to, a + 0.125}}},
        {"one end moved", {{to, a - 0.3}}},
        {"both ends at one angle", {{from, a}, {to, a}}},
        {"a negative zero against a zero", {{from, -0.0}, {to, 0.0}}},
        {"back to the start", all},
    };

    auto set = [](InProcessRun& run, const Angles& angles) {
        for (const auto& [number, angle] : angles) run.bus(number)->angle = angle;
    };
    auto entries = [](Solver& s) {
        std::map<std::pair<int, int>, double> out;
        for (int row = 1; row <= s.jacobianOrder(); ++row)
            for (SparseElement* e = s.jacobian->rowHeads[row]; e; e = e->nextInRow) out[{e->row, e->column}] = e->value;
        return out;
    };
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };

    InProcessRun history(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
    prepare(history, scenario);
    Solver& h = history.solver;
    int status = 0;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        SCOPED_TRACE(steps[k].name);
        set(history, steps[k].angles);
        std::vector<Solver::BranchFlow> flowsBefore;
        for (const Branch* hb = h.network->branchList; hb; hb = hb->next)
            for (const Bus* end : {hb->fromBus, hb->toBus}) flowsBefore.push_back(h.FlowAtEnd(*hb, *end));
        h.ZeroMatrixValues(h.jacobian.get());
        h.AssembleNetworkEquations(h.jacobian.get(), &status, 1, 1, 0);
        const std::vector<double> assembled = h.mismatch;
        const auto assembledEntries = entries(h);
        h.AssembleNetworkEquations(h.jacobian.get(), &status, 1, 0, 0);

        InProcessRun once(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
        prepare(once, scenario);
        for (std::size_t j = 0; j <= k; ++j) set(once, steps[j].angles);
        Solver& o = once.solver;
        o.AssembleNetworkEquations(o.jacobian.get(), &status, 1, 1, 0);
        for (int row = 1; row <= o.jacobianOrder(); ++row) {
            EXPECT_EQ(bits(h.mismatch[row]), bits(o.mismatch[row])) << o.DescribeEquation(row);
            EXPECT_EQ(bits(assembled[row]), bits(o.mismatch[row])) << o.DescribeEquation(row);
        }
        // The flows at both ends of every branch, as the solution file takes
        // them: the history's taken before it evaluated the new state.
        std::size_t place = 0;
        for (const Branch* ob = o.network->branchList; ob; ob = ob->next)
            for (const Bus* end : {ob->fromBus, ob->toBus}) {
                ASSERT_LT(place, flowsBefore.size());
                const Solver::BranchFlow of = o.FlowAtEnd(*ob, *end);
                EXPECT_EQ(bits(flowsBefore[place].p), bits(of.p)) << "branch " << ob->fromBus->number << "-"
                                                                   << ob->toBus->number << " at " << end->number;
                EXPECT_EQ(bits(flowsBefore[place].q), bits(of.q)) << "branch " << ob->fromBus->number << "-"
                                                                   << ob->toBus->number << " at " << end->number;
                ++place;
            }
        EXPECT_EQ(place, flowsBefore.size());
        const auto expected = entries(o);
        ASSERT_EQ(assembledEntries.size(), expected.size());
        for (const auto& [place, value] : expected)
            EXPECT_EQ(bits(assembledEntries.at(place)), bits(value))
                << o.DescribeEquation(place.first) << ", unknown " << place.second;
    }
}

// The evaluations read the buses' branches from arrays made from the lists
// once; after the lists, the bus list, a bus's control or a branch's tap
// change they must still give, bit for bit, the mismatches (alone and with
// the Jacobian) and the entries of a fresh run whose arrays are made from the
// changed lists at its first evaluation. Each change is evaluated twice: once
// as the arrays meet it, once after they were made anew.
TEST(NetworkJacobian, EvaluationsFollowChangesOfTheListsAndTheControls) {
    auto moveToHead = [](InProcessRun& run, Bus* bus) {
        Network& network = *run.solver.network;
        if (network.busList == bus) return;
        if (bus->prev) bus->prev->next = bus->next;
        if (bus->next) bus->next->prev = bus->prev;
        bus->prev = nullptr;
        bus->next = network.busList;
        network.busList->prev = bus;
        network.busList = bus;
    };
    auto reverseBranchList = [](Bus* bus) {
        Link<Branch>* reversed = nullptr;
        for (Link<Branch>* link = bus->branchList; link;) {
            Link<Branch>* next = link->next;
            link->next = reversed;
            reversed = link;
            link = next;
        }
        bus->branchList = reversed;
    };
    auto addLine = [](InProcessRun& run, int from, int to) {
        Branch* line = run.solver.FindOrAddBranch(run.bus(from), run.bus(to), 1, 0, "L", "1");
        line->type = "L";
        line->g = 1.5;
        line->b = -9.0;
        line->bFrom = line->bTo = 0.02;
    };
    auto branchBetween = [](InProcessRun& run, int from, int to) {
        for (Branch* branch = run.solver.network->branchList; branch; branch = branch->next)
            if (branch->fromBus->number == from && branch->toBus->number == to) return branch;
        return static_cast<Branch*>(nullptr);
    };
    struct Change {
        const char* name;
        std::function<void(InProcessRun&)> apply;
    };
    const Change changes[] = {
        {"none", [](InProcessRun&) {}},
        {"a line added between two buses", [&](InProcessRun& run) { addLine(run, 2, 7); }},
        {"a bus moved to the head of the bus list", [&](InProcessRun& run) { moveToHead(run, run.bus(7)); }},
        {"a bus's branch list in the other order", [&](InProcessRun& run) { reverseBranchList(run.bus(2)); }},
        {"a line with both ends on one bus", [&](InProcessRun& run) { addLine(run, 10, 10); }},
        {"a bus's voltage held (its voltage column a placeholder)",
         [](InProcessRun& run) { run.bus(8)->voltageBus = nullptr; }},
        {"a controlled transformer's tap and a shifter's phase moved",
         [&](InProcessRun& run) {
             branchBetween(run, 2, 6)->tap = 1.0375;
             branchBetween(run, 5, 2)->phase = 0.0625;
         }},
    };
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    auto entries = [](Solver& s) {
        std::map<std::pair<int, int>, double> out;
        for (int row = 1; row <= s.jacobianOrder(); ++row)
            for (SparseElement* e = s.jacobian->rowHeads[row]; e; e = e->nextInRow) out[{e->row, e->column}] = e->value;
        return out;
    };
    const Scenario scenario{"all controls holding", "V", "V"};
    InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
    prepare(run, scenario);
    Solver& s = run.solver;
    int status = 0;
    for (std::size_t k = 0; k < std::size(changes); ++k) {
        SCOPED_TRACE(changes[k].name);
        changes[k].apply(run);
        InProcessRun fresh(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
        prepare(fresh, scenario);
        for (std::size_t j = 0; j <= k; ++j) changes[j].apply(fresh);
        Solver& f = fresh.solver;
        f.AssembleNetworkEquations(f.jacobian.get(), &status, 1, 1, 0);
        const std::vector<double> expected = f.mismatch;
        const auto expectedEntries = entries(f);
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<double> alone = mismatches(s);
            s.ZeroMatrixValues(s.jacobian.get());
            s.AssembleNetworkEquations(s.jacobian.get(), &status, 1, 1, 0);
            for (int row = 1; row <= s.jacobianOrder(); ++row) {
                EXPECT_EQ(bits(alone[row]), bits(expected[row])) << s.DescribeEquation(row) << ", pass " << pass;
                EXPECT_EQ(bits(s.mismatch[row]), bits(expected[row])) << s.DescribeEquation(row) << ", pass " << pass;
            }
            const auto assembled = entries(s);
            ASSERT_EQ(assembled.size(), expectedEntries.size());
            for (const auto& [place, value] : expectedEntries)
                EXPECT_EQ(bits(assembled.at(place)), bits(value))
                    << s.DescribeEquation(place.first) << ", unknown " << place.second << ", pass " << pass;
        }
    }
}

}  // namespace
