#pragma once

// The options of one easy handle, set so that none is lost without a word: a request
// whose set-up libcurl refused in part (a TLS check, the allowed protocols, a proxy) is
// never sent. Not for use outside the transport.

#include <curl/curl.h>

#include <string>

#include "pkg/base/result.h"

namespace api::transfer {

class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}

  // Sets `option`; the first refusal is the one kept.
  template <class Value>
  void Set(CURLoption option, Value value) {
    const CURLcode rc = curl_easy_setopt(easy_, option, value);
    if (rc != CURLE_OK && refused_ == CURLE_OK) {
      refused_ = rc;
      option_ = option;
    }
  }

  // The first refusal, none when every option was taken.
  base::Error Err() const {
    if (refused_ == CURLE_OK) return {};
    return base::Error::New("libcurl refused option " + std::to_string(int(option_)) + ": " +
                            curl_easy_strerror(refused_));
  }

 private:
  CURL* easy_;
  CURLcode refused_ = CURLE_OK;
  CURLoption option_{};
};

}  // namespace api::transfer
