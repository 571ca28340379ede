// Reader of case files in IEEE Common Data Format. It fills the network records
// through the record lookups and leaves ordering, slack list and areas to
// CompleteNetwork. Every inconsistency ends the run naming file, line and fault.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "input/card_field_scan.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

bool beginsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

bool isBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// A name field left blank, or holding only "0" followed by blanks, gets a
// generated name: `prefix` + the number columns without leading blanks, padded.
std::string generatedName(const std::string& field, std::string_view numberColumns, const char* prefix) {
    bool zeroOnly = !field.empty() && field[0] == '0' && isBlank(std::string_view(field).substr(1));
    if (!isBlank(field) && !zeroOnly) return field;
    std::size_t start = numberColumns.find_first_not_of(' ');
    std::string name = prefix;
    if (start != std::string_view::npos) name += std::string(numberColumns.substr(start));
    if (name.size() < field.size()) name.append(field.size() - name.size(), ' ');
    return name;
}

std::string busLabel(int number) { return "bus " + std::to_string(number); }

std::string trimmedName(const std::string& name) {
    std::size_t last = name.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

// Range of the bus numbers of the four-column number fields.
constexpr int kLowestBusNumber = -999;
constexpr int kHighestBusNumber = 9999;

// The readers of the file's sections, which ReadIeeeCdfFile calls card by
// card, and the lookups of the buses read so far by number. A rejected card
// ends the run with a reason naming the case file and line.
struct IeeeCdfReading {
    Solver& solver;
    // The bus read last with each number (what a search of the bus list,
    // newest first, finds), so that lookups stay fast on large cases. Bus
    // numbers have four columns, so the table is indexed by number + 999. It
    // lives for one reading only: completion may remove buses.
    std::vector<Bus*> ieeeBusByNumber = std::vector<Bus*>(kHighestBusNumber - kLowestBusNumber + 1, nullptr);

    void readIeeeBusCard(const std::string& card);
    void readIeeeBranchCard(const std::string& card);
    void readIeeeRegulator(const std::string& card, Branch* branch, int type, Bus* controlled,
                           const std::string& label);
    void readIeeeInterchangeCard(const std::string& card);
    void readIeeeTieLineCard(const std::string& card);
    void linkIeeeRemoteRegulation();
    Bus* existingIeeeBus(int number, const char* role);
    Bus* ieeeBusWithNumber(int number) const;
};

}  // namespace

// State of one reading pass of an IEEE Common Data Format file.
struct IeeeReadState {
    std::string line;
    std::string previousLine;
    bool anyLineRead = false;
    bool twoCardMode = false;
    bool titleRead = false;
    bool interchangeSeen = false;
};

// Reads caseFile (opened by ReadNetwork) into network. Sets the MVA base, the
// counts and the records of buses, branches, areas and tie lines; closes the file.
void Solver::ReadIeeeCdfFile() {
    // ---- start ----
    for (std::string& title : network->titles) title = "\n";
    mvaBase = 100.0;
    DoubleOption('$', &mvaBase, 1.0, 100000000.0);
    IeeeCdfReading reading{*this};

    IeeeReadState state;
    auto readLine = [&]() -> bool {
        if (state.anyLineRead && !beginsWith(state.line, "%")) state.previousLine = state.line;
        if (!ReadCaseLine(state.line)) return false;
        state.anyLineRead = true;
        return true;
    };
    // Takes the title and MVA base from the line before the first section keyword.
    auto takeTitle = [&](int firstColumn) {
        if (state.titleRead) return;
        state.titleRead = true;
        if (caseLineNumber <= 1) return;  // the keyword is the first line: no title card
        network->titles[0] = ReadCardField(state.previousLine, firstColumn, 74 - firstColumn, 74 - firstColumn);
        double base = ReadCardReal(state.previousLine, 32, 6, 0);
        if (base > 0.0) mvaBase = base;
    };
    // Reads the next card of a section; false at its end mark. The end of the
    // file inside a section ends the run.
    auto readSectionCard = [&](const char* section, std::string_view endMark) -> bool {
        for (;;) {
            if (!ReadCaseLine(state.line)) CaseError("end of file inside the " + std::string(section) + " section");
            state.anyLineRead = true;
            if (beginsWith(state.line, "%")) continue;
            return !beginsWith(state.line, endMark);
        }
    };
    // In two-card mode joins the next line to the present card at column 76.
    auto joinSecondCard = [&](const char* section) {
        std::string first = state.line;
        first.resize(75, ' ');
        if (!ReadCaseLine(state.line))
            CaseError("end of file inside the " + std::string(section) + " section (second card missing)");
        state.line = first + state.line;
    };

    // ---- main loop: section keywords and device cards ----
    while (readLine()) {
        const std::string& line = state.line;
        if (beginsWith(line, "CARD")) {
            state.twoCardMode = true;
        } else if (beginsWith(line, "COMMENT")) {
            takeTitle(39);
            for (;;) {
                if (!ReadCaseLine(state.line)) CaseError("end of file inside a comment block (no \"$$$\" line)");
                if (beginsWith(state.line, "$$$")) break;
            }
        } else if (beginsWith(line, "BUS")) {
            takeTitle(46);
            while (readSectionCard("bus data", "-999")) {
                if (state.twoCardMode) joinSecondCard("bus data");
                reading.readIeeeBusCard(state.line);
            }
        } else if (beginsWith(line, "BRANCH")) {
            while (readSectionCard("branch data", "-999")) {
                if (state.twoCardMode && ReadCardInt(state.line, 19, 1) != 0) joinSecondCard("branch data");
                reading.readIeeeBranchCard(state.line);
            }
        } else if (beginsWith(line, "INTERCHANGE")) {
            while (readSectionCard("interchange data", "-9")) {
                state.interchangeSeen = true;
                reading.readIeeeInterchangeCard(state.line);
            }
        } else if (beginsWith(line, "TIE")) {
            while (readSectionCard("tie line data", "-999")) reading.readIeeeTieLineCard(state.line);
        } else if (beginsWith(line, "BD ") || beginsWith(line, "BZ ") || beginsWith(line, "LD ")) {
            ReadDcCard(line);
        } else if (beginsWith(line, "FS ")) {
            ReadSvcCard(line);
        } else if (beginsWith(line, "FC ")) {
            ReadTcscCard(line);
        } else if (beginsWith(line, "FT ")) {
            ReadStatcomCard(line);
        } else if (beginsWith(line, "END OF DATA")) {
            break;
        }
    }

    // ---- finish ----
    caseFile.close();
    if (!state.interchangeSeen) {
        areaCount = 0;
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) bus->area = nullptr;
    }
    maxIterations = 50;
    reading.linkIeeeRemoteRegulation();
}

// Reads one bus card (joined record in two-card mode) into a new bus.
void IeeeCdfReading::readIeeeBusCard(const std::string& card) {
    const Solver::CardLine line(card);
    // ---- number, name and the new record ----
    int number = readCardInt(line, 1, 4);
    std::string name =
        generatedName(Solver::ReadCardField(line, 6, 12, 12), Solver::ReadCardField(line, 1, 4, 4), "BUS_");
    double baseKv = readCardReal(line, 77, 7, 2);
    // Branches, ties and regulated buses name a bus by its number alone.
    if (ieeeBusWithNumber(number) != nullptr)
        solver.CaseError(busLabel(number) + " (" + trimmedName(name) + "): the number is used by an earlier bus card");
    const int type = readCardInt(line, 25, 2);
    if (type < 0 || type > 3)
        solver.CaseError(busLabel(number) + " (" + trimmedName(name) + "): bus type " + std::to_string(type) +
                         " is not 0-3");
    Bus* bus = solver.FindOrAddBus(number, name, baseKv, solver.busCount, 0);
    ++solver.busCount;
    bus->number = number;
    bus->index = solver.busCount;
    ieeeBusByNumber[static_cast<std::size_t>(number - kLowestBusNumber)] = bus;

    // ---- area ----
    int areaNumber = readCardInt(line, 19, 2);
    if (areaNumber != 0) {
        Area* area = solver.FindOrAddArea(areaNumber, "", solver.areaCount);
        if (area->number == 0) {
            area->number = areaNumber;
            ++solver.areaCount;
        }
        bus->area = area;
    }

    // ---- values ----
    bus->zone = Solver::ReadCardField(line, 21, 3, 3);
    bus->voltage = readCardReal(line, 28, 6, 4);
    if (bus->voltage <= 0.0) bus->voltage = 1.0;
    bus->angle = readCardReal(line, 34, 7, 2) * solver.degreeFactor;
    bus->loadP0 = readCardReal(line, 41, 9, 2) / solver.mvaBase;
    bus->loadQ0 = readCardReal(line, 50, 9, 2) / solver.mvaBase;
    bus->scheduledGeneration = readCardReal(line, 59, 9, 2) / solver.mvaBase;
    bus->reactiveGeneration = readCardReal(line, 68, 8, 2) / solver.mvaBase;
    bus->shuntG = readCardReal(line, 107, 8, 4);
    bus->shuntB = readCardReal(line, 115, 8, 4);

    // ---- type ----
    if (type == 0) {
        bus->voltageBus = bus;
    } else if (type == 1) {
        bus->type = "BV";
        bus->state = "Q";
        bus->heldValue = bus->reactiveGeneration;
        bus->vMax = readCardReal(line, 91, 8, 2);
        if (bus->vMax <= 0.0) bus->vMax = 10.0;
        bus->vMin = readCardReal(line, 99, 8, 2);
        if (bus->vMin <= 0.0) bus->vMin = 0.001;
        if (!(bus->vMax > bus->vMin)) solver.CaseError(busLabel(number) + ": voltage maximum not above the minimum");
        bus->voltageBus = bus;
        bus->qMax = 99999999.0;
        bus->qMin = -99999999.0;
    } else if (type == 2 || type == 3) {
        if (solver.HasOption('g')) bus->reactiveGeneration = 0.0;
        bus->qMax = readCardReal(line, 91, 8, 2) / solver.mvaBase;
        bus->qMin = readCardReal(line, 99, 8, 2) / solver.mvaBase;
        if (bus->qMin > bus->qMax) solver.CaseError(busLabel(number) + ": reactive minimum above the maximum");
        if (bus->qMax == 0.0 && bus->qMin == 0.0) {
            bus->qMax = 9999999.0;
            bus->qMin = -999999.0;
        }
        if (bus->qMax == bus->qMin) {
            bus->voltageBus = bus;
        } else {
            ++solver.voltageControlCount;
            double desired = readCardReal(line, 85, 6, 4);
            if (desired <= 0.0) desired = 1.0;
            bus->stepValue = desired;
            int remote = readCardInt(line, 124, 4);
            if (remote > 0 && remote != number) {
                bus->remoteBusNumber = remote;
                bus->type = "BG";
                bus->state = "V";
                bus->regulatorShare = 1.0;
                bus->heldValue = desired;
            } else {
                bus->type = "BQ";
                bus->state = "V";
                bus->voltage = desired;
                bus->heldValue = desired;
            }
        }
        if (type == 3) {
            ++solver.slackCount;
            bus->type += "S";
            if (bus->area != nullptr && ++bus->area->slackCount > 1)
                solver.CaseError(busLabel(number) + ": second swing bus in area " + std::to_string(bus->area->number));
        }
    }
}

// The bus read last with the given number, or null.
Bus* IeeeCdfReading::ieeeBusWithNumber(int number) const {
    if (number < kLowestBusNumber || number > kHighestBusNumber) return nullptr;
    return ieeeBusByNumber[static_cast<std::size_t>(number - kLowestBusNumber)];
}

// The bus read last with the given number, or the run ends.
Bus* IeeeCdfReading::existingIeeeBus(int number, const char* role) {
    Bus* bus = ieeeBusWithNumber(number);
    if (bus == nullptr) solver.CaseError(std::string(role) + " " + std::to_string(number) + " does not exist");
    return bus;
}

// Reads one branch card into a new branch, with its regulator data.
void IeeeCdfReading::readIeeeBranchCard(const std::string& card) {
    const Solver::CardLine line(card);
    // ---- ends and the new record ----
    int type = readCardInt(line, 19, 1);
    int fromNumber = readCardInt(line, 1, 4);
    int toNumber = readCardInt(line, 6, 4);
    // The label of the reasons is only made when a reason is given.
    auto label = [&] { return "branch " + std::to_string(fromNumber) + "-" + std::to_string(toNumber); };
    auto existing = [&](int number, const char* role) {
        Bus* bus = ieeeBusWithNumber(number);
        if (bus == nullptr) existingIeeeBus(number, (label() + ": " + role).c_str());
        return bus;
    };
    Bus* fromBus = existing(fromNumber, "from bus");
    Bus* toBus = existing(toNumber, "to bus");
    Branch* branch = solver.FindOrAddBranch(fromBus, toBus, solver.branchCount, 0, "", "");
    ++solver.branchCount;

    // ---- series and shunt admittance, rating ----
    double r = readCardReal(line, 20, 10, 6);
    double x = readCardReal(line, 30, 10, 6);
    if (std::abs(r) < 1e-7 && std::abs(x) < 1e-7) solver.CaseError(label() + ": both R and X below 1e-7");
    double z2 = r * r + x * x;
    branch->g = r / z2;
    branch->b = -x / z2;
    double charging = readCardReal(line, 41, 9, 5);
    branch->bFrom = charging / 2.0;
    branch->bTo = charging / 2.0;
    branch->rating = readCardInt(line, 51, 5) / solver.mvaBase;

    // ---- area, zone, circuit ----
    int areaNumber = readCardInt(line, 11, 2);
    if (areaNumber != 0) {
        Area* area = solver.network->areaList;
        while (area != nullptr && area->number != areaNumber) area = area->next;
        if (area == nullptr) solver.CaseError(label() + ": area " + std::to_string(areaNumber) + " has no bus");
        branch->area = area;
    }
    branch->zone = Solver::ReadCardField(line, 13, 3, 3);
    branch->circuit = Solver::ReadCardField(line, 17, 1, 1);

    // ---- type ----
    double ratio = readCardReal(line, 77, 6, 4);
    double phaseDegrees = readCardReal(line, 84, 7, 2);
    // A ratio is a positive number; 0 stands for none on a line card only.
    if (ratio < 0.0) solver.CaseError(label() + ": transformer turns ratio is below 0");
    if (type == 0) {
        // A line card with an off-nominal ratio or a phase shift is a fixed transformer.
        if ((ratio != 0.0 && ratio != 1.0) || phaseDegrees != 0.0) {
            branch->type = "T";
            if (ratio != 0.0) branch->tap = 1.0 / ratio;
            branch->phase = phaseDegrees * solver.degreeFactor;
        } else {
            branch->type = "L";
        }
        return;
    }
    if (type < 0 || type > 4) solver.CaseError(label() + ": branch type " + std::to_string(type) + " is not 0-4");
    if (ratio == 0.0) solver.CaseError(label() + ": transformer turns ratio is 0");
    branch->tap = 1.0 / ratio;
    branch->phase = phaseDegrees * solver.degreeFactor;
    int controlledNumber = readCardInt(line, 69, 4);
    Bus* controlled = controlledNumber > 0 ? existing(controlledNumber, "controlled bus") : fromBus;
    if (type == 1) {
        branch->type = "T";
        return;
    }
    readIeeeRegulator(card, branch, type, controlled, label());
}

// Types 2-4 of a branch card: limits, the regulator type and its controlled bus.
void IeeeCdfReading::readIeeeRegulator(const std::string& card, Branch* branch, int type, Bus* controlled,
                                       const std::string& label) {
    const Solver::CardLine line(card);
    // ---- control limits: tap ratios (2, 3) or phase angles (4) ----
    branch->controlMin = readCardReal(line, 91, 7, 2);
    branch->controlMax = readCardReal(line, 98, 7, 2);
    if (type == 4) {
        branch->controlMin *= solver.degreeFactor;
        branch->controlMax *= solver.degreeFactor;
    } else {
        if (branch->controlMax < 0.0) branch->controlMax = 1.1;
        if (branch->controlMin < 0.0) branch->controlMin = 0.9;
    }
    if (branch->controlMax < branch->controlMin) solver.CaseError(label + ": control maximum below the minimum");
    if (branch->controlMax == branch->controlMin) {
        branch->type = "T";
        branch->controlMin = 0.0;
        branch->controlMax = 0.0;
        return;
    }
    if (type != 4 && !(branch->controlMin > 0.0 && branch->controlMax > 0.0))
        solver.CaseError(label + ": tap limits must be above 0");

    // ---- controlled quantity ----
    branch->quantityMin = readCardReal(line, 113, 7, 5);
    branch->quantityMax = readCardReal(line, 120, 7, 5);
    if (type == 2) {
        ++solver.ltcCount;
        if (branch->quantityMin < 0.0) branch->quantityMin = 1.0;
        if (branch->quantityMax < 0.0) branch->quantityMax = 1.0;
    } else {
        ++solver.flowRegulatorCount;
        if (controlled != branch->fromBus && controlled != branch->toBus) controlled = branch->fromBus;
        branch->quantityMin /= solver.mvaBase;
        branch->quantityMax /= solver.mvaBase;
    }
    controlled->regulatorList = solver.AddLink(controlled->regulatorList, branch);
    branch->controlledBus = controlled;
    if (branch->quantityMax < branch->quantityMin) solver.CaseError(label + ": controlled maximum below the minimum");
    bool fixedTarget = branch->quantityMax == branch->quantityMin;

    // ---- regulator type ----
    if (type == 2) {
        if (fixedTarget) {
            branch->type = "R";
            if (controlled->type == "B") controlled->type = "BT";
            controlled->voltage = branch->quantityMax == 0.0 ? 1.0 : branch->quantityMax;
            branch->quantityMin = 0.0;
            branch->quantityMax = 0.0;
        } else {
            branch->type = "RV";
            if (controlled->type == "B") controlled->type = "BR";
            if (controlled->vMax == 0.0 || controlled->vMax > branch->quantityMax) controlled->vMax = branch->quantityMax;
            if (controlled->vMin == 0.0 || controlled->vMin > branch->quantityMin) {
                controlled->vMin = branch->quantityMin;
                if (controlled->vMin == 0.0) controlled->vMin = 1e-5;
            }
        }
        return;
    }
    if (fixedTarget) {
        branch->type = type == 3 ? "RQ" : "RP";
        branch->flowTarget = branch->quantityMax;
        branch->quantityMin = 0.0;
        branch->quantityMax = 0.0;
    } else {
        branch->type = type == 3 ? "RN" : "RM";
    }
    branch->regulatorIndex = controlled->regulatorCount;
    ++controlled->regulatorCount;
}

// Reads one interchange card: names an area and gives its swing bus and export.
void IeeeCdfReading::readIeeeInterchangeCard(const std::string& card) {
    int areaNumber = Solver::ReadCardInt(card, 1, 2);
    Area* area = solver.network->areaList;
    while (area != nullptr && area->number != areaNumber) area = area->next;
    std::string label = "area " + std::to_string(areaNumber);
    if (area == nullptr) solver.CaseError(label + ": no bus lies in this area");
    area->name = generatedName(Solver::ReadCardField(card, 46, 30, 30), Solver::ReadCardField(card, 1, 2, 2), "AREA_");
    int swingNumber = Solver::ReadCardInt(card, 4, 4);
    Bus* swing = existingIeeeBus(swingNumber, (label + ": swing bus").c_str());
    if (swing->area != area)
        solver.CaseError(label + ": swing bus " + std::to_string(swingNumber) + " lies outside the area");
    area->swingBus = swing;
    area->slackBus = swing;
    area->scheduledExport = Solver::ReadCardReal(card, 21, 8, 1) / solver.mvaBase;
}

// Reads one tie-line card: marks the metered end of an existing branch.
void IeeeCdfReading::readIeeeTieLineCard(const std::string& card) {
    int meteredNumber = Solver::ReadCardInt(card, 1, 4);
    int otherNumber = Solver::ReadCardInt(card, 11, 4);
    std::string label = "tie line " + std::to_string(meteredNumber) + "-" + std::to_string(otherNumber);
    Bus* metered = existingIeeeBus(meteredNumber, (label + ": metered bus").c_str());
    Bus* other = existingIeeeBus(otherNumber, (label + ": other bus").c_str());
    std::string circuit = Solver::ReadCardField(card, 21, 1, 1);
    for (Link<Branch>* link = metered->branchList; link != nullptr; link = link->next) {
        Branch* branch = link->item;
        bool sameEnds = (branch->fromBus == metered && branch->toBus == other) ||
                        (branch->fromBus == other && branch->toBus == metered);
        if (!sameEnds || branch->circuit != circuit) continue;
        if (branch->meteredBus != nullptr) solver.CaseError(label + ": the branch is already metered");
        branch->meteredBus = metered;
        return;
    }
    solver.CaseError(label + ": no branch joins the two buses with circuit \"" + circuit + "\"");
}

// Joins every remote-regulating generator ("G") to the bus it regulates, which
// becomes "BC" and takes the set point of the generator first in the file.
void IeeeCdfReading::linkIeeeRemoteRegulation() {
    for (Bus* generator = solver.network->busList; generator != nullptr; generator = generator->next) {
        if (!hasAnyLetter(generator->type, "G")) continue;
        Bus* regulated = ieeeBusWithNumber(generator->remoteBusNumber);
        std::string label = busLabel(generator->number) + ": regulated bus " + std::to_string(generator->remoteBusNumber);
        if (regulated == nullptr) solver.ErrorExit(solver.caseFileName + ": " + label + " does not exist");
        if (regulated->type == "B")
            regulated->type = "BC";
        else if (regulated->type != "BC")
            solver.ErrorExit(solver.caseFileName + ": " + label + " is of type " + regulated->type +
                             ", not a load bus");
        generator->voltageBus = regulated;
        regulated->voltageBus = nullptr;
        regulated->voltage = generator->heldValue;
        regulated->heldValue = generator->heldValue;
        regulated->regulatorShare += 1.0;
        if (solver.reactiveSharing != 0) {
            regulated->qMaxShare += generator->qMax;
            regulated->qMinShare += generator->qMin;
        }
    }
}
