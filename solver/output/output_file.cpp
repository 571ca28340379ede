// Output files of a run (solution file, continuation table, eigenvector and
// null-vector files): opened for writing, or held in memory until the first
// thing worth keeping is written, and checked when finished, so that a full disk
// or a failed close ends the run with a reason instead of passing as success.
#include <cerrno>
#include <cstring>
#include <iostream>

#include "solver.h"

// Opens a file for writing. An empty name gives standard output (flushed,
// never closed); a non-empty name that cannot be created ends the run with a
// reason.
Solver::OutputFile Solver::OpenOutputFile(const std::string& name, const char* role) {
    OutputFile out;
    out.owner = this;
    if (name.empty()) {
        out.standardOutput = &std::cout;
        out.description = std::string(role) + " on standard output";
        // A failure of an earlier run in this process must not be taken for ours.
        std::cout.clear();
        errno = 0;
        return out;
    }
    out.description = std::string(role) + " " + name;
    out.file = std::make_unique<std::ofstream>(name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.file->is_open())
        ErrorExit("cannot create " + std::string(role) + " " + name + ": " + std::strerror(errno));
    errno = 0;
    return out;
}

// As OpenOutputFile, but a named file is created only by create(): until then
// what is written is held in memory, and a run that ends first leaves an
// existing file of that name untouched.
Solver::OutputFile Solver::HoldOutputFile(const std::string& name, const char* role) {
    if (name.empty()) return OpenOutputFile(name, role);
    OutputFile out;
    out.owner = this;
    out.description = std::string(role) + " " + name;
    out.name = name;
    out.heldText = std::make_unique<std::stringbuf>(std::ios::out);
    out.held = std::make_unique<std::ostream>(out.heldText.get());
    return out;
}

// A file of HoldOutputFile: creates (or truncates) it now and writes what was
// held; later writes go to the file. A failed create ends the run.
void Solver::OutputFile::create() {
    if (!held || file) return;
    file = std::make_unique<std::ofstream>(name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file->is_open()) {
        const int cause = errno;
        file.reset();
        owner->ErrorExit("cannot create " + description + ": " + std::strerror(cause));
    }
    errno = 0;
    *file << heldText->view();
    held->rdbuf(file->rdbuf());
    heldText.reset();
}

namespace {

// The errors a failed write leaves in errno; any other value there came from
// something else since the file was opened.
bool isWriteError(int code) {
    return code == ENOSPC || code == EDQUOT || code == EIO || code == EFBIG || code == EPIPE || code == EROFS ||
           code == EBADF;
}

}  // namespace

// Flushes and closes an owned file (flushes standard output); a write that
// failed on the way, or a failed close, ends the run with a reason naming the
// file. A held file never created is left as it was.
void Solver::OutputFile::finish() {
    bool written = true;
    if (held && !file) {
        held.reset();
        heldText.reset();
        return;
    }
    if (held) {
        held->flush();
        written = !held->fail();
        held.reset();
    }
    if (file) {
        file->flush();
        written = written && !file->fail();
        if (file->is_open()) file->close();
        written = written && !file->fail();
        file.reset();
    } else if (standardOutput != nullptr) {
        standardOutput->flush();
        written = !standardOutput->fail();
        standardOutput = nullptr;
    }
    if (written || owner == nullptr) return;
    const int cause = errno;
    owner->ErrorExit("cannot write the " + description + (isWriteError(cause) ? std::string(": ") + std::strerror(cause) : ""));
}

Solver::OutputFile::~OutputFile() {
    if (standardOutput != nullptr && !file) standardOutput->flush();
}
