#include "internal/app/api/update.h"

#include <algorithm>

#include "internal/app/api/update_gate.h"
#include "internal/app/api/update_platform.h"
#include "pkg/base/log.h"
#include "pkg/sys/session_lock.h"

namespace api {
namespace {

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

}  // namespace

UpdatePaths updatePaths(const std::filesystem::path& executable) {
  const auto sibling = [&](const char* suffix) {
    std::filesystem::path name(".");
    name += executable.filename();
    name += suffix;
    return executable.parent_path() / name;
  };
  return {executable, sibling(".new"), sibling(".old")};
}

UpdateSystem NativeUpdateSystem() {
  UpdateSystem s;
  s.executablePath = platform::executablePath;
  s.writeFile = platform::writeFile;
  s.remove = platform::removeFile;
  s.rename = platform::renameFile;
  s.hide = platform::hideFile;
  s.start = [](const UpdateSystem::Path& program) {
    sys::HandOverSessionLock();  // the new process waits for this one to end
    return platform::startProgram(program);
  };
  s.exit = platform::exitNow;
  return s;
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

InstallResult install(const Response& download, std::span<const uint8_t> expectedDigest,
                      const UpdateSystem& system) {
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
  if (base::Error err = system.writeFile(paths.newFile, download.body, paths.executable))
    return failed(err);
  (void)system.remove(paths.oldFile);  // a stale old file from the last update, if any
  if (base::Error err = system.rename(paths.executable, paths.oldFile)) return failed(err);
  if (base::Error err = system.rename(paths.newFile, paths.executable)) {
    if (base::Error rollback = system.rename(paths.oldFile, paths.executable)) {
      return failed(rollback, /*rollbackFailed=*/true);
    }
    return failed(err);
  }
  // The running program may still hold the old file; hidden, it waits for the next update.
  if (!system.remove(paths.oldFile).ok()) (void)system.hide(paths.oldFile);
  InstallResult done;
  done.installed = paths.executable;
  return done;
}

void doUpdate(const std::string& url, const std::string& checksum) {
  if (!SelfUpdateAllowed()) return;
  doUpdate(url, checksum, NativeUpdateSystem());
}

void doUpdate(const std::string& url, const std::string& checksum, const UpdateSystem& system) {
  if (url.size() < 7) return;
  auto digest = decodeHex(checksum);
  if (!digest.ok()) return;
  if (checkUrl(url)) return;
  Request request;
  request.method = "GET";
  request.url = url;
  request.limits = system.transport->download;
  auto sent = doRequest(std::move(request), *system.transport);
  if (sent.err) {
    logging::Printf("send error: %s", sent.err.message().c_str());
    return;
  }
  const InstallResult result = install(*sent.value, digest.value, system);
  if (result.err) {
    if (result.rollbackFailed) {
      logging::Printf("Failed to rollback from bad update: %s\n", result.err.message().c_str());
    }
    return;
  }
  if (!system.start(result.installed).ok()) return;
  logging::Print("stop apps");
  system.exit();
}

}  // namespace api
