#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "internal/app/api/trust/minisign.h"
#include "internal/app/api/update/detail/update_stages.h"
#include "pkg/base/log.h"
#include "pkg/base/strings.h"

namespace api {
namespace {

bool sameDigest(const std::array<uint8_t, 32>& actual, std::span<const uint8_t> expected) {
  return expected.size() == actual.size() &&
         std::equal(actual.begin(), actual.end(), expected.begin());
}

// The size of a download cut off at `limit`: as announced, or as far as it came.
std::optional<uint64_t> overLimit(const Response& response, uint64_t written, uint64_t limit) {
  if (!response.bodyTooLarge) return std::nullopt;
  if (const auto length = findHeader(response.headers, "Content-Length")) {
    uint64_t announced = 0;
    const char* end = length->data() + length->size();
    if (std::from_chars(length->data(), end, announced).ptr == end && announced > limit)
      return announced;
  }
  return std::max(written, limit);
}

// A leftover of an earlier attempt goes first, so the new file is always ours alone.
base::Error clearNewFile(const UpdatePaths& paths, const UpdateSystem& system) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(paths.newFile, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return {};
  return system.remove(paths.newFile);
}

}  // namespace

std::function<void(const std::filesystem::path&)>& NewFile::InFinishWindow() {
  // Process-wide, as a test seam of a static function: set only by tests, before the
  // update runs. Never destroyed: a download may still finish while the process exits.
  static auto* hook = new std::function<void(const std::filesystem::path&)>;
  return *hook;
}

void NewFile::PartialTraits::Free(const std::filesystem::path& path) {
  std::error_code ignored;
  // Best effort: a partial file that cannot go is cleared as a leftover at the next start.
  (void)std::filesystem::remove(path, ignored);
}

base::Result<std::array<uint8_t, 32>> sha256(std::string_view bytes) {
  auto hash = Sha256::New();
  if (!hash.ok()) return hash.err;
  if (base::Error err = hash.value.Add(bytes)) return err;
  return hash.value.Finish();
}

namespace stage {

// Writes the download into the new file as it arrives, hashing the same bytes.
// A legacy signature limits the file to what may be read into memory to check it: a
// larger one is refused on its announced length, before its body.
InstallResult download(const Offer& offer, std::span<const uint8_t> expectedDigest,
                       const UpdatePaths& paths, const UpdateSystem& system,
                       const UpdateSettings& settings, bool legacySignature) {
  if (base::Error err = clearNewFile(paths, system)) return failed(err);
  auto file = system.create(paths.newFile, paths.executable);
  if (!file.ok()) return failed(file.err);
  auto hash = Sha256::New();
  if (!hash.ok()) return failed(hash.err);
  Request request;
  request.method = "GET";
  request.url = offer.url;
  request.limits = settings.transport->download;
  if (legacySignature)
    request.limits.maxBody = std::min<std::size_t>(request.limits.maxBody, kMaxLegacySignedBytes);
  // An error page is not the file: it is neither kept nor taken as a wrong file.
  request.readBodyOnlySuccess = true;
  // A proxy's cache must not hand back an older file under the same URL.
  request.SetHeader("Cache-Control", "no-cache");
  uint64_t written = 0;
  request.bodySink = [&](std::string_view bytes) {
    written += bytes.size();
    if (base::Error err = hash.value.Add(bytes)) return err;
    return file.value.Write(bytes);
  };
  auto sent = doRequest(std::move(request), *settings.transport);
  if (sent.err) {
    logging::Printf("send error: %s", base::EscapeControl(sent.err.message()).c_str());
    InstallResult result = failed(sent.err);
    result.logged = true;
    return result;
  }
  const Response& response = *sent.value;
  // Only a 2xx answer is the file, whatever came with another (an empty body included).
  if (response.status < 200 || response.status > 299 || !response.bodyRead)
    return failed(base::Error::New("download: status " + std::to_string(response.status)));
  if (const auto size =
          legacySignature ? overLimit(response, written, kMaxLegacySignedBytes) : std::nullopt) {
    return rejected("a legacy signature over a file of " + std::to_string(*size) +
                    " bytes: above 16 MiB only prehashed signatures (minisign's default)");
  }
  // Too large for this build: a file that would be too large again at every report.
  if (response.bodyTooLarge)
    return rejected(base::Error::Wrap("read download", response.bodyErr).message());
  if (response.bodyErr) return failed(base::Error::Wrap("read download", response.bodyErr));
  if (base::Error err = file.value.Finish()) return failed(err);
  auto digest = hash.value.Finish();
  // The held file's own bytes, where the platform holds it (Windows): the stream's digest
  // says what came, this one what will run.
  auto held = file.value.HeldDigest();
  InstallResult result;
  if (!digest.ok()) {
    result = failed(digest.err);
  } else if (!sameDigest(digest.value, expectedDigest)) {
    result = rejected("checksum of the download does not match");
  } else if (!held.ok()) {
    result = failed(held.err);
    result.downloaded = true;
  } else if (held.value && !sameDigest(*held.value, expectedDigest)) {
    result = failed(base::Error::New("the new file changed after its download"));
    result.downloaded = true;
  } else {
    result.file = std::move(file.value);  // held on until the start
    return result;
  }
  file.value.Release();
  (void)system.remove(paths.newFile);
  return result;
}

}  // namespace stage
}  // namespace api
