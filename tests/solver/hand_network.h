// A network built by hand for tests of the auxiliary files and the limit checks:
// buses, branches and areas linked the way the completed network links them,
// without reading a case.
#ifndef HAND_NETWORK_H
#define HAND_NETWORK_H

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "solver.h"
#include "sparse/sparse_matrix.h"

class HandNetwork {
public:
    // Arguments as the run would see them (the first word is the program name).
    explicit HandNetwork(std::vector<std::string> words = {}) : words_(std::move(words)) {
        words_.insert(words_.begin(), "solvra");
        for (auto& w : words_) argv_.push_back(w.data());
        argv_.push_back(nullptr);
        solver.SetArguments(static_cast<int>(words_.size()), argv_.data());
        solver.network = std::make_unique<Network>();
        solver.mvaBase = 100.0;
        solver.busIndex.push_back(0);
        solver.areaControl = 1;
        solver.flowControl = 1;
        solver.remoteVoltageControl = 1;
        solver.ltcVoltageControl = 1;
        solver.flowBandLimits = 1;
        solver.tapLimits = 1;
        solver.generatorQLimits = 1;
        solver.busVoltageLimits = 1;
        solver.zBusLimits = 1;
        solver.switchedShuntSteps = 1;
    }

    // Appends a bus at the tail of the list; its first row is 2*index - 1 unless
    // `firstRow` is given.
    Bus* bus(int number, const std::string& name, const std::string& type, const std::string& state = "",
             int firstRow = 0) {
        Network& n = *solver.network;
        Bus* b = n.buses.make();
        b->number = number;
        b->name = name;
        b->type = type;
        b->state = state;
        b->voltage = 1.0;
        b->angle = 0.0;
        b->index = ++solver.busCount;
        b->voltageBus = b;
        if (n.busList == nullptr) {
            n.busList = b;
        } else {
            Bus* last = n.busList;
            while (last->next != nullptr) last = last->next;
            last->next = b;
            b->prev = last;
        }
        solver.busIndex.push_back(firstRow != 0 ? firstRow : 2 * b->index - 1);
        return b;
    }

    Branch* branch(Bus* from, Bus* to, const std::string& type) {
        Network& n = *solver.network;
        Branch* br = n.branches.make();
        br->fromBus = from;
        br->toBus = to;
        br->type = type;
        br->circuit = "1";
        br->next = n.branchList;
        n.branchList = br;
        from->branchList = solver.AddLink(from->branchList, br);
        to->branchList = solver.AddLink(to->branchList, br);
        ++solver.branchCount;
        return br;
    }

    // Makes `br` a regulator of `controlled` (flow regulators take the next index).
    void regulates(Branch* br, Bus* controlled) {
        br->controlledBus = controlled;
        controlled->regulatorList = solver.AddLink(controlled->regulatorList, br);
        if (br->type.find_first_of("PQMN") != std::string::npos) br->regulatorIndex = controlled->regulatorCount++;
    }

    Area* area(int number, Bus* slack) {
        Network& n = *solver.network;
        Area* a = n.areas.make();
        a->number = number;
        a->name = "AREA " + std::to_string(number);
        a->slackBus = slack;
        if (n.areaList == nullptr) {
            n.areaList = a;
        } else {
            Area* last = n.areaList;
            while (last->next != nullptr) last = last->next;
            last->next = a;
        }
        ++solver.areaCount;
        return a;
    }

    // Makes `generator` a remote regulator of `regulated` (regulation groups both ways).
    void regulatesRemotely(Bus* generator, Bus* regulated) {
        Network& n = *solver.network;
        generator->voltageBus = regulated;
        generator->regulationGroup = n.newListNode(regulated);
        ListNode* node = n.newListNode(generator);
        node->next = regulated->regulationGroup;
        regulated->regulationGroup = node;
        regulated->regulatorShare += 1.0;
        regulated->voltageBus = nullptr;
    }

    Solver solver;

private:
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

// The paths tempPath handed out; whatever stands there is removed when the test
// process ends, so repeated runs leave nothing behind in the temporary directory.
struct TempPathsOfThisProcess {
    std::vector<std::string> paths;
    void removeAll() {
        std::error_code ignored;
        for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
        paths.clear();
    }
    ~TempPathsOfThisProcess() { removeAll(); }
};

inline TempPathsOfThisProcess& tempPathsHandedOut() {
    static TempPathsOfThisProcess handedOut;
    return handedOut;
}

// The start of every temporary file name of this test process.
inline std::string tempNamePrefix() { return "solvra_test_" + std::to_string(getpid()) + "_"; }

// A path in the temporary directory, private to this test process.
inline std::string tempPath(const std::string& name) {
    std::string path = (std::filesystem::temp_directory_path() / (tempNamePrefix() + name)).string();
    tempPathsHandedOut().paths.push_back(path);
    return path;
}

// Writes `text` to a file in the temporary directory and returns its path.
inline std::string writeTempFile(const std::string& name, const std::string& text) {
    std::string path = tempPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return path;
}

// Runs `call` and returns the reason of the error exit it took ("" when none).
template <class F>
std::string exitReason(F&& call) {
    try {
        call();
    } catch (const SolverExit& exit) {
        return exit.reason;
    }
    return "";
}

#endif
