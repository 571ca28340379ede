// The continuation equation, row N+1 of a continuation run: it keeps the
// corrector on the hyperplane through the predicted point orthogonal to the
// predictor step, and can stand in for a slack column no generator fills.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "solver.h"
#include "records/record_walk_ahead.h"
#include "records/type_codes.h"
#include "sparse/sparse_matrix.h"

namespace {

bool isModeWord(const DcConverter& converter, const char* word) {
    return converter.mode1 == word || converter.mode2 == word;
}

// The letters of a type code that the row's rules test, one bit a letter (and
// one for a comma, an ordinary member of a letter set), read in one pass.
constexpr std::uint32_t letterBit(char c) { return c == ',' ? std::uint32_t(1) << 26 : std::uint32_t(1) << (c - 'A'); }
std::uint32_t letterSet(std::string_view code) {
    std::uint32_t set = 0;
    for (const char c : code)
        if ((c >= 'A' && c <= 'Z') || c == ',') set |= letterBit(c);
    return set;
}
constexpr std::uint32_t letterBits(std::string_view letters) {
    std::uint32_t set = 0;
    for (const char c : letters) set |= letterBit(c);
    return set;
}

// The row's work for wantRow given at compile time: without the entries, the
// residual's loop makes no calls and keeps its sum in a register.
template <bool wantRow>
int assembleRow(Solver& s, int wantResidual, Area* checkArea, const double* c) {
    const int n = s.PowerFlowOrder();
    const int row = n + 1;
    const double D = s.lambdaIncrement;
    const double p0 = s.lambdaStart;
    const double* x0 = s.savedState.data();
    int result = 0;

    SparseMatrix* const matrix = s.jacobian.get();
    const int storedRow = wantRow ? MappedMatrixIndex(s.rowMap, row) : 0;
    // The residual is summed here, term by term in the same order, and
    // stored once at the end.
    double residual = 0.0;
    // One variable: its residual term and its row entry.
    auto term = [&](int j, double value) {
        if (wantResidual) residual += c[j] * (value - x0[j] - c[j]);
        if (wantRow) s.AddToMappedElement(matrix, row, j, storedRow, MappedMatrixIndex(s.columnMap, j), c[j]);
    };
    // A bus-side variable: a frozen one has its own row blanked first.
    auto busTerm = [&](int j, double value) {
        if (wantResidual && s.freezingActive && j < static_cast<int>(s.frozen.size()) && s.frozen[j] == 1)
            s.mismatch[j] = 0.0;
        term(j, value);
    };
    auto testSlack = [&](int j, bool tested) {
        if (wantRow && tested && std::fabs(c[j]) < 1e-6) result = -1;
    };

    // ---- The parameter's own term ----
    if (wantResidual) residual = s.parameterBus == 0 ? D * (s.lambda - p0 - D) : 0.0;
    if (wantRow) s.AddToElement(s.jacobian.get(), row, row, D == 0.0 ? 1.0 : D);

    // ---- Buses ----
    for (Bus* bus = s.network->busList; bus; bus = bus->next) {
        // (the fields the row reads lie in the first 168 bytes of a record)
        prefetchRecordAhead(bus, 8, 168);
        const int S = s.busIndex[bus->index];
        const std::uint32_t type = letterSet(bus->type);
        auto hasAny = [type](std::uint32_t letters) { return (type & letters) != 0; };
        const bool slack = hasAny(letterBits("S"));
        auto firstVariable = [&] {
            testSlack(S, slack && checkArea == nullptr);
            busTerm(S, slack ? bus->slackGeneration : bus->angle);
        };
        if (bus->voltageBus) {
            firstVariable();
            busTerm(S + 1, bus->voltage);
        } else if (hasAny(letterBits("L"))) {
            busTerm(S, bus->angle);
            if (wantResidual) residual += D * (bus->voltage - p0 - D);
            term(S + 1, s.lambda);
        } else if (s.remoteVoltageControl && hasAny(letterBits("C"))) {
            busTerm(S, bus->angle);
            busTerm(S + 1, bus->regulatedQ);
        } else if (s.ltcVoltageControl && hasAny(letterBits("T"))) {
            busTerm(S, bus->angle);
            for (Link<Branch>* link = bus->regulatorList; link; link = link->next) {
                if (link->item->type == "R") {
                    busTerm(S + 1, link->item->tap);
                    break;
                }
            }
        } else if (hasAny(letterBits("Q,S,V,Z")) || (!s.remoteVoltageControl && hasAny(letterBits("G")))) {
            firstVariable();
            busTerm(S + 1, bus->reactiveGeneration);
        }

        const bool areaRow = s.areaControl && hasAny(letterBits("A"));
        if (areaRow) {
            testSlack(S + 2, checkArea != nullptr && bus->area == checkArea);
            busTerm(S + 2, bus->slackGeneration);
        }
        if (s.flowControl) {
            for (Link<Branch>* link = bus->regulatorList; link; link = link->next) {
                Branch& branch = *link->item;
                if (!hasAnyLetter(branch.type, "PQNM")) continue;
                const int j = S + bus->regulatorCount - branch.regulatorIndex + 1 + (areaRow ? 1 : 0);
                if (branch.type == "RP") busTerm(j, branch.phase);
                else if (branch.type == "RQ") busTerm(j, branch.tap);
                else busTerm(j, branch.flowTarget);
            }
        }
        if (bus->generator) {
            const GeneratorData& g = *bus->generator;
            const int f = g.firstRow;
            const double values[11] = {hasAnyLetter(bus->state, "E") ? bus->reactiveGeneration : g.eq,
                                       g.delta, g.vr, g.vi, g.ir, g.ii, g.vq, g.vd, g.iq, g.id,
                                       hasAnyLetter(bus->state, "I") ? bus->reactiveGeneration : g.ia};
            for (int k = 0; k < 11; ++k) busTerm(f + 1 + k, values[k]);
        }
    }

    // ---- HVDC links ----
    // Each link owns 11 slots; its variables are numbered on within them.
    int link = 0, j = 0;
    for (DcConverter* rectifier = s.network->dcConverterList; rectifier; rectifier = rectifier->next) {
        if (rectifier->kind != "R" || !rectifier->partner) continue;
        j = s.busUnknownCount + 11 * link++;
        for (DcConverter* converter : {rectifier, rectifier->partner}) {
            if (!isModeWord(*converter, "VD")) term(++j, converter->dcVoltage);
            if (!isModeWord(*converter, "AT")) term(++j, converter->tap * converter->bridgeFactor);
            if (!isModeWord(*converter, "AL")) term(++j, std::cos(converter->alpha));
            if (!isModeWord(*converter, "GA")) term(++j, std::cos(converter->gamma));
            term(++j, converter->apparentPower);
            if (!isModeWord(*converter, "PA")) term(++j, converter->activePower);
            if (!isModeWord(*converter, "QA")) term(++j, converter->reactivePower);
        }
        if (!isModeWord(*rectifier, "ID") && !isModeWord(*rectifier->partner, "ID")) term(++j, rectifier->dcCurrent);
    }

    // ---- FACTS devices ----
    j = s.busUnknownCount + 11 * (s.dcConverterCount / 2);
    for (Svc* svc = s.network->svcList; svc; svc = svc->next) {
        term(++j, svc->reactivePower);
        term(++j, svc->susceptance);
        term(++j, svc->mode == "AL" ? svc->alpha : svc->floatingRef);
    }
    j = s.busUnknownCount + 11 * (s.dcConverterCount / 2) + 3 * s.svcCount;
    for (Tcsc* tcsc = s.network->tcscList; tcsc; tcsc = tcsc->next) {
        for (double value : {tcsc->activePower, tcsc->reactiveFrom, tcsc->reactiveTo, tcsc->susceptance, tcsc->alpha,
                             tcsc->current, tcsc->delta})
            term(++j, value);
    }
    j = s.busUnknownCount + 11 * (s.dcConverterCount / 2) + 3 * s.svcCount + s.tcscUnknownCount;
    for (Statcom* statcom = s.network->statcomList; statcom; statcom = statcom->next) {
        const bool currentMode = statcom->mode == "PW" || statcom->mode == "AL";
        for (double value : {currentMode ? statcom->current : statcom->floatingRef, statcom->phi, statcom->dcVoltage,
                             statcom->modulation, statcom->alpha, statcom->activePower, statcom->reactivePower})
            term(++j, value);
    }
    if (wantResidual) s.mismatch[row] = residual;
    return result;
}

}  // namespace

// Residual g = sum c_j (x_j - x0_j - c_j) + D (p - p0 - D) into mismatch[N+1]
// (wantResidual) and the coefficients c_j, D into row N+1 (wantRow), variable by
// variable in layout order. Returns -1 when wantRow finds a tested slack
// variable whose coefficient is below 1e-6, else 0.
int Solver::AssembleParametrizationEquation(int wantResidual, int wantRow, Area* checkArea, const double* c) {
    return wantRow ? assembleRow<true>(*this, wantResidual, checkArea, c)
                   : assembleRow<false>(*this, wantResidual, checkArea, c);
}
