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

}  // namespace

// Reads caseFile (opened by ReadNetwork) up to its "F" card, then the
// supplementary file named by -6, then forms one area per zone letter when the
// supplementary file defined none. A deck without an "F" card ends the run.
void Solver::ReadColumn80CardFile() {
    // ---- start ----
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
            ReadColumn80LevelCard(line);
        } else if (letter == 'N') {
            ReadColumn80NodeCard(line);
        } else if (letter == 'I' || letter == 'E') {
            ReadColumn80InjectionCard(line, false);
        } else if (letter == 'S') {
            ReadColumn80InjectionCard(line, true);
        } else if (letter == 'Q') {
            ReadColumn80ShuntCard(line);
        } else if (letter == 'L' || letter == 'T') {
            ReadColumn80BranchCard(line);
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
    if (ReadColumn80Supplement() == 0) FormZoneAreas();
}

// "VNOM", "VMIN", "VMAX": ten level values in five-column fields from column 7.
void Solver::ReadColumn80LevelCard(const std::string& card) {
    std::array<double, 11>& table =
        beginsWith(card, "VNOM") ? column80.vnom : beginsWith(card, "VMIN") ? column80.vmin : column80.vmax;
    for (int level = 1; level <= 10; ++level)
        table[static_cast<std::size_t>(level)] = ReadCardReal(card, 7 + 5 * (level - 1), 5, 0);
}

// The node of a reference; a new node takes its base voltage and continuation
// stop limits from its level, and a level without a nominal voltage ends the run.
// A node that another card than its node card names first is remembered, so
// that one no node card describes ends the run at the end of the deck.
Bus* Solver::Column80Node(const std::string& card, int firstColumn, bool nodeCard) {
    const std::string code = NodeCode(card, firstColumn);
    const int countBefore = busCount;
    Bus* bus = FindOrAddNodeBus(code, 1);
    if (busCount == countBefore) return bus;
    const int level = ReadCardInt(card, firstColumn + 4, 1);
    const std::size_t d = level >= 1 && level <= 9 ? static_cast<std::size_t>(level) : 0;
    const double baseKv = column80.vnom[d];
    if (baseKv == 0.0) CaseError("node \"" + code + "\": its voltage level has no nominal voltage (\"VNOM\" card)");
    bus->name = NodeName(code, baseKv);
    bus->baseKv = baseKv;
    const double low = column80.vmin[d];
    const double high = column80.vmax[d];
    if (low < high && low <= baseKv && baseKv <= high) {
        bus->stopVMax = high / baseKv;
        bus->stopVMin = low / baseKv;
    }
    if (!nodeCard)
        cardNamedBuses.push_back({bus, caseLineNumber,
                                  nodeLabel(bus) + " (columns " + std::to_string(firstColumn) + "-" +
                                      std::to_string(firstColumn + 4) + ") has no node card"});
    return bus;
}

// "N": a node's voltage, load, voltage limits and kind (slack, voltage-holding).
void Solver::ReadColumn80NodeCard(const std::string& card) {
    Bus* bus = Column80Node(card, 1, true);
    const std::string label = nodeLabel(bus);
    if (bus->voltage > 0.0) CaseError(label + ": second node card");
    bus->zone = ReadCardField(card, 4, 1, 1);
    bus->owner = bus->zone;
    bus->voltage = ReadCardReal(card, 47, 5, 0) / bus->baseKv;
    if (bus->voltage <= 0.0) bus->voltage = 1.0;
    bus->heldValue = bus->voltage;
    const bool activeFromBranches = ReadCardField(card, 21, 1, 1) == "T";
    const bool reactiveFromBranches = ReadCardField(card, 43, 1, 1) == "T";
    if (!activeFromBranches) bus->loadP0 = ReadCardReal(card, 14, 6, 0) / mvaBase;
    if (!reactiveFromBranches) bus->loadQ0 = ReadCardReal(card, 36, 6, 0) / mvaBase;
    bus->vMax = ReadCardReal(card, 57, 3, 0) / bus->baseKv;
    if (bus->vMax <= 0.0) bus->vMax = 10.0;
    bus->vMin = ReadCardReal(card, 53, 3, 0) / bus->baseKv;
    if (bus->vMin <= 0.0) bus->vMin = 0.001;
    if (bus->vMax <= bus->vMin) CaseError(label + ": voltage maximum not above the minimum");
    column80.loadNode = bus;
    column80.activeLoadFromBranches = activeFromBranches;
    column80.reactiveLoadFromBranches = reactiveFromBranches;

    const bool slack = ReadCardField(card, 23, 1, 1) == "T";
    const bool voltageHolding = ReadCardField(card, 45, 1, 1) == "T";
    if (slack) {
        bus->type = "BS";
        bus->state = "V";
        ++slackCount;
        slackAngle = 0.0;
    } else if (voltageHolding) {
        bus->type = "BQ";
        bus->state = "V";
        ++voltageControlCount;
    } else {
        bus->voltageBus = bus;
    }
}

// "I", "E" (injection) and "S" (reactive source, `reactiveOnly`): generation and
// its limits, written as withdrawals.
void Solver::ReadColumn80InjectionCard(const std::string& card, bool reactiveOnly) {
    Bus* bus = Column80Node(card, 1);
    if (!reactiveOnly) {
        bus->scheduledGeneration -= ReadCardReal(card, 14, 6, 0) / mvaBase;
        bus->pMax -= ReadCardReal(card, 25, 5, 0) / mvaBase;
        if (bus->pMax == 0.0) bus->pMax = kNoLimit;
        bus->sMax -= ReadCardReal(card, 30, 5, 0) / mvaBase;
        if (bus->sMax == 0.0) bus->sMax = kNoLimit;
        if (bus->pMax > bus->sMax) bus->pMax = bus->sMax;
        if (bus->scheduledGeneration > bus->pMax) bus->scheduledGeneration = bus->pMax;
    }
    bus->reactiveGeneration -= ReadCardReal(card, 36, 6, 0) / mvaBase;
    bus->qMax -= ReadCardReal(card, 47, 5, 0) / mvaBase;
    bus->qMin -= ReadCardReal(card, 43, 4, 0) / mvaBase;
    if (bus->qMin >= bus->qMax) CaseError(nodeLabel(bus) + ": reactive minimum not below the maximum");
}

// "Q": a shunt given in MVAr at a voltage in kV.
void Solver::ReadColumn80ShuntCard(const std::string& card) {
    Bus* bus = Column80Node(card, 1);
    double v = ReadCardReal(card, 43, 4, 0) / bus->baseKv;
    if (v == 0.0) return;
    bus->shuntB += -(ReadCardReal(card, 47, 5, 0) / mvaBase) / (v * v);
}

// "L", "T": a line or transformer, run from the node of the lower base voltage to
// the higher one; a second card of the same kind, nodes and circuit is ignored.
void Solver::ReadColumn80BranchCard(const std::string& card) {
    // ---- nodes ----
    const bool transformer = cardLetter(card) == 'T';
    Bus* first = Column80Node(card, 1);
    Bus* second = Column80Node(card, 7);
    const std::string label = "branch " + nodeLabel(first) + " - " + nodeLabel(second);
    if (first == second) CaseError(label + ": both ends are the same node");

    // ---- loads of the last node card given by its branches ----
    Bus* loadNode = column80.loadNode;
    if (column80.activeLoadFromBranches && ReadCardField(card, 21, 1, 1) != "T") {
        double p = ReadCardReal(card, 14, 6, 0) / mvaBase;
        loadNode->loadP0 += loadNode == first ? -p : p;
    }
    if (column80.reactiveLoadFromBranches && ReadCardField(card, 43, 1, 1) != "T") {
        double q = ReadCardReal(card, 36, 6, 0) / mvaBase;
        loadNode->loadQ0 += loadNode == first ? -q : q;
    }

    // ---- orientation and the record ----
    Bus* from = first;
    Bus* to = second;
    if (second->baseKv < first->baseKv) std::swap(from, to);
    const double kvLow = from->baseKv;
    const double kvHigh = to->baseKv;
    std::string circuit = ReadCardField(card, 13, 1, 1);
    if (circuit == " ") circuit = "0";
    Branch* branch = FindOrAddNodeBranch(from, to, branchCount, transformer ? "T" : "L", circuit, 1);
    if (branch == nullptr) return;

    // ---- impedance on the higher voltage, charging, ratio, rating ----
    const double zBase = kvHigh * kvHigh / mvaBase;
    double r = ReadCardReal(card, 45, 7, 5) / zBase;
    double x = ReadCardReal(card, 52, 8, 5) / zBase;
    if (std::abs(r) < 1e-10 && std::abs(x) < 1e-10) CaseError(label + ": both R and X are 0");
    double z2 = r * r + x * x;
    branch->g = r / z2;
    branch->b = -x / z2;
    double charging = ReadCardReal(card, 60, 7, 3) * zBase * 5e-07;
    branch->bFrom = charging;
    branch->bTo = charging;
    if (transformer) {
        branch->secondaryRatio = kvLow / kvHigh;
        branch->tap = ReadCardReal(card, 29, 5, 0) * kvLow / kvHigh;
        if (branch->tap == 0.0) CaseError(label + ": transformer tap (columns 29-33) is 0");
        if (branch->tap < 0.0) CaseError(label + ": transformer tap (columns 29-33) is below 0");
    }
    branch->rating = ReadCardReal(card, 23, 5, 0) / (mvaBase * 1000.0 / (std::sqrt(3.0) * kvHigh));
    branch->zone = ReadCardField(card, 4, 1, 1);
    branch->owner = branch->zone;
    branch->meteredBus = from;
    ++branchCount;
}

// One area per zone letter, for every bus in list order; a slack bus, or else the
// first voltage-holding bus, becomes its swing and slack bus.
void Solver::FormZoneAreas() {
    for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
        Area* area = FindOrAddArea(0, bus->zone, areaCount);
        if (area->number == 0) {
            ++areaCount;
            area->number = areaCount;
            area->zones[0] = bus->zone;
        }
        bus->area = area;
        if (hasAnyLetter(bus->type, "S") || (hasAnyLetter(bus->type, "Q") && area->slackBus == nullptr)) {
            area->swingBus = bus;
            area->slackBus = bus;
        }
    }
}
