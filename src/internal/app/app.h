#pragma once

#include "pkg/sys/session_lock.h"

namespace app {

// The supervisor's lock, one per session, and the worker's own beside it.
sys::SessionLockName SessionLockName();
sys::SessionLockName WorkerLockName();

// The worker: starts the report cycle and the panel, then keeps the process alive for
// good. Ends the process with the fatal status when start-up fails, and with the
// supervisor's clean statuses at a close or another worker (internal/supervisor/worker.h).
[[noreturn]] void Run();

}  // namespace app
