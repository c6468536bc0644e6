// URLs as the log shows them.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "internal/app/api/transport/redact.h"

namespace apitest {
namespace {

TEST(RedactedUrl, DropsTheUserInformation) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://user:secret@host:80/a?b#c", "http://host:80/a?b#c"},
      {"https://user@host/", "https://host/"},
      {"http://a@b@host/x@y", "http://host/x@y"},
      {"http://host/path@x?q=@", "http://host/path@x?q=@"},
      {"user:secret@host", "host"},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(api::redactedUrl(url), shown) << url;
}

}  // namespace
}  // namespace apitest
