// A library without the solver's export, for the bridge's missing-export path.
extern "C" __attribute__((visibility("default"))) int somethingElse() { return 1; }
