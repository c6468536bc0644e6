/*
 * Reads single properties out of a fixed WMI row, so the conversion rules are checked without
 * asking a live WMI. The row pairs plain values with awkward ones: null, negative, oversized,
 * empty and of unsupported kinds. A null or absent property must give a zero value, while one that
 * does not convert must give an error that names the property. Where there is no Windows, the
 * query itself must fail with a fixed message.
 */
#include "pkg/sys/wmi.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

WmiValue Other(uint16_t variantType) {
  WmiValue v;
  v.kind = WmiValue::Kind::Other;
  v.variantType = variantType;
  return v;
}

// The value is left at its default: the cases expect a refusal because of the kind, not the
// content.
WmiValue Bool() {
  WmiValue v;
  v.kind = WmiValue::Kind::Bool;
  return v;
}

// Big exceeds the uint32 limit of 4294967295, and Huge is the largest uint64, beyond int64, so
// each one passes a wide reader and fails a narrower one.
const WmiRow kRow = {
    {"Text", WmiValue::String("Intel")},
    {"NullText", WmiValue::Null()},
    {"Negative", WmiValue::Signed(-1)},
    {"Small", WmiValue::Signed(4)},
    {"Big", WmiValue::Unsigned(5'000'000'000)},
    {"Huge", WmiValue::Unsigned(18446744073709551615u)},
    {"Decimal", WmiValue::String("25275949056")},
    {"NotDecimal", WmiValue::String("12 GB")},
    {"SignedText", WmiValue::String("-5")},
    {"Empty", WmiValue::String("")},
    {"Flag", Bool()},
    {"Array", Other(0x2008)},
};

TEST(WmiReaders, NullAndAbsentReadAsZeroValues) {
  EXPECT_EQ(WmiString(kRow, "NullText").value, "");
  EXPECT_EQ(WmiString(kRow, "Missing").value, "");
  EXPECT_EQ(WmiUint64(kRow, "NullText").value, 0u);
  EXPECT_EQ(WmiUint32(kRow, "Missing").value, 0u);
  EXPECT_EQ(WmiInt64(kRow, "Missing").value, 0);
  EXPECT_TRUE(WmiString(kRow, "Missing").ok());
}

TEST(WmiReaders, NamesAreCaseInsensitive) {
  EXPECT_EQ(WmiString(kRow, "TEXT").value, "Intel");
  EXPECT_EQ(WmiUint64(kRow, "small").value, 4u);
}

TEST(WmiReaders, ConvertOrFailWithThePropertysName) {
  struct Case {
    const char* property;
    const char* target;
    bool ok;
    // Signed results are held as their two's complement bits, so -5 is listed as
    // 18446744073709551611 and compares equal after the same cast below.
    uint64_t number;
  } cases[] = {
      {"Small", "uint64", true, 4},
      {"Big", "uint64", true, 5'000'000'000},
      {"Decimal", "uint64", true, 25275949056},
      {"Huge", "uint64", true, 18446744073709551615u},
      {"Negative", "uint64", false, 0},
      {"NotDecimal", "uint64", false, 0},
      {"SignedText", "uint64", false, 0},
      {"Empty", "uint64", false, 0},
      {"Text", "uint64", false, 0},
      {"Flag", "uint64", false, 0},
      {"Array", "uint64", false, 0},
      {"Small", "uint32", true, 4},
      {"Big", "uint32", false, 0},
      {"Decimal", "int64", true, 25275949056},
      {"SignedText", "int64", true, static_cast<uint64_t>(-5)},
      {"Negative", "int64", true, static_cast<uint64_t>(-1)},
      {"Huge", "int64", false, 0},
      {"Array", "int64", false, 0},
      {"Text", "string", true, 0},
      {"Small", "string", false, 0},
      {"Flag", "string", false, 0},
      {"Array", "string", false, 0},
  };
  for (const Case& c : cases) {
    const std::string target = c.target;
    base::Error err;
    uint64_t got = 0;
    if (target == "uint64") {
      auto r = WmiUint64(kRow, c.property);
      err = r.err, got = r.value;
    } else if (target == "uint32") {
      auto r = WmiUint32(kRow, c.property);
      err = r.err, got = r.value;
    } else if (target == "int64") {
      auto r = WmiInt64(kRow, c.property);
      err = r.err, got = static_cast<uint64_t>(r.value);
    } else {
      // Only the error is kept here; got stays 0, which is the number listed for the string case
      // that succeeds.
      err = WmiString(kRow, c.property).err;
    }
    EXPECT_EQ(!err, c.ok) << c.property << " as " << target << ": " << err;
    if (c.ok) {
      EXPECT_EQ(got, c.number) << c.property << " as " << target;
    } else {
      // The message must contain the property's name exactly as the caller spelled it.
      EXPECT_NE(err.message().find(c.property), std::string::npos) << err;
    }
  }
}

#ifndef _WIN32
TEST(WmiQuery, IsNotSupportedWithoutWindows) {
  EXPECT_EQ(WmiQuery("SELECT Name FROM Win32_Processor").err.message(),
            "wmi: not supported on this platform");
}
#endif

}  // namespace
}  // namespace sys
