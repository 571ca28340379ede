// Series sections of one circuit in the default card format: each further
// section card is folded into the branch already read, eliminating the node
// between the two parts, so that the network sees one equivalent branch.
#include <string>

#include "solver.h"
#include "records/type_codes.h"

void Solver::ComplexMul(double* re, double* im, double a, double b) {
    double r = *re * a - *im * b;
    double i = *re * b + *im * a;
    *re = r;
    *im = i;
}

void Solver::ComplexDiv(double* re, double* im, double a, double b) {
    double d = a * a + b * b;
    if (d == 0.0) {
        *re = 0.0;
        *im = 0.0;
        return;
    }
    double r = (*re * a + *im * b) / d;
    double i = (*im * a - *re * b) / d;
    *re = r;
    *im = i;
}

namespace {

struct Complex {
    double re = 0.0;
    double im = 0.0;
};

Complex operator+(Complex x, Complex y) { return {x.re + y.re, x.im + y.im}; }

Complex times(Complex x, Complex y) {
    Solver::ComplexMul(&x.re, &x.im, y.re, y.im);
    return x;
}

Complex over(Complex x, Complex y) {
    Solver::ComplexDiv(&x.re, &x.im, y.re, y.im);
    return x;
}

Complex scaled(Complex x, double factor) { return {x.re * factor, x.im * factor}; }

// The three admittances of one part of a sectioned branch.
struct Part {
    Complex series;
    Complex from;
    Complex to;
};

}  // namespace

// Finds the branch of the same two buses and circuit that a branch card (not a
// regulator card) has made, and folds sectionValues into it: the part with the
// lower section number comes first. 1 when merged, 0 when no branch qualifies
// (the caller creates one). `card` tells a "T  " card.
int Solver::MergeBranchSection(Bus* from, Bus* to, const std::string& card, const std::string& circuit,
                               int section) {
    // ---- the branch of the earlier sections ----
    Branch* merged = nullptr;
    for (Link<Branch>* link = from->branchList; link != nullptr && merged == nullptr; link = link->next) {
        Branch* branch = link->item;
        bool sameEnds = (branch->fromBus == from && branch->toBus == to) ||
                        (branch->fromBus == to && branch->toBus == from);
        if (sameEnds && branch->circuit == circuit && !branch->zone.empty()) merged = branch;
    }
    if (merged == nullptr) return 0;
    if (card.substr(0, 1) == "T" && !hasAnyLetter(merged->type, "RT")) merged->type = "T";

    // ---- order the two parts: P first (kept in the branch), Q second ----
    SectionValues& n = sectionValues;
    Part existing{{merged->g, merged->b}, {merged->gFrom, merged->bFrom}, {merged->gTo, merged->bTo}};
    Part added{{n.g, n.b}, {n.gFrom, n.bFrom}, {n.gTo, n.bTo}};
    Part p;
    Part q;
    if (section < merged->section) {
        double factor = 1.0 / (merged->tap * merged->tap);
        p = {scaled(added.series, factor), scaled(added.from, factor), scaled(added.to, factor)};
        q = existing;
    } else {
        double factor = 1.0 / (n.tap * n.tap);
        p = {scaled(existing.series, factor), scaled(existing.from, factor), scaled(existing.to, factor)};
        q = added;
    }
    merged->tap = n.tap * merged->tap;
    merged->phase += n.phase;
    merged->section = section;

    // ---- eliminate the node between the parts ----
    Complex middle = p.to + q.from;
    Complex m = p.series + q.series + middle;
    Complex series = over(times(p.series, q.series), m);
    Complex fromShunt = p.from + over(times(p.series, middle), m);
    Complex toShunt = q.to + over(times(q.series, middle), m);
    merged->g = series.re;
    merged->b = series.im;
    merged->gFrom = fromShunt.re;
    merged->bFrom = fromShunt.im;
    merged->gTo = toShunt.re;
    merged->bTo = toShunt.im;
    return 1;
}
