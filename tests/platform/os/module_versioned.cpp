// A library with an embedded version, for the module tests.
extern "C" int QxTestVersionedModule() { return 1; }
