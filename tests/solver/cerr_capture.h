// What the solver writes to standard error, caught in memory: the library
// writes its log only through std::cerr, so the capture swaps that stream's
// buffer for a string buffer while it lives. Unlike a capture of descriptor 2
// it needs no temporary file and shares nothing with other test processes.
#ifndef CERR_CAPTURE_H
#define CERR_CAPTURE_H

#include <iostream>
#include <sstream>
#include <string>

class CerrCapture {
public:
    CerrCapture() : saved_(std::cerr.rdbuf(text_.rdbuf())), savedState_(std::cerr.rdstate()) { std::cerr.clear(); }
    ~CerrCapture() {
        std::cerr.rdbuf(saved_);
        std::cerr.clear(savedState_);
    }
    CerrCapture(const CerrCapture&) = delete;
    CerrCapture& operator=(const CerrCapture&) = delete;
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* saved_;
    std::ios_base::iostate savedState_;
};

#endif
