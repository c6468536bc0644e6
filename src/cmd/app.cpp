// The agent's entry point. It interprets no arguments.

#include "internal/app/app.h"
#include "pkg/base/log.h"

int main() {
  logging::Start();
  app::Run();
}
