#pragma once

// Faults a test variant's worker makes on request, to test the supervisor: linked only
// into the variants that ask for them (tests/e2e/worker_faults.cpp); the shipped agent
// links no_faults.cpp, which does nothing.

namespace faults {

// In the worker, before its work begins.
void AtWorkerStart();

}  // namespace faults
