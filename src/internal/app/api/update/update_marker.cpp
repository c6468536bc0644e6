#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "internal/app/api/trust/version.h"
#include "internal/app/api/update/detail/update_stages.h"

namespace api {

base::Result<std::string> versionFromMarker(std::string_view bytes) {
  std::string found;
  for (size_t at = bytes.find(kVersionMarkerPrefix); at != std::string_view::npos;
       at = bytes.find(kVersionMarkerPrefix, at + 1)) {
    const size_t start = at + kVersionMarkerPrefix.size();
    const size_t end = bytes.find_first_not_of("0123456789.", start);
    // The marker is a C string: digits and dots up to its terminating zero byte.
    if (end == std::string_view::npos || end == start || bytes[end] != '\0') continue;
    const std::string_view version = bytes.substr(start, end - start);
    if (!found.empty() && found != version)
      return base::Error::New("the file names several versions");
    found = version;
  }
  if (found.empty()) return base::Error::New("the file names no version");
  return found;
}

base::Result<std::string> versionFromMarkerFile(const std::filesystem::path& file) {
  // A marker is its prefix, at most 63 digits and dots, and a zero byte. One that starts
  // in the last `overlap` bytes of the window is looked at with the next piece, so that
  // none is cut in two.
  constexpr size_t overlap = kVersionMarkerPrefix.size() + 64;
  std::ifstream in(file, std::ios::binary);
  if (!in) return base::Error::New("read " + file.string());
  std::vector<char> piece(size_t(1) << 16);
  std::string window;
  std::string found;
  for (bool end = false; !end;) {
    in.read(piece.data(), std::streamsize(piece.size()));
    if (in.bad()) return base::Error::New("read " + file.string());
    end = in.eof();
    window.append(piece.data(), size_t(in.gcount()));
    const size_t limit = end ? window.size() : window.size() - std::min(window.size(), overlap);
    for (size_t at = window.find(kVersionMarkerPrefix); at < limit;
         at = window.find(kVersionMarkerPrefix, at + 1)) {
      // One marker alone: up to its zero byte, if that comes soon enough.
      const size_t end = window.find('\0', at + kVersionMarkerPrefix.size());
      if (end == std::string::npos || end - at >= overlap) continue;
      auto one = versionFromMarker(std::string_view(window).substr(at, end - at + 1));
      if (!one.ok()) continue;
      if (!found.empty() && found != one.value)
        return base::Error::New("the file names several versions");
      found = one.value;
    }
    window.erase(0, limit);
  }
  if (found.empty()) return base::Error::New("the file names no version");
  return found;
}

namespace stage {

// The declared version must be the offered one; a file that says nothing is refused too.
InstallResult checkVersion(const Offer& offer, const UpdatePaths& paths,
                           const UpdateSystem& system) {
  auto found = system.fileVersion(paths.newFile);
  if (found.ok() && compareVersion(found.value, offer.version) == 0) return {};
  return rejected("version " + (found.ok() ? found.value : std::string("none")) +
                  " is not the offered " + offer.version);
}

}  // namespace stage
}  // namespace api
