/*
 * Checks the decoding of raw registry bytes without touching a registry, so most of it runs on any
 * platform. Rows of type code and data go through DecodeRegistryData, and hand-built values go
 * through the two typed accessors. Outside Windows, one more case pins the error that a real read
 * gives.
 */
#include "pkg/sys/registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace sys {
namespace {

using Kind = RegistryValue::Kind;

// The Windows type codes are spelled out because this test also builds where windows.h is not
// included.
constexpr uint32_t kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegQword = 11,
                   kRegMultiSz = 7;

// Lays each unit out low byte first, as Windows stores strings: U+0418 becomes 0x18, 0x04. Nothing
// is appended.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// An integer needs exactly the width of its type, 4 or 8 bytes, otherwise the kind is Other. Bytes
// are little-endian: in the qword row the last byte, 0x80, lands in bits 56 to 63, giving
// 0x8000000000000001.
TEST(DecodeRegistryData, KeepsOnlyWellFormedStringsAndIntegers) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
    Kind kind;
    std::string text;
    uint64_t number;
  } cases[] = {
      {"dword", kRegDword, {0x0A, 0, 0, 0}, Kind::Integer, "", 10},
      {"qword", kRegQword, {1, 0, 0, 0, 0, 0, 0, 0x80}, Kind::Integer, "", 0x8000000000000001},
      {"short dword", kRegDword, {0x0A, 0, 0}, Kind::Other, "", 0},
      {"dword with 8 bytes", kRegDword, {1, 0, 0, 0, 0, 0, 0, 0}, Kind::Other, "", 0},
      {"qword with 4 bytes", kRegQword, {1, 0, 0, 0}, Kind::Other, "", 0},
      {"binary", kRegBinary, {1, 2}, Kind::Other, "", 0},
      {"multi-string", kRegMultiSz, Utf16Bytes(u"a\0b\0\0"), Kind::Other, "", 0},
      {"string", kRegSz, Utf16Bytes(u"19045\0"), Kind::String, "19045", 0},
      {"stops at the first NUL", kRegSz, Utf16Bytes(u"ab\0cd\0"), Kind::String, "ab", 0},
      {"without terminator", kRegSz, Utf16Bytes(u"ab"), Kind::String, "ab", 0},
      {"odd length drops the half unit", kRegSz, {'a', 0, 'b'}, Kind::String, "a", 0},
      {"expand is not expanded", kRegExpandSz, Utf16Bytes(u"%SystemRoot%\0"), Kind::String,
       "%SystemRoot%", 0},
      {"lone surrogate", kRegSz, Utf16Bytes(u"a\xD800"), Kind::String, "a\uFFFD", 0},
      {"empty string", kRegSz, {}, Kind::String, "", 0},
  };
  // All three fields are compared, so a field the kind does not use must stay empty or zero.
  for (const Case& c : cases) {
    const RegistryValue v = DecodeRegistryData(c.type, c.data);
    EXPECT_EQ(v.kind, c.kind) << c.name;
    EXPECT_EQ(v.text, c.text) << c.name;
    EXPECT_EQ(v.number, c.number) << c.name;
  }
}

TEST(RegistryValueAs, RejectsOtherKinds) {
  const RegistryValue text{Kind::String, "x", 0};
  const RegistryValue number{Kind::Integer, "", 7};
  const RegistryValue other{Kind::Other, "", 0};
  EXPECT_EQ(RegistryValueAsString(text).value, "x");
  EXPECT_EQ(RegistryValueAsInteger(number).value, 7u);
  EXPECT_FALSE(RegistryValueAsString(number).ok());
  EXPECT_FALSE(RegistryValueAsString(other).ok());
  EXPECT_FALSE(RegistryValueAsInteger(text).ok());
  EXPECT_FALSE(RegistryValueAsInteger(other).ok());
}

#ifndef _WIN32
// The error must not be kNotFound, or a caller would take an unsupported platform for an absent
// value.
TEST(Registry, IsNotSupportedWithoutWindows) {
  const auto value = ReadRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE", "x", false);
  EXPECT_EQ(value.err.message(), "registry: not supported on this platform");
  EXPECT_FALSE(value.err.Is(base::ErrorKind::kNotFound));
}
#endif

}  // namespace
}  // namespace sys
