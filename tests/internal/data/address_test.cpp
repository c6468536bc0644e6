/*
 * Pins the text that FormatIp and FormatHardwareAddress make from raw address bytes, including the
 * empty string for bytes that form no address.
 */
#include "internal/data/address.h"

#include <gtest/gtest.h>

#include "fake_os_facts.h"

namespace data {
namespace {

using testing::V4;
using testing::V6;

// The number of bytes selects the form, and a three-byte address gives an empty string. In the
// mapped address the last two groups, 0xc000 and 0x0201, are the bytes 192, 0, 2 and 1, hence the
// dotted tail.
TEST(FormatIp, WritesDottedDecimalAndRfc5952) {
  struct Case {
    IpAddress in;
    std::string want;
  } cases[] = {
      {V4(192, 168, 1, 5), "192.168.1.5"},
      {V4(0, 0, 0, 0), "0.0.0.0"},
      {V6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1"},
      {V6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
      {V6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {V6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0}), "2001:db8::"},
      {V6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {V6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},     // first of equal runs
      {V6({1, 0, 0, 2, 0, 0, 0, 3}), "1:0:0:2::3"},                     // longest run
      {V6({0x2001, 0x0db8, 0x00ab, 0xcdef, 0, 0, 0, 0x000a}), "2001:db8:ab:cdef::a"},
      {V6({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}), "::ffff:192.0.2.1"},
      {IpAddress{{1, 2, 3}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatIp(c.in), c.want) << c.want;
}

// Two digits per byte keep the leading zero of 0x00; colons stand between bytes, so a single byte
// has none.
TEST(FormatHardwareAddress, JoinsLowerCaseBytes) {
  EXPECT_EQ(FormatHardwareAddress({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(FormatHardwareAddress({0xff}), "ff");
  EXPECT_EQ(FormatHardwareAddress({}), "");
}

}  // namespace
}  // namespace data
