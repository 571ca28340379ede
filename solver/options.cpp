#include <cerrno>
#include <cstring>
#include <iostream>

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

// The options read as numbers, with whether the number is an integer.
struct NumberOption {
    char letter;
    bool integer;
};
constexpr NumberOption kNumberOptions[] = {
    {'$', false}, {'2', true},  {'B', true},  {'F', false}, {'L', false}, {'M', true},
    {'O', true},  {'S', false}, {'T', false}, {'U', true},  {'f', true},  {'k', false},
    {'o', false}, {'t', false}, {'u', false}, {'v', false}, {'z', true},
};

// `text` with its control characters shown as '?', so that a warning stays one line.
std::string shown(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

}  // namespace

void Solver::WarnOfNumberTextsNotWhollyRead() {
    for (const NumberOption& option : kNumberOptions) {
        const char* text = OptionText(option.letter);
        if (IsEmptyText(text)) continue;
        int integer = 0;
        double real = 0.0;
        const std::size_t used = option.integer ? readLeadingInt(text, &integer) : readLeadingReal(text, &real);
        if (text[used] == '\0') continue;
        Log() << "Solvra: warning: option -" << option.letter << ": \"" << shown(text) << "\" is not "
              << (option.integer ? "one whole number" : "one number") << "; "
              << (used == 0 ? std::string("its default stands")
                            : "only \"" + shown(std::string(text, used)) + "\" is read")
              << '\n';
    }
    Log().flush();
}
