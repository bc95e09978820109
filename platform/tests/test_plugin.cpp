// A library for the loader test to load.
extern "C" int qv_test_plugin_answer() { return 42; }
