// Reader of the default card format: one card per line, its kind in the first
// columns ("B  ", "L  ", "R  ", "A  ", ...). Buses are named by a 12-character
// key, the name and the base voltage field, and numbered in order of first
// mention. Every rejected card ends the run naming file, line and fault.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "input/card_field_scan.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

bool beginsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// What a line of the deck is, by its first columns.
enum class DeckLine { Skipped, Titles, Bus, Continuation, Reactance, Branch, Regulator, Dc, Area, Solution, Device, End, Other };

// The kind of `line`; a "+" card counts only when a card before it named a bus
// (`afterBus`). The codes are told apart by their first column, then by the
// rest of the code, in the order the deck's rules give them.
DeckLine deckLine(std::string_view line, bool afterBus) {
    if (line.empty()) return DeckLine::Other;
    // The code's second column followed by a blank: "L  ", "BQ ", ...
    auto code = [&](std::string_view seconds) {
        return line.size() >= 3 && line[2] == ' ' && seconds.find(line[1]) != std::string_view::npos;
    };
    switch (line[0]) {
        case 'C':
            return DeckLine::Skipped;
        case 'B':
            if (beginsWith(line, "BAS")) return DeckLine::Skipped;
            if (code(" QVECGTXAFJKLS")) return DeckLine::Bus;
            if (code("DZ")) return DeckLine::Dc;
            return DeckLine::Other;
        case 'H':
            return beginsWith(line, "HDG") ? DeckLine::Titles : DeckLine::Other;
        case 'T':
            if (beginsWith(line, "TITU")) return DeckLine::Titles;
            return code(" ") ? DeckLine::Branch : DeckLine::Other;
        case '+':
            return afterBus ? DeckLine::Continuation : DeckLine::Other;
        case 'X':
            return code(" ") ? DeckLine::Reactance : DeckLine::Other;
        case 'L':
            if (code(" ")) return DeckLine::Branch;
            return code("D") ? DeckLine::Dc : DeckLine::Other;
        case 'E':
            if (code(" ")) return DeckLine::Branch;
            return beginsWith(line, "END") ? DeckLine::End : DeckLine::Other;
        case 'R':
            return code(" PMQN") ? DeckLine::Regulator : DeckLine::Other;
        case 'A':
            return code(" ") ? DeckLine::Area : DeckLine::Other;
        case 'S':
            return beginsWith(line, "SOL") ? DeckLine::Solution : DeckLine::Other;
        case 'F':
            if (code("SCT")) return DeckLine::Device;
            return beginsWith(line, "FIM") ? DeckLine::End : DeckLine::Other;
        default:
            return DeckLine::Other;
    }
}

bool isBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "bus "NAME KV"": the name and the base voltage of a bus key.
std::string busLabel(const Bus* bus) {
    std::string name = trimmed(bus->name.substr(0, 8));
    std::string kv = bus->name.size() > 8 ? trimmed(bus->name.substr(8)) : "";
    return "bus \"" + name + (kv.empty() ? "" : " " + kv) + "\"";
}

constexpr double kNoReactiveLimit = 99999999.0;
// A bus is keyed by its name and base voltage: twelve columns.
constexpr std::size_t kKeyColumns = 12;

// The readers of the deck's card kinds, which ReadDefaultCardFile calls by the
// kind of each line; each reads its card into the network and ends the run
// with a reason on a card it rejects.
struct DefaultCardReading {
    Solver& solver;
    Bus* currentCardBus = nullptr;  // the bus a "+" card adds to

    void readDefaultTitleBlock();
    void readDefaultBusCard(const std::string& card);
    void readDefaultRegulatedBus(const std::string& card, Bus* generator);
    void readDefaultContinuationCard(const std::string& card);
    void readDefaultReactanceCard(const std::string& card);
    void readDefaultBranchCard(const std::string& card);
    void readDefaultRegulatorCard(const std::string& card);
    void readDefaultAreaCard(const std::string& card);
    void readDefaultSolutionCard(const std::string& card);
    Bus* keyedBus(Solver::CardLine card, int firstColumn, bool busCard = false);
};

}  // namespace

// Reads caseFile (opened by ReadNetwork) up to its "END" or "FIM" card into the
// network: sets the MVA base, the titles, the counts and every record the cards
// describe; closes the file. A deck without an end card ends the run.
void Solver::ReadDefaultCardFile() {
    // ---- start ----
    for (std::string& title : network->titles) title = "\n";
    mvaBase = 100.0;
    DoubleOption('$', &mvaBase, 1.0, 100000000.0);
    cardBusIndexedCount = -1;

    // ---- cards ----
    DefaultCardReading reading{*this};
    std::string line;
    bool ended = false;
    while (!ended && ReadCaseLine(line)) {
        switch (deckLine(line, reading.currentCardBus != nullptr)) {
            case DeckLine::Titles:
                reading.readDefaultTitleBlock();
                break;
            case DeckLine::Bus:
                reading.readDefaultBusCard(line);
                break;
            case DeckLine::Continuation:
                reading.readDefaultContinuationCard(line);
                break;
            case DeckLine::Reactance:
                reading.readDefaultReactanceCard(line);
                break;
            case DeckLine::Branch:
                reading.readDefaultBranchCard(line);
                break;
            case DeckLine::Regulator:
                reading.readDefaultRegulatorCard(line);
                break;
            case DeckLine::Dc:
                ReadDcCard(line);
                break;
            case DeckLine::Area:
                reading.readDefaultAreaCard(line);
                break;
            case DeckLine::Solution:
                reading.readDefaultSolutionCard(line);
                break;
            case DeckLine::Device:
                ReadSvcCard(line);
                ReadTcscCard(line);
                ReadStatcomCard(line);
                break;
            case DeckLine::End:
                ended = true;
                break;
            case DeckLine::Skipped:
            case DeckLine::Other:
                break;
        }
    }
    if (!ended) CaseError("end of file before the \"END\" or \"FIM\" card");

    // ---- end of the deck: counts of branch cards and of flow regulators ----
    caseFile.close();
    const int regulatorCards = flowRegulatorCount;
    branchCount -= regulatorCards;
    flowRegulatorCount = regulatorCards - ltcCount;
    if (maxIterations == 0) maxIterations = 50;
}

// The up to three lines after "HDG" or "TITU" become the titles; a line that
// begins with "BAS" or "D" ends the block early and is not a title.
void DefaultCardReading::readDefaultTitleBlock() {
    std::string line;
    for (int k = 0; k < 3; ++k) {
        if (!solver.ReadCaseLine(line)) solver.CaseError("end of file inside the title block");
        if (beginsWith(line, "BAS") || beginsWith(line, "D")) return;
        solver.network->titles[static_cast<std::size_t>(k)] = line + "\n";
    }
}

// The bus of a 12-character key at `firstColumn` (base kV in its last four
// columns), created and numbered when new; a bus that a card other than its
// own bus card (`busCard`) creates is remembered with the card's line.
Bus* DefaultCardReading::keyedBus(Solver::CardLine card, int firstColumn, bool busCard) {
    // The twelve key columns, on the line itself when it holds them all, else
    // copied with blanks for those past the end of the line.
    const std::size_t first = static_cast<std::size_t>(firstColumn) - 1;
    char room[kKeyColumns];
    std::string_view key;
    if (first + kKeyColumns <= card.text.size()) {
        key = card.text.substr(first, kKeyColumns);
    } else {
        std::memset(room, ' ', kKeyColumns);
        if (first < card.text.size()) card.text.substr(first).copy(room, kKeyColumns);
        key = std::string_view(room, kKeyColumns);
    }
    Bus* bus = solver.FindCardBus(key, 0);
    if (bus != nullptr) return bus;
    bus = solver.AppendCardBus(key, readCardReal(card, firstColumn + 8, 4, 0), 0);
    if (!busCard)
        solver.cardNamedBuses.push_back({bus, solver.caseLineNumber,
                                         busLabel(bus) + " (columns " + std::to_string(firstColumn) + "-" +
                                             std::to_string(firstColumn + 11) + ") has no bus card"});
    return bus;
}

// One bus card: the common fields, then what its code makes of the bus.
void DefaultCardReading::readDefaultBusCard(const std::string& text) {
    const Solver::CardLine card(text);
    // ---- common part ----
    Bus* bus = keyedBus(card, 7, true);
    currentCardBus = bus;
    // The label of the reasons is only made when a reason is given.
    auto label = [&] { return busLabel(bus); };
    if (bus->voltage > 0.0) solver.CaseError(label() + ": second bus card");
    bus->zone = Solver::ReadCardField(card, 19, 2, 2);
    bus->owner = Solver::ReadCardField(card, 4, 3, 3);
    bus->voltage = readCardReal(card, 58, 4, 3);
    if (bus->voltage <= 0.0) bus->voltage = 1.0;
    bus->heldValue = bus->voltage;
    bus->loadP0 = readCardReal(card, 21, 5, 0) / solver.mvaBase;
    bus->loadQ0 = readCardReal(card, 26, 5, 0) / solver.mvaBase;
    bus->shuntG = readCardReal(card, 31, 4, 0) / solver.mvaBase;
    bus->shuntB = readCardReal(card, 35, 4, 0) / solver.mvaBase;
    bus->scheduledGeneration = readCardReal(card, 43, 5, 0) / solver.mvaBase;
    bus->pMax = readCardReal(card, 39, 4, 0) / solver.mvaBase;
    if (bus->pMax == 0.0 || bus->pMax < bus->scheduledGeneration) bus->pMax = kNoLimit;
    bus->pMaxEffective = bus->pMax;
    bus->reactiveGeneration = readCardReal(card, 48, 5, 0) / solver.mvaBase;

    // ---- by code ----
    const std::string_view code = card.text.substr(0, 3);
    auto reactiveLimits = [&] {
        bus->qMax = readCardReal(card, 48, 5, 0) / solver.mvaBase;
        bus->qMin = readCardReal(card, 53, 5, 0) / solver.mvaBase;
        if (bus->qMin >= bus->qMax) solver.CaseError(label() + ": reactive minimum not below the maximum");
    };
    auto voltageLimits = [&] {
        bus->vMax = readCardReal(card, 58, 4, 3);
        if (bus->vMax <= 0.0) bus->vMax = 10.0;
        bus->vMin = readCardReal(card, 62, 4, 3);
        if (bus->vMin <= 0.0) bus->vMin = 0.001;
        if (bus->vMax <= bus->vMin) solver.CaseError(label() + ": voltage maximum not above the minimum");
        bus->voltageBus = bus;
    };
    auto voltageHolding = [&](const char* type) {
        ++solver.voltageControlCount;
        bus->reactiveGeneration = 0.0;
        bus->type = type;
        bus->state = "V";
    };
    if (code == "B  " || code == "BJ " || code == "BF ") {
        if (bus->type != "BC") bus->voltageBus = bus;
    } else if (code == "BC ") {
        bus->type = "BC";
    } else if (code == "BT ") {
        bus->type = "BT";
    } else if (code == "BE ") {
        voltageHolding("BQ");
        bus->qMax = kNoReactiveLimit;
        bus->qMin = -kNoReactiveLimit;
    } else if (code == "BQ " || code == "BK ") {
        voltageHolding("BQ");
        reactiveLimits();
    } else if (code == "BG ") {
        voltageHolding("BG");
        reactiveLimits();
        readDefaultRegulatedBus(text, bus);
    } else if (code == "BV " || code == "BA ") {
        bus->type = "BV";
        bus->state = "Q";
        bus->heldValue = bus->reactiveGeneration;
        voltageLimits();
        bus->qMax = kNoReactiveLimit;
        bus->qMin = -kNoReactiveLimit;
    } else if (code == "BX ") {
        voltageLimits();
    } else if (code == "BS ") {
        bus->type += "S";
        bus->state = "V";
        ++solver.slackCount;
        bus->reactiveGeneration = 0.0;
        solver.slackAngle = 0.0;
        reactiveLimits();
    }
}

// The bus that a "BG " generator regulates (columns 66-77) and the shares.
void DefaultCardReading::readDefaultRegulatedBus(const std::string& text, Bus* generator) {
    const Solver::CardLine card(text);
    if (isBlank(Solver::ReadCardField(card, 7, 12, 12))) solver.CaseError("\"BG \" card without its own bus name");
    if (isBlank(Solver::ReadCardField(card, 66, 12, 12)))
        solver.CaseError(busLabel(generator) + ": no regulated bus (columns 66-77)");
    Bus* regulated = keyedBus(card, 66);
    if (regulated->type == "B")
        regulated->type = "BC";
    else if (regulated->type != "BC")
        solver.CaseError(busLabel(generator) + ": regulated " + busLabel(regulated) + " is of type " + regulated->type +
                         ", not a load bus");
    generator->voltageBus = regulated;
    regulated->regulatorShare += 1.0;
    regulated->voltageBus = nullptr;
    generator->regulatorShare = readCardReal(card, 78, 3, 0) * 0.01;
    if (generator->regulatorShare <= 0.0) generator->regulatorShare = 1.0;
    if (solver.reactiveSharing != 0) {
        regulated->qMaxShare += generator->qMax;
        regulated->qMinShare += generator->qMin;
    }
}

// "+": more load, shunt and generation at the bus of the last card that named one.
void DefaultCardReading::readDefaultContinuationCard(const std::string& text) {
    const Solver::CardLine card(text);
    Bus* bus = currentCardBus;
    bus->loadP0 += readCardReal(card, 21, 5, 0) / solver.mvaBase;
    bus->loadQ0 += readCardReal(card, 26, 5, 0) / solver.mvaBase;
    bus->shuntG += readCardReal(card, 31, 4, 0) / solver.mvaBase;
    bus->shuntB += readCardReal(card, 35, 4, 0) / solver.mvaBase;
    bus->scheduledGeneration += readCardReal(card, 43, 5, 0) / solver.mvaBase;
    bus->loadQ0 -= readCardReal(card, 39, 4, 0) / solver.mvaBase;
}

// "X  ": switched reactance steps at the card's bus, regulating that bus or the
// one named in columns 21-32.
void DefaultCardReading::readDefaultReactanceCard(const std::string& text) {
    const Solver::CardLine card(text);
    // ---- the two buses ----
    Bus* own = keyedBus(card, 7);
    currentCardBus = own;
    Bus* regulated = own;
    if (readCardReal(card, 29, 4, 0) > 0.0) regulated = keyedBus(card, 21);
    if (solver.localReactanceControl != 0) regulated = own;
    if (regulated->type != "B") return;

    // ---- types ----
    ++solver.switchedShuntCount;
    regulated->type = "BX";
    if (regulated != own) own->type = "B";
    own->voltage = 1.0;
    regulated->voltageBus = own;
    regulated->state = "X";

    // ---- eight step groups: count (one digit) and size (MVAr, five columns) ----
    for (int group = 0; group < 8; ++group) {
        const int column = 33 + 6 * group;
        int steps = readCardInt(card, column, 1);
        double size = readCardReal(card, column + 1, 5, 0);
        if (steps < 1 || steps > 9 || size == 0.0) continue;
        for (int k = 0; k < steps; ++k) {
            if (own->shuntStepCount >= kMaxShuntSteps)
                solver.CaseError(busLabel(own) + ": more than " + std::to_string(kMaxShuntSteps) +
                                 " switched-shunt steps");
            if (own->shuntStepCount == 0) own->shuntStepSign = size > 0.0 ? 1.0 : -1.0;
            ++own->shuntStepCount;
            own->shuntSteps[static_cast<std::size_t>(own->shuntStepCount)] = std::abs(size) / solver.mvaBase;
        }
    }
}

// "L  ", "T  ", "E  ": a line, transformer or equivalent branch, or a further
// series section of one already read.
void DefaultCardReading::readDefaultBranchCard(const std::string& text) {
    const Solver::CardLine card(text);
    // ---- ends ----
    const char kind = text[0];
    Bus* from = keyedBus(card, 7);
    currentCardBus = from;
    Bus* to = keyedBus(card, 20);
    // The label of the reasons is only made when a reason is given.
    auto label = [&] { return "branch " + busLabel(from) + " - " + busLabel(to); };
    if (readCardReal(card, 15, 4, 0) == 0.0) solver.CaseError(label() + ": from bus base kV is 0");
    if (readCardReal(card, 28, 4, 0) == 0.0) solver.CaseError(label() + ": to bus base kV is 0");
    if (from == to) solver.CaseError(label() + ": both ends are the same bus");

    // ---- section values ----
    double r = readCardReal(card, 39, 6, 5);
    double x = readCardReal(card, 45, 6, 5);
    if (std::abs(r) < 0.0001 && std::abs(x) < 0.0001) solver.CaseError(label() + ": both R and X below 0.0001");
    Solver::SectionValues& n = solver.sectionValues;
    n = Solver::SectionValues{};
    double z2 = r * r + x * x;
    n.g = r / z2;
    n.b = -x / z2;
    double g = readCardReal(card, 51, 6, 5);
    double b = readCardReal(card, 57, 6, 5);
    double secondaryRatio = 1.0;
    if (kind == 'L') {
        n.gFrom = n.gTo = g;
        n.bFrom = n.bTo = b;
    } else if (kind == 'E') {
        n.gFrom = g;
        n.bFrom = b;
        n.gTo = readCardReal(card, 63, 6, 5);
        n.bTo = readCardReal(card, 69, 6, 5);
    } else {
        n.gTo = g;
        n.bTo = b;
        double second = readCardReal(card, 68, 5, 2);
        if (second > 0.0) {
            double a1 = readCardReal(card, 63, 5, 2) / from->baseKv;
            if (a1 <= 0.0) a1 = 1.0;
            double a2 = second / to->baseKv;
            n.tap = a2 / a1;
            if (!(n.tap > 0.0))
                solver.CaseError(label() +
                                 ": transformer turns ratio (columns 63-72 over the base voltages) not above 0");
            secondaryRatio = a2;
        } else {
            n.phase = readCardReal(card, 63, 5, 2) * solver.degreeFactor;
        }
    }
    double rating = readCardReal(card, 34, 4, 0);
    rating = kind == 'T' ? rating / solver.mvaBase
                         : rating / (solver.mvaBase * 1000.0 / (std::sqrt(3.0) * from->baseKv));
    const std::string circuit = Solver::ReadCardField(card, 32, 1, 1);
    const int section = readCardInt(card, 33, 1);

    // ---- a further section, or the branch record ----
    if (section != 0 && solver.MergeBranchSection(from, to, text, circuit, section) == 1) return;
    Branch* branch = nullptr;
    if (kind == 'T') branch = solver.FindOrAddBranch(from, to, solver.branchCount, 1, "R", circuit);
    if (branch == nullptr) branch = solver.FindOrAddBranch(from, to, solver.branchCount, 0, "", circuit);
    branch->section = section;
    branch->g = n.g;
    branch->b = n.b;
    branch->gFrom = n.gFrom;
    branch->bFrom = n.bFrom;
    branch->gTo = n.gTo;
    branch->bTo = n.bTo;
    branch->tap = n.tap;
    branch->secondaryRatio = secondaryRatio;
    branch->phase = n.phase;
    branch->rating = rating;
    branch->owner = Solver::ReadCardField(card, 4, 3, 3);
    branch->zone = "  ";
    // Column 19: the metered end, "1" or "2".
    const char metered = card.text.size() >= 19 ? card.text[18] : ' ';
    if (metered == '1') branch->meteredBus = from;
    if (metered == '2') branch->meteredBus = to;
    if (kind == 'L')
        branch->type = "L";
    else if (kind == 'E')
        branch->type = "E";
    else if (!beginsWith(branch->type, "R"))
        branch->type = "T";
    ++solver.branchCount;
}

// Regulator cards: a tap changer ("R  "), reactive-flow ("RQ ", "RN ") or
// active-flow ("RP ", "RM ") regulator on the transformer between two buses.
void DefaultCardReading::readDefaultRegulatorCard(const std::string& text) {
    const Solver::CardLine card(text);
    // ---- ends and the branch ----
    Bus* from = keyedBus(card, 7);
    currentCardBus = from;
    Bus* to = keyedBus(card, 20);
    const std::string_view code = card.text.substr(0, 3);
    // The label of the reasons is only made when a reason is given.
    auto label = [&] { return "regulator " + busLabel(from) + " - " + busLabel(to); };
    if (from == to) solver.CaseError(label() + ": both ends are the same bus");
    const std::string circuit = Solver::ReadCardField(card, 32, 1, 1);
    Branch* branch = solver.FindOrAddBranch(from, to, solver.branchCount, 1, "T", circuit);
    if (branch == nullptr) branch = solver.FindOrAddBranch(from, to, solver.branchCount, 0, "", circuit);
    ++solver.branchCount;
    ++solver.flowRegulatorCount;
    Bus* controlled = keyedBus(card, 34);

    // ---- limits by code ----
    auto tapLimits = [&] {
        // Tap limits are given in kV of the from bus.
        if (from->baseKv <= 0.0) solver.CaseError(label() + ": from bus base kV is 0");
        branch->controlMax = readCardReal(card, 46, 5, 2) / from->baseKv;
        branch->controlMin = readCardReal(card, 51, 5, 2) / from->baseKv;
        if (branch->controlMax <= 0.0) branch->controlMax = 1.1;
        if (branch->controlMin <= 0.0) branch->controlMin = 0.9;
        if (branch->controlMax <= branch->controlMin) solver.CaseError(label() + ": tap maximum not above the minimum");
    };
    auto phaseLimits = [&] {
        branch->controlMax = readCardReal(card, 46, 5, 2) * solver.degreeFactor;
        branch->controlMin = readCardReal(card, 51, 5, 2) * solver.degreeFactor;
        if (branch->controlMin >= branch->controlMax)
            solver.CaseError(label() + ": phase minimum not below the maximum");
    };
    auto band = [&] {
        branch->quantityMax = readCardReal(card, 58, 5, 0) / solver.mvaBase;
        branch->quantityMin = readCardReal(card, 63, 5, 0) / solver.mvaBase;
        if (branch->quantityMin >= branch->quantityMax)
            solver.CaseError(label() + ": flow minimum not below the maximum");
    };
    if (code == "R  ") {
        ++solver.ltcCount;
        branch->type = "R";
        tapLimits();
        if (controlled->type == "B") controlled->type = "BT";
        controlled->regulatorList = solver.AddLink(controlled->regulatorList, branch);
        branch->controlledBus = controlled;
        return;
    }
    if (code == "RQ " || code == "RN ") {
        tapLimits();
        branch->type = code == "RQ " ? "RQ" : "RN";
    } else {
        phaseLimits();
        branch->type = code == "RP " ? "RP" : "RM";
    }
    if (code == "RQ " || code == "RP ")
        branch->flowTarget = readCardReal(card, 58, 5, 0) / solver.mvaBase;
    else
        band();

    // ---- the controlled bus of a flow regulator: one of the ends ----
    if (controlled != from && controlled != to) controlled = from;
    branch->controlledBus = controlled;
    branch->regulatorIndex = controlled->regulatorCount;
    controlled->regulatorList = solver.AddLink(controlled->regulatorList, branch);
    ++controlled->regulatorCount;
}

// "A  ": an interchange area, its swing bus, export and zones.
void DefaultCardReading::readDefaultAreaCard(const std::string& text) {
    const Solver::CardLine card(text);
    std::string name = Solver::ReadCardField(card, 4, 10, 30);
    Area* area = solver.FindOrAddArea(0, name, solver.areaCount);
    if (area->number != 0) solver.CaseError("area \"" + trimmed(name) + "\": second area card");
    ++solver.areaCount;
    area->number = solver.areaCount;
    area->scheduledExport = readCardReal(card, 27, 8, 0) / solver.mvaBase;
    Bus* swing = keyedBus(card, 14);
    currentCardBus = swing;
    swing->area = area;
    area->swingBus = swing;
    area->slackBus = swing;
    for (int k = 0; k < kMaxAreaZones; ++k)
        area->zones[static_cast<std::size_t>(k)] = Solver::ReadCardField(card, 36 + 3 * k, 2, 2);
}

// "SOL": iteration limit, the slack bus and its angle.
void DefaultCardReading::readDefaultSolutionCard(const std::string& text) {
    const Solver::CardLine card(text);
    solver.maxIterations = readCardInt(card, 24, 5);
    Bus* slack = keyedBus(card, 31);
    currentCardBus = slack;
    solver.slackAngle = readCardReal(card, 46, 10, 4) * solver.degreeFactor;
    if (!hasAnyLetter(slack->type, "S")) {
        slack->type += "S";
        ++solver.slackCount;
    }
}
