#pragma once

// Errors from operating-system calls: "context: <the system's text for the code>".

#include <cstdint>
#include <string>

#include "pkg/base/result.h"

namespace sys {

// code is a Win32 error or HRESULT on Windows and an errno value elsewhere. The error's
// kind comes from the code (ErrorKindOf).
base::Error OsError(const std::string& context, uint32_t code);

// OsError of the calling thread's last error: errno on Linux, GetLastError() on Windows.
// Call it right after the failed call, before anything else can overwrite that error.
base::Error LastOsError(const std::string& context);

// What such a code means, in the few kinds callers act on.
base::ErrorKind ErrorKindOf(uint32_t code);

// The system's text for such a code, without trailing line breaks, spaces or full
// stops; empty when the system has none.
std::string SystemMessage(uint32_t code);

}  // namespace sys
