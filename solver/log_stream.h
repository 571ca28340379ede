// The -l log file as a stream: its text goes to the file, and from the first
// write the file does not take (a full disk, a file-size limit) it goes to
// standard error instead, after a line saying so, so that no reason or warning
// of the run is lost.
#ifndef LOG_STREAM_H
#define LOG_STREAM_H

#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>

class LogFileBuffer : public std::streambuf {
public:
    // Creates (or truncates) the file `name`; isOpen() says whether that worked.
    explicit LogFileBuffer(const std::string& name);
    // Hands what is still pending to the file (or to standard error).
    ~LogFileBuffer() override;
    LogFileBuffer(const LogFileBuffer&) = delete;
    LogFileBuffer& operator=(const LogFileBuffer&) = delete;
    bool isOpen() const { return file_.is_open(); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    // Writes the pending text to the file and flushes it; text the file refuses,
    // and all text after it, goes to std::cerr. Always succeeds.
    int sync() override;

private:
    std::string name_;
    std::filebuf file_;
    std::string pending_;  // written since the last sync
    bool refused_ = false;  // the file refused a write: standard error takes everything
};

class LogFile : public std::ostream {
public:
    explicit LogFile(const std::string& name) : std::ostream(nullptr), buffer_(name) { rdbuf(&buffer_); }
    bool isOpen() const { return buffer_.isOpen(); }

private:
    LogFileBuffer buffer_;
};

#endif
