// The eigenvector file: a header "<count> 1", one named row per equation of
// the layout with its component, and a closing row 0. It serves the critical
// eigenvector (-y) and the null vector of the point-of-collapse run (-C).
#include <charconv>
#include <string>

#include "solver.h"
#include "records/type_codes.h"

namespace {

// printf("%-11.5g") in the "C" locale.
std::string componentText(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 5);
    std::string s(text, result.ptr);
    if (s.size() < 11) s.append(11 - s.size(), ' ');
    return s;
}

// printf("%4d %8s ") for the row number and name.
std::string rowStart(int row, const std::string& name) {
    std::string number = std::to_string(row);
    std::string s;
    if (number.size() < 4) s.append(4 - number.size(), ' ');
    s += number;
    s += ' ';
    if (name.size() < 8) s.append(8 - name.size(), ' ');
    s += name;
    s += ' ';
    return s;
}

}  // namespace

// Writes savedState[1..] with the row names of the layout: per bus dP/dQ, the
// area row, its flow regulators and generator model, then the HVDC, SVC, TCSC
// and STATCOM rows; the header carries `count`. Finishes (closes) the file.
void Solver::WriteEigenvector(int count, OutputFile& file) {
    std::string out = std::to_string(count) + " 1\n";
    int row = 0;
    auto put = [&](const std::string& name) {
        ++row;
        const double value = static_cast<std::size_t>(row) < savedState.size() ? savedState[row] : 0.0;
        out += rowStart(row, name) + componentText(value) + '\n';
    };
    auto pair = [](const char* prefix, int a, int b) {
        return prefix + std::to_string(a) + "_" + std::to_string(b);
    };

    // ---- Bus rows ----
    static const char* const kGeneratorRows[11] = {"dPg", "dQg", "dEq", "dEd", "dVd", "dVq",
                                                   "dId", "dIq", "dVr", "dVi", "dIa"};
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        const std::string number = std::to_string(bus->number);
        put("dP" + number);
        put("dQ" + number);
        if (areaControl && hasAnyLetter(bus->type, "A")) put("dPA" + std::to_string(bus->area ? bus->area->number : 0));
        if (flowControl) {
            for (Link<Branch>* link = bus->regulatorList; link; link = link->next) {
                const Branch& branch = *link->item;
                if (!hasAnyLetter(branch.type, "PQNM")) continue;
                const bool here = branch.fromBus == bus;
                const int first = here ? branch.fromBus->number : branch.toBus->number;
                const int second = here ? branch.toBus->number : branch.fromBus->number;
                const bool active = branch.type == "RP" || hasAnyLetter(branch.type, "PM");
                put(pair(active ? "dP" : "dQ", first, second));
            }
        }
        if (bus->generator) {
            row = bus->generator->firstRow;
            for (const char* name : kGeneratorRows) put(name + number);
        }
    }

    // ---- Device rows ----
    int link = 0;
    for (DcConverter* converter = network->dcConverterList; converter; converter = converter->next)
        if (converter->kind == "R") {
            ++link;
            for (int k = 1; k <= 11; ++k) put(pair("Fdc", link, k));
        }
    int device = 0;
    for (Svc* svc = network->svcList; svc; svc = svc->next) {
        ++device;
        for (int k = 1; k <= 3; ++k) put(pair("Fsvc", device, k));
    }
    device = 0;
    for (Tcsc* tcsc = network->tcscList; tcsc; tcsc = tcsc->next) {
        ++device;
        for (int k = 1; k <= 7; ++k) put(pair("Ftcsc", device, k));
    }
    device = 0;
    for (Statcom* statcom = network->statcomList; statcom; statcom = statcom->next) {
        ++device;
        for (int k = 1; k <= 7; ++k) put(pair("Fstat", device, k));
    }

    // ---- Closing row ----
    out += rowStart(0, "0") + componentText(0.0) + '\n';
    file.stream() << out;
    file.finish();
}
