// Lookups of the buses of a card deck by key without walking the bus list: an
// index of the first bus, in list order, of each key (the whole name, or the
// first characters of it). Buses that other readers add while a deck is read
// (device cards) are picked up by rebuilding the index when the count moved.
// A key is copied into the index only as far as its slot holds it.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "solver.h"

namespace {

std::string_view indexKey(const std::string& name, int keyLength) {
    const std::string_view whole(name);
    return keyLength > 0 ? whole.substr(0, static_cast<std::size_t>(keyLength)) : whole;
}

std::uint64_t load8(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return word;
}

std::uint32_t load4(const char* at) {
    std::uint32_t word = 0;
    std::memcpy(&word, at, 4);
    return word;
}

// The last `count` (< 8) characters of a key as one word: two overlapping
// four-character loads from four characters on.
std::uint64_t tailWord(const char* at, std::size_t count) {
    if (count >= 4) return std::uint64_t{load4(at)} << 32 | load4(at + count - 4);
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < count; ++k) word = word << 8 | static_cast<unsigned char>(at[k]);
    return word;
}

// A hash of a key, eight characters at a time.
std::uint64_t keyHash(std::string_view key) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ key.size();
    std::size_t k = 0;
    for (; k + 8 <= key.size(); k += 8) {
        hash = (hash ^ load8(key.data() + k)) * 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 32;
    }
    hash = (hash ^ tailWord(key.data() + k, key.size() - k)) * 0xC4CEB9FE1A85EC53ULL;
    return hash ^ (hash >> 29);
}

// Whether the first `count` characters at `a` and at `b` are the same; both
// hold at least eight characters when `count` is eight or more.
bool sameCharacters(const char* a, const char* b, std::size_t count) {
    if (count >= 8) return load8(a) == load8(b) && load8(a + count - 8) == load8(b + count - 8);
    return tailWord(a, count) == tailWord(b, count);
}

constexpr std::size_t kFirstSlots = 64;

// Whether `slot` holds the key `key` of hash `hash`: by the slot's own copy of
// its first characters, and for a longer key by the name of its bus.
bool cardSlotHolds(const Solver::CardBusSlot& slot, std::uint64_t hash, std::string_view key, int keyLength) {
    if (slot.hash != hash || slot.length != key.size()) return false;
    if (key.size() <= Solver::kCardKeyHead) return sameCharacters(slot.head, key.data(), key.size());
    return indexKey(slot.bus->name, keyLength) == key;
}

// Puts `bus` under its key unless a bus is there already (the first in list
// order stays); doubles the slots when half of them are used.
void indexCardBus(Solver& solver, Bus* bus, std::uint64_t hash, int keyLength) {
    if (2 * (solver.cardBusIndexUsed + 1) > solver.cardBusIndex.size()) {
        decltype(solver.cardBusIndex) slots(solver.cardBusIndex.empty() ? kFirstSlots : 2 * solver.cardBusIndex.size());
        const std::size_t mask = slots.size() - 1;
        for (const Solver::CardBusSlot& slot : solver.cardBusIndex) {
            if (slot.bus == nullptr) continue;
            std::size_t at = slot.hash & mask;
            while (slots[at].bus != nullptr) at = (at + 1) & mask;
            slots[at] = slot;
        }
        solver.cardBusIndex.swap(slots);
    }
    const std::size_t mask = solver.cardBusIndex.size() - 1;
    const std::string_view key = indexKey(bus->name, keyLength);
    std::size_t at = hash & mask;
    for (; solver.cardBusIndex[at].bus != nullptr; at = (at + 1) & mask)
        if (cardSlotHolds(solver.cardBusIndex[at], hash, key, keyLength)) return;
    Solver::CardBusSlot& slot = solver.cardBusIndex[at];
    slot.hash = hash;
    slot.bus = bus;
    slot.length = static_cast<std::uint32_t>(key.size());
    key.substr(0, Solver::kCardKeyHead).copy(slot.head, Solver::kCardKeyHead);
    ++solver.cardBusIndexUsed;
}

// Rebuilds the index from the bus list when buses were added since it was made
// or when it was made for another key length.
void refreshCardBusIndex(Solver& solver, int keyLength) {
    if (solver.cardBusIndexedCount == solver.busCount && solver.cardBusIndexKeyLength == keyLength) return;
    solver.cardBusIndex.clear();
    solver.cardBusIndexUsed = 0;
    solver.cardBusTail = nullptr;
    for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next) {
        indexCardBus(solver, bus, keyHash(indexKey(bus->name, keyLength)), keyLength);
        solver.cardBusTail = bus;
    }
    solver.cardBusIndexKeyLength = keyLength;
    solver.cardBusIndexedCount = solver.busCount;
}

}  // namespace

// The first bus in list order of the whole name `key` (keyLength 0) or of the
// name prefix of keyLength characters, or null. The index follows the buses
// that other readers add meanwhile.
Bus* Solver::FindCardBus(std::string_view key, int keyLength) {
    refreshCardBusIndex(*this, keyLength);
    if (cardBusIndex.empty()) return nullptr;
    const std::uint64_t hash = keyHash(key);
    const std::size_t mask = cardBusIndex.size() - 1;
    for (std::size_t at = hash & mask; cardBusIndex[at].bus != nullptr; at = (at + 1) & mask)
        if (cardSlotHolds(cardBusIndex[at], hash, key, keyLength)) return cardBusIndex[at].bus;
    return nullptr;
}

// A new bus of this name and base voltage at the tail of the list, counted,
// numbered and indexed by its key of keyLength characters.
Bus* Solver::AppendCardBus(std::string_view name, double baseKv, int keyLength) {
    refreshCardBusIndex(*this, keyLength);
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
    indexCardBus(*this, bus, keyHash(indexKey(bus->name, keyLength)), keyLength);
    cardBusIndexedCount = busCount;
    return bus;
}
