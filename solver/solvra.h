// Public interface of the Solvra power-flow library (Solvra.kxe).
//
// fnSolvra runs one complete solver invocation from a command-line style
// argument vector. The first word is the program name and is never read.
// Returns 1 when the selected analysis reached its output stage, 0 when the
// run failed (the reason is written to the run's log stream) or when `code`
// is not SOLVRA_INTERFACE_CODE.
#ifndef SOLVRA_H
#define SOLVRA_H

#define SOLVRA_INTERFACE_CODE 0x4E565331  // "NVS1"

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) int fnSolvra(int code, int argc, char** argv);

typedef int (*SolvraEntry)(int code, int argc, char** argv);

#ifdef __cplusplus
}
#endif

#endif
