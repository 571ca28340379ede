// HVDC control-mode switching of the voltage-stability analyses: the standard
// control of every link at the start of a run, and the rules that hand control
// between firing angle, extinction angle, tap and DC voltage, and between the
// two converters, as the operating point reaches their limits.
#include <cmath>
#include <string>
#include <utility>

#include "solver.h"
#include "text/number_text.h"

namespace {

bool holds(const DcConverter& c, const char* word) { return c.mode1 == word || c.mode2 == word; }

bool hasCurrentOrPower(const std::string& word) { return word.find_first_of("IP") != std::string::npos; }

// In a continuation run: the link's present values at its own positions of
// the saved state, one per variable of its present mode words.
void saveDcLinkState(Solver& solver, const DcConverter& r, int base) {
    if (solver.continuationRun == 0) return;
    const Solver::DcLinkColumns columns = solver.LinkColumns(r, base);
    for (int side = 0; side < 2; ++side) {
        const DcConverter& c = side == 0 ? r : *r.partner;
        const Solver::DcLinkColumns::Side& s = side == 0 ? columns.rectifier : columns.inverter;
        const std::pair<int, double> values[] = {
            {s.vd, c.dcVoltage},         {s.k, c.tap * c.bridgeFactor}, {s.cosAlpha, std::cos(c.alpha)},
            {s.cosGamma, std::cos(c.gamma)}, {s.s, c.apparentPower},    {s.p, c.activePower},
            {s.q, c.reactivePower}};
        for (const auto& [column, value] : values)
            if (column > 0) solver.SaveSwitchedValue(column, value);
    }
    if (columns.current > 0) solver.SaveSwitchedValue(columns.current, r.dcCurrent);
}

}  // namespace

// Puts every link into its standard control (rectifier on firing angle or tap
// with power or current, inverter on extinction angle with DC voltage or tap)
// and widens tap and extinction limits to the present point. 1 when the
// network has a link, else 0.
int Solver::ResetDcControlModes() {
    int links = 0;
    for (DcConverter* r = network->dcConverterList; r != nullptr; r = r->next) {
        if (r->kind != "R" || r->partner == nullptr) continue;
        DcConverter* i = r->partner;
        links = 1;
        i->dcVoltageOrder = i->dcVoltage;
        r->alphaOrder = r->alpha;

        // ---- new mode words from the link's own words ----
        const bool rectifierAlpha = holds(*r, "AL");
        const bool rectifierTap = !rectifierAlpha && holds(*r, "AT");
        const bool power = holds(*r, "PA") || holds(*i, "PA");
        r->mode1 = rectifierAlpha ? "AL" : rectifierTap ? "AT" : "AL";
        r->mode2 = power ? "PA" : "ID";
        i->mode1 = "GA";
        i->mode2 = rectifierTap ? "AT" : "VD";

        // ---- limits widened to the present point ----
        for (DcConverter* c : {r, i}) {
            if (c->tap > c->tapMax) c->tapMax = c->tap;
            if (c->tap < c->tapMin) c->tapMin = c->tap;
        }
        if (i->gammaMin != i->gamma) i->gammaMin = i->gamma;
    }
    return links;
}

// Applies the first switching rule that holds to every link; 1 when any link
// switched. In a continuation run a switched link's values are written into
// the saved state in its new variable layout.
int Solver::CheckDcLinkLimits() {
    int switched = 0;
    int base = busUnknownCount;
    for (DcConverter* r = network->dcConverterList; r != nullptr; r = r->next) {
        if (r->kind != "R" || r->partner == nullptr) continue;
        DcConverter* i = r->partner;
        const bool rTapAtLimit = r->tap >= r->tapMax || r->tap <= r->tapMin;
        bool linkSwitched = true;
        if (r->mode1 == "AL" && hasCurrentOrPower(r->mode2) && rTapAtLimit) {
            r->mode1 = "AT";
        } else if (r->mode1 == "AT" && hasCurrentOrPower(r->mode2) && r->alpha <= r->alphaMin) {
            i->mode2 = r->mode2 == "ID" ? "ID" : "PA";
            r->mode1 = "AL";
            r->mode2 = "AT";
            i->mode1 = "AT";
        } else if (r->mode1 == "AT" && hasCurrentOrPower(r->mode2) && r->alpha == r->alphaOrder) {
            r->mode1 = "AL";
        } else if (i->mode1 == "AT" && hasCurrentOrPower(i->mode2) && i->gamma <= i->gammaMin) {
            r->mode2 = i->mode2 == "ID" ? "ID" : "PA";
            r->mode1 = "AT";
            i->mode1 = "GA";
            i->mode2 = i->tap <= i->tapMin ? "AT" : "VD";
        } else if (i->mode1 == "GA" && i->mode2 == "VD" && (i->tap <= i->tapMin || i->tap >= i->tapMax)) {
            i->mode2 = "AT";
        } else if (i->mode1 == "GA" && i->mode2 == "AT" && i->dcVoltage == i->dcVoltageOrder) {
            i->mode2 = "VD";
        } else {
            linkSwitched = false;
        }
        if (linkSwitched) {
            switched = 1;
            saveDcLinkState(*this, *r, base);
        }
        base += 11;
    }
    return switched;
}

// The reason a run cannot go on past the rectifier c held at its firing
// angle's maximum: names the converter, its bus and the limit.
std::string Solver::FiringAngleAtMaximumText(const DcConverter& c) const {
    const std::string name = c.name.substr(0, c.name.find_last_not_of(' ') + 1);
    return "the firing angle of rectifier " + name +
           (c.acBus ? " at bus " + std::to_string(c.acBus->number) : std::string()) + " is at its maximum of " +
           formatFixed(c.alphaMax * degreesPerRadian, 2) + " degrees and no control mode of the link takes over";
}
