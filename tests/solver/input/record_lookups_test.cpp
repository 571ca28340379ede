#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "solver.h"

namespace {

std::vector<int> busNumbers(const Network& network) {
    std::vector<int> numbers;
    for (const Bus* bus = network.busList; bus != nullptr; bus = bus->next) numbers.push_back(bus->number);
    return numbers;
}

// The backward links must mirror the forward ones.
void expectConsistentBusList(const Network& network) {
    const Bus* previous = nullptr;
    for (const Bus* bus = network.busList; bus != nullptr; bus = bus->next) {
        EXPECT_EQ(bus->prev, previous);
        previous = bus;
    }
}

struct LookupFixture : ::testing::Test {
    Solver solver;
    void SetUp() override { solver.network = std::make_unique<Network>(); }
    // Creates a bus and numbers it as a reader does.
    Bus* addNumbered(int number, const std::string& name, int search) {
        Bus* bus = solver.FindOrAddBus(number, name, 0.0, solver.busCount, search);
        if (bus->index == 0) {
            bus->index = ++solver.busCount;
            bus->number = number;
        }
        return bus;
    }
};

TEST_F(LookupFixture, BusesPushedAtHeadWithoutSearchAndAppendedWithSearch) {
    addNumbered(1, "A", 0);
    addNumbered(2, "B", 0);
    addNumbered(3, "C", 0);
    EXPECT_EQ(busNumbers(*solver.network), (std::vector<int>{3, 2, 1}));
    addNumbered(4, "D", 1);  // not found: appended at the tail
    EXPECT_EQ(busNumbers(*solver.network), (std::vector<int>{3, 2, 1, 4}));
    expectConsistentBusList(*solver.network);
}

TEST_F(LookupFixture, BusSearchByNumberOrByNameForNumberZero) {
    Bus* a = addNumbered(7, "ALPHA", 1);
    Bus* b = addNumbered(8, "BETA", 1);
    EXPECT_EQ(solver.FindOrAddBus(8, "ALPHA", 0.0, solver.busCount, 1), b);  // a number never looks at names
    EXPECT_EQ(solver.FindOrAddBus(0, "ALPHA", 0.0, solver.busCount, 1), a);
    // A bus numbered 0 (a just-created one, or one of an IEEE card) is found
    // by its own name only: a search for another name adds that bus.
    Bus* fresh = solver.FindOrAddBus(0, "GAMMA", 0.0, solver.busCount, 1);
    EXPECT_EQ(fresh->index, 0);
    EXPECT_EQ(fresh->number, 0);
    EXPECT_EQ(solver.FindOrAddBus(0, "GAMMA", 0.0, solver.busCount, 1), fresh);
    Bus* other = solver.FindOrAddBus(0, "OTHER", 0.0, solver.busCount, 1);
    EXPECT_NE(other, fresh);
    EXPECT_EQ(other->name, "OTHER");
    EXPECT_EQ(solver.network->buses.size(), 4u);
}

TEST_F(LookupFixture, NewBusCarriesCreationDefaults) {
    Bus* bus = solver.FindOrAddBus(5, "N", 138.0, 0, 0);
    EXPECT_EQ(bus->type, "B");
    EXPECT_EQ(bus->angle, 1000.0);
    EXPECT_EQ(bus->pMax, 99999999.0);
    EXPECT_EQ(bus->sMax, 99999999.0);
    EXPECT_EQ(bus->stopCheck, 1);
    EXPECT_EQ(bus->baseKv, 138.0);
    EXPECT_EQ(bus->number, 0);
}

TEST_F(LookupFixture, AreasAppendedAndFoundByNumberOrName) {
    Area* first = solver.FindOrAddArea(0, "NORTH", 0);
    first->number = 4;
    Area* second = solver.FindOrAddArea(9, "", 1);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->number, 0);  // the caller numbers it
    second->number = 9;
    EXPECT_EQ(solver.network->areaList, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(solver.FindOrAddArea(9, "", 1), second);
    EXPECT_EQ(solver.FindOrAddArea(0, "NORTH", 1), first);
}

TEST_F(LookupFixture, BranchSearchMatchesTypeCircuitAndEitherDirection) {
    Bus* a = addNumbered(1, "A", 1);
    Bus* b = addNumbered(2, "B", 1);
    Bus* c = addNumbered(3, "C", 1);
    auto add = [&](Bus* from, Bus* to, const char* type, const char* circuit) {
        Branch* branch = solver.FindOrAddBranch(from, to, solver.branchCount, 0, "", circuit);
        branch->type = type;
        ++solver.branchCount;
        return branch;
    };
    Branch* line1 = add(a, b, "L", "1");
    Branch* line2 = add(a, b, "L", "2");
    Branch* tap = add(b, a, "R", "1");
    Branch* other = add(a, c, "L", "1");
    struct Case {
        Bus *from, *to;
        const char* letters;
        const char* circuit;
        Branch* expected;
    };
    const Case cases[] = {
        {a, b, "L", "1", line1},
        {a, b, "L", "2", line2},
        {b, a, "L", "2", line2},   // either direction
        {a, b, "L", " ", line2},   // a blank circuit matches any: newest first
        {a, b, "R", "1", tap},     // regulator record without zone
        {a, b, "T", "1", nullptr}, // type letters must match
        {a, b, "L", "3", nullptr}, // a search never creates
        {a, c, "L", "1", other},
    };
    for (const Case& k : cases)
        EXPECT_EQ(solver.FindOrAddBranch(k.from, k.to, solver.branchCount, 1, k.letters, k.circuit), k.expected)
            << k.letters << k.circuit;
    EXPECT_EQ(solver.network->branches.size(), 4u);

    tap->zone = "  1";  // a completed regulator is no longer found by "R"
    EXPECT_EQ(solver.FindOrAddBranch(a, b, solver.branchCount, 1, "R", "1"), nullptr);
    EXPECT_EQ(solver.FindOrAddBranch(a, b, solver.branchCount, 1, "RL", "1"), tap);
}

TEST_F(LookupFixture, BlankCircuitTakesTheCircuitOfItsFirstFinder) {
    Bus* a = addNumbered(1, "A", 1);
    Bus* b = addNumbered(2, "B", 1);
    Branch* branch = solver.FindOrAddBranch(a, b, 0, 0, "", " ");
    branch->type = "L";
    solver.branchCount = 1;
    EXPECT_EQ(solver.FindOrAddBranch(a, b, 1, 1, "L", "4"), branch);
    EXPECT_EQ(branch->circuit, "4");
    EXPECT_EQ(solver.FindOrAddBranch(a, b, 1, 1, "L", "5"), nullptr);
}

TEST_F(LookupFixture, NewBranchesLinkedAtBothEndsAndAtListHead) {
    Bus* a = addNumbered(1, "A", 1);
    Bus* b = addNumbered(2, "B", 1);
    Branch* first = solver.FindOrAddBranch(a, b, 0, 0, "", "1");
    Branch* loop = solver.FindOrAddBranch(a, a, 1, 0, "", "1");  // both ends at one bus
    EXPECT_EQ(solver.network->branchList, loop);
    EXPECT_EQ(loop->next, first);
    EXPECT_EQ(first->prev, loop);
    std::vector<Branch*> atA;
    for (Link<Branch>* link = a->branchList; link != nullptr; link = link->next) atA.push_back(link->item);
    EXPECT_EQ(atA, (std::vector<Branch*>{loop, loop, first}));
    ASSERT_NE(b->branchList, nullptr);
    EXPECT_EQ(b->branchList->item, first);
    EXPECT_EQ(first->tap, 1.0);
    EXPECT_EQ(first->ratingCheck, 1);
}

}  // namespace

namespace {

// The card index finds every bus by its key, through the growth of the index,
// and gives the first bus in list order of a key that several names share.
TEST_F(LookupFixture, CardBusIndexFindsTheFirstBusOfEachKey) {
    solver.cardBusIndexedCount = -1;
    std::vector<Bus*> made;
    for (int k = 0; k < 700; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "N%06d %3d", k, 100 + k % 3);
        made.push_back(solver.AppendCardBus(name, 0.0, 0));
    }
    for (int k = 0; k < 700; ++k) {
        ASSERT_EQ(solver.FindCardBus(made[static_cast<std::size_t>(k)]->name, 0), made[static_cast<std::size_t>(k)]) << k;
        EXPECT_EQ(made[static_cast<std::size_t>(k)]->index, k + 1);
    }
    struct Absent {
        const char* key;
        int keyLength;
    };
    const Absent absent[] = {
        {"N000700 100", 0},  // one past the last
        {"N000001 100", 0},  // the name of bus 1 with the base voltage of another
        {"N00000", 0},       // a prefix is no whole name
        {"", 0},
        {"N000001 101 ", 0},  // one character more
    };
    for (const Absent& a : absent) EXPECT_EQ(solver.FindCardBus(a.key, a.keyLength), nullptr) << '"' << a.key << '"';

    // By the first seven characters, the buses of one number share a key.
    Bus* twin = solver.AppendCardBus("N000005 345", 0.0, 7);
    EXPECT_EQ(solver.FindCardBus("N000005", 7), made[5]);
    EXPECT_EQ(solver.FindCardBus("N000699", 7), made[699]);
    // Back to whole names: the index is made again and finds the twin too.
    EXPECT_EQ(solver.FindCardBus("N000005 345", 0), twin);

    // Names longer than a slot keeps are told apart past its copy.
    Bus* longer = solver.AppendCardBus("A NAME OF TWENTY ONE", 0.0, 0);
    Bus* sibling = solver.AppendCardBus("A NAME OF TWENTY TWO", 0.0, 0);
    EXPECT_EQ(solver.FindCardBus("A NAME OF TWENTY ONE", 0), longer);
    EXPECT_EQ(solver.FindCardBus("A NAME OF TWENTY TWO", 0), sibling);
    EXPECT_EQ(solver.FindCardBus("A NAME OF TWENTY TWX", 0), nullptr);

    // A bus another reader appends (and counts) is found once it is counted.
    Bus* other = addNumbered(0, "OTHER   345 ", 1);
    EXPECT_EQ(solver.FindCardBus("OTHER   345 ", 0), other);
    expectConsistentBusList(*solver.network);
}

}  // namespace
