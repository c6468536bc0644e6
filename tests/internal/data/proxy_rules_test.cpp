// The user's proxy text and the three outcomes of GetProxy.

#include <gtest/gtest.h>

#include "internal/data/proxy.h"

namespace data {
namespace {

// The text may name one proxy or a list keyed by scheme, and the scheme argument picks the entry:
// "http=h1:1;https=h2:2" gives h1:1 for http and h2:2 for https. Whatever scheme the text itself
// carries, each URL found comes back as socks.
TEST(ProxyText, EachFormGivesItsProxy) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* want;  // the URL text, or nullptr for a direct connection
  };
  // An equals sign alone does not make a list: "user:p=w@proxy:1" is still a single proxy whose
  // password holds the sign. A keyed list without an entry for the requested scheme, or with an
  // empty one, means a direct connection and not an error.
  const Case cases[] = {
      {"proxy:3128", "http", "socks://proxy:3128"},
      {"127.0.0.1:3128", "https", "socks://127.0.0.1:3128"},
      {"socks://proxy:3128", "http", "socks://proxy:3128"},
      {"http://proxy:8080", "http", "socks://proxy:8080"},
      {"https://proxy:8080/", "https", "socks://proxy:8080"},
      {"http=h1:1;https=h2:2", "http", "socks://h1:1"},
      {"http=h1:1;https=h2:2", "https", "socks://h2:2"},
      {"HTTP=h1:1; https = h2:2 ", "https", "socks://h2:2"},
      {"http=http://h1:1", "http", "socks://h1:1"},
      {"https=h2:2", "http", nullptr},
      {"ftp=h:1;socks=h:2", "https", nullptr},
      {"http=;https=h2:2", "http", nullptr},
      {"", "http", nullptr},
      {"  ", "https", nullptr},
      {"[::1]:3128", "http", "socks://[::1]:3128"},
      {"proxy", "http", "socks://proxy"},
      {"user:p=w@proxy:1", "http", "socks://user@proxy:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " for " + c.scheme);
    auto proxy = ProxyFromServerText(c.text, c.scheme);
    ASSERT_TRUE(proxy.ok()) << proxy.err;
    // A direct connection is a success with an empty value, so the case must end here, before the
    // value is dereferenced.
    if (!c.want) {
      EXPECT_FALSE(proxy.value);
      continue;
    }
    ASSERT_TRUE(proxy.value);
    EXPECT_EQ(proxy.value->Redacted(), c.want);
  }
}

TEST(ProxyText, UserInformationIsDecodedAndThePasswordNeverShown) {
  // The parts are split before they are decoded: %3A becomes a colon inside the password and %40
  // an at sign, and neither moves the boundary between user, password and host. Redacted encodes
  // the backslash again as %5C.
  auto proxy = ProxyFromServerText("d%5Cuser:p%40ss%3Aword@proxy:3128", "http");
  ASSERT_TRUE(proxy.ok()) << proxy.err;
  ASSERT_TRUE(proxy.value);
  EXPECT_EQ(proxy.value->host, "proxy");
  EXPECT_EQ(proxy.value->port, "3128");
  EXPECT_EQ(proxy.value->user, "d\\user");
  EXPECT_EQ(proxy.value->password, "p@ss:word");
  EXPECT_TRUE(proxy.value->hasPassword);
  EXPECT_EQ(proxy.value->Redacted(), "socks://d%5Cuser@proxy:3128");

  auto userOnly = ProxyFromServerText("user@proxy:1", "http");
  ASSERT_TRUE(userOnly.value);
  EXPECT_FALSE(userOnly.value->hasPassword);
  EXPECT_EQ(userOnly.value->Redacted(), "socks://user@proxy:1");
}

// Control characters in the user information are still the user's: dropping them
// would send the request without the credentials the text gives.
TEST(ProxyText, ControlCharactersInUserInformationKeepTheCredentials) {
  struct Case {
    const char* text;
    std::string user;
    std::string password;
    const char* shown;
  };
  // A C++ hex escape ends at the first character that is not a hex digit, so "\x15u" is two bytes,
  // the control character and the letter u.
  const Case cases[] = {
      {"%15u:tt@proxy:1", "\x15u", "tt", "socks://%15u@proxy:1"},
      {"user:p%0Aw@proxy:1", "user", "p\nw", "socks://user@proxy:1"},
      {"http=00%15x:tt@h:1", "00\x15x", "tt", "socks://00%15x@h:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto proxy = ProxyFromServerText(c.text, "http");
    ASSERT_TRUE(proxy.ok()) << proxy.err;
    ASSERT_TRUE(proxy.value);
    EXPECT_TRUE(proxy.value->hasUser);
    EXPECT_TRUE(proxy.value->hasPassword);
    EXPECT_EQ(proxy.value->user, c.user);
    EXPECT_EQ(proxy.value->password, c.password);
    EXPECT_EQ(proxy.value->Redacted(), c.shown);
  }
}

TEST(ProxyText, TextThatIsNoUrlIsAnError) {
  // A NUL cannot be handed on as a user or password.
  for (const char* text :
       {"proxy:port", "ho st:1", "proxy:99999999", "us%00er:pw@proxy:1", "user:p%00w@proxy:1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ProxyFromServerText(text, "http").ok());
  }
}

// The reader is passed in, so each outcome is produced without a real setting. The disabled one
// carries the same usable server text as the enabled one, which leaves the flag as the only cause
// of the missing proxy.
TEST(GetProxy, ThreeOutcomes) {
  const auto unreadable = [] { return base::Result<ProxySetting>(base::Error::New("no value")); };
  const auto disabled = [] {
    return base::Result<ProxySetting>(ProxySetting{false, "proxy:3128"});
  };
  const auto enabled = [] { return base::Result<ProxySetting>(ProxySetting{true, "proxy:3128"}); };
  // The reader's error must reach the caller and not turn into a direct connection.
  EXPECT_EQ(GetProxy("http", unreadable).err.message(), "no value");
  auto none = GetProxy("http", disabled);
  ASSERT_TRUE(none.ok()) << none.err;
  EXPECT_FALSE(none.value);
  auto some = GetProxy("http", enabled);
  ASSERT_TRUE(some.ok()) << some.err;
  ASSERT_TRUE(some.value);
  EXPECT_EQ(some.value->Redacted(), "socks://proxy:3128");
}

#ifndef _WIN32
TEST(GetProxy, WithoutARegistryTheSettingIsUnreadable) {
  EXPECT_FALSE(ReadProxySetting().ok());
  EXPECT_FALSE(GetProxy("http").ok());
}
#endif

}  // namespace
}  // namespace data
