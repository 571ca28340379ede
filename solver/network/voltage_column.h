// Where the rows of the network and of its devices place their derivatives by
// a bus's voltage.
#ifndef NETWORK_VOLTAGE_COLUMN_H
#define NETWORK_VOLTAGE_COLUMN_H

#include "solver.h"
#include "records/type_codes.h"

struct VoltageColumn {
    int column = 0;
    bool derivative = true;  // false: the entry holds a 0.0 placeholder
};

// Bus j's voltage column: its slot busIndex + 1 where its voltage is an
// unknown; in a continuation run, lastColumn (the parameter's) at the
// voltage-lambda target ("L"); otherwise its slot with a 0.0 placeholder, so
// that the structure does not change when the bus changes control state.
inline VoltageColumn voltageColumn(const Solver& s, const Bus& j, int lastColumn) {
    if (j.voltageBus) return {s.busIndex[j.index] + 1, true};
    if (s.continuationRun && hasAnyLetter(j.type, "L")) return {lastColumn, true};
    return {s.busIndex[j.index] + 1, false};
}

#endif
