// A library without an embedded version, for the module tests.
extern "C" int QxTestUnversionedModule() { return 2; }
