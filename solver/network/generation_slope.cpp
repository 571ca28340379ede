// How each bus's active generation moves with the unknowns, as the generation
// update sets it: a share of its slack's variable, or, when generation follows
// lambda (-x), the slack by its own variable and every other bus by lambda.
#include "solver.h"

// The slack whose variable takes up bus k's share: referenceSlack's, with the
// system slack of the slack list (systemSlackOf).
Bus* Solver::ReferenceSlackOf(const Bus& k) const {
    if (k.area || k.islandSlack) return referenceSlack(k, nullptr);
    return systemSlackOf(network->slackList);
}

// The slope of bus k's active generation against the unknown that moves it,
// at the state the last generation update left: k's reference slack's
// variable, or lambda (followsLambda). Without -x the slope is the
// participation in use; under -x the reference slack's own generation follows
// its variable one for one until the update holds it at its limit (it then
// stays below the candidate), and every other bus follows lambda by its
// participation in use.
Solver::GenerationSlope Solver::GenerationSlopeOf(const Bus& k, const Bus* referenceSlack) const {
    if (!generationFollowsLambda) return {false, k.participationEffective};
    if (&k == referenceSlack) {
        const bool held = k.activeGeneration < k.scheduledGeneration + k.slackGeneration;
        return {false, held ? 0.0 : 1.0};
    }
    return {true, k.participationEffective};
}
