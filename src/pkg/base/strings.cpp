#include "pkg/base/strings.h"

#include <cstdint>

#include "pkg/base/utf8.h"

namespace base {

void AppendHex(std::string& out, uint32_t value, int digits, HexCase letters) {
  const char* table = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out.push_back(table[(value >> shift) & 15]);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Only the view shrinks: the result points into the caller's text and must not outlive it. Text
// that is all blanks ends as an empty view.
std::string_view TrimAsciiSpace(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  out += prefix;
  AppendHex(out, value, digits);
}

// Characters that a terminal runs as commands (C1) or that make a line read otherwise
// than its bytes are ordered (bidi embeddings, overrides and isolates; line and paragraph
// separators).
bool disguises(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

void escapeAscii(std::string& out, char c) {
  const auto u = static_cast<unsigned char>(c);
  if (c == '\\') {
    out += "\\\\";
  } else if (u >= 0x20 && u != 0x7f) {
    out.push_back(c);
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if (c == '\t') {
    out += "\\t";
  } else {
    appendHex(out, "\\x", u, 2);
  }
}

}  // namespace

std::string EscapeControl(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    bool wellFormed = false;
    const char32_t cp = DecodeUtf8(s.substr(i), &len, &wellFormed);
    if (!wellFormed) {
      appendHex(out, "\\x", static_cast<unsigned char>(s[i]), 2);  // shown byte by byte
      len = 1;
    } else if (cp < 0x80) {
      escapeAscii(out, s[i]);
    } else if (disguises(cp)) {
      appendHex(out, "\\u", cp, 4);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace base
