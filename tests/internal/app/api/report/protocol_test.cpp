// The endpoint, the identity line and the answer document.

#include <gtest/gtest.h>

#include "buildinfo.h"
#include "internal/app/api/report/protocol.h"
#include "internal/app/api/test_env.h"

namespace api {
namespace {

TEST(Endpoint, OneTrailingSlashOfTheBaseIsRemoved) {
  struct Case {
    const char* base;
    const char* want;
  };
  for (const Case& c : {
           Case{"http://srv:8080", "http://srv:8080/host-client/ID?show-settings=true"},
           Case{"http://srv:8080/", "http://srv:8080/host-client/ID?show-settings=true"},
           Case{"https://srv/api/", "https://srv/api/host-client/ID?show-settings=true"},
           Case{"http://srv//", "http://srv//host-client/ID?show-settings=true"},
       }) {
    EXPECT_EQ(reportEndpoint(c.base, "ID"), c.want) << c.base;
  }
  // The identifier stands as the registry holds it.
  EXPECT_EQ(reportEndpoint("http://s", "3f2a8b1c-0d4e-4f5a-9b6c-7d8e9f0a1b2c"),
            "http://s/host-client/3f2a8b1c-0d4e-4f5a-9b6c-7d8e9f0a1b2c?show-settings=true");
}

TEST(Endpoint, GetUrlLogsTheIdentityAndUsesTheBuildBaseUrl) {
  const std::string log =
      apitest::CaptureLog([] { getUrl([] { return base::Result<std::string>("abc-DEF"); }); });
  EXPECT_TRUE(apitest::Contains(log, "uuid: abc-DEF, version: 1.0.0.4\n")) << log;
  // The identifier was handed to getUrl alone, so this holds only after that call, and shows that
  // ReportUrl gives the address getUrl settled on.
  EXPECT_EQ(ReportUrl(), reportEndpoint(buildinfo::BaseUrl, "abc-DEF"));
  EXPECT_EQ(userAgent("windows", "10"), "QuorvelInfo/1.0.0.4 windows/10");
}

TEST(EndpointDeathTest, UnreadableMachineIdEndsTheProcess) {
  // The threadsafe style runs the test binary afresh for the child instead of continuing from a
  // bare fork, which matters if other threads exist by then.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(getUrl([] { return base::Result<std::string>(base::Error::New("no such value")); }),
              testing::ExitedWithCode(1), "machineid: no such value");
}

// Reads the identifier of the real machine, whose value differs from one to the next, so only
// success and a non-empty text can be checked.
TEST(Endpoint, MachineIdIsReadable) {
  auto id = readMachineId();
  ASSERT_TRUE(id.ok()) << id.err;
  EXPECT_FALSE(id.value.empty());
}

// The starting state for the decoding tests. All nine fields are non-empty and differ from one
// another, so a field that is cleared, overwritten or swapped by mistake shows up in the
// comparison.
Info filled() {
  Info info;
  info.Settings = {"city", "internal", "info", "#111", "#222", "#333"};
  info.Update = {"1.0.0.9", "http://u", "abcd"};
  return info;
}

// An answer nested deeper than any server of ours would send is unreadable as a whole:
// nothing of it applies, however deep it goes. Brackets inside strings are text.
TEST(Answer, NestingDeeperThanTheLimitIsUnreadable) {
  // The new city-phone stands ahead of the deep part on purpose: a decoder that applied values as
  // it read them would leave "new" behind when it then failed on the nesting.
  const auto nested = [](size_t depth, const std::string& inner) {
    return R"({"_settings":{"city-phone":"new"},"x":)" + std::string(depth, '[') + inner +
           std::string(depth, ']') + "}";
  };
  struct Case {
    const char* name;
    std::string body;
    bool readable;
  };
  // The outer object is itself one level, so kMaxAnswerDepth arrays inside it make one too many,
  // and one array fewer lands exactly on the limit. The string case is really four levels deep,
  // the object and three arrays. Its text holds an escaped quote before more than 1000 brackets,
  // so a depth count that took that quote for the string's end would wrongly refuse it.
  const Case cases[] = {
      {"100,000 arrays", nested(100000, "1"), false},
      {"objects",
       R"({"_settings":{"city-phone":"new"},"x":)" +
           [] {
             std::string s;
             for (int i = 0; i < 1000; ++i) s += R"({"a":)";
             return s + "1" + std::string(1000, '}');
           }() +
           "}",
       false},
      {"one past the limit", nested(size_t(kMaxAnswerDepth), "1"), false},
      {"at the limit", nested(size_t(kMaxAnswerDepth) - 1, "1"), true},
      {"brackets in a string", nested(3, R"("[[[[\"[[[[)" + std::string(1000, '[') + R"(")"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Info info = filled();
    const base::Error err = decodeInfo(c.body, info);
    // An error converts to true when it is set, so !err means the body was decoded.
    EXPECT_EQ(!err, c.readable) << err;
    EXPECT_EQ(info.Settings.CityPhone, c.readable ? "new" : "city");
    if (!c.readable) {
      EXPECT_TRUE(apitest::Contains(err.message(), "unreadable")) << err;
    }
  }
}

TEST(Answer, DecodingFollowsTheDocumentRules) {
  struct Case {
    const char* name;
    const char* body;
    bool wantErr;
    Info want;
  };
  // Each expected value starts as filled() and changes only what its body should change, so the
  // comparison also proves that the other fields were left alone.
  Info caseFolded = filled();
  caseFolded.Settings.CityPhone = "later";
  caseFolded.Update.Version = "2.0";
  Info oneApplies = filled();
  // The information text has the right type and must apply although its neighbours in the same
  // section are a number, a null and an array.
  oneApplies.Settings.Information = "kept going";
  Info partial = filled();
  partial.Update.Url = "http://new";
  Info replaced = filled();
  // The body ends the word with a lone E9 byte, which opens a three-byte UTF-8 sequence that never
  // follows. It is replaced by U+FFFD, written EF BF BD, and the rest of the document still
  // applies.
  replaced.Settings.Information = "caf\xEF\xBF\xBD";
  Info emptied = filled();
  emptied.Settings.CityPhone = "";
  // A null document succeeds and sets nothing, while an array at the top is an error. Cases that
  // fail expect filled() unchanged, even where a valid city-phone precedes the garbage or the cut.
  const Case cases[] = {
      {"null sets nothing", "null", false, filled()},
      {"empty object", "{}", false, filled()},
      {"keys in any case, later wins",
       R"({"_SETTINGS":{"City-Phone":"first","CITY-PHONE":"later"},"_Update":{"VERSION":"2.0"}})",
       false, caseFolded},
      {"wrong types are skipped",
       R"({"_settings":{"city-phone":5,"text-color":null,"information":"kept going","background-color":["#fff"]},"_update":"1.0.0.10"})",
       false, oneApplies},
      {"sections of the wrong type", R"({"_settings":[],"_update":null})", false, filled()},
      {"unknown keys", R"({"extra":1,"_update":{"url":"http://new","size":"9"}})", false, partial},
      {"empty string clears", R"({"_settings":{"city-phone":""}})", false, emptied},
      {"white space after", "{\"_update\":{\"url\":\"http://new\"}} \r\n\t", false, partial},
      {"invalid UTF-8 is replaced", "{\"_settings\":{\"information\":\"caf\xE9\"}}", false,
       replaced},
      {"trailing garbage", R"({"_settings":{"city-phone":"x"}} x)", true, filled()},
      {"empty body", "", true, filled()},
      {"not an object", R"(["_settings"])", true, filled()},
      {"truncated", R"({"_settings":{"city-phone":"x")", true, filled()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Info info = filled();
    // The fields are compared after a failure too, since a refused body must leave the earlier
    // values in place.
    EXPECT_EQ(bool(decodeInfo(c.body, info)), c.wantErr);
    const InfoSettings& s = info.Settings;
    const InfoSettings& w = c.want.Settings;
    EXPECT_EQ(s.CityPhone, w.CityPhone);
    EXPECT_EQ(s.InternalPhone, w.InternalPhone);
    EXPECT_EQ(s.Information, w.Information);
    EXPECT_EQ(s.FontColor, w.FontColor);
    EXPECT_EQ(s.BackgroundColor, w.BackgroundColor);
    EXPECT_EQ(s.InformationColor, w.InformationColor);
    EXPECT_EQ(info.Update.Version, c.want.Update.Version);
    EXPECT_EQ(info.Update.Url, c.want.Update.Url);
    EXPECT_EQ(info.Update.Checksum, c.want.Update.Checksum);
  }
}

TEST(Answer, EveryKeyReachesItsField) {
  // Starts from an empty Info, so each digit found below can only have come from the document.
  Info info;
  ASSERT_FALSE(
      decodeInfo(R"({"_settings":{"city-phone":"1","internal-telephone":"2","information":"3",
    "text-color":"4","background-color":"5","information-color":"6"},
    "_update":{"version":"7","url":"8","checksum":"9"}})",
                 info));
  const InfoSettings& s = info.Settings;
  // The digits are joined in the order of the keys, so one comparison covers all nine fields: were
  // text-color and information-color swapped, the result would be "123654789", and a key that was
  // missed would leave its digit out.
  EXPECT_EQ(s.CityPhone + s.InternalPhone + s.Information + s.FontColor + s.BackgroundColor +
                s.InformationColor + info.Update.Version + info.Update.Url + info.Update.Checksum,
            "123456789");
}

}  // namespace
}  // namespace api
