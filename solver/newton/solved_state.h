// A saved copy of the values of a network that a solve changes, so that a
// search over operating points can go back to a state exactly.
#ifndef SOLVED_STATE_H
#define SOLVED_STATE_H

#include <optional>
#include <string>
#include <vector>

#include "records/network_records.h"
#include "records/record_walk_ahead.h"
#include "solver.h"

// The values of a network that a solve changes, saved so that the state can
// be brought back exactly: bus values and limit states, every branch and
// device record, and the solver's counts of the controls in force.
class SolvedState {
public:
    explicit SolvedState(const Solver& solver) { Save(solver); }

    // Saves the present state in place of the one held, in the room the held
    // one took: a search that saves a point at every step asks for no new
    // storage once the first save made it.
    void Save(const Solver& solver) {
        voltageControlCount_ = solver.voltageControlCount;
        ltcCount_ = solver.ltcCount;
        flowRegulatorCount_ = solver.flowRegulatorCount;
        zBusCount_ = solver.zBusCount;
        const Network& network = *solver.network;
        if (buses_.empty()) buses_.reserve(countOf(network.busList));
        std::size_t k = 0;
        for (const Bus* b = network.busList; b != nullptr; b = b->next, ++k) {
            prefetchRecordAhead(b, kLookAhead, sizeof(Bus));
            if (k == buses_.size()) buses_.emplace_back();
            BusValues& v = buses_[k];
            v.voltage = b->voltage;
            v.angle = b->angle;
            v.activeGeneration = b->activeGeneration;
            v.reactiveGeneration = b->reactiveGeneration;
            v.shuntG = b->shuntG;
            v.shuntB = b->shuntB;
            v.participationEffective = b->participationEffective;
            v.pMaxEffective = b->pMaxEffective;
            v.qMaxEffective = b->qMaxEffective;
            v.qMinEffective = b->qMinEffective;
            v.heldValue = b->heldValue;
            v.stepValue = b->stepValue;
            v.slackGeneration = b->slackGeneration;
            v.loadP = b->loadP;
            v.loadQ = b->loadQ;
            v.limitSusceptance = b->limitSusceptance;
            v.shuntStepsOn = b->shuntStepsOn;
            v.shuntStepSign = b->shuntStepSign;
            v.loadImpedanceP = b->loadImpedanceP;
            v.loadPowerP = b->loadPowerP;
            v.loadImpedanceQ = b->loadImpedanceQ;
            v.loadPowerQ = b->loadPowerQ;
            v.regulatedQ = b->regulatedQ;
            v.regulatorShare = b->regulatorShare;
            v.sharedQ = b->sharedQ;
            v.emfStepValue = b->emfStepValue;
            v.currentStepValue = b->currentStepValue;
            v.type = b->type;
            v.state = b->state;
            v.voltageBus = b->voltageBus;
            if (b->generator) v.generator = *b->generator;
            else v.generator.reset();
        }
        buses_.resize(k);
        saveRecords(network.branchList, branches_);
        saveRecords(network.dcConverterList, converters_);
        saveRecords(network.svcList, svcs_);
        saveRecords(network.tcscList, tcscs_);
        saveRecords(network.statcomList, statcoms_);
    }

    // The voltage and angle saved of the k-th bus of the bus list (from 0).
    double Voltage(std::size_t k) const { return buses_[k].voltage; }
    double Angle(std::size_t k) const { return buses_[k].angle; }

    void Restore(Solver& solver) const {
        Network& network = *solver.network;
        std::size_t k = 0;
        for (Bus* b = network.busList; b != nullptr; b = b->next, ++k) {
            const BusValues& v = buses_[k];
            b->voltage = v.voltage;
            b->angle = v.angle;
            b->activeGeneration = v.activeGeneration;
            b->reactiveGeneration = v.reactiveGeneration;
            b->shuntG = v.shuntG;
            b->shuntB = v.shuntB;
            b->participationEffective = v.participationEffective;
            b->pMaxEffective = v.pMaxEffective;
            b->qMaxEffective = v.qMaxEffective;
            b->qMinEffective = v.qMinEffective;
            b->heldValue = v.heldValue;
            b->stepValue = v.stepValue;
            b->slackGeneration = v.slackGeneration;
            b->loadP = v.loadP;
            b->loadQ = v.loadQ;
            b->limitSusceptance = v.limitSusceptance;
            b->shuntStepsOn = v.shuntStepsOn;
            b->shuntStepSign = v.shuntStepSign;
            b->loadImpedanceP = v.loadImpedanceP;
            b->loadPowerP = v.loadPowerP;
            b->loadImpedanceQ = v.loadImpedanceQ;
            b->loadPowerQ = v.loadPowerQ;
            b->regulatedQ = v.regulatedQ;
            b->regulatorShare = v.regulatorShare;
            b->sharedQ = v.sharedQ;
            b->emfStepValue = v.emfStepValue;
            b->currentStepValue = v.currentStepValue;
            b->type = v.type;
            b->state = v.state;
            b->voltageBus = v.voltageBus;
            if (b->generator && v.generator) *b->generator = *v.generator;
        }
        k = 0;
        for (Branch* r = network.branchList; r != nullptr; r = r->next) *r = branches_[k++];
        k = 0;
        for (DcConverter* c = network.dcConverterList; c != nullptr; c = c->next) *c = converters_[k++];
        k = 0;
        for (Svc* s = network.svcList; s != nullptr; s = s->next) *s = svcs_[k++];
        k = 0;
        for (Tcsc* t = network.tcscList; t != nullptr; t = t->next) *t = tcscs_[k++];
        k = 0;
        for (Statcom* s = network.statcomList; s != nullptr; s = s->next) *s = statcoms_[k++];
        solver.voltageControlCount = voltageControlCount_;
        solver.ltcCount = ltcCount_;
        solver.flowRegulatorCount = flowRegulatorCount_;
        solver.zBusCount = zBusCount_;
    }

private:
    // How many records ahead of the one copied a save asks for the next.
    static constexpr unsigned kLookAhead = 4;
    template <typename Record>
    static std::size_t countOf(const Record* list) {
        std::size_t count = 0;
        for (; list != nullptr; list = list->next) ++count;
        return count;
    }
    // Copies every record of a list into `saved`, over the copies it holds.
    template <typename Record>
    static void saveRecords(const Record* list, std::vector<Record>& saved) {
        if (saved.empty()) saved.reserve(countOf(list));
        std::size_t k = 0;
        for (const Record* r = list; r != nullptr; r = r->next, ++k) {
            prefetchRecordAhead(r, kLookAhead, sizeof(Record));
            if (k == saved.size()) saved.push_back(*r);
            else saved[k] = *r;
        }
        saved.resize(k);
    }

    struct BusValues {
        double voltage = 0.0, angle = 0.0, activeGeneration = 0.0, reactiveGeneration = 0.0, shuntG = 0.0,
               shuntB = 0.0, participationEffective = 0.0, pMaxEffective = 0.0, qMaxEffective = 0.0,
               qMinEffective = 0.0, heldValue = 0.0, stepValue = 0.0, slackGeneration = 0.0, loadP = 0.0,
               loadQ = 0.0, limitSusceptance = 0.0;
        int shuntStepsOn = 0;
        double shuntStepSign = 0.0, loadImpedanceP = 0.0, loadPowerP = 0.0, loadImpedanceQ = 0.0,
               loadPowerQ = 0.0, regulatedQ = 0.0, regulatorShare = 0.0, sharedQ = 0.0, emfStepValue = 0.0,
               currentStepValue = 0.0;
        std::string type, state;
        Bus* voltageBus = nullptr;
        std::optional<GeneratorData> generator;
    };
    std::vector<BusValues> buses_;
    std::vector<Branch> branches_;
    std::vector<DcConverter> converters_;
    std::vector<Svc> svcs_;
    std::vector<Tcsc> tcscs_;
    std::vector<Statcom> statcoms_;
    int voltageControlCount_ = 0, ltcCount_ = 0, flowRegulatorCount_ = 0, zBusCount_ = 0;
};

#endif
