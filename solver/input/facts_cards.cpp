// Reader of the FACTS device cards shared by every case format: SVC ("FS "),
// TCSC ("FC ") and STATCOM ("FT "). Every card adds a new device; the values
// stay on the device's own base until the device initialisation converts them.
// A rejected card ends the run with a reason.
#include <cmath>
#include <string>
#include <string_view>

#include "text/number_text.h"
#include "solver.h"

namespace {

bool beginsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

std::string trimmedKey(const std::string& text) {
    std::size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// Pushes `record` at the head of a doubly linked device list.
template <class T>
void pushDevice(T*& head, T* record) {
    record->next = head;
    if (head != nullptr) head->prev = record;
    head = record;
}

// Rejects an SVC or TCSC card whose capacitor or reactor reactance is blank,
// zero or negative: the susceptance divides by both reactances and takes the
// root of their ratio.
void refuseBadReactances(Solver& solver, const std::string& label, double capacitorX, double reactorX) {
    if (!(capacitorX > 0.0)) solver.CaseError(label + ": capacitor reactance Xc (columns 32-39) blank or not positive");
    if (!(reactorX > 0.0)) solver.CaseError(label + ": reactor reactance XL (columns 40-47) blank or not positive");
}

// Rejects an SVC or TCSC card whose firing-angle minimum, after the defaults,
// is not below its maximum: the limits must leave the angle a range to move in.
void refuseEmptyAngleRange(Solver& solver, const std::string& label, double alphaMin, double alphaMax) {
    if (alphaMin < alphaMax) return;
    solver.CaseError(label + ": firing-angle minimum " + formatFixed(alphaMin, 1) + " not below its maximum " +
                     formatFixed(alphaMax, 1) + " degrees (columns 48-53, blank ones taking their defaults)");
}

}  // namespace

// Each creates a device record with its type and mode words, its buses and its
// place at the head of its list, and returns it. The caller numbers it.
Svc* Solver::AddSvc(const std::string& name, Bus* bus, Bus* regulatedBus) {
    Svc* svc = network->svcs.make();
    svc->name = name;
    svc->type = "FS";
    svc->mode = "AL";
    svc->bus = bus;
    svc->regulatedBus = regulatedBus;
    pushDevice(network->svcList, svc);
    return svc;
}

Tcsc* Solver::AddTcsc(const std::string& name, Bus* fromBus, Bus* toBus) {
    Tcsc* tcsc = network->tcscs.make();
    tcsc->name = name;
    tcsc->type = "FC";
    tcsc->mode = "X";
    tcsc->fromBus = fromBus;
    tcsc->toBus = toBus;
    pushDevice(network->tcscList, tcsc);
    return tcsc;
}

Statcom* Solver::AddStatcom(const std::string& name, Bus* bus, Bus* regulatedBus) {
    Statcom* statcom = network->statcoms.make();
    statcom->name = name;
    statcom->type = "FT";
    statcom->mode = "PW";
    statcom->mode2 = "PW";
    statcom->bus = bus;
    statcom->regulatedBus = regulatedBus;
    pushDevice(network->statcomList, statcom);
    return statcom;
}

// "FS ": an SVC at a bus, regulating a bus, optionally behind a coupling
// transformer to an internal bus of its own (a bus and a branch are added).
void Solver::ReadSvcCard(const std::string& card) {
    if (!beginsWith(card, "FS ")) return;
    std::string busKey = ReadCardField(card, 7, 12, 12);
    const std::string label = "SVC \"" + trimmedKey(busKey) + "\"";
    Bus* regulated = FindOrAddCardBus(ReadCardField(card, 20, 12, 12), ReadCardReal(card, 28, 4, 0), label, 20);
    double busKv = ReadCardReal(card, 15, 4, 0);
    double lowKv = ReadCardReal(card, 64, 4, 0);
    double ownBase = ReadCardReal(card, 56, 4, 0);
    double transformerX = ReadCardReal(card, 68, 8, 7);
    const double capacitorX = ReadCardReal(card, 32, 8, 7);
    const double reactorX = ReadCardReal(card, 40, 8, 7);

    Bus* bus = nullptr;
    std::string name;
    double baseKv = 0.0;
    if (transformerX == 0.0) {
        // ---- directly at the SVC bus ----
        bus = FindOrAddCardBus(busKey, busKv, label, 7);
        name = busKey;
        baseKv = lowKv != 0.0 ? lowKv : busKv;
    } else {
        // ---- behind a coupling transformer: internal bus and branch ----
        std::string internalKey = ReadCardField(card, 7, 7, 7) + "L" + ReadCardField(card, 64, 4, 4);
        Bus* internal = FindOrAddCardBus(internalKey, lowKv, label, 7);
        Bus* svcBus = FindOrAddCardBus(busKey, busKv, label, 7);
        internal->type = "B";
        internal->zone = svcBus->zone;
        internal->owner = svcBus->owner;
        internal->voltage = 1.0;
        internal->area = svcBus->area;
        internal->voltageBus = internal;
        if (busKv == 0.0) CaseError(label + ": base voltage of the SVC bus (columns 15-18) is 0");
        if (lowKv == 0.0) CaseError(label + ": base voltage of its own bus (columns 64-67) is 0");
        double x = transformerX * mvaBase / (ownBase != 0.0 ? ownBase : mvaBase);
        if (std::fabs(x) < 0.0001) CaseError(label + ": coupling transformer reactance below 0.0001 per unit");
        Branch* branch = FindOrAddBranch(svcBus, internal, branchCount, 0, "", " ");
        branch->type = "L";
        branch->g = 0.0;
        branch->b = -1.0 / x;
        branch->tap = 1.0;
        branch->secondaryRatio = 1.0;
        branch->phase = 0.0;
        branch->owner = svcBus->owner;
        branch->zone = " ";
        ++branchCount;
        bus = internal;
        name = internalKey;
        baseKv = lowKv;
    }

    // ---- the device and its values ----
    refuseBadReactances(*this, label, capacitorX, reactorX);
    Svc* svc = AddSvc(name, bus, regulated);
    ++svcCount;
    svc->index = svcCount;
    bus->svcList = AddLink(bus->svcList, svc);
    svc->baseKv = baseKv;
    svc->transformerReactance = transformerX;
    svc->capacitorReactance = capacitorX;
    svc->reactorReactance = reactorX;
    svc->alphaMin = ReadCardReal(card, 48, 3, 0);
    if (svc->alphaMin == 0.0) svc->alphaMin = 90.0;
    svc->alphaMax = ReadCardReal(card, 51, 3, 0);
    if (svc->alphaMax == 0.0) svc->alphaMax = 178.0;
    refuseEmptyAngleRange(*this, label, svc->alphaMin, svc->alphaMax);
    svc->slope = ReadCardReal(card, 54, 2, 0);
    svc->baseMva = ownBase != 0.0 ? ownBase : mvaBase;
    svc->voltageRef = ReadCardReal(card, 60, 4, 3);
    if (svc->voltageRef == 0.0) svc->voltageRef = 1.0;
    svc->alpha = ReadCardReal(card, 76, 5, 1);
}

// "FC ": a TCSC in series between two buses.
void Solver::ReadTcscCard(const std::string& card) {
    if (!beginsWith(card, "FC ")) return;
    std::string fromKey = ReadCardField(card, 7, 12, 12);
    const std::string label = "TCSC \"" + trimmedKey(fromKey) + "\"";
    double fromKv = ReadCardReal(card, 15, 4, 0);
    double toKv = ReadCardReal(card, 28, 4, 0);
    Bus* fromBus = FindOrAddCardBus(fromKey, fromKv, label, 7);
    Bus* toBus = FindOrAddCardBus(ReadCardField(card, 20, 12, 12), toKv, label, 20);
    if (fromKv == 0.0 || toKv == 0.0) CaseError(label + ": base voltage of an end (columns 15-18, 28-31) is 0");
    if (fromBus == toBus) CaseError(label + ": both ends are the same bus");
    const double capacitorX = ReadCardReal(card, 32, 8, 7);
    const double reactorX = ReadCardReal(card, 40, 8, 7);
    refuseBadReactances(*this, label, capacitorX, reactorX);

    Tcsc* tcsc = AddTcsc(fromKey, fromBus, toBus);
    tcsc->capacitorReactance = capacitorX;
    tcsc->reactorReactance = reactorX;
    tcsc->alphaMin = ReadCardReal(card, 48, 3, 0);
    if (tcsc->alphaMin <= 0.0) tcsc->alphaMin = 143.0;
    tcsc->alphaMax = ReadCardReal(card, 51, 3, 0);
    if (tcsc->alphaMax <= 0.0 || tcsc->alphaMax > 175.0) tcsc->alphaMax = 175.0;
    refuseEmptyAngleRange(*this, label, tcsc->alphaMin, tcsc->alphaMax);
    tcsc->order = ReadCardReal(card, 54, 8, 3);
    std::string letter = ReadCardField(card, 62, 1, 1);
    tcsc->mode = (letter == "P" || letter == "I" || letter == "D") ? letter : "X";
    tcsc->baseMva = ReadCardReal(card, 63, 4, 0);
    tcsc->alpha = ReadCardReal(card, 67, 5, 1) * degreeFactor;
    tcsc->percent = ReadCardReal(card, 72, 3, 0);
    // The "X" order is a share of the capacitor: 100 / (scale * order * Xc).
    if (tcsc->mode == "X" && (tcsc->order == 0.0 || tcsc->percent == 0.0))
        CaseError(label + ": reactance order (columns 54-61) or its scale (columns 72-74) blank");
    fromBus->tcscList = AddLink(fromBus->tcscList, tcsc);
    toBus->tcscList = AddLink(toBus->tcscList, tcsc);
    ++tcscCount;
    tcsc->index = tcscCount;
    tcscUnknownCount = 7 * tcscCount;
}

// "FT ": a STATCOM at a bus, regulating a bus.
void Solver::ReadStatcomCard(const std::string& card) {
    if (!beginsWith(card, "FT ")) return;
    std::string busKey = ReadCardField(card, 7, 12, 12);
    const std::string label = "STATCOM \"" + trimmedKey(busKey) + "\"";
    Bus* bus = FindOrAddCardBus(busKey, ReadCardReal(card, 15, 4, 0), label, 7);
    Bus* regulated = FindOrAddCardBus(ReadCardField(card, 20, 12, 12), ReadCardReal(card, 28, 4, 0), label, 20);
    double r = std::fabs(ReadCardReal(card, 32, 6, 5));
    double x = ReadCardReal(card, 38, 6, 5);
    if (!(x > 0.0)) CaseError(label + ": coupling reactance (columns 38-43) not positive");

    Statcom* statcom = AddStatcom(busKey, bus, regulated);
    statcom->resistance = r;
    statcom->seriesConductance = r / (r * r + x * x);
    statcom->seriesSusceptance = -x / (r * r + x * x);
    statcom->dcConductance = std::fabs(ReadCardReal(card, 44, 6, 5));
    statcom->currentLimitAbsorb = std::fabs(ReadCardReal(card, 50, 6, 4));
    if (statcom->currentLimitAbsorb == 0.0) statcom->currentLimitAbsorb = kNoLimit;
    statcom->currentLimitInject = std::fabs(ReadCardReal(card, 56, 6, 4));
    if (statcom->currentLimitInject == 0.0) statcom->currentLimitInject = kNoLimit;
    statcom->slope = ReadCardReal(card, 62, 3, 0);
    statcom->baseMva = ReadCardReal(card, 65, 5, 0);
    if (statcom->baseMva <= 0.0) statcom->baseMva = mvaBase;
    statcom->voltageRef = ReadCardReal(card, 70, 4, 3);
    if (statcom->voltageRef <= 0.0) statcom->voltageRef = 1.0;
    bool dcVoltageHeld = ReadCardField(card, 74, 1, 1) == "P";
    statcom->mode = dcVoltageHeld ? "PW" : "AL";
    statcom->mode2 = statcom->mode;
    statcom->fixedValue = ReadCardReal(card, 75, 6, 5);
    if (statcom->fixedValue <= 0.0) statcom->fixedValue = dcVoltageHeld ? 1.0 : 0.9;
    bus->statcomList = AddLink(bus->statcomList, statcom);
    ++statcomCount;
    statcom->index = statcomCount;
}
