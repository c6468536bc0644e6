// The agent's entry point. It interprets no arguments.

#include "buildinfo.h"
#include "pkg/base/log.h"

int main() {
  // Until the report cycle and the panel are wired in, say what this build will do.
  logging::Printf("agent %s for %s (project %s): reports and the panel are not built yet",
                  buildinfo::AppVersion, buildinfo::BaseUrl, buildinfo::ProjectCode);
  return 0;
}
