// The continuation table: the monitored elements (the -i file and the
// automatic pick of critical buses), the heading, the rows, the number field
// format, the energy function and the HVDC coefficients of the -O columns.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

#include "input/aux_record_fields.h"
#include "text/number_text.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

const char* const kQuantities[] = {"V", "D", "PL", "QL", "PG", "QG", "PA"};

bool isQuantity(const std::string& text) {
    for (const char* q : kQuantities)
        if (text == q) return true;
    return false;
}

// "%-5d" and "%1d" of the heading.
std::string leftInt(int value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width) text.append(width - text.size(), ' ');
    return text;
}

// The table's own steps: the monitored lists of the heading and the area
// exports of the rows.
struct ContinuationTable {
    Solver& solver;

    void readMonitoredFile(const std::string& fileName);
    void pickCriticalBuses();
    double areaExportMw(Area& area) const;
};

}  // namespace

// 1 when some node of `list` has `element` as its item, else 0.
int Solver::IsMonitored(const Bus* element, const ListNode* list) {
    for (const ListNode* node = list; node; node = node->next)
        if (node->item == element) return 1;
    return 0;
}

// Reads the -i file: per line a number, a name (quoted names may hold blanks)
// and a quantity. Totals lines ("0 0 PL") set their switch; other lines add a
// bus or area entry in file order. Unmatched and short lines are skipped; a
// file that cannot be opened gives no entries and a warning. Its lines are bounded like the
// other auxiliary files' and a failed read ends the run with file:line.
void ContinuationTable::readMonitoredFile(const std::string& fileName) {
    Solver::AuxInput input;
    input.in.open(fileName, std::ios::binary);
    if (!input.in) {
        solver.Warn("cannot open the monitored-element file (-i) " + fileName + ": " + std::strerror(errno) +
                    "; the table shows the buses it picks itself");
        return;
    }
    input.fileName = fileName;
    ListNode* tail = nullptr;
    std::string line;
    while (solver.ReadAuxLine(input, line)) {
        // ---- Fields: number, name (quoted names may hold blanks), quantity ----
        RecordFields fields(line);
        int number = 0;
        std::string name, quantity;
        bool quoted = false;
        if (!fields.readInt(&number) || !fields.readName(&name, &quoted)) continue;
        fields.readWord(&quantity);

        // ---- Totals switches ----
        if (number == 0 && name == "0") {
            int* totals = quantity == "PL"   ? &solver.showTotalLoadP
                          : quantity == "QL" ? &solver.showTotalLoadQ
                          : quantity == "PG" ? &solver.showTotalGenerationP
                          : quantity == "QG" ? &solver.showTotalGenerationQ
                                             : nullptr;
            if (totals) {
                *totals = 1;
                continue;
            }
        }

        // ---- Bus or area entry ----
        ListNode* node = nullptr;
        if (quantity == "PA") {
            for (Area* area = solver.network->areaList; area; area = area->next) {
                if (area->number == number || area->name.compare(0, name.size(), name) == 0) {
                    node = &solver.monitoredNodes.emplace_back();
                    node->area = area;
                    node->number = area->number;
                    break;
                }
            }
        } else if (Bus* bus = solver.FindRecordBus(number, name, false)) {
            node = &solver.monitoredNodes.emplace_back();
            node->item = bus;
            node->number = bus->number;
        }
        if (!node) continue;
        node->quantity = isQuantity(quantity) ? quantity : "V";
        node->prev = tail;
        if (tail) tail->next = node;
        else solver.monitoredList = node;
        tail = node;
    }
}

// Picks up to eight critical buses into criticalBusList (each at its front):
// in small cases the buses in list order, otherwise the free voltages that
// move most along the tangent.
void ContinuationTable::pickCriticalBuses() {
    const int passes = solver.busCount < 8 ? solver.busCount : 8;
    for (int pass = 0; pass < passes; ++pass) {
        Bus* pick = nullptr;
        double largest = 0.0;
        for (Bus* bus = solver.network->busList; bus; bus = bus->next) {
            if (Solver::IsMonitored(bus, solver.criticalBusList)) continue;
            if (solver.busCount <= 8) {
                pick = bus;
                break;
            }
            const bool free = (bus->voltageBus && (solver.remoteVoltageControl || !hasAnyLetter(bus->type, "G"))) ||
                              (!solver.ltcVoltageControl && hasAnyLetter(bus->type, "T")) ||
                              (!solver.remoteVoltageControl && hasAnyLetter(bus->type, "C"));
            if (!free) continue;
            const double change = std::fabs(solver.tangent[solver.busIndex[bus->index] + 1]);
            if (change > largest) {
                largest = change;
                pick = bus;
            }
        }
        if (!pick) break;
        ListNode* node = &solver.monitoredNodes.emplace_back();
        node->item = pick;
        node->number = pick->number;
        node->quantity = "V";
        node->next = solver.criticalBusList;
        if (solver.criticalBusList) solver.criticalBusList->prev = node;
        solver.criticalBusList = node;
    }
}

// Builds the monitored and critical lists and writes the heading line.
void Solver::WriteContinuationHeading(std::ostream& file) {
    // ---- The lists ----
    showTotalLoadP = showTotalLoadQ = showTotalGenerationP = showTotalGenerationQ = 0;
    const char* monitoredFile = OptionText('i');
    ContinuationTable table{*this};
    if (!IsEmptyText(monitoredFile)) table.readMonitoredFile(monitoredFile);
    table.pickCriticalBuses();
    if (!monitoredList) monitoredList = criticalBusList;
    const bool matlab = HasOption('m') != 0, dcColumns = HasOption('O') != 0, machines = HasOption('e') != 0;
    const bool wide = tableFieldWidth > 7;
    if (matlab && dcColumns) {
        for (DcConverter* c = network->dcConverterList; c; c = c->next) {
            for (const char* quantity : {"V", "D"}) {
                bool present = false;
                for (ListNode* node = monitoredList; node; node = node->next)
                    if (node->item == c->acBus && node->quantity == quantity) present = true;
                if (present || !c->acBus) continue;
                ListNode* node = &monitoredNodes.emplace_back();
                node->item = c->acBus;
                node->number = c->acBus->number;
                node->quantity = quantity;
                node->next = monitoredList;
                if (monitoredList) monitoredList->prev = node;
                monitoredList = node;
            }
        }
    }

    // ---- The heading ----
    if (matlab) file << "% ";
    file << "L.F.\t";
    for (ListNode* node = monitoredList; node; node = node->next) file << node->quantity << leftInt(node->number, 5) << '\t';
    if (machines)
        for (ListNode* node = monitoredList; node; node = node->next)
            if (node->item && node->item->generator)
                for (const char* q : {"Ia", "Eq", "dg"}) file << q << leftInt(node->number, 5) << '\t';
    int k = 0;
    if (dcColumns) {
        file << "Vac\t" << (wide ? "\t" : "");
        for (DcConverter* c = network->dcConverterList; c; c = c->next) {
            if (c->kind != "R") continue;
            for (int end : {k + 1, k + 2})
                for (const char* q : {"a", "b", "d"}) file << q << leftInt(end, 1) << '\t' << (wide ? "\t" : "");
            k += 2;
        }
    } else if (machines) {
        for (DcConverter* c = network->dcConverterList; c; c = c->next) {
            if (c->kind != "R") continue;
            for (const char* q : {"alR_", "gaI_", "Id_"}) file << q << leftInt(k + 2, 1) << '\t';
            k += 2;
        }
    }
    if (showTotalLoadP) file << "PL\t\t";
    if (showTotalLoadQ) file << "QL\t\t";
    if (showTotalGenerationP) file << "PG\t\t";
    if (showTotalGenerationQ) file << "QG\t\t";
    if (HasOption('f')) {
        file << "VSFone\tVSFbus\tVSFinf\tSF\t";
        if (sensitivityBusTangent != 0.0) file << "TVI_" << sensitivityBus << '\t' << sensitivityBus << "_Rank";
    }
    file << (matlab ? "\nx=[\n" : "\n");
}

// The export of `area` in per unit, summed over its DC and AC ties as the
// solution file does, and left in its scratch sum.
double ContinuationTable::areaExportMw(Area& area) const {
    area.scratchSum = 0.0;
    for (Link<DcConverter>* link = area.dcTieList; link; link = link->next) {
        const DcConverter* c = link->item->meteredConverter ? link->item->meteredConverter : link->item;
        area.scratchSum += c->area == &area ? -c->activePower : c->activePower;
    }
    for (Link<Branch>* link = area.acTieList; link; link = link->next) {
        const Branch& branch = *link->item;
        Bus* metered = branch.meteredBus ? branch.meteredBus : branch.fromBus;
        double flow = solver.FlowAtEnd(branch, *metered).p;
        if (metered->area != &area) flow = -flow;
        area.scratchSum += flow;
    }
    return area.scratchSum * solver.mvaBase;
}

// One row of the table without its line end; firstRow makes the energy
// function take the present point as its reference.
void Solver::WriteContinuationRow(int firstRow, std::ostream& file) {
    auto field = [&](int width, int decimals, double value) {
        WriteNumberField(file, 0, width, decimals, value);
        file << '\t';
    };
    const double deg = degreesPerRadian, base = mvaBase;
    field(6, 4, baseLambda + lambda);
    for (ListNode* node = monitoredList; node; node = node->next) {
        if (Bus* bus = node->item) {
            const std::string& q = node->quantity;
            if (q == "V") field(6, 4, bus->voltage);
            else if (q == "D") field(6, 2, bus->angle * deg);
            else if (q == "PG") field(6, 2, bus->activeGeneration * base);
            else if (q == "QG") field(6, 2, bus->reactiveGeneration * base);
            else if (q == "PL") field(6, 2, bus->loadP * base);
            else if (q == "QL") field(6, 2, bus->loadQ * base);
        } else if (node->area) {
            field(6, 2, ContinuationTable{*this}.areaExportMw(*node->area));
        }
    }
    if (HasOption('e'))
        for (ListNode* node = monitoredList; node; node = node->next)
            if (node->item && node->item->generator) {
                const GeneratorData& g = *node->item->generator;
                field(6, 4, g.ia);
                field(6, 4, g.eq);
                field(6, 2, g.delta * deg);
            }
    if (HasOption('O')) {
        ComputeEnergyFunction(firstRow);
        field(tableFieldWidth, 4, energy);
        WriteDcCoefficients(file);
    } else if (HasOption('e')) {
        for (DcConverter* c = network->dcConverterList; c; c = c->next) {
            if (c->kind != "R" || !c->partner) continue;
            field(6, 2, c->alpha * deg);
            field(6, 2, c->partner->gamma * deg);
            field(6, 2, c->partner->dcCurrent * base * 1000.0 / c->dcBaseKv);
        }
    }
    if (showTotalLoadP) field(8, 2, totalLoadP * base);
    if (showTotalLoadQ) field(8, 2, totalLoadQ * base);
    if (showTotalGenerationP) field(8, 2, totalGenerationP * base);
    if (showTotalGenerationQ) field(8, 2, totalGenerationQ * base);
}

// The three coefficients of each converter of each link (rectifier with its
// firing angle, inverter with its extinction angle).
void Solver::WriteDcCoefficients(std::ostream& file) {
    for (DcConverter* rectifier = network->dcConverterList; rectifier; rectifier = rectifier->next) {
        if (rectifier->kind != "R" || !rectifier->partner) continue;
        for (const DcConverter* c : {rectifier, rectifier->partner}) {
            const double theta = c == rectifier ? c->alpha : c->gamma;
            const double xc = c->commutatingReactance, id = c->dcCurrent, ak = c->tap * c->bridgeFactor;
            for (double value : {-(xc * id) * (xc * id), 2.0 * std::sqrt(2.0) * xc * ak * id * std::cos(theta),
                                 8.0 * xc * xc * ak * ak * id * id}) {
                WriteNumberField(file, 0, tableFieldWidth, 4, value);
                file << '\t';
            }
        }
    }
}

// The energy function of the present point against the reference point in
// energyState (stored first when storeReference is set).
void Solver::ComputeEnergyFunction(int storeReference) {
    energy = 0.0;
    Bus* firstSlack = systemSlackOf(network->slackList);
    if (storeReference)
        for (Bus* bus = network->busList; bus; bus = bus->next) {
            energyState[busIndex[bus->index]] = bus->angle;
            energyState[busIndex[bus->index] + 1] = bus->voltage;
        }
    const double lam = lambda;
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        // ---- Injections ----
        const int r = busIndex[bus->index];
        const double V = bus->voltage, theta = bus->angle;
        const double V0 = energyState[r + 1], theta0 = energyState[r];
        Bus* s = referenceSlack(*bus, firstSlack);
        double f = bus->participation;
        if (generationFollowsLambda) f = bus == s ? 1.0 : 0.0;
        double G = bus->scheduledGeneration + f * (s ? s->slackGeneration : 0.0);
        if (!noPowerLimits && G > bus->pMax) G = bus->pMax;
        const double Pnet = G - (bus->loadPowerP + lam * bus->increasePowerP) * std::pow(V, bus->loadExponentP);
        const double Qnet =
            bus->reactiveGeneration - (bus->loadPowerQ + lam * bus->increasePowerQ) * std::pow(V, bus->loadExponentQ);
        double Gsum = bus->loadImpedanceP + lam * bus->increaseImpedanceP + bus->shuntG;
        double Bsum = bus->loadImpedanceQ + lam * bus->increaseImpedanceQ + bus->shuntB;
        double A = 0.0;

        // ---- Branches ----
        for (Link<Branch>* link = bus->branchList; link; link = link->next) {
            const Branch& br = *link->item;
            const bool fromEnd = br.fromBus == bus;
            const Bus& k = fromEnd ? *br.toBus : *br.fromBus;
            const int rk = busIndex[k.index];
            const double Vk = k.voltage, thetak = k.angle, V0k = energyState[rk + 1], theta0k = energyState[rk];
            const double a = br.tap, cp = std::cos(br.phase), sp = std::sin(br.phase);
            double Gt, Bt, Gii, Bii;
            if (fromEnd) {
                Gt = (cp * br.g - sp * br.b) * a;
                Bt = (sp * br.g + cp * br.b) * a;
                Gii = (br.gFrom + br.g) * a * a - Gt;
                Bii = (br.bFrom + br.b) * a * a - Bt;
            } else {
                Gt = (cp * br.g + sp * br.b) * a;
                Bt = (cp * br.b - sp * br.g) * a;
                Gii = br.gTo + br.g - Gt;
                Bii = br.bTo + br.b - Bt;
            }
            A = A + 0.5 * std::cos(theta - thetak) * Bt * Vk * V - std::cos(theta0 - theta0k) * V0 * V0k * Gt * theta -
                std::sin(theta0 - theta0k) * V0k * Gt * V;
            Gsum = Gsum + Gii + Gt;
            Bsum = Bsum + Bii + Bt;
        }
        double E = A - 0.5 * Bsum * V * V - Pnet * theta;
        if (V > 0.0) E -= std::log(V) * Qnet;
        energy = energy + V0 * V0 * Gsum * theta + E;
    }
}

// Writes `value` in exactly |width| characters after `pad` blanks, with as many
// decimals as fit (at least the point when decimals is not 0); tiny values as
// zeros, values too large as nines, a negative value too wide for one place as
// "*".
void Solver::WriteNumberField(std::ostream& file, int pad, int width, int decimals, double value) {
    if (pad > 0) file << std::string(pad, ' ');
    int w = std::abs(width), d = std::abs(decimals);
    const bool negative = value < 0.0;
    const double magnitude = std::fabs(value);
    if (negative) --w;
    // No room for decimals leaves none (never a negative count).
    if (w <= d) d = w > 1 ? w - 1 : 0;
    if (d != 0) --w;
    if (w == 0) {
        w = 1;
        d = 0;
    }
    auto restored = [&] { return w + (negative && w > 1 ? 1 : 0) + (d != 0 ? 1 : 0); };

    // ---- Tiny, one place for a negative value, overflow ----
    if (magnitude < 5.0 * std::pow(10.0, d == 0 ? -w : -w - 1)) {
        const int full = restored();
        file << (full == 1 ? std::string("0") : "0." + std::string(full - 2, '0'));
        return;
    }
    if (negative && w == 1) {
        file << '*';
        return;
    }
    if (magnitude >= std::pow(10.0, w) - 0.5) {
        const int full = restored();
        std::string text(full, '9');
        if (negative) text[0] = '-';
        if (d != 0) text.back() = '.';
        file << text;
        return;
    }

    // ---- The decimals that fit ----
    if (negative) file << '-';
    int e = w - 1, n = 0;
    while (e >= 0 && std::pow(10.0, e) - 0.5 * std::pow(10.0, -n) >= magnitude) {
        ++n;
        --e;
    }
    if (d != 0) ++w;
    else if (n > 0) --n;
    std::string text = formatFixed(magnitude, n);
    if (static_cast<int>(text.size()) < w) text.append(w - text.size(), ' ');
    if (text.compare(0, 2, "0.") == 0) text.erase(0, 1);
    else if (static_cast<int>(text.size()) == w && text.find(' ') != std::string::npos) text.back() = '.';
    if (static_cast<int>(text.size()) < w) text.insert(0, w - text.size(), ' ');
    file << text;
}

// After a network build that reported an area without a participating
// generator: that area (the first whose participation sum is 0), or null.
Area* Solver::AreaWithoutSlackTaker() const {
    for (Area* area = network->areaList; area; area = area->next)
        if (area->scratchSum == 0.0) return area;
    return nullptr;
}

// Hooks of the vector and table outputs; they write nothing.
void Solver::VectorOutputHook(char, const double*, double) {}
void Solver::TableEndHook(int) {}
