// A lossless, flat-voltage (DC) estimate of the AC network as two buses see
// it: the angle between them that the bus injections set up, and the transfer
// reactance between them. Series devices start from it.
#ifndef DC_TRANSFER_ESTIMATE_H
#define DC_TRANSFER_ESTIMATE_H

#include <vector>

#include "records/network_records.h"

// The angle between two buses and the reactance between them, as the DC model
// of the branches sees them (no series device in between).
struct DcTransfer {
    double openAngle = 0.0;  // theta_k - theta_m set up by the bus injections, radians
    double reactance = 0.0;  // theta_k - theta_m set up by 1 pu flowing from k to m
};

// The DC model of the branches of `network` (the devices carry nothing), with
// every slack bus holding its starting angle and every other bus injecting its
// active generation less its load. The model is built, and its injection
// angles found, on construction. Needs bus indices 1..n (CompleteNetwork).
class DcTransferEstimate {
public:
    explicit DcTransferEstimate(const Network& network);
    // The transfer between k and m. False when the estimate has none: a bus not
    // joined to a slack bus through branches, a branch whose reactance is not
    // positive, or a solve that did not converge.
    bool Between(const Bus* k, const Bus* m, DcTransfer* transfer) const;

private:
    // Solves the grounded model for `rhs` (one value per free bus) by
    // conjugate gradients with diagonal scaling; false when it did not converge.
    bool solve(const std::vector<double>& rhs, std::vector<double>* x) const;

    bool usable_ = false;
    std::vector<int> position_;     // per bus index: free-bus position, -1 = slack, -2 = not joined
    std::vector<double> slackAngle_;  // per bus index, for the slack buses
    std::vector<double> diagonal_;  // per free bus
    std::vector<int> rowStart_;     // per free bus + 1: its neighbours in column_/weight_
    std::vector<int> column_;
    std::vector<double> weight_;
    std::vector<double> angle_;     // per free bus: the angles the injections set up
};

#endif
