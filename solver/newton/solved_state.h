// A saved copy of the values of a network that a solve changes, so that a
// search over operating points can go back to a state exactly.
#ifndef SOLVED_STATE_H
#define SOLVED_STATE_H

#include <optional>
#include <string>
#include <vector>

#include "records/network_records.h"
#include "solver.h"

// The values of a network that a solve changes, saved so that the state can
// be brought back exactly: bus values and limit states, every branch and
// device record, and the solver's counts of the controls in force.
class SolvedState {
public:
    explicit SolvedState(const Solver& solver)
        : voltageControlCount_(solver.voltageControlCount), ltcCount_(solver.ltcCount),
          flowRegulatorCount_(solver.flowRegulatorCount), zBusCount_(solver.zBusCount) {
        const Network& network = *solver.network;
        for (const Bus* b = network.busList; b != nullptr; b = b->next) {
            BusValues v{b->voltage, b->angle, b->activeGeneration, b->reactiveGeneration, b->shuntG, b->shuntB,
                        b->participationEffective, b->pMaxEffective, b->qMaxEffective, b->qMinEffective,
                        b->heldValue, b->stepValue, b->slackGeneration, b->loadP, b->loadQ,
                        b->limitSusceptance, b->shuntStepsOn, b->shuntStepSign, b->loadImpedanceP,
                        b->loadPowerP, b->loadImpedanceQ, b->loadPowerQ, b->regulatedQ, b->regulatorShare,
                        b->sharedQ, b->emfStepValue, b->currentStepValue, b->type, b->state, b->voltageBus,
                        b->generator ? std::optional<GeneratorData>(*b->generator) : std::nullopt};
            buses_.push_back(std::move(v));
        }
        for (const Branch* r = network.branchList; r != nullptr; r = r->next) branches_.push_back(*r);
        for (const DcConverter* c = network.dcConverterList; c != nullptr; c = c->next) converters_.push_back(*c);
        for (const Svc* s = network.svcList; s != nullptr; s = s->next) svcs_.push_back(*s);
        for (const Tcsc* t = network.tcscList; t != nullptr; t = t->next) tcscs_.push_back(*t);
        for (const Statcom* s = network.statcomList; s != nullptr; s = s->next) statcoms_.push_back(*s);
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
    struct BusValues {
        double voltage, angle, activeGeneration, reactiveGeneration, shuntG, shuntB, participationEffective,
            pMaxEffective, qMaxEffective, qMinEffective, heldValue, stepValue, slackGeneration, loadP, loadQ,
            limitSusceptance;
        int shuntStepsOn;
        double shuntStepSign, loadImpedanceP, loadPowerP, loadImpedanceQ, loadPowerQ, regulatedQ,
            regulatorShare, sharedQ, emfStepValue, currentStepValue;
        std::string type, state;
        Bus* voltageBus;
        std::optional<GeneratorData> generator;
    };
    std::vector<BusValues> buses_;
    std::vector<Branch> branches_;
    std::vector<DcConverter> converters_;
    std::vector<Svc> svcs_;
    std::vector<Tcsc> tcscs_;
    std::vector<Statcom> statcoms_;
    int voltageControlCount_, ltcCount_, flowRegulatorCount_, zBusCount_;
};

#endif
