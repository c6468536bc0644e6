#pragma once

// Pieces of the Windows facts that the Windows tests reach directly.

#include <string>

#include "internal/data/os_facts_platform.h"

namespace data {

inline constexpr char kWindowsVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The major version ("CurrentMajorVersionNumber") and build ("CurrentBuild") under
// HKEY_LOCAL_MACHINE\keyPath, read with one open of the key.
base::Result<OsVersionFacts> ReadWindowsOsVersion(const std::string& keyPath);

}  // namespace data
