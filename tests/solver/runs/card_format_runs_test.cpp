// The card formats inside whole runs: device cards handed to their readers,
// truncated decks, rejected decks through the driver (result 0, one reason).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "card_deck.h"

namespace {

using card_deck::card;
using card_deck::card80;
using card_deck::Deck;
using card_deck::key;
using card_deck::lines;
using testing_support::countLines;
using testing_support::runSolver;
using testing_support::TempFile;

std::string fixture(const char* name) {
    std::ifstream in(std::string(FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fixture with cards put in front of one of its lines, and what its run gives.
struct CardsInFixture {
    const char* fixture;
    std::vector<std::string> options;
    std::string before;  // the cards go in front of the line that begins with this
    std::string cards;
    const char* reason;  // after the file name; "" when the run solves
};

// Runs the fixture with its cards through the driver: with a reason the run ends
// with that one reason after the deck's name, with "" it solves.
void expectFixtureWithCards(const CardsInFixture& c) {
    std::string text = fixture(c.fixture);
    const std::size_t at = text.find("\n" + c.before);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 1, c.cards + "\r\n");
    TempFile file("fixture_with_cards.txt", text);
    TempFile solution("fixture_with_cards_solution.txt");
    std::vector<std::string> words = {"Solvra"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.push_back(file.path());
    words.push_back(solution.path());
    auto [result, log] = runSolver(words);
    if (*c.reason == '\0') {
        EXPECT_EQ(result, 1) << log;
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(countLines(log), 1) << log;
    EXPECT_NE(log.find(file.path() + c.reason), std::string::npos) << log;
}

// Device lines in the layout both formats share (codes in columns 1-3, 12-character keys).
std::vector<std::string> deviceCards(const std::string& busA, const std::string& busB) {
    return {
        card("FS ", {{7, busA}, {20, busA}, {32, "  1.0000"}, {40, "  0.5000"}}),
        card("FC ", {{7, busA}, {20, busB}, {32, "  0.0500"}, {40, "  0.0100"}, {54, "   1.200"}, {72, "100"}}),
        card("FT ", {{7, busB}, {20, busB}, {38, "  1000"}}),
        card("LD ", {{4, "CONV1   "}, {12, "CONV2   "}, {29, "  1000"}}),
    };
}

TEST(CardFormatRuns, DeviceCardsReachTheDeviceReaders) {
    std::vector<std::string> defaultCards = {card("B  ", {{7, key("A", 138)}}), card("B  ", {{7, key("B", 138)}})};
    for (const std::string& line : deviceCards(key("A", 138), key("B", 138))) defaultCards.push_back(line);
    defaultCards.push_back("END");

    std::vector<std::string> column80Cards = {card80('Z', {{1, "VNOM"}, {7, "  138"}}), card80('N', {{1, "  1A1"}}),
                                              card80('N', {{1, "  2A1"}})};
    for (const std::string& line : deviceCards("  1A1    138", "  2A1    138")) column80Cards.push_back(line);
    column80Cards.push_back(card80('F', {}));

    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> options;
        const char* busA;
        const char* busB;
    };
    const Case cases[] = {
        {"default card format", lines(defaultCards), {}, "A ", "B "},
        {"column-80 format: the keys name the nodes", lines(column80Cards), {"-6"}, "  1A1", "  2A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(c.text, c.options);
        ASSERT_EQ(d.error, "");
        Solver& s = d.s();
        EXPECT_EQ(s.busCount, 2);  // the device cards found the buses of the deck
        EXPECT_EQ(s.svcCount, 1);
        EXPECT_EQ(s.tcscCount, 1);
        EXPECT_EQ(s.statcomCount, 1);
        EXPECT_EQ(s.dcLineCount, 1);
        EXPECT_EQ(s.dcConverterCount, 2);
        ASSERT_NE(s.network->svcList, nullptr);
        EXPECT_EQ(s.network->svcList->bus, &d.bus(c.busA));
        ASSERT_NE(s.network->tcscList, nullptr);
        EXPECT_EQ(s.network->tcscList->toBus, &d.bus(c.busB));
        ASSERT_NE(s.network->statcomList, nullptr);
        EXPECT_EQ(s.network->statcomList->bus, &d.bus(c.busB));
    }
}

TEST(CardFormatRuns, BusesMadeByDeviceCardsAreFoundByLaterCards) {
    // A STATCOM names its buses before any bus or node card does.
    const std::string defaultDeck = lines({card("B  ", {{7, key("A", 138)}}),
                                           card("FT ", {{7, key("X", 138)}, {20, key("Y", 138)}, {38, "  1000"}}),
                                           card("B  ", {{7, key("Y", 138)}, {21, "   20"}}),
                                           card("L  ", {{7, key("X", 138)}, {20, key("A", 138)}, {45, "  1000"}}),
                                           "END"});
    const std::string column80Deck = lines({card80('Z', {{1, "VNOM"}, {7, "  138"}}), card80('N', {{1, "  1A1"}}),
                                            card("FT ", {{7, "  2A1    138"}, {20, "  3A1    138"}, {38, "  1000"}}),
                                            card80('N', {{1, "  3A1"}, {14, "  20.0"}}),
                                            card80('L', {{1, "  2A1"}, {7, "  1A1"}, {52, "   10.0"}}),
                                            card80('F', {})});
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> options;
        const char* loaded;  // the bus the STATCOM regulates, given its load by a later card
    };
    const Case cases[] = {
        {"default card format", defaultDeck, {}, "Y "},
        {"column-80 format", column80Deck, {"-6"}, "  3A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d(c.text, c.options);
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.s().busCount, 3);
        ASSERT_NE(d.s().network->statcomList, nullptr);
        EXPECT_EQ(d.s().network->statcomList->regulatedBus, &d.bus(c.loaded));
        EXPECT_DOUBLE_EQ(d.bus(c.loaded).loadP0, 0.2);
        ASSERT_EQ(d.branches().size(), 1u);
        EXPECT_EQ(d.branches()[0]->fromBus, d.s().network->statcomList->bus);
        int position = 0;
        for (Bus* bus = d.s().network->busList; bus != nullptr; bus = bus->next) EXPECT_EQ(bus->index, ++position);
    }
}

TEST(CardFormatRuns, AnSvcBusTakesTheAreaOfItsNeighbour) {
    // An SVC behind a coupling transformer at node 2A1 adds an internal bus that no
    // area card reaches; it joins the area of 2A1.
    TempFile supplement("svc_area_supplement.txt",
                        lines({[] {
                                   std::string line = card80('B', {{35, " 1"}});
                                   line.replace(0, 5, "  2A1");
                                   return line;
                               }(),
                               card80('J', {{1, "ONLY"}, {34, " 100"}})}));
    std::string svc = card("FS ", {{7, "  2A1    138"}, {20, "  2A1    138"}, {32, "  1.0000"}, {40, "  0.5000"},
                                        {64, "  13"}, {68, "  100000"}});
    Deck d(lines({card80('Z', {{1, "VNOM"}, {7, "  138"}}), card80('N', {{1, "  1A1"}, {23, "T"}}),
                  card80('N', {{1, "  2A1"}, {14, "  50.0"}}), svc, card80('F', {})}),
           {"-6" + supplement.path()});
    ASSERT_EQ(d.error, "");
    Bus& node = d.bus("  2A1    ");
    Bus& internal = d.bus("  2A1  L");
    ASSERT_NE(node.area, nullptr);
    EXPECT_EQ(internal.area, node.area);
    EXPECT_EQ(d.bus("  1A1").area, nullptr);  // zone "A": no area card for it
}

TEST(CardFormatRuns, EveryTruncatedDeckIsRefusedWithOneReason) {
    struct Case {
        const char* fixture;
        std::vector<std::string> options;
        std::string endCard;  // the deck is complete once this line is in
    };
    const Case cases[] = {
        {"four_bus_same_network.dcf", {}, "\r\nEND"},
        {"four_bus_same_network.c80", {"-6"}, std::string(79, ' ') + "F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string text = fixture(c.fixture);
        const std::size_t complete = text.find(c.endCard);
        ASSERT_NE(complete, std::string::npos);
        for (std::size_t size = 0; size < complete; ++size) {
            Deck d(text.substr(0, size), c.options);
            ASSERT_NE(d.error, "") << "prefix of " << size << " bytes";
            EXPECT_EQ(d.error.find('\n'), std::string::npos);
        }
    }
}

TEST(CardFormatRuns, RejectedDecksThroughTheDriver) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> options;
        const char* reason;  // after the file name
    };
    const Case cases[] = {
        {"default: missing end card", lines({card("BS ", {{7, key("A", 138)}, {48, "  100"}, {53, " -100"}})}), {},
         ":1: end of file before the \"END\" or \"FIM\" card"},
        {"default: rejected card", lines({card("B  ", {{7, key("A", 138)}}), card("B  ", {{7, key("A", 138)}}), "END"}),
         {}, ":2: bus \"A 138\": second bus card"},
        {"column-80: missing end card", lines({card80('C', {{1, "TITLE"}})}), {"-6"},
         ":1: end of file before the \"F\" card"},
        {"column-80: node without level", lines({card80('N', {{1, "  1A1"}}), card80('F', {})}), {"-6"},
         ":1: node \"  1A1\": its voltage level has no nominal voltage (\"VNOM\" card)"},
        {"default: transformer ratio below 0",
         lines({card("BS ", {{7, key("A", 138)}, {48, "  100"}, {53, " -100"}}), card("B  ", {{7, key("B", -69)}}),
                card("T  ", {{7, key("A", 138)}, {20, key("B", -69)}, {45, " 0.100"}, {63, "138.0"}, {68, " 69.0"}}),
                "END"}),
         {}, ":3: branch bus \"A 138\" - bus \"B -69\": transformer turns ratio (columns 63-72 over the base "
             "voltages) not above 0"},
        {"column-80: transformer tap below 0",
         lines({card80('Z', {{1, "VNOM"}, {7, "  100"}}), card80('N', {{1, "  1A1"}, {23, "T"}}),
                card80('N', {{1, "  2A1"}}), card80('T', {{1, "  1A1"}, {7, "  2A1"}, {29, "-1.00"}, {52, "    5.0"}}),
                card80('F', {})}),
         {"-6"}, ":4: branch node \"  1A1\" - node \"  2A1\": transformer tap (columns 29-33) is below 0"},
        {"column-80: no analysis direction", fixture("four_bus_same_network.c80"), {"-6", "-H"},
         ": 1 problem in the network: no load increase direction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file("rejected_deck.txt", c.text);
        std::vector<std::string> words = {"Solvra"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        words.push_back(file.path());
        auto [result, log] = runSolver(words);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(countLines(log), 1) << log;
        EXPECT_NE(log.find(file.path() + c.reason), std::string::npos) << log;
    }
}

// A device card may name a bus before its bus card, but a bus that no bus or
// node card describes is not in the case: the run ends naming the device
// card, its line and the bus, in every format.
TEST(CardFormatRuns, DeviceCardNamingABusNotInTheCaseIsRefused) {
    const std::string tcsc = card("FC ", {{7, "BUS2     100"}, {20, "BUS9     100"}, {32, "  0.0500"},
                                          {40, "  0.0100"}, {54, "   1.200"}, {72, "100"}});
    const std::string statcomIeee = card("FT ", {{7, "BUS4"}, {20, "BUS9"}, {38, "010000"}});
    const std::string tcsc80 = card("FC ", {{7, "  2A1    100"}, {20, "  9A1    100"}, {32, "  0.0500"},
                                            {40, "  0.0100"}, {54, "   1.200"}, {72, "100"}});
    const std::string statcom = card("FT ", {{7, "BUS4     100"}, {20, "BUS4     100"}, {38, "010000"}});
    const CardsInFixture cases[] = {
        {"four_bus_same_network.cdf", {"-I"}, "END OF DATA", statcomIeee,
         ":14: STATCOM \"BUS4\": bus \"BUS9\" (columns 20-31) is not in the case"},
        {"four_bus_same_network.dcf", {}, "END", tcsc,
         ":13: TCSC \"BUS2     100\": bus \"BUS9 100\" (columns 20-31) is not in the case"},
        {"four_bus_same_network.c80", {"-6"}, std::string(79, ' ') + "F", tcsc80,
         ":14: TCSC \"  2A1    100\": bus \"  9A1 100\" (columns 20-31) is not in the case"},
        {"four_bus_same_network.dcf", {}, "END", statcom, ""},
        {"four_bus_same_network.dcf", {}, "BS    BUS1", statcom, ""},  // before its bus card
    };
    for (const CardsInFixture& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.cards.substr(0, 31));
        expectFixtureWithCards(c);
    }
}

// A branch or other card may name a bus before its bus or node card, but a bus
// that no bus or node card describes is not in the case: the run ends naming the
// line of the first card that named it, the columns and the bus, in both card
// formats (not a network problem about a voltage the deck never gave).
TEST(CardFormatRuns, CardNamingABusWithoutItsBusCardIsRefused) {
    auto line = [](const char* from, const char* to, const char* circuit) {
        return card("L  ", {{7, from}, {20, to}, {32, circuit}, {39, "0.0100"}, {45, "0.1000"}, {57, "0.0100"}});
    };
    auto line80 = [](const char* from, const char* to, const char* circuit) {
        return card80('L', {{1, from}, {7, to}, {13, circuit}, {52, "   10.0"}});
    };
    const std::string end80 = std::string(79, ' ') + "F";
    const CardsInFixture cases[] = {
        {"four_bus_same_network.dcf", {}, "END", line("BUS4     100", "BUS9     100", "1"),
         ":13: bus \"BUS9 100\" (columns 20-31) has no bus card"},
        {"four_bus_same_network.dcf", {}, "END",
         line("BUS9     100", "BUS4     100", "1") + "\r\n" + line("BUS3     100", "BUS9     100", "1"),
         ":13: bus \"BUS9 100\" (columns 7-18) has no bus card"},
        {"four_bus_same_network.dcf", {}, "BS    BUS1", line("BUS1     100", "BUS4     100", "2"), ""},
        {"four_bus_same_network.c80", {"-6"}, end80, line80("  4A1", "  9A1", "1"),
         ":14: node \"  9A1\" (columns 7-11) has no node card"},
        {"four_bus_same_network.c80", {"-6"}, end80,
         card80('I', {{1, "  9A1"}, {14, " -10.0"}, {43, " 999"}, {47, " -999"}}),
         ":14: node \"  9A1\" (columns 1-5) has no node card"},
        {"four_bus_same_network.c80", {"-6"}, "  1A1 ", line80("  1A1", "  4A1", "2"), ""},
    };
    for (const CardsInFixture& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.cards.substr(0, 31));
        expectFixtureWithCards(c);
    }
}

TEST(CardFormatRuns, FixturesSolveThroughTheCommand) {
    struct Case {
        const char* fixture;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"four_bus_same_network.dcf", {}}, {"four_bus_same_network.c80", {"-6"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempFile solution("card_solution.txt");
        std::vector<std::string> words = {"Solvra"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        words.push_back(std::string(FIXTURE_DIR) + "/" + c.fixture);
        words.push_back(solution.path());
        auto [result, log] = runSolver(words);
        EXPECT_EQ(result, 1) << log;
        EXPECT_EQ(solution.read().rfind("GENERATED BY SOLVRA", 0), 0u);
    }
}

}  // namespace
