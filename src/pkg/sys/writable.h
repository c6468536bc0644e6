#pragma once

#include <filesystem>

namespace sys {

// Whether this process, with its own rights, may create and rename files in `folder`.
// Root's rights count as they are: a folder root may write is writable for root.
bool CanWriteFolder(const std::filesystem::path& folder);

}  // namespace sys
