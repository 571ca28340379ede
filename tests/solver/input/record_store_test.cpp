#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/network_records.h"

namespace {

// Records made across many blocks keep their addresses and contents while more
// are made and others are removed; size() counts the records in use.
TEST(RecordStore, RecordsStayPutAcrossBlocksAndRemovals) {
    RecordStore<Bus> store;
    std::vector<Bus*> made;
    for (int k = 0; k < 3000; ++k) {
        Bus* bus = store.make();
        EXPECT_EQ(bus->type, "B");  // a new record has its defaults
        EXPECT_EQ(bus->number, 0);
        bus->number = k;
        bus->name = "bus with a name longer than the short-string buffer " + std::to_string(k);
        made.push_back(bus);
    }
    EXPECT_EQ(store.size(), 3000u);
    for (int k : {0, 15, 16, 17, 1000, 2999}) store.remove(made[static_cast<std::size_t>(k)]);
    store.remove(made[16]);  // removing twice, or a record of no store, changes nothing
    Bus stranger;
    store.remove(&stranger);
    EXPECT_EQ(store.size(), 2994u);
    for (int k = 0; k < 3000; ++k) {
        if (k == 0 || k == 15 || k == 16 || k == 17 || k == 1000 || k == 2999) continue;
        const Bus* bus = made[static_cast<std::size_t>(k)];
        ASSERT_EQ(bus->number, k);
        ASSERT_EQ(bus->name, "bus with a name longer than the short-string buffer " + std::to_string(k));
    }
    Bus* later = store.make();
    EXPECT_EQ(store.size(), 2995u);
    for (Bus* bus : made) EXPECT_NE(later, bus);
}

}  // namespace
