#pragma once

// Every file the agent makes beside its own executable NAME, as ".NAME" + suffix. This
// list is the one place that names them: scripts/build-msi.sh reads it (one quoted
// suffix a line) to remove each file on uninstall, and update_files_test checks that
// updatePaths() makes exactly these. A new file of the update belongs here.

#include <array>
#include <string_view>

namespace api {

inline constexpr std::array<std::string_view, 4> kSiblingSuffixes = {
    ".new",   // a download being written, or one not yet swapped in
    ".old",   // the replaced executable, kept while the old process runs
    ".lock",  // held while the executable is swapped (Linux)
    ".up",    // made by a version on trial once it has come up
};

}  // namespace api
