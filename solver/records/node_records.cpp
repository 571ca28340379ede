// Node records of the column-80 card format: nodes named by a 5-character code
// and found by it, and branches found by their two nodes, kind and circuit.
#include <cstdio>
#include <string>

#include "text/number_text.h"
#include "solver.h"
#include "records/type_codes.h"

std::string Solver::NodeCode(const std::string& card, int firstColumn) {
    int number = ReadCardInt(card, firstColumn, 3);
    std::string zone = ReadCardField(card, firstColumn + 3, 1, 1);
    int level = ReadCardInt(card, firstColumn + 4, 1);
    std::string numberText = std::to_string(number);
    if (numberText.size() < 3) numberText.insert(0, 3 - numberText.size(), ' ');
    return numberText + zone + std::to_string(level);
}

std::string Solver::NodeName(const std::string& code, double baseKv) {
    std::string voltage = formatFixed(baseKv, 0);
    if (voltage.size() < 6) voltage.insert(0, 6 - voltage.size(), ' ');
    std::string name = code;
    if (name.size() < 5) name.insert(0, 5 - name.size(), ' ');
    return name + " " + voltage;
}

// The node bus of a 5-character code: the first bus whose name begins with it;
// when none, null, or with `create` a new node bus at the tail of the list
// (counted and numbered, name = the code, every power and limit field 0).
Bus* Solver::FindOrAddNodeBus(const std::string& code, int create) {
    constexpr int kCodeLength = 5;
    Bus* bus = FindCardBus(code, kCodeLength);
    if (bus != nullptr || create == 0) return bus;
    bus = AppendCardBus(code, 0.0, kCodeLength);
    bus->pMax = 0.0;
    bus->sMax = 0.0;
    return bus;
}

// A branch of the two nodes whose type contains one of `typeLetters` with this
// circuit: found and not `create` -> it; found and `create` -> null; not found ->
// a new branch of type `typeLetters` when `create`, else null.
Branch* Solver::FindOrAddNodeBranch(Bus* from, Bus* to, int listNotEmpty, const std::string& typeLetters,
                                    const std::string& circuit, int create) {
    if (listNotEmpty != 0) {
        for (Link<Branch>* link = from->branchList; link != nullptr; link = link->next) {
            Branch* branch = link->item;
            bool sameEnds = (branch->fromBus == from && branch->toBus == to) ||
                            (branch->fromBus == to && branch->toBus == from);
            if (sameEnds && hasAnyLetter(branch->type, typeLetters) && branch->circuit == circuit)
                return create == 0 ? branch : nullptr;
        }
    }
    if (create == 0) return nullptr;
    Branch* branch = FindOrAddBranch(from, to, listNotEmpty, 0, "", circuit);
    branch->type = typeLetters;
    return branch;
}
