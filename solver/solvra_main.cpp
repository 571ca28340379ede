// The solvra command: hands its own argument vector to the library entry.
#include <csignal>

#include "solvra.h"

int main(int argc, char** argv) {
    // A write past the file-size limit then fails with its own reason ("File too
    // large") instead of killing the command without one.
    std::signal(SIGXFSZ, SIG_IGN);
    return fnSolvra(SOLVRA_INTERFACE_CODE, argc, argv) == 1 ? 0 : 1;
}
