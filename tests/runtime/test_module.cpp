// Stand-in image library: one exported function the loading tests look up.
extern "C" __attribute__((visibility("default"))) int runtime_test_module_answer() { return 42; }
