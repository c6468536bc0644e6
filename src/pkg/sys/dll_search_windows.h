#pragma once

// The Windows side of the DLL search restriction, open to its tests.

#include <string>
#include <vector>

#include "pkg/sys/dll_search.h"

namespace sys::detail {

// The DLLs loaded later by bare name: GLFW's (winmm, dwmapi, shcore, ntdll, opengl32; our
// GLFW is built without its joystick back-ends, so neither DirectInput nor XInput) and
// the display queries' (user32, gdi32, shcore).
const std::vector<std::wstring>& LateLoadedDlls();

using SetDefaultDllDirectoriesFn = int(__stdcall*)(unsigned long);
// RestrictDllSearch with the system's function, or nullptr for a system without it.
// Returns false when the fallback ran.
bool RestrictDllSearchWith(SetDefaultDllDirectoriesFn setDefault);

}  // namespace sys::detail
