#pragma once

// What one transfer collects through curl's callbacks: the status, the headers and the
// body within its limits. Not for use outside the transport.

#include <cstddef>
#include <optional>
#include <string>

#include "internal/app/api/transport/detail/options.h"
#include "internal/app/api/transport/http.h"
#include "pkg/base/result.h"

namespace api::transfer {

// What one transfer collected; filled by curl's callbacks.
struct Transfer {
  const Request* request = nullptr;
  int status = 0;
  Headers headers;
  bool headersDone = false;
  std::string body;
  std::size_t bodyBytes = 0;
  std::optional<bool> wantBody;
  bool stoppedOnPurpose = false;
  bool bodyTooLarge = false;
  base::Error bodyErr;
};

// Whether the body of the answer so far is to be read: not a redirect's, and only a
// 2xx answer's when the request asks so.
bool shouldReadBody(const Transfer& t);

// curl's CURLOPT_HEADERFUNCTION and CURLOPT_WRITEFUNCTION, with a Transfer as user data.
size_t onHeader(char* data, size_t size, size_t count, void* user);
size_t onBody(char* data, size_t size, size_t count, void* user);

// The request's method, and its body where the method carries one.
void applyMethod(Options& set, const std::string& method, const std::string& body);

}  // namespace api::transfer
