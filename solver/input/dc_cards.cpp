// Reader of the HVDC cards shared by every case format: converter cards ("BD "),
// control cards ("BZ ") and DC line cards ("LD "). The cards keep the units in
// which they are written; CompleteNetwork pairs and checks the links and the
// HVDC initialisation converts them. A rejected card ends the run with a reason.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "solver.h"

namespace {

bool beginsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

std::string trimmedName(const std::string& text) {
    std::size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string converterText(const std::string& name) { return "HVDC converter \"" + trimmedName(name) + "\""; }

bool isGround(const std::string& node) { return node.compare(0, 6, "GROUND") == 0; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isModeWord(const std::string& word) {
    return word == "ID" || word == "VD" || word == "PA" || word == "QA" || word == "AL" || word == "GA" ||
           word == "AT";
}

// The pairs of control modes that leave a converter's operating point undefined.
bool isForbiddenPair(const std::string& a, const std::string& b) {
    auto pair = [&](const char* x, const char* y) { return (a == x && b == y) || (a == y && b == x); };
    return pair("ID", "VD") || pair("PA", "VD") || pair("ID", "PA");
}

// The field of a converter that a control mode word holds.
double* modeValueField(DcConverter& converter, const std::string& word) {
    if (word == "ID") return &converter.dcCurrent;
    if (word == "VD") return &converter.dcVoltage;
    if (word == "PA") return &converter.activePower;
    if (word == "QA") return &converter.reactivePower;
    if (word == "AL") return &converter.alpha;
    if (word == "GA") return &converter.gamma;
    return &converter.tap;
}

// The readers of the three HVDC card kinds, which ReadDcCard calls by the
// card's code, and the converter lookups they share.
struct DcCardReading {
    Solver& solver;

    DcConverter* findOrAddCardConverter(const std::string& name);
    DcConverter* groundedCardConverter(const std::string& card);
    void readDcConverterCard(const std::string& card);
    void readDcControlCard(const std::string& card);
    void readDcLineCard(const std::string& card);
};

}  // namespace

// Finds the converter named exactly `name` in the converter list (when
// listNotEmpty is set), else creates one at the end of the list (at its head
// when the flag is 0). A new record has index 0; the caller numbers it.
DcConverter* Solver::FindOrAddDcConverter(const std::string& name, int listNotEmpty) {
    DcConverter* last = nullptr;
    if (listNotEmpty != 0) {
        for (DcConverter* converter = network->dcConverterList; converter != nullptr; converter = converter->next) {
            if (converter->name == name) return converter;
            last = converter;
        }
    }
    DcConverter* converter = network->dcConverters.make();
    converter->name = name;
    if (last == nullptr) {
        converter->next = listNotEmpty != 0 ? nullptr : network->dcConverterList;
        network->dcConverterList = converter;
    } else {
        last->next = converter;
    }
    return converter;
}

// The bus named by a 12-character card key, created and numbered when new. A
// bus created here is remembered with the card's line and what named it:
// `device` and `firstColumn` say which card and field, for the reason of a bus
// that only device cards name.
Bus* Solver::FindOrAddCardBus(const std::string& key, double baseKv, const std::string& device, int firstColumn) {
    Bus* bus = FindOrAddBus(0, key, baseKv, busCount, 1);
    if (bus->index == 0) {
        ++busCount;
        bus->index = busCount;
        bus->number = busCount;
        std::string name = trimmedName(key.substr(0, 8));
        std::string kv = key.size() > 8 ? key.substr(8) : std::string();
        kv.erase(0, std::min(kv.find_first_not_of(' '), kv.size()));
        kv = trimmedName(kv);
        cardNamedBuses.push_back({bus, caseLineNumber,
                                    device + ": bus \"" + name + (kv.empty() ? "" : " " + kv) + "\" (columns " +
                                        std::to_string(firstColumn) + "-" + std::to_string(firstColumn + 11) +
                                        ") is not in the case"});
    }
    return bus;
}

// The converter of `name`, created and numbered when new.
DcConverter* DcCardReading::findOrAddCardConverter(const std::string& name) {
    DcConverter* converter = solver.FindOrAddDcConverter(name, solver.dcConverterCount);
    if (converter->index == 0) {
        ++solver.dcConverterCount;
        converter->index = solver.dcConverterCount;
    }
    return converter;
}

// The converter named by the two DC node names of columns 4-19, exactly one of
// which is the ground. Ends the run otherwise.
DcConverter* DcCardReading::groundedCardConverter(const std::string& card) {
    std::string first = Solver::ReadCardField(card, 4, 8, 8);
    std::string second = Solver::ReadCardField(card, 12, 8, 8);
    if (isGround(first) == isGround(second))
        solver.CaseError("HVDC card: exactly one of the DC nodes in columns 4-19 must be GROUND");
    return findOrAddCardConverter(isGround(first) ? second : first);
}

// Reads one HVDC card, as every case format hands its device lines over (line
// end removed or not); lines of other kinds are ignored, a rejected card ends
// the run with a reason naming the case file and line. Fills the converter
// records in the units of the cards.
void Solver::ReadDcCard(const std::string& card) {
    DcCardReading reading{*this};
    if (beginsWith(card, "BD "))
        reading.readDcConverterCard(card);
    else if (beginsWith(card, "BZ "))
        reading.readDcControlCard(card);
    else if (beginsWith(card, "LD "))
        reading.readDcLineCard(card);
}

// "BD ": a converter and its AC bus, in bus-card layout (a letter in columns
// 51-58) or in DC node layout.
void DcCardReading::readDcConverterCard(const std::string& card) {
    bool busLayout = false;
    for (int column = 51; column <= 58 && column <= static_cast<int>(card.size()); ++column)
        if (isLetter(card[static_cast<std::size_t>(column - 1)])) busLayout = true;

    DcConverter* converter = nullptr;
    if (busLayout) {
        // ---- bus-card layout: DC bus, converter, AC bus ----
        std::string key = Solver::ReadCardField(card, 7, 12, 12);
        double dcKv = Solver::ReadCardReal(card, 15, 4, 0);
        Bus* dcBus = solver.FindOrAddBus(0, key, dcKv, solver.busCount, 1);
        if (dcBus->index == 0) {
            ++solver.busCount;
            dcBus->index = solver.busCount;
            dcBus->number = solver.busCount;
            dcBus->voltage = 1.0;
            dcBus->zone = Solver::ReadCardField(card, 19, 2, 2);
            dcBus->owner = Solver::ReadCardField(card, 4, 3, 3);
        }
        converter = findOrAddCardConverter(key);
        if (converter->bridges != 0.0) solver.CaseError(converterText(key) + " is described twice");
        converter->zone = Solver::ReadCardField(card, 19, 2, 2);
        converter->bridges = Solver::ReadCardReal(card, 24, 2, 0);
        double acKv = Solver::ReadCardReal(card, 59, 4, 0);
        if (!(acKv > 0.0)) solver.CaseError(converterText(key) + ": AC bus base voltage (columns 59-62) not positive");
        converter->bridgeFactor = dcKv / acKv * converter->bridges;
        if (converter->bridges < 1.0) solver.CaseError(converterText(key) + ": fewer than 1 bridge");
        if (converter->bridgeFactor < 0.0001) solver.CaseError(converterText(key) + ": bridge factor below 0.0001");
        Bus* acBus = solver.FindOrAddCardBus(Solver::ReadCardField(card, 51, 12, 12), acKv, converterText(key), 51);
        converter->acBus = acBus;
        converter->dcBaseKv = acKv;
        acBus->dcConverterList = solver.AddLink(acBus->dcConverterList, converter);
        converter->inductance += Solver::ReadCardReal(card, 26, 5, 1) * 0.001;
        converter->alphaMin = std::max(0.0, Solver::ReadCardReal(card, 31, 5, 1));
        converter->gammaMin = std::max(0.0, Solver::ReadCardReal(card, 36, 5, 1));
        return;
    }

    // ---- DC node layout: converter, AC bus, bridges and limits ----
    converter = groundedCardConverter(card);
    if (converter->bridges != 0.0) solver.CaseError(converterText(converter->name) + " is described twice");
    double acKv = Solver::ReadCardReal(card, 28, 4, 0);
    if (!(acKv > 0.0))
        solver.CaseError(converterText(converter->name) + ": AC bus base voltage (columns 28-31) not positive");
    Bus* acBus =
        solver.FindOrAddCardBus(Solver::ReadCardField(card, 20, 12, 12), acKv, converterText(converter->name), 20);
    converter->acBus = acBus;
    converter->dcBaseKv = acKv;
    acBus->dcConverterList = solver.AddLink(acBus->dcConverterList, converter);
    converter->zone = Solver::ReadCardField(card, 36, 2, 2);
    converter->bridges = Solver::ReadCardReal(card, 38, 2, 0);
    converter->commutatingReactance = Solver::ReadCardReal(card, 40, 5, 3);
    converter->bridgeFactor = Solver::ReadCardReal(card, 45, 5, 4);
    if (converter->bridges < 1.0) solver.CaseError(converterText(converter->name) + ": fewer than 1 bridge");
    if (converter->bridgeFactor < 0.0001)
        solver.CaseError(converterText(converter->name) + ": bridge factor below 0.0001");
    converter->commutatingReactance *= converter->bridges;
    converter->bridgeFactor *= converter->bridges;
    converter->tapMin = Solver::ReadCardReal(card, 55, 5, 3);
    if (converter->tapMin <= 0.0) converter->tapMin = 0.9;
    converter->tapMax = Solver::ReadCardReal(card, 60, 5, 3);
    if (converter->tapMax <= converter->tapMin) converter->tapMax = 1.1;
    converter->alphaMin = std::max(0.0, Solver::ReadCardReal(card, 65, 4, 1));
    converter->alphaMax = Solver::ReadCardReal(card, 69, 4, 1);
    if (converter->alphaMax <= converter->alphaMin) converter->alphaMax = 90.0;
    converter->gammaMin = std::max(0.0, Solver::ReadCardReal(card, 73, 4, 1));
}

// "BZ ": the kind of one converter, its two control modes and their values.
void DcCardReading::readDcControlCard(const std::string& card) {
    DcConverter* converter = groundedCardConverter(card);
    const std::string label = converterText(converter->name);
    if (!converter->kind.empty()) solver.CaseError(label + ": a second control card, or its kind is given already");
    std::string mode1 = Solver::ReadCardField(card, 33, 2, 2);
    std::string mode2 = Solver::ReadCardField(card, 35, 2, 2);
    std::string kind = Solver::ReadCardField(card, 49, 1, 1);
    double value1 = std::fabs(Solver::ReadCardReal(card, 37, 6, 2));
    double value2 = std::fabs(Solver::ReadCardReal(card, 43, 6, 2));
    converter->apparentPower = Solver::ReadCardReal(card, 50, 5, 1);

    if (!isModeWord(mode1)) solver.CaseError(label + ": unknown control mode \"" + mode1 + "\" in columns 33-34");
    if (!isModeWord(mode2)) solver.CaseError(label + ": unknown control mode \"" + mode2 + "\" in columns 35-36");
    if (kind != "R" && kind != "I") solver.CaseError(label + ": kind in column 49 is neither R nor I");
    if (isForbiddenPair(mode1, mode2))
        solver.CaseError(label + ": control modes " + mode1 + " and " + mode2 + " cannot be combined");
    if (value1 == 0.0 || value2 == 0.0) solver.CaseError(label + ": a control mode value is 0");
    converter->mode1 = mode1;
    converter->mode2 = mode2;
    converter->kind = kind;
    *modeValueField(*converter, mode1) = value1;
    *modeValueField(*converter, mode2) = value2;
}

// "LD ": the DC line joining two converters; with a scheduled power in columns
// 57-61 the long layout, which may also give the whole link its controls.
void DcCardReading::readDcLineCard(const std::string& card) {
    ++solver.dcLineCount;
    double power = Solver::ReadCardReal(card, 57, 5, 1);
    bool longLayout = power != 0.0;

    // ---- the two converters and the line ----
    DcConverter* c1 = findOrAddCardConverter(longLayout ? Solver::ReadCardField(card, 7, 12, 12)
                                                        : Solver::ReadCardField(card, 4, 8, 8));
    DcConverter* c2 = findOrAddCardConverter(longLayout ? Solver::ReadCardField(card, 20, 12, 12)
                                                        : Solver::ReadCardField(card, 12, 8, 8));
    if (c1 == c2) solver.CaseError("DC line names " + converterText(c1->name) + " at both ends");
    double resistance = longLayout ? Solver::ReadCardReal(card, 38, 6, 2) : Solver::ReadCardReal(card, 29, 6, 2);
    if (resistance < 0.01) solver.CaseError("DC line: resistance below 0.01 ohm");
    double inductance =
        (longLayout ? Solver::ReadCardReal(card, 44, 6, 2) : Solver::ReadCardReal(card, 35, 6, 2)) * 0.001;
    if (solver.HasOption('O') && inductance <= 0.0) solver.CaseError("DC line: inductance not positive");
    c1->dcResistance = resistance;
    c2->dcResistance = resistance;
    c1->partner = c2;
    c2->partner = c1;

    if (!longLayout) {
        c1->inductance = inductance;
        c2->inductance = inductance;
        std::string zone = Solver::ReadCardField(card, 24, 2, 2);
        c1->lineZone = zone;
        c2->lineZone = zone;
        DcConverter* metered = zone == c1->zone ? c2 : c1;
        c1->meteredConverter = metered;
        c2->meteredConverter = metered;
        return;
    }

    // ---- long layout: inductances, zones and the link's controls ----
    double total = inductance + c2->inductance;
    c1->inductance = total;
    c2->inductance = total;
    c1->lineZone = "  ";
    c2->lineZone = "  ";
    std::string letter = Solver::ReadCardField(card, 56, 1, 1);
    if (letter != "R" && letter != "I") return;
    double scheduledVoltage = Solver::ReadCardReal(card, 62, 5, 1);
    if (!(scheduledVoltage > 0.0)) solver.CaseError("DC line: scheduled DC voltage (columns 62-66) not positive");
    double firing = Solver::ReadCardReal(card, 67, 4, 1);
    double extinction = Solver::ReadCardReal(card, 71, 4, 1);
    DcConverter* rectifier = power > 0.0 ? c1 : c2;
    DcConverter* inverter = power > 0.0 ? c2 : c1;
    rectifier->kind = "R";
    inverter->kind = "I";
    rectifier->alpha = firing;
    inverter->gamma = extinction;
    if (letter == "R") {
        rectifier->mode1 = "PA";
        rectifier->mode2 = "AL";
        rectifier->activePower = std::fabs(power);
        inverter->mode1 = "VD";
        inverter->mode2 = "GA";
        inverter->dcVoltage = scheduledVoltage - resistance * std::fabs(power) / scheduledVoltage;
    } else {
        rectifier->mode1 = "VD";
        rectifier->mode2 = "AL";
        rectifier->dcVoltage = scheduledVoltage;
        inverter->mode1 = "PA";
        inverter->mode2 = "GA";
        inverter->activePower = std::fabs(power);
    }
    DcConverter* metered = letter == "R" ? c1 : c2;
    c1->meteredConverter = metered;
    c2->meteredConverter = metered;
    rectifier->alphaMax = 90.0;
    inverter->alphaMax = 180.0;
}
