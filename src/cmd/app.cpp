// The agent's entry point. It interprets no arguments.

#include "internal/app/app.h"
#include "pkg/base/log.h"
#include "pkg/sys/dll_search.h"

int main() {
  // Before any DLL is loaded by name.
  sys::RestrictDllSearch();
  logging::Start();
  app::Run();
}
