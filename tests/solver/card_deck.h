// Reading card-format decks in tests: the reader alone (records as the cards
// leave them, before completion), and fixed-column cards of both formats.
#ifndef CARD_DECK_H
#define CARD_DECK_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solver_test_support.h"

namespace card_deck {

using Fields = std::initializer_list<std::pair<int, std::string_view>>;

// A default-format card: the code in columns 1-3, then fields at their columns.
inline std::string card(std::string_view code, Fields fields) {
    std::string line = testing_support::card(fields);
    if (line.size() < code.size()) line.resize(code.size(), ' ');
    line.replace(0, code.size(), code);
    return line;
}

// A 12-character bus key: the name in 8 columns and the base kV in 4.
inline std::string key(std::string_view name, int baseKv) {
    std::string text(name);
    text.resize(8, ' ');
    return text + testing_support::right(baseKv, 4);
}

// A column-80 card: fields, then the card letter in column 80.
inline std::string card80(char letter, Fields fields) {
    std::string line = testing_support::card(fields);
    line.resize(80, ' ');
    line[79] = letter;
    return line;
}

inline std::string lines(const std::vector<std::string>& cards) {
    std::string text;
    for (const std::string& line : cards) text += line + "\r\n";
    return text;
}

// Runs only the reader chosen by the options over `text`: the records stay as the
// cards left them. `error` holds the reason when a card was rejected.
struct Deck {
    testing_support::TempFile file;
    testing_support::Words words;
    std::unique_ptr<Solver> solver = std::make_unique<Solver>();
    std::string error;

    Deck(const std::string& text, std::vector<std::string> options = {})
        : file("deck_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".txt", text),
          words(arguments(file.path(), std::move(options))) {
        Solver& s = *solver;
        s.SetArguments(words.argc(), words.data());
        s.ReadModelSwitches();
        try {
            s.caseFileName = file.path();
            s.caseFile = s.OpenInputFile(file.path(), "case file");
            s.network = std::make_unique<Network>();
            s.network->titles[0].clear();
            s.reactiveSharing = s.HasOption('#');
            if (s.HasOption('6'))
                s.ReadColumn80CardFile();
            else
                s.ReadDefaultCardFile();
        } catch (const SolverExit& exit) {
            error = exit.reason;
        }
    }
    static std::vector<std::string> arguments(const std::string& path, std::vector<std::string> options) {
        std::vector<std::string> list = {"solvra"};
        list.insert(list.end(), options.begin(), options.end());
        list.push_back(path);
        return list;
    }
    Solver& s() { return *solver; }
    // The bus whose name begins with `name`; fails the test when there is none.
    Bus& bus(std::string_view name) {
        for (Bus* b = solver->network->busList; b != nullptr; b = b->next)
            if (b->name.compare(0, name.size(), name) == 0) return *b;
        ADD_FAILURE() << "no bus " << name;
        static Bus none;
        return none;
    }
    std::vector<Branch*> branches() { return testing_support::recordList(solver->network->branchList); }
    std::vector<Area*> areas() { return testing_support::recordList(solver->network->areaList); }
    // The error reason without the file path.
    std::string reason() const {
        std::size_t at = error.find(file.path());
        return at == std::string::npos ? error : error.substr(at + file.path().size());
    }
};

}  // namespace card_deck

#endif
