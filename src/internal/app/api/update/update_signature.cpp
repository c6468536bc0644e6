#include <optional>
#include <string>

#include "internal/app/api/transport/redact.h"
#include "internal/app/api/transport/url.h"
#include "internal/app/api/trust/minisign.h"
#include "internal/app/api/update/detail/update_stages.h"

namespace api::stage {
namespace {

// A minisign signature file is a few hundred bytes.
constexpr std::size_t kMaxSignatureBytes = 4096;

bool transientStatus(int status) { return status >= 500 || status == 408 || status == 429; }

}  // namespace

// The release signature of the offer, fetched beside it before the file itself and
// checked as far as it can be without the file: made with one of the build's keys, for
// this product, platform and the offered version. A signature that cannot be had for now
// leaves the offer for the next report, without a byte of the file fetched.
InstallResult fetchSignature(const Offer& offer, const UpdateSettings& settings,
                             std::optional<ReleaseSignature>& signature) {
  auto keys = parseMinisignKeys(settings.updateKey);
  if (!keys.ok()) return rejected(keys.err.message());
  auto url = signatureUrl(offer.url);
  if (!url.ok()) return rejected("signature URL: " + url.err.message());
  Request request;
  request.method = "GET";
  request.url = url.value;
  request.limits = settings.transport->download;
  request.limits.maxBody = kMaxSignatureBytes;
  request.readBodyOnlySuccess = true;
  request.SetHeader("Cache-Control", "no-cache");
  auto sent = doRequest(std::move(request), *settings.transport);
  if (sent.err)
    return rejected("signature download: " + sent.err.message(), Outcome::RejectedForNow);
  const Response& response = *sent.value;
  if (response.status < 200 || response.status > 299) {
    return rejected("no signature at " + loggableLocation(url.value) + " (status " +
                        std::to_string(response.status) + ")",
                    transientStatus(response.status) ? Outcome::RejectedForNow : Outcome::Rejected);
  }
  if (response.bodyErr) return rejected("signature download: " + response.bodyErr.message());
  auto checked = checkReleaseSignature(keys.value, response.body,
                                       releaseComment(settings.releasePlatform, offer.version));
  if (!checked.ok()) return rejected(checked.err.message());
  signature = checked.value;
  return {};
}

}  // namespace api::stage
