// Lookups of the buses of a card deck by key without walking the bus list: an
// index of the first bus, in list order, of each key (the whole name, or the
// first characters of it). Buses that other readers add while a deck is read
// (device cards) are picked up by rebuilding the index when the count moved.
#include <string>

#include "solver.h"

namespace {

std::string indexKey(const std::string& name, int keyLength) {
    return keyLength > 0 ? name.substr(0, static_cast<std::size_t>(keyLength)) : name;
}

}  // namespace

// Rebuilds the index from the bus list when buses were added since it was made
// or when it was made for another key length.
void Solver::RefreshCardBusIndex(int keyLength) {
    if (cardBusIndexedCount == busCount && cardBusIndexKeyLength == keyLength) return;
    cardBusIndex.clear();
    cardBusTail = nullptr;
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        cardBusIndex.emplace(indexKey(bus->name, keyLength), bus);
        cardBusTail = bus;
    }
    cardBusIndexKeyLength = keyLength;
    cardBusIndexedCount = busCount;
}

Bus* Solver::FindCardBus(const std::string& key, int keyLength) {
    RefreshCardBusIndex(keyLength);
    auto found = cardBusIndex.find(key);
    return found == cardBusIndex.end() ? nullptr : found->second;
}

Bus* Solver::AppendCardBus(const std::string& name, double baseKv, int keyLength) {
    RefreshCardBusIndex(keyLength);
    Bus* bus = network->buses.make();
    bus->name = name;
    bus->baseKv = baseKv;
    if (cardBusTail == nullptr) {
        network->busList = bus;
    } else {
        bus->prev = cardBusTail;
        cardBusTail->next = bus;
    }
    cardBusTail = bus;
    ++busCount;
    bus->index = busCount;
    bus->number = busCount;
    cardBusIndex.emplace(indexKey(name, keyLength), bus);
    cardBusIndexedCount = busCount;
    return bus;
}
