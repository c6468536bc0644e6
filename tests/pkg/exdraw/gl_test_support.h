#pragma once

// What the tests that draw need from the sanitizers' point of view; see the .cpp.

namespace exdraw::testing {

// Keeps the GL drivers loaded so far resident for the rest of the process. Call once
// a context exists. Elsewhere than Linux it does nothing.
void PinGlDrivers();

}  // namespace exdraw::testing
