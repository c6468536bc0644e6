#include "internal/utils/color.h"

#include <array>
#include <string>

#include "pkg/base/strings.h"

namespace utils {
namespace {

// Byte lengths of the UTF-8 white space skipped before a component, or 0.
// A line feed is not white space here: it ends the reading.
size_t spaceLength(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  switch (b(0)) {
    case ' ':
    case '\t':
    case '\v':
    case '\f':
    case '\r':
      return 1;
    default:
      break;
  }
  if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (s.size() < 3) return 0;
  if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (b(0) == 0xE2 && b(1) == 0x80) {
    const unsigned char c = b(2);
    if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;  // U+2000..
  }
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Reads "#" and then one component of at most `width` hex digits per target.
base::Error scan(std::string_view text, size_t width, const std::array<uint8_t*, 4>& targets,
                 size_t count) {
  if (text.empty()) return base::Error::New("unexpected EOF");
  if (text[0] != '#') return base::Error::New("input does not match format");
  size_t pos = 1;
  for (size_t i = 0; i < count; ++i) {
    while (size_t n = spaceLength(text.substr(pos))) pos += n;
    if (pos >= text.size()) return base::Error::New("unexpected EOF");
    if (text[pos] == '\n') return base::Error::New("unexpected newline");
    unsigned value = 0;
    size_t digits = 0;
    while (digits < width && pos < text.size() && base::HexDigit(text[pos]) >= 0) {
      value = value * 16 + static_cast<unsigned>(base::HexDigit(text[pos]));
      ++pos;
      ++digits;
    }
    if (digits == 0) return base::Error::New("expected integer");
    *targets[i] = static_cast<uint8_t>(value);
  }
  return {};
}

}  // namespace

base::Result<base::Color> ParseHex(std::string_view input, base::Color current) {
  std::string text(input);
  if (const size_t at = input.find("0x"); at != std::string_view::npos) {
    text = std::string(input.substr(0, at)) + "#" + std::string(input.substr(at + 2));
  }

  base::Color c = current;
  const std::array<uint8_t*, 4> targets{&c.R, &c.G, &c.B, &c.A};
  switch (text.size()) {
    case 4: {
      base::Error err = scan(text, 1, targets, 3);
      // The short form scales each component by 17 whether or not it was read.
      c.R = static_cast<uint8_t>(c.R * 17);
      c.G = static_cast<uint8_t>(c.G * 17);
      c.B = static_cast<uint8_t>(c.B * 17);
      return {c, err};
    }
    case 7:
    case 9: {
      base::Error err = scan(text, 2, targets, text.size() == 9 ? 4 : 3);
      return {c, err};
    }
    default:
      return {current, base::Error::New("invalid hex: " + text)};
  }
}

}  // namespace utils
