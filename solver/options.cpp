#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string_view>

#include "text/number_text.h"
#include "solver.h"

namespace {

// The word that carries option `letter`, or null. Null words count as absent.
const char* findOptionWord(int argc, char** argv, char letter) {
    if (argv == nullptr) return nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word != nullptr && word[0] == '-' && word[1] == letter && letter != '\0') return word;
    }
    return nullptr;
}

}  // namespace

// The argument vector the options are read from. Scanning starts at the second
// word; an option word is "-" + letter + text; the first word with a letter wins.
void Solver::SetArguments(int argc, char** argv) {
    argumentCount = argv == nullptr ? 0 : argc;
    arguments = argv;
}

int Solver::HasOption(char letter) const {
    return findOptionWord(argumentCount, arguments, letter) != nullptr ? 1 : 0;
}

const char* Solver::OptionText(char letter) const {
    const char* word = findOptionWord(argumentCount, arguments, letter);
    return word == nullptr ? nullptr : word + 2;
}

int Solver::IntOption(char letter, int defaultValue, int lo, int hi) const {
    int value = 0;
    if (readLeadingInt(OptionText(letter), &value) == 0) return defaultValue;
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

// Absent: *value keeps its preset. Present: reads the real (an unreadable text
// keeps the preset), then clamps: not at least lo (NaN included) becomes lo,
// above hi becomes hi.
void Solver::DoubleOption(char letter, double* value, double lo, double hi) const {
    const char* text = OptionText(letter);
    if (text == nullptr) return;
    double read = 0.0;
    if (readLeadingReal(text, &read) != 0) *value = read;
    if (!(*value >= lo)) *value = lo;
    if (*value > hi) *value = hi;
}

int Solver::IsEmptyText(const char* text) { return text == nullptr || text[0] == '\0' ? 1 : 0; }

std::optional<std::string> Solver::PositionalArgument(int k) const {
    if (arguments == nullptr) return std::nullopt;
    int seen = 0;
    for (int i = 1; i < argumentCount; ++i) {
        const char* word = arguments[i];
        if (word == nullptr || word[0] == '-') continue;
        if (++seen == k) return std::string(word[0] == '>' ? word + 1 : word);
    }
    return std::nullopt;
}

std::ifstream Solver::OpenInputFile(const std::string& name, const char* role) {
    if (name.empty()) ErrorExit(std::string("no ") + role + " given");
    std::ifstream in(name, std::ios::in | std::ios::binary);
    if (!in.is_open()) ErrorExit("cannot open " + std::string(role) + " " + name + ": " + std::strerror(errno));
    return in;
}

namespace {

// The options read as numbers, with whether the number is an integer and, for a
// real, the low end of its range, which a NaN value becomes.
struct NumberOption {
    char letter;
    bool integer;
    const char* low = nullptr;
};
constexpr NumberOption kNumberOptions[] = {
    {'$', false, "1"},     {'2', true},           {'B', true},          {'F', false, "0.001"},
    {'L', false, "-1e6"},  {'M', true},           {'O', true},          {'S', false, "0"},
    {'T', false, "1e-10"}, {'U', true},           {'f', true},          {'k', false, "1e-4"},
    {'o', false, "1e-10"}, {'t', false, "the -T value"}, {'u', false, "0"}, {'v', false, "0"},
    {'z', true},
};

// The letters of the options the command reads; '1' and 'h' are none.
constexpr std::string_view kOptionLetters = "#$023456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgijklmnopqrstuvwxyz";

}  // namespace

// Writes a warning for each numeric option whose text is neither empty nor
// wholly one number of its kind (nothing read, or other characters after the
// number); the values are read as IntOption and DoubleOption read them all the
// same. A NaN real is said too, with the low end of the range it becomes.
void Solver::WarnOfNumberTextsNotWhollyRead() {
    for (const NumberOption& option : kNumberOptions) {
        const char* text = OptionText(option.letter);
        if (IsEmptyText(text)) continue;
        const std::string head = std::string("option -") + option.letter + ": \"" + text + "\" is ";
        int integer = 0;
        double real = 0.0;
        const std::size_t used = option.integer ? readLeadingInt(text, &integer) : readLeadingReal(text, &real);
        if (std::isnan(real)) {
            Warn(head + "not a number; the low end of its range, " + option.low + ", is used");
        } else if (text[used] != '\0') {
            Warn(head + (option.integer ? "not one whole number; " : "not one number; ") +
                 (used == 0 ? std::string("its default stands") : "only \"" + std::string(text, used) + "\" is read"));
        }
    }
}

bool Solver::IsOptionLetter(char letter) {
    return letter != '\0' && kOptionLetters.find(letter) != std::string_view::npos;
}

// Writes a warning for each word that begins with '-' but names no option, and
// for each positional word after the second: they are passed over.
void Solver::WarnOfWordsPassedOver() {
    for (int i = 1; i < argumentCount; ++i) {
        const char* word = arguments[i];
        if (word == nullptr || word[0] != '-' || IsOptionLetter(word[1])) continue;
        Warn(std::string("\"") + word + "\" is not an option; it is passed over");
    }
    for (int k = 3; const std::optional<std::string> word = PositionalArgument(k); ++k)
        Warn("\"" + *word + "\" after the case and solution file names is passed over");
}
