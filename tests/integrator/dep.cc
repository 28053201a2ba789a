// The DLL that the MODULE_DEP test module imports from.
extern "C" __declspec(dllexport) int QuorvinCheckDepValue() { return 42; }
