#include "internal/app/api/update.h"

#include <curl/curl.h>

#include <algorithm>
#include <thread>

#include "buildinfo.h"
#include "internal/app/api/minisign.h"
#include "internal/app/api/redact.h"
#include "internal/app/api/update_gate.h"
#include "internal/app/api/update_platform.h"
#include "internal/app/api/version.h"
#include "pkg/base/log.h"
#include "pkg/sys/session_lock.h"

namespace api {
namespace {

// A minisign signature file is a few hundred bytes.
constexpr std::size_t kMaxSignatureBytes = 4096;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool sameDigest(const std::array<uint8_t, 32>& actual, std::span<const uint8_t> expected) {
  return expected.size() == actual.size() &&
         std::equal(actual.begin(), actual.end(), expected.begin());
}

InstallResult failed(base::Error err, bool rollbackFailed = false) {
  InstallResult result;
  result.err = std::move(err);
  result.rollbackFailed = rollbackFailed;
  return result;
}

InstallResult rejected(const std::string& reason, bool transient = false) {
  InstallResult result;
  result.err = base::Error::New(reason);
  result.rejected = true;
  result.transient = transient;
  return result;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

base::Result<std::string> urlPart(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  const CURLUcode rc = curl_url_get(url, part, &raw, 0);
  std::unique_ptr<char, CurlFree> owned(raw);
  if (rc != CURLUE_OK || !raw) return base::Error::New(curl_url_strerror(rc));
  return std::string(raw);
}

bool transientStatus(int status) { return status >= 500 || status == 408 || status == 429; }

// The release signature of the download, fetched beside it like the file itself.
InstallResult checkSignature(const Offer& offer, std::string_view file,
                             const UpdateSystem& system) {
  auto key = parseMinisignKey(system.updateKey);
  if (!key.ok()) return rejected(key.err.message());
  auto url = signatureUrl(offer.url);
  if (!url.ok()) return rejected("signature URL: " + url.err.message());
  Request request;
  request.method = "GET";
  request.url = url.value;
  request.limits = system.transport->download;
  request.limits.maxBody = kMaxSignatureBytes;
  request.readBodyOnlySuccess = true;
  auto sent = doRequest(std::move(request), *system.transport);
  if (sent.err) return rejected("signature download: " + sent.err.message(), true);
  const Response& response = *sent.value;
  if (response.status < 200 || response.status > 299) {
    return rejected("no signature at " + redactedUrl(url.value) + " (status " +
                        std::to_string(response.status) + ")",
                    transientStatus(response.status));
  }
  if (response.bodyErr) return rejected("signature download: " + response.bodyErr.message());
  if (base::Error err = verifyMinisign(key.value, file, response.body))
    return rejected(err.message());
  return {};
}

// The declared version must be the offered one; a file that says nothing is refused too.
InstallResult checkVersion(const Offer& offer, const UpdatePaths& paths, std::string_view bytes,
                           const UpdateSystem& system) {
  auto found = system.fileVersion(paths.newFile, bytes);
  if (found.ok() && compareVersion(found.value, offer.version) == 0) return {};
  (void)system.remove(paths.newFile);
  return rejected("version " + (found.ok() ? found.value : std::string("none")) +
                  " is not the offered " + offer.version);
}

// A leftover of an earlier attempt goes first, so the new file is always ours alone.
base::Error clearNewFile(const UpdatePaths& paths, const UpdateSystem& system) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(paths.newFile, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return {};
  return system.remove(paths.newFile);
}

InstallResult swap(const UpdatePaths& paths, const UpdateSystem& system) {
  const auto directory = paths.executable.parent_path();
  (void)system.remove(paths.oldFile);  // a stale old file from the last update, if any
  if (base::Error err = renameWithRetries(system, paths.executable, paths.oldFile))
    return failed(err);
  if (base::Error err = renameWithRetries(system, paths.newFile, paths.executable)) {
    base::Error rollback = renameWithRetries(system, paths.oldFile, paths.executable);
    (void)system.syncDirectory(directory);
    if (rollback) return failed(rollback, /*rollbackFailed=*/true);
    return failed(err);
  }
  // The swap stands even when the directory cannot be synced; only its durability waits.
  (void)system.syncDirectory(directory);
  // The running program may still hold the old file; hidden, it waits for the next update.
  if (system.remove(paths.oldFile)) (void)system.hide(paths.oldFile);
  InstallResult done;
  done.installed = paths.executable;
  return done;
}

}  // namespace

bool RejectedOffers::Contains(const Offer& offer) const {
  std::lock_guard<std::mutex> lock(mu_);
  return offers_.count({offer.url, offer.checksum}) > 0;
}

void RejectedOffers::Add(const Offer& offer) {
  std::lock_guard<std::mutex> lock(mu_);
  offers_.insert({offer.url, offer.checksum});
}

// Never destroyed: the report task may still use it while the process exits.
RejectedOffers& ProcessRejectedOffers() {
  static RejectedOffers* offers = new RejectedOffers;
  return *offers;
}

UpdatePaths updatePaths(const std::filesystem::path& executable) {
  const auto sibling = [&](const char* suffix) {
    std::filesystem::path name(".");
    name += executable.filename();
    name += suffix;
    return executable.parent_path() / name;
  };
  return {executable, sibling(".new"), sibling(".old"), sibling(".lock")};
}

base::Result<UpdateSystem::Path> UpdateSystem::executablePath() const {
  return platform::executablePath();
}
base::Error UpdateSystem::writeFile(const Path& file, std::string_view bytes,
                                    const Path& like) const {
  return platform::writeFile(file, bytes, like);
}
base::Error UpdateSystem::remove(const Path& file) const { return platform::removeFile(file); }
FileError UpdateSystem::rename(const Path& from, const Path& to) const {
  return platform::renameFile(from, to);
}
base::Error UpdateSystem::syncDirectory(const Path& directory) const {
  return platform::syncDirectory(directory);
}
base::Result<std::shared_ptr<void>> UpdateSystem::lock(const Path& lockFile) const {
  return platform::lockSwap(lockFile);
}
base::Result<std::string> UpdateSystem::fileVersion(const Path& file,
                                                    std::string_view bytes) const {
  return platform::fileVersion(file, bytes);
}
void UpdateSystem::sleep(std::chrono::milliseconds pause) const {
  std::this_thread::sleep_for(pause);
}
base::Error UpdateSystem::hide(const Path& file) const { return platform::hideFile(file); }
base::Error UpdateSystem::start(const Path& program) const {
  sys::HandOverSessionLock();  // the new process waits for this one to end
  return platform::startProgram(program);
}
void UpdateSystem::exit() const { platform::exitNow(); }

UpdateSystem NativeUpdateSystem() {
  UpdateSystem s;
  s.updateKey = buildinfo::UpdateKey;
  return s;
}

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

base::Result<std::string> signatureUrl(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return base::Error::New("out of memory");
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return base::Error::New(curl_url_strerror(rc));
  auto path = urlPart(parsed.get(), CURLUPART_PATH);
  if (!path.ok()) return path.err;
  rc = curl_url_set(parsed.get(), CURLUPART_PATH, (path.value + ".minisig").c_str(), 0);
  if (rc == CURLUE_OK) rc = curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0);
  if (rc != CURLUE_OK) return base::Error::New(curl_url_strerror(rc));
  return urlPart(parsed.get(), CURLUPART_URL);
}

base::Error renameWithRetries(const UpdateSystem& system, const std::filesystem::path& from,
                              const std::filesystem::path& to) {
  for (int retry = 0;; ++retry) {
    FileError result = system.rename(from, to);
    if (!result || !result.transient || retry == kRenameRetries) return result.err;
    system.sleep(kRenamePause);
  }
}

base::Result<std::vector<uint8_t>> decodeHex(std::string_view text) {
  if (text.size() % 2 != 0) return base::Error::New("encoding/hex: odd length hex string");
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexDigit(text[i]);
    const int lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return base::Error::New("encoding/hex: invalid byte");
    bytes.push_back(uint8_t(hi * 16 + lo));
  }
  return bytes;
}

base::Result<std::array<uint8_t, 32>> sha256(std::string_view bytes) {
  return platform::sha256(bytes);
}

InstallResult install(const Offer& offer, const Response& download,
                      std::span<const uint8_t> expectedDigest, const UpdateSystem& system) {
  auto exe = system.executablePath();
  if (!exe.ok()) return failed(exe.err);
  const UpdatePaths paths = updatePaths(exe.value);
  if (download.bodyErr) return failed(base::Error::Wrap("read download", download.bodyErr));
  if (!download.bodyRead) return failed(base::Error::New("read download: body not read"));

  auto digest = sha256(download.body);
  if (!digest.ok()) return failed(digest.err);
  if (!sameDigest(digest.value, expectedDigest)) {
    return failed(base::Error::New("update: checksum of the download does not match"));
  }
  if (!system.updateKey.empty()) {
    if (InstallResult signature = checkSignature(offer, download.body, system); signature.err)
      return signature;
  }

  auto lock = system.lock(paths.lockFile);
  if (!lock.ok()) return failed(lock.err);
  if (base::Error err = clearNewFile(paths, system)) return failed(err);
  if (base::Error err = system.writeFile(paths.newFile, download.body, paths.executable))
    return failed(err);
  if (InstallResult version = checkVersion(offer, paths, download.body, system); version.err)
    return version;
  return swap(paths, system);
}

void doUpdate(const Offer& offer) {
  if (!SelfUpdateAllowed()) return;
  doUpdate(offer, NativeUpdateSystem());
}

void doUpdate(const Offer& offer, const UpdateSystem& system) {
  if (offer.url.size() < 7) return;
  auto digest = decodeHex(offer.checksum);
  if (!digest.ok()) return;
  if (checkUrl(offer.url)) return;
  if (system.rejected && system.rejected->Contains(offer)) return;
  Request request;
  request.method = "GET";
  request.url = offer.url;
  request.limits = system.transport->download;
  auto sent = doRequest(std::move(request), *system.transport);
  if (sent.err) {
    logging::Printf("send error: %s", sent.err.message().c_str());
    return;
  }
  const InstallResult result = install(offer, *sent.value, digest.value, system);
  if (result.err) {
    if (result.rollbackFailed) {
      logging::Printf("Failed to rollback from bad update: %s\n", result.err.message().c_str());
    }
    if (result.rejected) {
      logging::Printf("update rejected: %s", result.err.message().c_str());
      if (!result.transient && system.rejected) system.rejected->Add(offer);
    }
    return;
  }
  if (!system.start(result.installed).ok()) return;
  logging::Print("stop apps");
  system.exit();
}

}  // namespace api
