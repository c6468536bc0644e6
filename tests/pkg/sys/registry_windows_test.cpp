/*
 * Reads a real registry through the string, integer and raw readers and through an open
 * RegistryKey. Most cases depend on values the fixture script stored beforehand; the malformed
 * ones are written by the test itself through the Windows API.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "pkg/sys/registry.h"

// Values come from registry_fixture.sh, run in this test's own WINEPREFIX.
namespace sys {
namespace {

// Must match the key the fixture fills, or the reads of stored values fail.
constexpr char kKey[] = "Software\\QuorvelAgentTest";
constexpr auto kMachine = RegistryRoot::LocalMachine;

// The Qword value does not fit in 32 bits: cut to a DWORD it would read 0x23456789. The Expand
// text comes back with %SystemRoot% still in it. A binary value reads without error and is only
// marked Other.
TEST(RegistryWindows, ReadsEachKindOfValue) {
  EXPECT_EQ(ReadRegistryInteger(kMachine, kKey, "Dword", false).value, 10u);
  EXPECT_EQ(ReadRegistryInteger(kMachine, kKey, "Qword", false).value, 0x123456789u);
  EXPECT_EQ(ReadRegistryString(kMachine, kKey, "Text", false).value, "Иван <&>");
  EXPECT_EQ(ReadRegistryString(kMachine, kKey, "Expand", true).value, "%SystemRoot%\\x");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, kKey, "User", false).value, "per user");
  const auto binary = ReadRegistryValue(kMachine, kKey, "Binary", false);
  ASSERT_TRUE(binary.ok()) << binary.err;
  EXPECT_EQ(binary.value.kind, RegistryValue::Kind::Other);
}

// A caller may treat kNotFound as "not set", so a value that exists with the wrong type has to
// fail differently. The message names the value.
TEST(RegistryWindows, WrongKindIsAnErrorThatIsNotNotFound) {
  const auto asInteger = ReadRegistryInteger(kMachine, kKey, "Text", false);
  EXPECT_FALSE(asInteger.ok());
  EXPECT_FALSE(asInteger.err.Is(base::ErrorKind::kNotFound));
  EXPECT_NE(asInteger.err.message().find("Text"), std::string::npos) << asInteger.err;
  const auto asString = ReadRegistryString(kMachine, kKey, "Dword", false);
  EXPECT_FALSE(asString.ok());
  EXPECT_FALSE(asString.err.Is(base::ErrorKind::kNotFound));
}

// A missing value in an existing key and a missing key give the same kind.
TEST(RegistryWindows, MissingKeyAndValueAreNotFound) {
  const auto noValue = ReadRegistryValue(kMachine, kKey, "Absent", false);
  EXPECT_TRUE(noValue.err.Is(base::ErrorKind::kNotFound)) << noValue.err;
  const auto noKey = ReadRegistryValue(kMachine, "Software\\QuorvelAgentTest\\None", "x", false);
  EXPECT_TRUE(noKey.err.Is(base::ErrorKind::kNotFound)) << noKey.err;
}

// Values that `reg add` cannot express, written directly.
TEST(RegistryWindows, MalformedValuesWrittenDirectly) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QuorvelAgentTest\\Raw", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Six units with the closing NUL. The sizeof below passes all 12 bytes, so "cd" is stored too
  // and the reader has to stop at the first NUL by itself.
  const wchar_t embedded[] = L"ab\0cd";
  const BYTE shortDword[] = {1, 2, 3};
  RegSetValueExW(key, L"Embedded", 0, REG_SZ, reinterpret_cast<const BYTE*>(embedded),
                 sizeof embedded);
  // The registry stores the three bytes as given, without checking them against the type.
  RegSetValueExW(key, L"ShortDword", 0, REG_DWORD, shortDword, sizeof shortDword);
  RegCloseKey(key);

  const char raw[] = "Software\\QuorvelAgentTest\\Raw";
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, raw, "Embedded", false).value, "ab");
  // The raw read succeeds with kind Other; only asking for an integer turns the wrong size into an
  // error.
  const auto shortValue = ReadRegistryValue(RegistryRoot::CurrentUser, raw, "ShortDword", false);
  ASSERT_TRUE(shortValue.ok()) << shortValue.err;
  EXPECT_EQ(shortValue.value.kind, RegistryValue::Kind::Other);
  EXPECT_FALSE(ReadRegistryInteger(RegistryRoot::CurrentUser, raw, "ShortDword", false).ok());
}

TEST(RegistryWindows, OneKeyServesSeveralReads) {
  auto key = RegistryKey::Open(kMachine, kKey, false);
  ASSERT_TRUE(key.ok()) << key.err;
  // Ownership moves before the first read, so both reads below go through the new owner.
  RegistryKey moved = std::move(key.value);
  EXPECT_EQ(moved.Read("Dword").value.number, 10u);
  EXPECT_EQ(moved.Read("Text").value.text, "Иван <&>");
  EXPECT_FALSE(key.value.Read("Dword").ok());  // the moved-from owner holds nothing
}

}  // namespace
}  // namespace sys
