// Asking for records ahead of a walk along their list. The records of a list
// are made one after the other in the blocks of their store, so the record
// some places ahead in the list most often lies as far ahead in memory as the
// next one lies from the present one, that many times over: the walk asks for
// it there, without waiting for the links in between to come in. Where a list
// does not keep its store's order the guess misses and costs the request alone.
#ifndef RECORD_WALK_AHEAD_H
#define RECORD_WALK_AHEAD_H

#include <cstddef>
#include <cstdint>

// Asks for the first `bytes` of the record that lies `places` records ahead
// of `record` in its list when the list keeps the spacing of its first step.
template <class Record>
inline void prefetchRecordAhead(const Record* record, unsigned places, std::size_t bytes) {
    const Record* next = record->next;
    if (next == nullptr) return;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(record);
    const std::uintptr_t spacing = reinterpret_cast<std::uintptr_t>(next) - at;
    const char* ahead = reinterpret_cast<const char*>(at + spacing * places);
    for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(ahead + offset);
    __builtin_prefetch(ahead + bytes - 1);
}

// The bytes of `record` from its start up to and with `field`, one of its
// members: the part a walk asks for.
template <class Record, class Field>
inline std::size_t bytesThrough(const Record& record, const Field& field) {
    return std::size_t(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&record)) +
           sizeof(Field);
}

#endif
