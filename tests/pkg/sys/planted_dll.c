/* A DLL beside the test program, which a restricted search must not find by name. */
__declspec(dllexport) int planted(void) { return 1; }
