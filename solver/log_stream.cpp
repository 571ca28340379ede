// The run's log stream: standard error, or the -l file with standard error
// taking over what the file cannot hold.
#include <cerrno>
#include <cstring>
#include <iostream>

#include "log_stream.h"
#include "solver.h"

namespace {

// Text pending beyond this is handed on without waiting for a flush.
constexpr std::size_t kPendingLimit = 4096;

}  // namespace

LogFileBuffer::LogFileBuffer(const std::string& name) : name_(name) {
    file_.open(name, std::ios::out | std::ios::trunc);
}

LogFileBuffer::~LogFileBuffer() { sync(); }

LogFileBuffer::int_type LogFileBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    if (pending_.size() >= kPendingLimit) sync();
    return c;
}

std::streamsize LogFileBuffer::xsputn(const char* text, std::streamsize count) {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= kPendingLimit) sync();
    return count;
}

int LogFileBuffer::sync() {
    if (pending_.empty()) return 0;
    if (!refused_) {
        errno = 0;
        const auto size = static_cast<std::streamsize>(pending_.size());
        if (file_.is_open() && file_.sputn(pending_.data(), size) == size && file_.pubsync() == 0) {
            pending_.clear();
            return 0;
        }
        const int cause = errno;
        refused_ = true;
        std::cerr << "Solvra: warning: cannot write log file " << name_
                  << (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()) << "; logging to standard error\n";
    }
    std::cerr << pending_;
    std::cerr.flush();
    pending_.clear();
    return 0;
}

// The run's log stream: standard error, or the -l file (which goes on to
// standard error from the first write it refuses).
std::ostream& Solver::Log() {
    if (logFile) return *logFile;
    return std::cerr;
}

// -l with a file name: the run's log goes to that file (created or truncated)
// instead of standard error. A file that cannot be created is said on standard
// error and the run goes on logging there.
void Solver::OpenLogFile() {
    const char* name = OptionText('l');
    if (IsEmptyText(name)) return;
    logFile = std::make_unique<LogFile>(name);
    if (!logFile->isOpen()) {
        logFile.reset();
        std::cerr << "Solvra: warning: cannot create log file " << name << "; logging to standard error\n";
    }
}
