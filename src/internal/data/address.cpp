/*
 * Turns raw address bytes into text. FormatIp picks the form by byte count alone, and the IPv6
 * path hands IPv4-mapped addresses back to the IPv4 formatter.
 */
#include "internal/data/address.h"

#include <algorithm>

#include "pkg/base/strformat.h"

namespace data {
namespace {

std::string FormatIpv4(const uint8_t* b) {
  return base::Sprintf("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

bool IsIpv4Mapped(const std::vector<uint8_t>& b) {
  // Reads twelve bytes unchecked; FormatIp calls this way only with sixteen.
  return std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; }) &&
         b[10] == 0xFF && b[11] == 0xFF;
}

std::string FormatIpv6(const std::vector<uint8_t>& b) {
  if (IsIpv4Mapped(b)) return "::ffff:" + FormatIpv4(&b[12]);
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  // The first longest run of at least two zero groups is shortened to "::".
  int bestStart = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly greater, from a starting length of 1, so a lone zero group never counts and the
    // earlier of two equal runs stays. Groups 1,0,0,2,0,0,0,3 give start 4, length 3:
    // "1:0:0:2::3".
    if (j - i > bestLength) bestStart = i, bestLength = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      // The loop's own ++i steps over the last group of the run.
      i += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    text += base::Sprintf("%x", groups[i]);
  }
  return text;
}

}  // namespace

std::string FormatIp(const IpAddress& address) {
  if (address.Bytes.size() == 4) return FormatIpv4(address.Bytes.data());
  if (address.Bytes.size() == 16) return FormatIpv6(address.Bytes);
  return "";
}

std::string FormatHardwareAddress(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += ':';
    text += base::Sprintf("%02x", b);
  }
  return text;
}

}  // namespace data
