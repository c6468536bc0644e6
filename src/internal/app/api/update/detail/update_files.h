#pragma once

// Every file the agent makes beside its own executable NAME, as ".NAME" + suffix. This
// list is the one place that names them: scripts/build-msi.sh reads it (one quoted
// suffix a line) to remove each file on uninstall, and update_files_test checks that
// updatePaths() makes exactly these. A new file of the update belongs here.

#include <array>
#include <string_view>

namespace api {

inline constexpr std::array<std::string_view, 7> kSiblingSuffixes = {
    ".new",          // the download, from which the new version runs on trial
    ".old",          // left by an earlier release, which kept the replaced executable
    ".lock",         // held while the executable is swapped
    ".up",           // made by a version on trial once it has come up
    ".failed",       // the versions whose trial failed, by checksum
    ".failed.next",  // that record while it is rewritten
    ".trial",        // the starter's mark of a trial: the token that makes it one
};

}  // namespace api
