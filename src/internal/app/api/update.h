#pragma once

// The self-update: download, SHA-256 check, the swap of the executable file with a
// rollback, and the restart of the installed file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/api/http.h"
#include "pkg/base/result.h"

namespace api {

// The files of one installation: NAME, .NAME.new and .NAME.old in one directory.
struct UpdatePaths {
  std::filesystem::path executable;
  std::filesystem::path newFile;
  std::filesystem::path oldFile;
};
UpdatePaths updatePaths(const std::filesystem::path& executable);

// Everything the update does to the system. Tests replace single operations, to make
// a rename fail or to watch the restart without ending the test.
struct UpdateSystem {
  using Path = std::filesystem::path;
  // The running executable, normalised.
  std::function<base::Result<Path>()> executablePath;
  // Creates or truncates `file` for writing only, writes all bytes and closes it.
  // On Linux it gets the permission bits of `like`.
  std::function<base::Error(const Path& file, std::string_view bytes, const Path& like)> writeFile;
  std::function<base::Error(const Path&)> remove;
  // Replaces an existing `to` where the system allows it.
  std::function<base::Error(const Path& from, const Path& to)> rename;
  // Marks a file that cannot be deleted yet as hidden (a no-op where names hide files).
  std::function<base::Error(const Path&)> hide;
  // Starts the program without arguments, with this environment and working
  // directory and its standard streams connected to nothing; does not wait.
  std::function<base::Error(const Path&)> start;
  // Ends this process with exit status 0.
  std::function<void()> exit;
  const Transport* transport = &DefaultTransport();
};
UpdateSystem NativeUpdateSystem();

struct InstallResult {
  base::Error err;
  // The swap failed and putting the old file back failed too: `err` is the rollback's.
  bool rollbackFailed = false;
  std::filesystem::path installed;
};

// Verifies the download against the expected digest and swaps it in.
InstallResult install(const Response& download, std::span<const uint8_t> expectedDigest,
                      const UpdateSystem& system);

// Hexadecimal text to bytes; an odd length or a non-hex character is an error.
base::Result<std::vector<uint8_t>> decodeHex(std::string_view text);
base::Result<std::array<uint8_t, 32>> sha256(std::string_view bytes);

// Downloads `url`, and when its SHA-256 is `checksum` installs it, starts it, logs
// "stop apps" and ends the process with status 0. Returns when there is nothing to do
// or the attempt failed.
void doUpdate(const std::string& url, const std::string& checksum);
void doUpdate(const std::string& url, const std::string& checksum, const UpdateSystem& system);

}  // namespace api
