// One full local inventory, as the agent takes it at start-up: the facts of this system,
// NewPc, one more Update, and the document. Prints the document on standard output, so
// that a comparison can read the values and time the whole run.

#include <cstdio>

#include "internal/data/pc.h"

int main() {
  auto facts = data::NewSystemOsFacts();
  if (!facts.ok()) {
    std::fprintf(stderr, "facts: %s\n", facts.err.message().c_str());
    return 1;
  }
  base::Result<data::Pc> pc = data::NewPc(*facts.value);
  if (!pc.ok()) {
    std::fprintf(stderr, "inventory: %s\n", pc.err.message().c_str());
    return 1;
  }
  if (base::Error err = pc.value.Update(*facts.value)) {
    std::fprintf(stderr, "update: %s\n", err.message().c_str());
    return 1;
  }
  base::Result<std::string> doc = data::Marshal(pc.value);
  if (!doc.ok()) {
    std::fprintf(stderr, "encoding: %s\n", doc.err.message().c_str());
    return 1;
  }
  std::printf("%s\n", doc.value.c_str());
  return 0;
}
