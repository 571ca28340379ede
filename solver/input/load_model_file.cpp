// The load-model file (-D): per bus, per area or for all buses the share of the
// load that follows the voltage to an exponent (the rest is constant impedance).
// Fixed-column cards after a " NLBS" header, up to an "EDATA" or "  END" line.
#include <string_view>

#include "input/aux_record_fields.h"
#include "solver.h"

namespace {

bool isEndLine(std::string_view line) { return line.starts_with("EDATA") || line.starts_with("  END"); }
bool isComment(std::string_view line) { return !line.empty() && (line[0] == '!' || line[0] == 'C'); }

// One model card: percentages and exponents, from column `first` on (the layout
// by number starts them at column 6, the layout by name at column 13).
struct ModelCard {
    int percentP = 0;
    int percentQ = 0;
    double exponentP = 0.0;
    double exponentQ = 0.0;
};

ModelCard readModelCard(const std::string& line, int first) {
    ModelCard card;
    card.percentP = Solver::ReadCardInt(line, first, 5);
    card.percentQ = Solver::ReadCardInt(line, first + 5, 5);
    card.exponentP = Solver::ReadCardReal(line, first + 10, 10, 5);
    card.exponentQ = Solver::ReadCardReal(line, first + 20, 10, 5);
    return card;
}

void applyActivePart(Bus& bus, const ModelCard& card) {
    bus.loadPowerP = card.percentP * 0.01;
    bus.loadImpedanceP = 1.0 - bus.loadPowerP;
    bus.loadExponentP = card.exponentP;
}

void applyReactivePart(Bus& bus, const ModelCard& card) {
    bus.loadPowerQ = card.percentQ * 0.01;
    bus.loadImpedanceQ = 1.0 - bus.loadPowerQ;
    bus.loadExponentQ = card.exponentQ;
}

}  // namespace

// Gives every bus the constant-impedance model, then applies the records. Every
// bus that a record matches takes it. Returns 1 when some record reached a bus,
// 0 for an empty name (which changes nothing) or a group record without its
// range line. A named file that cannot be opened, or one that ends before its
// end line, ends the run.
int Solver::ReadLoadModelFile(const std::string& fileName) {
    if (fileName.empty()) return 0;
    AuxInput input = OpenAuxInput(fileName, "load-model file (-D)");
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        bus->loadImpedanceP = 1.0;
        bus->loadImpedanceQ = 1.0;
        bus->loadPowerP = 0.0;
        bus->loadPowerQ = 0.0;
        bus->loadExponentP = 0.0;
        bus->loadExponentQ = 0.0;
    }
    std::string line;
    auto nextLine = [&]() {
        while (ReadAuxLine(input, line))
            if (!isComment(line)) return true;
        return false;
    };
    auto checkExponents = [&](const ModelCard& card) {
        CheckLoadExponent(input, card.exponentP, "active");
        CheckLoadExponent(input, card.exponentQ, "reactive");
    };
    const std::string endReason = "load-model file " + fileName + " ends before its end line (EDATA or END)";

    // -- Header --
    bool headerFound = false;
    while (!headerFound && nextLine()) headerFound = line.starts_with(" NLBS");
    if (!headerFound) ErrorExit("load-model file " + fileName + " has no \" NLBS\" header line");

    // -- Records --
    int reached = 0;
    while (nextLine()) {
        if (isEndLine(line)) return reached;
        const std::string_view head = std::string_view(line).substr(0, 5);
        if (head == "50000" || head == "60000") {
            const bool byArea = head == "50000" && network->areaList != nullptr;
            const ModelCard card = readModelCard(line, 6);
            checkExponents(card);
            if (!nextLine() || isEndLine(line)) return 0;
            const int area = ReadCardInt(line, 1, 5);
            int lowest = ReadCardInt(line, 6, 5);
            const int highest = ReadCardInt(line, 11, 5);
            if (lowest <= 0) lowest = 1;
            const double thresholdP = ReadCardReal(line, 16, 10, 5) / mvaBase;
            const double thresholdQ = ReadCardReal(line, 26, 10, 5) / mvaBase;
            for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
                if (byArea && (bus->area == nullptr || bus->area->number != area)) continue;
                reached = 1;
                if (bus->number < lowest || (highest > 0 && bus->number > highest)) continue;
                if (bus->loadP0 > thresholdP) applyActivePart(*bus, card);
                if (bus->loadQ0 > thresholdQ) applyReactivePart(*bus, card);
            }
            continue;
        }
        const std::string nameField = ReadCardField(line, 1, 12, 12);
        const int number = ReadCardInt(line, 1, 5);
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
            const bool byName = bus->name.size() >= 12 && bus->name.compare(0, 12, nameField) == 0;
            if (!byName && bus->number != number) continue;
            const ModelCard card = readModelCard(line, byName ? 13 : 6);
            checkExponents(card);
            applyActivePart(*bus, card);
            applyReactivePart(*bus, card);
            reached = 1;
        }
    }
    ErrorExit(endReason);
}
