// The files one run reads and writes, named by its options and positional
// words, and the refusal of an output that would overwrite an input or share
// its file with another output. Checked before anything is opened for writing.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "solver.h"

namespace {

const char* const kLogLabel = "the log file (-l)";

struct NamedFile {
    std::string label;  // "the case file", "the log file (-l)", ...
    std::string name;   // "on standard output" for an output that goes there
    bool standardOutput = false;
};

// Where a name that is not there yet leads: its chain of symbolic links
// followed (at most kLinkHops of them) to the name a write would create.
// Nothing when the chain is longer or cannot be read.
constexpr int kLinkHops = 40;

std::optional<std::string> nameAtEndOfLinks(std::string name) {
    for (int hop = 0; hop <= kLinkHops; ++hop) {
        struct stat status {};
        if (::lstat(name.c_str(), &status) != 0) return errno == ENOENT ? std::optional(name) : std::nullopt;
        if (!S_ISLNK(status.st_mode)) return std::nullopt;
        std::error_code failed;
        const std::filesystem::path target = std::filesystem::read_symlink(name, failed);
        if (failed) return std::nullopt;
        name = target.is_absolute() ? target.string() : (std::filesystem::path(name).parent_path() / target).string();
    }
    return std::nullopt;
}

// Which file a name stands for. An existing regular file is its device and
// inode, so that a second path or a hard link is the same file. A name that is
// not there yet is the file its link chain ends at: the device and inode of
// that name's folder and its last part, so that two paths of one folder (a
// bind mount, "dir/../dir") are one name, or, when the folder is not there
// either, the normalised absolute path. Anything else (a device, a pipe, a
// folder) is never the same file as another name.
struct FileIdentity {
    enum Kind { kRegular, kNotYetThere, kOther } kind = kOther;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;  // the last part in the folder of device and inode, or a whole path

    explicit FileIdentity(const std::string& name) {
        struct stat status {};
        if (::stat(name.c_str(), &status) == 0) {
            if (S_ISREG(status.st_mode)) setRegular(status);
            return;
        }
        if (errno != ENOENT) return;
        const std::optional<std::string> created = nameAtEndOfLinks(name);
        if (!created) return;
        const std::filesystem::path where(*created);
        const std::string last = where.filename().string();
        if (last.empty() || last == "." || last == "..") return;
        const std::filesystem::path folder = where.has_parent_path() ? where.parent_path() : ".";
        kind = kNotYetThere;
        if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            device = status.st_dev;
            inode = status.st_ino;
            path = last;
            return;
        }
        std::error_code failed;
        path = std::filesystem::absolute(where, failed).lexically_normal().string();
        if (failed) kind = kOther;
    }

    // What the descriptor `fd` (standard output) is open on: a regular file is
    // its device and inode, anything else (a terminal, a pipe, a device) no file.
    static FileIdentity OfDescriptor(int fd) {
        FileIdentity id;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) id.setRegular(status);
        return id;
    }

    bool sameAs(const FileIdentity& other) const {
        if (kind != other.kind || kind == kOther) return false;
        return device == other.device && inode == other.inode && path == other.path;
    }

private:
    FileIdentity() = default;
    void setRegular(const struct stat& status) {
        kind = kRegular;
        device = status.st_dev;
        inode = status.st_ino;
    }
};

}  // namespace

// Compares every output the options name (log, solution file, table, null
// vector and eigenvector files) with every input and with the outputs before
// it. Returns the first clash, or nothing. An output that goes to standard
// output is the file standard output is open on, if that is a regular file;
// the log on standard error never clashes. The clash's reason names both files;
// logInvolved tells that the -l file is one of them (the reason then goes to
// standard error).
std::optional<Solver::FileClash> Solver::FindFileClash() const {
    // ---- the names ----
    std::vector<NamedFile> inputs, outputs;
    auto add = [](std::vector<NamedFile>& list, std::string label, const char* name) {
        if (!IsEmptyText(name)) list.push_back({std::move(label), name});
    };
    auto addOrStandardOutput = [&](std::string label, const char* name) {
        if (IsEmptyText(name))
            outputs.push_back({std::move(label), "on standard output", true});
        else
            add(outputs, std::move(label), name);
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
    if (!HasOption('s')) addOrStandardOutput("the solution file", solutionName ? solutionName->c_str() : nullptr);
    if (HasOption('H'))
        addOrStandardOutput("the continuation table (-H)", OptionText('H'));
    else if (HasOption('c'))
        addOrStandardOutput("the continuation table (-c)", OptionText('c'));
    add(outputs, "the null vector file (-C)", OptionText('C'));
    add(outputs, "the eigenvector file (-y)", OptionText('y'));

    // ---- the comparisons ----
    std::vector<FileIdentity> inputIds, outputIds;
    for (const NamedFile& file : inputs) inputIds.emplace_back(file.name);
    for (const NamedFile& file : outputs)
        outputIds.push_back(file.standardOutput ? FileIdentity::OfDescriptor(STDOUT_FILENO) : FileIdentity(file.name));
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
            if (!(outputs[o].standardOutput && outputs[earlier].standardOutput) && outputIds[o].sameAs(outputIds[earlier]))
                return clash(outputs[o], outputs[earlier], "two outputs may not share one file");
    }
    return std::nullopt;
}
