// Asking memory ahead for the bus records of a walk along the bus list.
#ifndef RECORD_PREFETCH_H
#define RECORD_PREFETCH_H

#include <cstddef>
#include <cstdint>

#include "records/network_records.h"

// The records lie in blocks in the order they were made, which is mostly the
// order of the list, so the bus `places` on along the list is most likely the
// record `places` on in the block: asks for its first `bytes` bytes (the
// fields a walk reads) without waiting for the links that lead there. A wrong
// guess only asks for lines nobody reads; no record is read through it.
inline void AskForBusRecordAhead(const Bus* bus, std::size_t places, std::size_t bytes) {
    const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(bus) + places * sizeof(Bus);
    for (std::size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + offset));
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + bytes - 1));
}

#endif
