// The starting-value file (-V): voltages and angles of buses, and the values of
// HVDC converter quantities written as two-letter codes.
#include <array>
#include <string_view>

#include "input/aux_record_fields.h"
#include "solver.h"

namespace {

// The converter field named by a two-letter quantity code, or null.
double* converterField(DcConverter& converter, std::string_view code) {
    if (code == "PA") return &converter.activePower;
    if (code == "AL") return &converter.alpha;
    if (code == "GA") return &converter.gamma;
    if (code == "VD") return &converter.dcVoltage;
    if (code == "ID") return &converter.dcCurrent;
    if (code == "QA") return &converter.reactivePower;
    if (code == "AT") return &converter.tap;
    return nullptr;
}

// The values of `codes` in turn from `fields` into `converter`; a code without
// its value ends the list, and that or text after the last value is warned of.
void readConverterStartingValues(Solver& solver, const Solver::AuxInput& input, RecordFields& fields,
                                 DcConverter& converter, const std::string& codes) {
    for (std::size_t at = 0; at < codes.size(); at += 2) {
        std::string_view code = std::string_view(codes).substr(at, 2);
        double value = 0.0;
        if (!fields.readReal(&value)) {
            solver.CheckRecordNumbers(input, fields);
            bool decimalComma = false;
            const std::string unread = fields.unreadField(&decimalComma);
            solver.Warn(input.fileName + ":" + std::to_string(input.lineNumber) + ": " +
                        (unread.empty() ? "" : unread + "; ") + "the code " + std::string(code) +
                        " has no value, and the codes from it on are passed over");
            return;
        }
        double* field = converterField(converter, code);
        if (field == nullptr || converter.mode1 == code || converter.mode2 == code) continue;
        *field = value;
    }
    solver.WarnOfRecordNotWhollyRead(input, fields, 0, 0, false);
}

}  // namespace

// Each record is number, name, then either a voltage and an angle in degrees for
// the bus it matches (a held voltage is kept), or a word of quantity codes with one
// value per code for the first converter whose name begins with the record's name
// (quantities the converter controls keep their set points). A record not wholly
// read is warned of: a bus part of one number, text after the bus part, a code
// without its value, text after the values.
void Solver::ReadStartingValuesFile(const std::string& fileName) {
    AuxInput input = OpenAuxInput(fileName, "starting-value file (-V)");
    std::string line;
    while (ReadAuxRecordLine(input, line)) {
        RecordFields fields(line);
        int number = 0;
        std::string name;
        if (!ReadRecordKey(input, fields, &number, &name)) continue;

        // -- Bus part --
        RecordFields values = fields;
        double v[2] = {};
        const int count = values.readReals(v, 2);
        CheckRecordNumbers(input, values);
        Bus* bus = FindRecordBus(number, name, false);
        if (bus != nullptr && count == 2) {
            if (v[0] > 0.0 && bus->voltageBus != nullptr) bus->voltage = v[0];
            bus->angle = v[1] * degreeFactor;
        }

        // -- Converter part --
        DcConverter* converter = name.empty() ? nullptr : network->dcConverterList;
        while (converter != nullptr && !converter->name.starts_with(name)) converter = converter->next;
        std::string codes;
        if (converter == nullptr || !fields.readWord(&codes)) {
            if (count == 1 || (count == 0 && bus != nullptr) || count == 2)
                WarnOfRecordNotWhollyRead(input, values, count, 2, count < 2, "its bus part");
            continue;
        }
        readConverterStartingValues(*this, input, fields, *converter, codes);
    }
}
