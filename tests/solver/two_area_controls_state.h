// Test support for the two-area case with every kind of bus control
// (tests/data/two_area_controls.cdf): the generator control states the limit
// checks would leave, and a state away from the flat start.
#ifndef TWO_AREA_CONTROLS_STATE_H
#define TWO_AREA_CONTROLS_STATE_H

#include <algorithm>
#include <cmath>
#include <memory>

#include "run_support.h"

namespace testing_support {

// Puts generator 3 in `gen3State` ("V" holds its voltage, "Q" released at a
// reactive limit) and gives bus 9 a detailed generator model in `gen9State`
// ("V", "E" at its EMF limit or "I" at its current limit). The case must be read.
inline void setTwoAreaControlStates(InProcessRun& run, const char* gen3State, const char* gen9State) {
    Bus* gen3 = run.bus(3);
    gen3->state = gen3State;
    gen3->voltageBus = gen3->state == "V" ? nullptr : gen3;

    Bus* gen9 = run.bus(9);
    gen9->generator = std::make_unique<GeneratorData>();
    GeneratorData& g = *gen9->generator;
    g.ra = 0.01, g.xd = 1.2, g.xq = 0.8, g.iaMax = 2.0, g.eqMax = 3.0, g.eqMin = 0.5;
    g.eq = 1.6, g.delta = 0.5, g.vr = 1.0, g.vi = 0.1, g.ir = 0.4, g.ii = -0.1;
    g.vq = 0.9, g.vd = 0.3, g.iq = 0.35, g.id = -0.2, g.ia = 0.42;
    gen9->state = gen9State;
    gen9->voltageBus = gen9->state == "V" ? nullptr : gen9;
}

// Moves every bus and branch unknown away from the flat start, so that no
// derivative vanishes by accident, and derives the dependent quantities through
// the bus step routine. The unknowns must be numbered.
inline void moveAwayFromFlatStart(Solver& s) {
    int k = 0;
    for (Bus* b = s.network->busList; b; b = b->next, ++k) {
        b->voltage += 0.01 * std::sin(1.7 * k);
        b->angle += 0.05 * std::cos(0.9 * k);
        b->reactiveGeneration += 0.1 * std::sin(2.3 * k + 0.4);
        b->slackGeneration += 0.2;
        b->regulatedQ += 0.05;
    }
    for (Branch* br = s.network->branchList; br; br = br->next) {
        br->tap *= 1.0 + 0.01 * std::sin(3.1 * k++);
        br->phase += 0.02;
        br->flowTarget += 0.03;
    }
    std::fill(s.step.begin(), s.step.end(), 0.0);
    s.ApplyBusStep(-1.0, 0, 0, 0);
}

}  // namespace testing_support

#endif
