#pragma once

// The self-update: download, SHA-256 check, the release signature, the version the file
// declares, the crash-safe swap of the executable file with a rollback, and the restart
// of the installed file.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/api/http.h"
#include "pkg/base/result.h"

namespace api {

// What a server answer offers.
struct Offer {
  std::string version;
  std::string url;
  std::string checksum;
};

// The files of one installation: NAME, .NAME.new, .NAME.old and .NAME.lock in one
// directory.
struct UpdatePaths {
  std::filesystem::path executable;
  std::filesystem::path newFile;
  std::filesystem::path oldFile;
  std::filesystem::path lockFile;
};
UpdatePaths updatePaths(const std::filesystem::path& executable);

// An error of a file operation; `transient` when trying again soon may succeed (a virus
// scanner holding the file).
struct FileError {
  base::Error err;
  bool transient = false;
  explicit operator bool() const { return bool(err); }
};

// Offers this process turned down for what they are (their signature or version), by URL
// and checksum. Such an offer is never downloaded again: a server that offers a
// mislabelled file must not start a download loop on every desktop.
class RejectedOffers {
 public:
  bool Contains(const Offer& offer) const;
  void Add(const Offer& offer);

 private:
  mutable std::mutex mu_;
  std::set<std::pair<std::string, std::string>> offers_;
};
RejectedOffers& ProcessRejectedOffers();

// Everything the update does to the system, and the settings it runs with. Each method
// is the platform's own (update_platform.h); a test derives from this class and
// overrides single operations, to make a rename fail or to watch the restart without
// ending the test.
class UpdateSystem {
 public:
  using Path = std::filesystem::path;
  virtual ~UpdateSystem() = default;

  // The running executable, normalised.
  virtual base::Result<Path> executablePath() const;
  // Creates `file`, which must not exist yet (a link there is not followed), writes all
  // bytes, flushes them to the disk and closes it. A file it created and could not
  // complete is removed again. On Linux it gets the permission bits of `like`.
  virtual base::Error writeFile(const Path& file, std::string_view bytes, const Path& like) const;
  // Removes a file. A directory or a link (reparse point) is refused on Windows.
  virtual base::Error remove(const Path& file) const;
  // Replaces an existing `to` where the system allows it, writing through to the disk.
  virtual FileError rename(const Path& from, const Path& to) const;
  // Makes the renames in the directory durable (fsync of the directory on Linux).
  virtual base::Error syncDirectory(const Path& directory) const;
  // Takes the lock that keeps the swaps of two processes apart (a flock on `lockFile` on
  // Linux; nothing on Windows, where the exclusive new file does the same). Fails at
  // once when another process holds it. The lock lasts as long as the returned object.
  virtual base::Result<std::shared_ptr<void>> lock(const Path& lockFile) const;
  // The version the file declares: FileVersion of its version resource on Windows, the
  // version marker in its bytes on Linux.
  virtual base::Result<std::string> fileVersion(const Path& file, std::string_view bytes) const;
  virtual void sleep(std::chrono::milliseconds pause) const;
  // Marks a file that cannot be deleted yet as hidden (a no-op where names hide files).
  virtual base::Error hide(const Path& file) const;
  // Starts the program without arguments, with this environment and working
  // directory and its standard streams connected to nothing; does not wait. This
  // process's session lock goes to it.
  virtual base::Error start(const Path& program) const;
  // Ends this process with exit status 0.
  virtual void exit() const;

  const Transport* transport = &DefaultTransport();
  // The base64 line of the minisign public key releases are signed with; empty: no
  // signature is asked for.
  std::string updateKey;
  RejectedOffers* rejected = &ProcessRejectedOffers();
};
// The platform's update system with the build's release key.
UpdateSystem NativeUpdateSystem();

// The marker every Linux build carries in its read-only data, followed by its version.
inline constexpr std::string_view kVersionMarkerPrefix = "QUORVEL-AGENT-VERSION=";
// The version the marker in `bytes` names. Several markers with different versions, or
// none, are an error.
base::Result<std::string> versionFromMarker(std::string_view bytes);

// Where the signature of a download lives: ".minisig" appended to the URL's path.
base::Result<std::string> signatureUrl(const std::string& url);

// Renames with the retries a virus scanner makes necessary: a transient failure is tried
// again after kRenamePause, at most kRenameRetries times.
inline constexpr int kRenameRetries = 10;
inline constexpr std::chrono::milliseconds kRenamePause{200};
base::Error renameWithRetries(const UpdateSystem& system, const std::filesystem::path& from,
                              const std::filesystem::path& to);

struct InstallResult {
  base::Error err;
  // The swap failed and putting the old file back failed too: `err` is the rollback's.
  bool rollbackFailed = false;
  // The offer itself is unacceptable: `err` is the reason, logged as "update rejected".
  bool rejected = false;
  // A rejection that says nothing about the offer (the signature could not be fetched
  // for the moment): logged, but the offer is tried again later.
  bool transient = false;
  std::filesystem::path installed;
};

// Verifies the download (digest, signature, declared version) and swaps it in.
InstallResult install(const Offer& offer, const Response& download,
                      std::span<const uint8_t> expectedDigest, const UpdateSystem& system);

// Hexadecimal text to bytes; an odd length or a non-hex character is an error.
base::Result<std::vector<uint8_t>> decodeHex(std::string_view text);
base::Result<std::array<uint8_t, 32>> sha256(std::string_view bytes);

// Downloads the offered file, and when it passes every check installs it, starts it,
// logs "stop apps" and ends the process with status 0. Returns when there is nothing to
// do or the attempt failed.
void doUpdate(const Offer& offer);
void doUpdate(const Offer& offer, const UpdateSystem& system);

}  // namespace api
