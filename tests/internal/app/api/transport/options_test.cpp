#include "internal/app/api/transport/detail/options.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

TEST(TransferOptions, TheFirstOptionLibcurlRefusesIsKeptAndNamed) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  ASSERT_TRUE(easy);
  api::transfer::Options set(easy.get());
  set.Set(CURLOPT_NOSIGNAL, 1L);
  set.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  EXPECT_FALSE(set.Err());
  // An unknown protocol name and a proxy type out of range: both refused.
  set.Set(CURLOPT_PROTOCOLS_STR, "http,no-such-protocol");
  set.Set(CURLOPT_PROXYTYPE, 12345L);
  set.Set(CURLOPT_NOSIGNAL, 1L);
  const base::Error err = set.Err();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "libcurl refused option " + std::to_string(int(CURLOPT_PROTOCOLS_STR)) +
                               ": " + curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
}

}  // namespace
