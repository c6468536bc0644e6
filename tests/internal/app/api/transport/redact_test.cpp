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

// What a log line shows of a server's URL: where, without a credential in the user
// information or the query, and outside text escaped so that it cannot disguise the line.
TEST(LoggableLocation, DropsCredentialsAndEscapesOutsideText) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://user:pa55word@host/a/agent.exe", "https://host/a/agent.exe"},
      {"https://host/agent.exe?X-Sig=s3cret&exp=1#frag", "https://host/agent.exe"},
      {"https://u:p@host:8443/agent.exe?token=t#x", "https://host:8443/agent.exe"},
      {"https://host/v\xc2\x9b[2J.exe", "https://host/v\\u009b[2J.exe"},
      {"https://host/exe.\xe2\x80\xaegnp", "https://host/exe.\\u202egnp"},
      {"https://host/a\xe2\x80\xa8[INFO] ok", "https://host/a\\u2028[INFO] ok"},
      {"https://host/a\xff\n.exe", "https://host/a\\xff\\n.exe"},
      {"/relative?token=t", "/relative"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(api::loggableLocation(url), shown) << url;
}

}  // namespace
}  // namespace apitest
