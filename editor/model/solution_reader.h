// Reading the solver's solution file back into the diagram: bus voltages and
// angles, generator outputs and line flows and losses, with their labels.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace norvale {

class PowerSystem;

// Splits the line at runs of blanks and converts every token the C-locale
// way (a token that is not a number gives 0.0); the line is emptied.
std::vector<double> SolutionLineTokenizer(std::string& line, std::vector<std::string>* tokens = nullptr);

// Reads the bus records that follow the two header lines. Answers true when
// the reading ran to the end of the bus section, false when it stopped early
// (a bus or line of the file is not in the model, a record is cut short).
bool ReadSolutionRecords(std::istream& in, PowerSystem& model);

}  // namespace norvale
