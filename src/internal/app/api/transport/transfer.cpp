#include "internal/app/api/transport/detail/transfer.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "internal/app/api/transport/url.h"

namespace api::transfer {
namespace {

// A Content-Length value: decimal digits only. Nothing when it is not one, or too large
// for 64 bits (which no limit allows anyway: that is "larger than any").
std::optional<uint64_t> contentLength(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 19)
    return text.empty() ? std::nullopt : std::optional(UINT64_MAX);
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
  }
  return value;
}

// A body announced as larger than the limit is refused before it is read.
bool bodyFits(Transfer& t) {
  const size_t limit = t.request->limits.maxBody;
  const auto length = findHeader(t.headers, "Content-Length");
  if (limit == 0 || !length || !shouldReadBody(t)) return true;
  const auto announced = contentLength(*length);
  if (!announced || *announced <= limit) return true;
  t.bodyErr = base::Error::New("body larger than " + std::to_string(limit) + " bytes");
  t.stoppedOnPurpose = true;
  t.bodyTooLarge = true;
  return false;
}

}  // namespace

bool shouldReadBody(const Transfer& t) {
  // A redirect is followed (or given up) without its body.
  if (isRedirect(t.status) && findHeader(t.headers, "Location")) return false;
  if (t.request->readBodyOnlySuccess) return t.status >= 200 && t.status <= 299;
  return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response begins (after an interim 1xx one, for instance).
    const size_t space = line.find(' ');
    t.status = space == std::string_view::npos
                   ? 0
                   : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    t.headers.clear();
    t.headersDone = false;
  } else if (line.empty()) {
    t.headersDone = t.status >= 200;
    if (t.headersDone && !bodyFits(t)) return 0;  // before a byte of the body is read
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    t.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t.wantBody) t.wantBody = shouldReadBody(t);
  if (!*t.wantBody) {
    t.stoppedOnPurpose = true;
    return 0;  // ends the transfer; the connection is not reused
  }
  const size_t limit = t.request->limits.maxBody;
  if (limit > 0 && t.bodyBytes + n > limit) {
    t.bodyErr = base::Error::New("body larger than " + std::to_string(limit) + " bytes");
    t.stoppedOnPurpose = true;
    t.bodyTooLarge = true;
    return 0;
  }
  t.bodyBytes += n;
  if (t.request->bodySink) {
    if (base::Error err = t.request->bodySink(std::string_view(data, n))) {
      t.bodyErr = std::move(err);
      t.stoppedOnPurpose = true;
      return 0;
    }
  } else {
    t.body.append(data, n);
  }
  return n;
}

void applyMethod(Options& set, const std::string& method, const std::string& body) {
  if (method == "GET" && body.empty()) {
    set.Set(CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    set.Set(CURLOPT_NOBODY, 1L);
  } else {
    set.Set(CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!body.empty() || method == "PUT" || method == "POST" || method == "PATCH") {
      set.Set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
      set.Set(CURLOPT_POSTFIELDS, body.data());
    }
  }
}

}  // namespace api::transfer
