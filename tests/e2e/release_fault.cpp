// A release of the offered version that never comes up, for the update's trial under
// Wine: built once to exit with status 3 after a second (RELEASE_EXITS), once to hang
// until it is ended. Its version resource declares the offered version, so the old
// agent's checks pass it and only the trial can tell it from a good release.

#include <windows.h>

int main() {
#ifdef RELEASE_EXITS
  Sleep(1000);
  return 3;
#else
  Sleep(INFINITE);
  return 0;
#endif
}
