// Network completion: areas and their slack buses, and the HVDC passes on
// converter records made by hand (their cards are read elsewhere).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cdf_text.h"
#include "solver_test_support.h"

namespace {

using cdf::branch;
using cdf::bus;
using testing_support::TempFile;
using testing_support::Words;

// Reads an IEEE case without completing it, so that a test can add records first.
struct Staged {
    // Member order matters: words is built from the paths of file and log, so both must be
    // declared before it. Members are destroyed in reverse order, so the solver goes before its
    // arguments and the two temporary files.
    TempFile file;
    TempFile log;
    Words words;
    Solver solver;
    // The object's own address goes into both file names, so two Staged objects alive at the same
    // time never share a case or log file. The constructor stops once the cards are read, and the
    // test can still change records before calling complete().
    Staged(const std::string& text, std::vector<std::string> options = {})
        : file("staged_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".cdf", text),
          log("staged_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".log"),
          words(arguments(file.path(), log.path(), std::move(options))) {
        solver.SetArguments(words.argc(), words.data());
        solver.OpenLogFile();
        solver.ReadModelSwitches();
        solver.caseFileName = file.path();
        solver.caseFile = solver.OpenInputFile(file.path(), "case file");
        solver.network = std::make_unique<Network>();
        solver.ReadIeeeCdfFile();
    }
    // Completes the network; the reason when it was rejected, else "".
    std::string complete() {
        // Both calls belong inside the try: a rejection can arrive as a SolverExit from either
        // one, and its reason text is what the tests search.
        try {
            solver.CompleteNetwork();
            solver.EndRunOnInputErrors();
        } catch (const SolverExit& exit) {
            return exit.reason;
        }
        return "";
    }
    // Searches by the number from the card, not by index, because completion renumbers indices.
    // Returns null for a bus that completion has removed, so look buses up again afterwards
    // instead of keeping old pointers.
    Bus* bus(int number) {
        for (Bus* b = solver.network->busList; b != nullptr; b = b->next)
            if (b->number == number) return b;
        return nullptr;
    }
    // Static because it runs in the constructor's initializer list, before words and solver exist.
    // The case path is a word of its own after -I, while the log path is joined to -l.
    static std::vector<std::string> arguments(const std::string& path, const std::string& log,
                                              std::vector<std::string> options) {
        std::vector<std::string> words = {"Solvra", "-I", path, "-l" + log};
        words.insert(words.end(), options.begin(), options.end());
        return words;
    }
};

// Three areas in a chain 1 - 2 - 3; area 1 holds the swing bus.
std::string threeAreaChain() {
    // Buses 1-2, 3-4 and 5-6 form areas 1, 2 and 3, and the interchange cards name buses 1, 3 and
    // 5 as their slacks. The only ties are branches 2-3 and 4-5, so area 3 reaches the swing bus
    // only through area 2.
    return cdf::text({bus(1, 3, {{19, " 1"}}), bus(2, 0, {{19, " 1"}}), bus(3, 2, {{19, " 2"}, {91, "    50.0"}}),
                      bus(4, 0, {{19, " 2"}}), bus(5, 2, {{19, " 3"}, {91, "    50.0"}}), bus(6, 0, {{19, " 3"}})},
                     {branch(1, 2, 0), branch(2, 3, 0), branch(3, 4, 0), branch(4, 5, 0), branch(5, 6, 0)},
                     {"INTERCHANGE DATA", " 1    1", " 2    3", " 3    5", "-9"});
}

// With either option, area 3 must also end up at bus 1 although it has no direct tie to area 1, so
// the slack has to be passed on from area to area.
TEST(AreaCompletion, SystemSlackPropagatesAlongTiesWithoutInterchangeControl) {
    struct Case {
        std::vector<std::string> options;
        int slack2, slack3;
        const char* type3;
    };
    const Case cases[] = {
        {{}, 3, 5, "BQA"},        // interchange control: each area keeps its own slack
        {{"-A"}, 1, 1, "BQA"},    // off: the swing bus serves every tied area
        {{"-N"}, 1, 1, "BQA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
        Staged staged(threeAreaChain(), c.options);
        ASSERT_EQ(staged.complete(), "");
        Area* area1 = staged.solver.network->areaList;
        ASSERT_NE(area1, nullptr);
        ASSERT_NE(area1->next, nullptr);
        ASSERT_NE(area1->next->next, nullptr);
        EXPECT_EQ(area1->slackBus, staged.bus(1));
        EXPECT_EQ(area1->next->slackBus, staged.bus(c.slack2));
        EXPECT_EQ(area1->next->next->slackBus, staged.bus(c.slack3));
        // Bus 3 keeps its area mark A even when the slack pointer of its area has moved to bus 1.
        // The type string alone therefore does not tell which bus serves the area.
        EXPECT_EQ(staged.bus(3)->type, c.type3);
        EXPECT_EQ(staged.solver.slackCount, 1);
    }
}

// Without a branch 2-3 nothing connects area 2 to the swing bus. Its area slack, bus 3, then gains
// the S in its type and counts as a second system slack, even under the default options.
TEST(AreaCompletion, AnAreaWithoutTiesGetsItsOwnSystemSlack) {
    Staged staged(cdf::text({bus(1, 3, {{19, " 1"}}), bus(2, 0, {{19, " 1"}}), bus(3, 2, {{19, " 2"}, {91, "    50.0"}}),
                             bus(4, 0, {{19, " 2"}})},
                            {branch(1, 2, 0), branch(3, 4, 0)}, {"INTERCHANGE DATA", " 1    1", " 2    3", "-9"}));
    ASSERT_EQ(staged.complete(), "");
    EXPECT_EQ(staged.bus(3)->type, "BQAS");
    EXPECT_EQ(staged.solver.slackCount, 2);
    EXPECT_EQ(staged.bus(1)->type, "BQS");
}

// The single interchange card names bus 2 as slack, yet the area must vanish completely: no count,
// no list, no pointer from the bus and no A in the type.
TEST(AreaCompletion, OneAreaMeansNoAreas) {
    Staged staged(cdf::text({bus(1, 3, {{19, " 1"}}), bus(2, 0, {{19, " 1"}})}, {branch(1, 2, 0)},
                            {"INTERCHANGE DATA", " 1    2", "-9"}));
    ASSERT_EQ(staged.complete(), "");
    EXPECT_EQ(staged.solver.areaCount, 0);
    EXPECT_EQ(staged.solver.network->areaList, nullptr);
    EXPECT_EQ(staged.bus(2)->area, nullptr);
    EXPECT_EQ(staged.bus(2)->type, "B");  // not made an area slack
}

// Buses 1 (swing) and 3 feed HVDC converters whose transformers are the AC
// branches 1-2 and 3-4 to the converter-side buses CONV1 and CONV2.
std::string hvdcCase() {
    // Branch 1-3 is the ordinary line that must survive the removal of both transformers. Column
    // 77 holds the transformer ratio, 1.0 on one side and 0.95 on the other, so a mix-up of the
    // two converters shows in the taps.
    return cdf::text({bus(1, 3), bus(2, 0, {{6, "CONV1"}}), bus(3, 0), bus(4, 0, {{6, "CONV2"}})},
                     {branch(1, 2, 1, {{77, "1.0000"}}), branch(1, 3, 0), branch(3, 4, 1, {{77, "0.9500"}})});
}

struct Link2 {
    DcConverter* rectifier;
    DcConverter* inverter;
};

// Adds a rectifier at bus 1 and an inverter at bus 3, joined by one DC line.
Link2 addLink(Staged& staged) {
    Solver& s = staged.solver;
    // Does by hand what a card reader would: counts the converter, pushes it at the head of the
    // network list and links it to its AC bus. AddLink returns the new head, which must be stored
    // back.
    auto add = [&](const char* name, Bus* acBus, const char* kind) {
        DcConverter* converter = s.network->dcConverters.make();
        converter->name = name;
        converter->acBus = acBus;
        converter->kind = kind;
        // Two bridges double the expected reactance: 0.1 * 100 * 100 / 100 gives 10 for one bridge
        // and 20 for the converter.
        converter->bridges = 2.0;
        converter->index = ++s.dcConverterCount;
        converter->next = s.network->dcConverterList;
        s.network->dcConverterList = converter;
        acBus->dcConverterList = s.AddLink(acBus->dcConverterList, converter);
        return converter;
    };
    // The inverter is added first, so it gets index 1 and the rectifier, with index 2, stands at
    // the head of the list. Both names are padded to 12 characters, while the bus cards carry them
    // unpadded.
    DcConverter* inverter = add("CONV2       ", staged.bus(3), "I");
    DcConverter* rectifier = add("CONV1       ", staged.bus(1), "R");
    rectifier->alphaMin = 5.0;
    inverter->gammaMin = 18.0;
    // Only the inverter is given a current, so the 500 later expected at the rectifier can come
    // only from its partner.
    inverter->dcCurrent = 500.0;
    rectifier->partner = inverter;
    inverter->partner = rectifier;
    s.dcLineCount = 1;
    return {rectifier, inverter};
}

TEST(DcCompletion, ConverterTransformersFoldedAndBusesRenumbered) {
    Staged staged(hvdcCase());
    Link2 link = addLink(staged);
    ASSERT_EQ(staged.complete(), "");
    Solver& s = staged.solver;
    // The transformers and the converter-side buses are gone; indices have no gaps.
    EXPECT_EQ(s.busCount, 2);
    EXPECT_EQ(s.branchCount, 1);
    std::vector<std::pair<int, int>> buses;
    for (Bus* b = s.network->busList; b != nullptr; b = b->next) buses.push_back({b->number, b->index});
    // Bus 3 keeps its number but moves from index 3 to 2, closing the gap left by bus 2.
    EXPECT_EQ(buses, (std::vector<std::pair<int, int>>{{1, 1}, {3, 2}}));
    ASSERT_NE(s.network->branchList, nullptr);
    EXPECT_EQ(s.network->branchList->next, nullptr);
    EXPECT_EQ(staged.bus(1)->branchList->next, nullptr);
    // Xc = X * kV^2 / MVA base * bridges; taps within the default limits.
    EXPECT_NEAR(link.rectifier->commutatingReactance, 0.1 * 100.0 * 100.0 / 100.0 * 2.0, 1e-12);
    EXPECT_DOUBLE_EQ(link.rectifier->tap, 1.0);
    // The tap is the reciprocal of the card's ratio: 1 / 0.95 is about 1.0526, which stays below
    // the limit of 1.1 and is not clipped.
    EXPECT_DOUBLE_EQ(link.inverter->tap, 1.0 / 0.95);
    EXPECT_DOUBLE_EQ(link.inverter->tapMax, 1.1);
    EXPECT_EQ(link.rectifier->name, "CONV1   ");
    // Angles from the limits, current shared, pair handled once.
    EXPECT_DOUBLE_EQ(link.rectifier->alpha, 5.0);
    // The angle without a limit of its own is the supplement of the other: 180 - 5 = 175 here, and
    // 180 - 18 = 162 for the inverter's alpha.
    EXPECT_DOUBLE_EQ(link.rectifier->gamma, 175.0);
    EXPECT_DOUBLE_EQ(link.inverter->gamma, 18.0);
    EXPECT_DOUBLE_EQ(link.inverter->alpha, 162.0);
    EXPECT_DOUBLE_EQ(link.rectifier->dcCurrent, 500.0);
    // addLink numbered the converters 2 and 1, but completion leaves both at 0, so the index
    // cannot identify a converter afterwards.
    EXPECT_EQ(link.rectifier->index, 0);
    EXPECT_EQ(link.inverter->index, 0);
}

TEST(DcCompletion, RejectedLinks) {
    struct Case {
        const char* name;
        // Applied after addLink and before completion, to spoil one aspect of a link that would
        // otherwise be accepted.
        std::function<void(Link2&, Solver&)> change;
        const char* reason;
    };
    const Case cases[] = {
        {"no transformer", [](Link2& l, Solver&) { l.rectifier->name = "ELSEWHERE"; },
         "HVDC converter \"ELSEWHERE\": no converter transformer at its AC bus"},
        {"reactance too small", [](Link2& l, Solver&) { l.rectifier->commutatingReactance = 0.05; },
         "HVDC converter \"CONV1\": commutating reactance not above 0.1"},
        {"two rectifiers", [](Link2& l, Solver&) { l.inverter->kind = "R"; }, "a link needs one rectifier and one inverter"},
        {"two current controllers",
         [](Link2& l, Solver&) {
             // The two sides use different mode fields on purpose: the conflict must be noticed
             // whether ID stands in mode1 or mode2.
             l.rectifier->mode1 = "ID";
             l.inverter->mode2 = "ID";
         },
         "both converters of the link control the current"},
        {"firing angle outside limits",
         [](Link2& l, Solver&) {
             l.rectifier->mode1 = "AL";
             // 2.0 lies below the alphaMin of 5.0 set by addLink, so it is the lower limit that
             // rejects this link; the upper limit of 30 is respected.
             l.rectifier->alpha = 2.0;
             l.rectifier->alphaMax = 30.0;
         },
         "firing angle outside its limits"},
        {"converters without lines", [](Link2&, Solver& s) { s.dcLineCount = 2; }, "2 HVDC converters for 2 DC lines"},
        {"no partner", [](Link2& l, Solver&) { l.rectifier->partner = nullptr; }, "no DC line joins it"},
        {"no kind", [](Link2& l, Solver&) { l.inverter->kind.clear(); }, "no AC bus or no rectifier/inverter kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Completion and the change both alter the records, so each case needs a newly read
        // network.
        Staged staged(hvdcCase());
        Link2 link = addLink(staged);
        c.change(link, staged.solver);
        std::string reason = staged.complete();
        // An accepted link gives an empty reason, in which no fragment is found, so this also
        // fails when nothing was rejected.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(DcCompletion, ConverterSideBusWithOtherConnectionsIsRejected) {
    // CONV1 also has a line to bus 3: removing it would cut that line.
    Staged staged(cdf::text({bus(1, 3), bus(2, 0, {{6, "CONV1"}}), bus(3, 0), bus(4, 0, {{6, "CONV2"}})},
                            {branch(1, 2, 1, {{77, "1.0000"}}), branch(1, 3, 0), branch(2, 3, 0),
                             branch(3, 4, 1, {{77, "0.9500"}})}));
    addLink(staged);
    std::string reason = staged.complete();
    EXPECT_NE(reason.find("HVDC converter \"CONV1\": the converter-side bus of its transformer has other connections"),
              std::string::npos)
        << reason;
}

TEST(FactsCompletion, DevicesOnHeldVoltagesAreRejected) {
    Staged staged(cdf::text({bus(1, 3), bus(2, 0), bus(3, 0)}, {branch(1, 2, 0), branch(2, 3, 0)}));
    Solver& s = staged.solver;
    Svc* svc = s.network->svcs.make();
    svc->name = "SVC2";
    // The SVC regulates its own bus, which is not the swing bus; the STATCOM below sits at bus 3
    // but regulates bus 1. The two devices thus break different rules.
    svc->bus = staged.bus(2);        // two branches at this bus
    svc->regulatedBus = staged.bus(2);
    s.network->svcList = svc;
    s.svcCount = 1;
    Statcom* statcom = s.network->statcoms.make();
    statcom->name = "ST1";
    statcom->bus = staged.bus(3);
    statcom->regulatedBus = staged.bus(1);  // the swing bus holds its voltage
    s.network->statcomList = statcom;
    s.statcomCount = 1;
    std::string reason = staged.complete();
    // Both devices must appear in one reason: the first problem may not end the run before the
    // second is found.
    EXPECT_NE(reason.find("2 problems"), std::string::npos) << reason;
    EXPECT_NE(reason.find("SVC \"SVC2\""), std::string::npos) << reason;
    EXPECT_NE(reason.find("STATCOM \"ST1\""), std::string::npos) << reason;
}

}  // namespace
