#pragma once

#include <filesystem>

namespace sys {

// Whether this process, with its own rights, may create and rename files in `folder`.
// Root's rights count as they are: a folder root may write is writable for root.
bool CanWriteFolder(const std::filesystem::path& folder);

// Whether `file` lies under a Program Files folder that Windows reports (the 64-bit one
// or the x86 one), where only an installer for the whole machine puts a program. Never
// on Linux.
bool UnderProgramFiles(const std::filesystem::path& file);

}  // namespace sys
