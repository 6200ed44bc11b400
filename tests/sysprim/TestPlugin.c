/* A library for the CLib tests to load. */
__attribute__((visibility("default"))) int PluginAnswer(void) { return 42; }
