// The files one run reads and writes, named by its options and positional
// words, and the refusal of an output that would overwrite an input or share
// its file with another output. Checked before anything is opened for writing.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "solver.h"

namespace {

const char* const kLogLabel = "the log file (-l)";

struct NamedFile {
    std::string label;  // "the case file", "the log file (-l)", ...
    std::string name;
};

// Which file a name stands for. An existing regular file is its device and
// inode, so that a second path or a hard link is the same file; a name that
// does not exist yet is its normalised absolute path; anything else (a device,
// a pipe, a folder) is never the same file as another name.
struct FileIdentity {
    enum Kind { kRegular, kNotYetThere, kOther } kind = kOther;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;

    explicit FileIdentity(const std::string& name) {
        struct stat status {};
        if (::stat(name.c_str(), &status) == 0) {
            if (!S_ISREG(status.st_mode)) return;
            kind = kRegular;
            device = status.st_dev;
            inode = status.st_ino;
            return;
        }
        if (errno != ENOENT) return;
        std::error_code failed;
        std::filesystem::path where = std::filesystem::weakly_canonical(name, failed);
        if (failed) where = std::filesystem::absolute(name, failed).lexically_normal();
        if (failed) return;
        kind = kNotYetThere;
        path = where.string();
    }

    bool sameAs(const FileIdentity& other) const {
        if (kind != other.kind) return false;
        if (kind == kRegular) return device == other.device && inode == other.inode;
        return kind == kNotYetThere && path == other.path;
    }
};

}  // namespace

// Compares every output the options name (log, solution file, table, null
// vector and eigenvector files) with every input and with the outputs before
// it. Returns the first clash, or nothing; an empty name (standard output or
// standard error) never clashes.
std::optional<Solver::FileClash> Solver::FindFileClash() const {
    // ---- the names ----
    std::vector<NamedFile> inputs, outputs;
    auto add = [](std::vector<NamedFile>& list, std::string label, const char* name) {
        if (!IsEmptyText(name)) list.push_back({std::move(label), name});
    };
    const std::optional<std::string> caseName = PositionalArgument(1);
    add(inputs, "the case file", caseName ? caseName->c_str() : nullptr);
    if (!HasOption('I')) add(inputs, "the supplementary file (-6)", OptionText('6'));
    add(inputs, "the increase direction file (-K)", OptionText('K'));
    add(inputs, "the starting-value file (-V)", OptionText('V'));
    add(inputs, "the generator data file (-3)", OptionText('3'));
    add(inputs, "the load-model file (-D)", OptionText('D'));
    add(inputs, "the monitored-element file (-i)", OptionText('i'));

    add(outputs, kLogLabel, OptionText('l'));
    const std::optional<std::string> solutionName = PositionalArgument(2);
    if (!HasOption('s')) add(outputs, "the solution file", solutionName ? solutionName->c_str() : nullptr);
    if (HasOption('H'))
        add(outputs, "the continuation table (-H)", OptionText('H'));
    else
        add(outputs, "the continuation table (-c)", OptionText('c'));
    add(outputs, "the null vector file (-C)", OptionText('C'));
    add(outputs, "the eigenvector file (-y)", OptionText('y'));

    // ---- the comparisons ----
    std::vector<FileIdentity> inputIds, outputIds;
    for (const NamedFile& file : inputs) inputIds.emplace_back(file.name);
    for (const NamedFile& file : outputs) outputIds.emplace_back(file.name);
    auto clash = [&](const NamedFile& output, const NamedFile& other, const char* why) {
        FileClash found;
        found.reason = output.label + " " + output.name + " and " + other.label + " " + other.name +
                       " are the same file: " + why;
        found.logInvolved = output.label == kLogLabel || other.label == kLogLabel;
        return found;
    };
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (outputIds[o].sameAs(inputIds[i]))
                return clash(outputs[o], inputs[i], "an output may not overwrite an input");
        for (std::size_t earlier = 0; earlier < o; ++earlier)
            if (outputIds[o].sameAs(outputIds[earlier]))
                return clash(outputs[o], outputs[earlier], "two outputs may not share one file");
    }
    return std::nullopt;
}
