#include "pkg/sys/utf.h"

#include "pkg/base/utf8.h"

namespace sys {
namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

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

std::string ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (IsHighSurrogate(c) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    }
    base::AppendUtf8(out, c);  // a lone surrogate is replaced here
  }
  return out;
}

std::string ToUtf8(std::wstring_view wide) {
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    return ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
  } else {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t w : wide) base::AppendUtf8(out, static_cast<char32_t>(w));
    return out;
  }
}

std::u16string ToUtf16(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  while (!in.empty()) {
    size_t length;
    AppendUtf16(out, base::DecodeUtf8(in, &length));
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
      out.push_back(static_cast<wchar_t>(base::DecodeUtf8(utf8, &length)));
      utf8.remove_prefix(length);
    }
    return out;
  }
}

}  // namespace sys
