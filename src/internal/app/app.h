#pragma once

namespace app {

// Starts the report cycle and the panel, then keeps the process alive for good.
// Ends the process with status 1 when start-up fails.
[[noreturn]] void Run();

}  // namespace app
