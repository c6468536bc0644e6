// The minisign verifier against keys and signatures made by the minisign tool
// (minisign_fixture.sh, run at build time), and against every way a file can be broken.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/app/api/trust/minisign.h"

namespace apitest {
namespace {

std::string fixturePath(const std::string& name) {
  std::string path = std::string(AGENT_MINISIGN_FIXTURE) + "/" + name;
#ifdef _WIN32
  path = "Z:" + path;
#endif
  return path;
}

std::string fixtureFile(const std::string& name) {
  std::ifstream f(fixturePath(name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    auto parsed = api::parseMinisignKey(firstLine(fixtureFile("release.key")));
    ASSERT_TRUE(parsed.ok()) << parsed.err;
    key = parsed.value;
    payload = fixtureFile("payload");
    signature = fixtureFile("payload.minisig");
    ASSERT_FALSE(payload.empty());
  }
  api::MinisignKey key;
  std::string payload;
  std::string signature;
};

TEST_F(Minisign, AcceptsWhatTheToolSigned) {
  EXPECT_FALSE(api::verifyMinisign(key, payload, signature));
  EXPECT_FALSE(api::verifyMinisign(key, payload, fixtureFile("payload.legacy.minisig")));
  // Line ends written on Windows, and no end after the last line, read the same.
  std::string crlf;
  for (char c : signature) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_FALSE(api::verifyMinisign(key, payload, crlf));
  EXPECT_FALSE(api::verifyMinisign(key, payload, signature.substr(0, signature.size() - 1)));
  // The key id printed as minisign prints it in the public key's comment.
  const std::string comment = firstLine(fixtureFile("release.pub"));
  EXPECT_EQ(comment.substr(comment.rfind(' ') + 1), api::keyIdText(key.id));
}

TEST(MinisignKeyId, PrintsLikeMinisignWithoutLeadingZeros) {
  // One key in sixteen has a zero top digit: minisign's comment then has fifteen digits.
  struct Case {
    std::array<uint8_t, 8> id;
    const char* text;
  } cases[] = {
      {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0xF1}, "F123456789ABCDEF"},
      {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, "123456789ABCDEF"},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(api::keyIdText(c.id), c.text);
}

TEST_F(Minisign, RefusesBrokenSignatureFiles) {
  const size_t line2 = signature.find('\n') + 1;
  const size_t line3 = signature.find('\n', line2) + 1;
  const size_t line4 = signature.find('\n', line3) + 1;
  const std::string sigLine = signature.substr(line2, line3 - line2 - 1);
  auto with = [&](size_t from, size_t to, const std::string& text) {
    std::string s = signature;
    s.replace(from, to - from, text);
    return s;
  };
  // The algorithm bytes "ED" -> "EX": base64 "RUTM..." -> "RVjM..." keeps the length.
  std::string unknownAlgorithm = signature;
  unknownAlgorithm.replace(line2, 3, "RVj");

  // The legacy signature's last line: a global signature by the same key over other bytes.
  const std::string legacy = fixtureFile("payload.legacy.minisig");
  const std::string otherGlobal =
      firstLine(legacy.substr(legacy.rfind('\n', legacy.size() - 2) + 1));

  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "malformed signature: expected 4 lines, got 0"},
      {"three lines", signature.substr(0, line4), "malformed signature: expected 4 lines, got 3"},
      {"five lines", signature + "extra\n", "malformed signature: expected 4 lines, got 5"},
      {"no untrusted comment", with(0, line2 - 1, "comment: x"),
       "malformed signature: no untrusted comment line"},
      {"no trusted comment", with(line3, line4 - 1, "comment: x"),
       "malformed signature: no trusted comment line"},
      {"signature line not base64", with(line2, line2 + 2, "!!"),
       "malformed signature: signature line not base64"},
      {"signature line short", with(line2, line3 - 1, sigLine.substr(0, sigLine.size() - 4)),
       "malformed signature: signature line not base64"},
      {"global signature short", with(line4, signature.size() - 1, "AAAA"),
       "malformed signature: global signature line not base64"},
      {"unknown algorithm", unknownAlgorithm, "malformed signature: unknown algorithm"},
      {"other key", fixtureFile("payload.other.minisig"), "signature made with key "},
      {"other file", signature, "signature does not match the file"},
      {"trusted comment changed", with(line3, line4 - 1, "trusted comment: release 9"),
       "trusted comment does not match its signature"},
      {"global signature of another signature", with(line4, signature.size() - 1, otherGlobal),
       "trusted comment does not match its signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) == "other file" ? payload + "!" : payload;
    const base::Error err = api::verifyMinisign(key, file, c.text);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().substr(0, c.error.size()), c.error) << err;
  }
}

api::MinisignKey keyOf(const std::string& name) {
  auto parsed = api::parseMinisignKey(firstLine(fixtureFile(name)));
  EXPECT_TRUE(parsed.ok()) << parsed.err;
  return parsed.value;
}

// A release's signature binds product, platform and version, and either key of a pair
// may have made it.
TEST_F(Minisign, ReleaseSignatureNamesWhatItSigns) {
  const std::string release = "quorvel-agent test-platform 1.0.0.5";
  const api::MinisignKey current = keyOf("release.key");
  const api::MinisignKey next = keyOf("next.key");
  const api::MinisignKey other = keyOf("other.key");
  const std::vector<api::MinisignKey> pair{current, next};
  const std::vector<api::MinisignKey> onlyCurrent{current};
  const std::vector<api::MinisignKey> unrelated{other, current};
  struct Case {
    const char* name;
    const std::vector<api::MinisignKey>& keys;
    const char* signature;
    std::string comment;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"current key", pair, "payload.release.minisig", release, ""},
      {"legacy form", onlyCurrent, "payload.release-legacy.minisig", release, ""},
      {"next key", pair, "payload.next.minisig", release, ""},
      {"key order does not matter", unrelated, "payload.release.minisig", release, ""},
      {"a third key", unrelated, "payload.next.minisig", release, "signature made with key "},
      {"next key not configured", onlyCurrent, "payload.next.minisig", release,
       "signature made with key "},
      {"another version", pair, "payload.release.minisig", "quorvel-agent test-platform 1.0.0.6",
       "signed as \"quorvel-agent test-platform 1.0.0.5\", not \"quorvel-agent test-platform "
       "1.0.0.6\""},
      {"another platform", pair, "payload.release.minisig", "quorvel-agent windows-x86_64 1.0.0.5",
       "signed as "},
      {"another product", pair, "payload.release.minisig", "other-agent test-platform 1.0.0.5",
       "signed as "},
      {"a prefix of the comment", pair, "payload.release.minisig",
       "quorvel-agent test-platform 1.0.0", "signed as "},
      // minisign's default comment, as a plain `minisign -S` writes it; its tabs are escaped.
      {"default comment", pair, "payload.default.minisig", release, "signed as \"timestamp:"},
      {"payload changed", pair, "payload.release.minisig", release,
       "signature does not match the file"},
  };
  const std::string changed = fixturePath("payload.changed");
  {
    std::ofstream out(changed, std::ios::binary);
    out << payload << "!";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        std::string(c.name) == "payload changed" ? changed : fixturePath("payload");
    const base::Error err =
        api::verifyMinisignFile(c.keys, file, fixtureFile(c.signature), c.comment);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err;
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().substr(0, c.error.size()), c.error) << err;
    EXPECT_EQ(err.message().find('\t'), std::string::npos) << err;
  }
  EXPECT_TRUE(api::verifyMinisignFile(pair, fixturePath("missing"),
                                      fixtureFile("payload.release.minisig"), release));
  EXPECT_EQ(api::releaseComment("linux-x86_64", "1.0.0.5"), "quorvel-agent linux-x86_64 1.0.0.5");
}

TEST(MinisignKeys, OneOrTwoSeparatedByAComma) {
  const std::string a = firstLine(fixtureFile("release.key"));
  const std::string b = firstLine(fixtureFile("next.key"));
  auto one = api::parseMinisignKeys(a);
  ASSERT_TRUE(one.ok()) << one.err;
  ASSERT_EQ(one.value.size(), 1u);
  auto two = api::parseMinisignKeys(a + "," + b);
  ASSERT_TRUE(two.ok()) << two.err;
  ASSERT_EQ(two.value.size(), 2u);
  EXPECT_EQ(two.value[1].id, keyOf("next.key").id);
  for (const std::string& bad :
       {std::string(), a + ",", "," + a, a + ",," + b, a + ", " + b, a + "," + b + "," + a}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(api::parseMinisignKeys(bad).ok());
  }
}

TEST(MinisignKey, RefusesWhatIsNotAnEd25519PublicKey) {
  const std::string good = firstLine(fixtureFile("release.key"));
  ASSERT_TRUE(api::parseMinisignKey(good).ok());
  // Each broken by replacing its start; "Rm" makes the algorithm "Fd".
  std::string star = good;
  star[0] = '*';
  std::string otherAlgorithm = good;
  otherAlgorithm.replace(0, 2, "Rm");
  for (const std::string& bad :
       {std::string(), good.substr(0, 52), good + "AAAA", star, otherAlgorithm}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(api::parseMinisignKey(bad).ok());
  }
}

}  // namespace
}  // namespace apitest
