// The solvra command: hands its own argument vector to the library entry.
#include "solvra.h"

int main(int argc, char** argv) {
    return fnSolvra(SOLVRA_INTERFACE_CODE, argc, argv) == 1 ? 0 : 1;
}
