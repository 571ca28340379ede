// Reader of the column-80 card format: the letter in column 80 gives the kind
// of each card; nodes are named by a 5-character code (number, zone letter and
// voltage-level digit) whose level selects the base voltage from the deck's
// level table. Generation is written with the sign of a withdrawal and is
// subtracted. Every rejected card ends the run naming file, line and fault.
#include <cmath>
#include <string>
#include <string_view>

#include "solver.h"
#include "records/type_codes.h"

namespace {

bool beginsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// The card letter: column 80, a blank on a shorter line.
char cardLetter(const std::string& line) { return line.size() >= 80 ? line[79] : ' '; }

std::string nodeLabel(const Bus* bus) { return "node \"" + bus->name.substr(0, 5) + "\""; }

// The readers of the deck's card kinds, which ReadColumn80CardFile calls by
// the letter of each card, and the areas formed from the zone letters.
struct Column80Reading {
    Solver& solver;

    void readColumn80LevelCard(const std::string& card);
    void readColumn80NodeCard(const std::string& card);
    void readColumn80InjectionCard(const std::string& card, bool reactiveOnly);
    void readColumn80ShuntCard(const std::string& card);
    void readColumn80BranchCard(const std::string& card);
    void formZoneAreas();
    Bus* column80Node(const std::string& card, int firstColumn, bool nodeCard = false);
};

}  // namespace

// Reads caseFile (opened by ReadNetwork) up to its "F" card, then the
// supplementary file named by -6, then forms one area per zone letter when the
// supplementary file defined none. A deck without an "F" card ends the run.
void Solver::ReadColumn80CardFile() {
    // ---- start ----
    Column80Reading reading{*this};
    mvaBase = 100.0;
    DoubleOption('$', &mvaBase, 1.0, 100000000.0);
    column80 = Column80State{};
    cardBusIndexedCount = -1;

    // ---- cards ----
    std::string line;
    bool ended = false;
    while (!ended && ReadCaseLine(line)) {
        const char letter = cardLetter(line);
        if (letter == 'C' || letter == '*') {
            if (!column80.titleRead) network->titles[0] = line + "\n";
            column80.titleRead = true;
        } else if (letter == 'Z' && (beginsWith(line, "VNOM") || beginsWith(line, "VMIN") || beginsWith(line, "VMAX"))) {
            reading.readColumn80LevelCard(line);
        } else if (letter == 'N') {
            reading.readColumn80NodeCard(line);
        } else if (letter == 'I' || letter == 'E') {
            reading.readColumn80InjectionCard(line, false);
        } else if (letter == 'S') {
            reading.readColumn80InjectionCard(line, true);
        } else if (letter == 'Q') {
            reading.readColumn80ShuntCard(line);
        } else if (letter == 'L' || letter == 'T') {
            reading.readColumn80BranchCard(line);
        } else if (beginsWith(line, "BD ") || beginsWith(line, "BZ ") || beginsWith(line, "LD ")) {
            ReadDcCard(line);
        } else if (beginsWith(line, "FS ") || beginsWith(line, "FC ") || beginsWith(line, "FT ")) {
            ReadSvcCard(line);
            ReadTcscCard(line);
            ReadStatcomCard(line);
        } else if (letter == 'F') {
            ended = true;
        }
    }
    if (!ended) CaseError("end of file before the \"F\" card");

    // ---- end of the deck ----
    caseFile.close();
    maxIterations = 50;
    if (ReadColumn80Supplement() == 0) reading.formZoneAreas();
}

// "VNOM", "VMIN", "VMAX": ten level values in five-column fields from column 7.
void Column80Reading::readColumn80LevelCard(const std::string& card) {
    std::array<double, 11>& table = beginsWith(card, "VNOM")   ? solver.column80.vnom
                                    : beginsWith(card, "VMIN") ? solver.column80.vmin
                                                               : solver.column80.vmax;
    for (int level = 1; level <= 10; ++level)
        table[static_cast<std::size_t>(level)] = Solver::ReadCardReal(card, 7 + 5 * (level - 1), 5, 0);
}

// The node of the code at `firstColumn` (number 3, zone letter 1, level digit
// 1), created and numbered when new; a new node takes its base voltage and
// continuation stop limits from its level, and a level without a nominal
// voltage ends the run. A node that another card than its node card
// (`nodeCard`) names first is remembered with the card's line, so that one no
// node card describes ends the run at the end of the deck.
Bus* Column80Reading::column80Node(const std::string& card, int firstColumn, bool nodeCard) {
    const std::string code = Solver::NodeCode(card, firstColumn);
    const int countBefore = solver.busCount;
    Bus* bus = solver.FindOrAddNodeBus(code, 1);
    if (solver.busCount == countBefore) return bus;
    const int level = Solver::ReadCardInt(card, firstColumn + 4, 1);
    const std::size_t d = level >= 1 && level <= 9 ? static_cast<std::size_t>(level) : 0;
    const double baseKv = solver.column80.vnom[d];
    if (baseKv == 0.0)
        solver.CaseError("node \"" + code + "\": its voltage level has no nominal voltage (\"VNOM\" card)");
    bus->name = Solver::NodeName(code, baseKv);
    bus->baseKv = baseKv;
    const double low = solver.column80.vmin[d];
    const double high = solver.column80.vmax[d];
    if (low < high && low <= baseKv && baseKv <= high) {
        bus->stopVMax = high / baseKv;
        bus->stopVMin = low / baseKv;
    }
    if (!nodeCard)
        solver.cardNamedBuses.push_back({bus, solver.caseLineNumber,
                                         nodeLabel(bus) + " (columns " + std::to_string(firstColumn) + "-" +
                                             std::to_string(firstColumn + 4) + ") has no node card"});
    return bus;
}

// "N": a node's voltage, load, voltage limits and kind (slack, voltage-holding).
void Column80Reading::readColumn80NodeCard(const std::string& card) {
    Bus* bus = column80Node(card, 1, true);
    const std::string label = nodeLabel(bus);
    if (bus->voltage > 0.0) solver.CaseError(label + ": second node card");
    bus->zone = Solver::ReadCardField(card, 4, 1, 1);
    bus->owner = bus->zone;
    bus->voltage = Solver::ReadCardReal(card, 47, 5, 0) / bus->baseKv;
    if (bus->voltage <= 0.0) bus->voltage = 1.0;
    bus->heldValue = bus->voltage;
    const bool activeFromBranches = Solver::ReadCardField(card, 21, 1, 1) == "T";
    const bool reactiveFromBranches = Solver::ReadCardField(card, 43, 1, 1) == "T";
    if (!activeFromBranches) bus->loadP0 = Solver::ReadCardReal(card, 14, 6, 0) / solver.mvaBase;
    if (!reactiveFromBranches) bus->loadQ0 = Solver::ReadCardReal(card, 36, 6, 0) / solver.mvaBase;
    bus->vMax = Solver::ReadCardReal(card, 57, 3, 0) / bus->baseKv;
    if (bus->vMax <= 0.0) bus->vMax = 10.0;
    bus->vMin = Solver::ReadCardReal(card, 53, 3, 0) / bus->baseKv;
    if (bus->vMin <= 0.0) bus->vMin = 0.001;
    if (bus->vMax <= bus->vMin) solver.CaseError(label + ": voltage maximum not above the minimum");
    solver.column80.loadNode = bus;
    solver.column80.activeLoadFromBranches = activeFromBranches;
    solver.column80.reactiveLoadFromBranches = reactiveFromBranches;

    const bool slack = Solver::ReadCardField(card, 23, 1, 1) == "T";
    const bool voltageHolding = Solver::ReadCardField(card, 45, 1, 1) == "T";
    if (slack) {
        bus->type = "BS";
        bus->state = "V";
        ++solver.slackCount;
        solver.slackAngle = 0.0;
    } else if (voltageHolding) {
        bus->type = "BQ";
        bus->state = "V";
        ++solver.voltageControlCount;
    } else {
        bus->voltageBus = bus;
    }
}

// "I", "E" (injection) and "S" (reactive source, `reactiveOnly`): generation and
// its limits, written as withdrawals.
void Column80Reading::readColumn80InjectionCard(const std::string& card, bool reactiveOnly) {
    Bus* bus = column80Node(card, 1);
    if (!reactiveOnly) {
        bus->scheduledGeneration -= Solver::ReadCardReal(card, 14, 6, 0) / solver.mvaBase;
        bus->pMax -= Solver::ReadCardReal(card, 25, 5, 0) / solver.mvaBase;
        if (bus->pMax == 0.0) bus->pMax = kNoLimit;
        bus->sMax -= Solver::ReadCardReal(card, 30, 5, 0) / solver.mvaBase;
        if (bus->sMax == 0.0) bus->sMax = kNoLimit;
        if (bus->pMax > bus->sMax) bus->pMax = bus->sMax;
        if (bus->scheduledGeneration > bus->pMax) bus->scheduledGeneration = bus->pMax;
    }
    bus->reactiveGeneration -= Solver::ReadCardReal(card, 36, 6, 0) / solver.mvaBase;
    bus->qMax -= Solver::ReadCardReal(card, 47, 5, 0) / solver.mvaBase;
    bus->qMin -= Solver::ReadCardReal(card, 43, 4, 0) / solver.mvaBase;
    if (bus->qMin >= bus->qMax) solver.CaseError(nodeLabel(bus) + ": reactive minimum not below the maximum");
}

// "Q": a shunt given in MVAr at a voltage in kV.
void Column80Reading::readColumn80ShuntCard(const std::string& card) {
    Bus* bus = column80Node(card, 1);
    double v = Solver::ReadCardReal(card, 43, 4, 0) / bus->baseKv;
    if (v == 0.0) return;
    bus->shuntB += -(Solver::ReadCardReal(card, 47, 5, 0) / solver.mvaBase) / (v * v);
}

// "L", "T": a line or transformer, run from the node of the lower base voltage to
// the higher one; a second card of the same kind, nodes and circuit is ignored.
void Column80Reading::readColumn80BranchCard(const std::string& card) {
    // ---- nodes ----
    const bool transformer = cardLetter(card) == 'T';
    Bus* first = column80Node(card, 1);
    Bus* second = column80Node(card, 7);
    const std::string label = "branch " + nodeLabel(first) + " - " + nodeLabel(second);
    if (first == second) solver.CaseError(label + ": both ends are the same node");

    // ---- loads of the last node card given by its branches ----
    Bus* loadNode = solver.column80.loadNode;
    if (solver.column80.activeLoadFromBranches && Solver::ReadCardField(card, 21, 1, 1) != "T") {
        double p = Solver::ReadCardReal(card, 14, 6, 0) / solver.mvaBase;
        loadNode->loadP0 += loadNode == first ? -p : p;
    }
    if (solver.column80.reactiveLoadFromBranches && Solver::ReadCardField(card, 43, 1, 1) != "T") {
        double q = Solver::ReadCardReal(card, 36, 6, 0) / solver.mvaBase;
        loadNode->loadQ0 += loadNode == first ? -q : q;
    }

    // ---- orientation and the record ----
    Bus* from = first;
    Bus* to = second;
    if (second->baseKv < first->baseKv) std::swap(from, to);
    const double kvLow = from->baseKv;
    const double kvHigh = to->baseKv;
    std::string circuit = Solver::ReadCardField(card, 13, 1, 1);
    if (circuit == " ") circuit = "0";
    Branch* branch = solver.FindOrAddNodeBranch(from, to, solver.branchCount, transformer ? "T" : "L", circuit, 1);
    if (branch == nullptr) return;

    // ---- impedance on the higher voltage, charging, ratio, rating ----
    const double zBase = kvHigh * kvHigh / solver.mvaBase;
    double r = Solver::ReadCardReal(card, 45, 7, 5) / zBase;
    double x = Solver::ReadCardReal(card, 52, 8, 5) / zBase;
    if (std::abs(r) < 1e-10 && std::abs(x) < 1e-10) solver.CaseError(label + ": both R and X are 0");
    double z2 = r * r + x * x;
    branch->g = r / z2;
    branch->b = -x / z2;
    double charging = Solver::ReadCardReal(card, 60, 7, 3) * zBase * 5e-07;
    branch->bFrom = charging;
    branch->bTo = charging;
    if (transformer) {
        branch->secondaryRatio = kvLow / kvHigh;
        branch->tap = Solver::ReadCardReal(card, 29, 5, 0) * kvLow / kvHigh;
        if (branch->tap == 0.0) solver.CaseError(label + ": transformer tap (columns 29-33) is 0");
        if (branch->tap < 0.0) solver.CaseError(label + ": transformer tap (columns 29-33) is below 0");
    }
    branch->rating = Solver::ReadCardReal(card, 23, 5, 0) / (solver.mvaBase * 1000.0 / (std::sqrt(3.0) * kvHigh));
    branch->zone = Solver::ReadCardField(card, 4, 1, 1);
    branch->owner = branch->zone;
    branch->meteredBus = from;
    ++solver.branchCount;
}

// One area per zone letter, for every bus in list order; a slack bus, or else the
// first voltage-holding bus, becomes its swing and slack bus.
void Column80Reading::formZoneAreas() {
    for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next) {
        Area* area = solver.FindOrAddArea(0, bus->zone, solver.areaCount);
        if (area->number == 0) {
            ++solver.areaCount;
            area->number = solver.areaCount;
            area->zones[0] = bus->zone;
        }
        bus->area = area;
        if (hasAnyLetter(bus->type, "S") || (hasAnyLetter(bus->type, "Q") && area->slackBus == nullptr)) {
            area->swingBus = bus;
            area->slackBus = bus;
        }
    }
}
