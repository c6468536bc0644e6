/*
 * Converts text between UTF-8 and UTF-16 or wide strings, one code point at a time. ToUtf16 and
 * ToWide rest on DecodeUtf8 and drop the bytes it reports as used; ToUtf8 passes code points to
 * AppendUtf8, after joining surrogate pairs when the units are UTF-16. Bad input is replaced
 * inside DecodeUtf8 and AppendUtf8, so the loops need no error path.
 */
#include "pkg/sys/utf.h"

namespace sys {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Expects a Unicode scalar value, which DecodeUtf8 guarantees. U+1F600 leaves 0xF600 after the
// subtraction and gives the pair D83D DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

}  // namespace

// The lead byte's high bits announce the length and each further byte carries six bits: U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (IsSurrogate(c) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

char32_t DecodeUtf8(std::string_view s, size_t* length) {
  *length = s.empty() ? 0 : 1;
  if (s.empty()) return kReplacement;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  size_t need;
  char32_t c;
  // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms, so two-byte sequences start at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    // ED A0 80 would decode to the surrogate U+D800, so after ED the second byte may not exceed
    // 9F.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kReplacement;
  }
  // The length grows only once a byte is accepted: E2 82 41 gives U+FFFD with length 2, and the
  // caller resumes at 41.
  for (size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) return kReplacement;
    const auto b = static_cast<unsigned char>(s[i]);
    if (i == 1 ? (b < lo || b > hi) : !IsContinuation(b)) return kReplacement;
    c = (c << 6) | (b & 0x3F);
    *length = i + 1;
  }
  return c;
}

std::string ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (IsHighSurrogate(c) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
      // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);  // a lone surrogate is replaced here
  }
  return out;
}

std::string ToUtf8(std::wstring_view wide) {
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    return ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
  } else {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t w : wide) AppendUtf8(out, static_cast<char32_t>(w));
    return out;
  }
}

std::u16string ToUtf16(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  // The input is not empty inside the loop, so length is at least 1 and each pass makes progress.
  while (!in.empty()) {
    size_t length;
    AppendUtf16(out, DecodeUtf8(in, &length));
    in.remove_prefix(length);
  }
  return out;
}

std::wstring ToWide(std::string_view utf8) {
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    const std::u16string u16 = ToUtf16(utf8);
    return std::wstring(u16.begin(), u16.end());
  } else {
    std::wstring out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
      size_t length;
      out.push_back(static_cast<wchar_t>(DecodeUtf8(utf8, &length)));
      utf8.remove_prefix(length);
    }
    return out;
  }
}

}  // namespace sys
