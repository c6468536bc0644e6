#include "internal/utils/color.h"

#include <array>
#include <string>

#include "pkg/base/strings.h"
#include "pkg/base/utf8.h"

namespace utils {
namespace {

// The byte length of the UTF-8 white space character skipped before a component, or 0.
// A line feed is not white space here: it ends the reading.
size_t spaceLength(std::string_view s) {
  size_t length = 0;
  const char32_t c = base::DecodeUtf8(s, &length);
  return c != '\n' && base::IsUnicodeSpace(c) ? length : 0;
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
