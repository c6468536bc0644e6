#pragma once

// ASCII text helpers for protocol words: header names, schemes, keys and the like.
// Bytes outside ASCII are compared and kept as they are; EscapeControl alone reads UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// 'A'..'Z' to 'a'..'z'; every other byte unchanged.
char LowerAscii(char c);

// Equal when ASCII letters are compared without regard to case.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// Without leading and trailing spaces, tabs, carriage returns and line feeds.
std::string_view TrimAsciiSpace(std::string_view s);

// The value of a hexadecimal digit ('0'..'9', 'a'..'f', 'A'..'F'), or -1.
int HexDigit(char c);

// Appends the low `digits` hexadecimal digits of value, most significant first.
enum class HexCase { kLower, kUpper };
void AppendHex(std::string& out, uint32_t value, int digits, HexCase letters = HexCase::kLower);

// The text with every control character (below 0x20, and 0x7f) written as an escape
// ("\\n", "\\r", "\\t", "\\x1b"), so that a text from outside stays on its log line and
// reads as its bytes say: also the C1 controls (U+0080..U+009F), the bidi embeddings,
// overrides and isolates (U+202A..U+202E, U+2066..U+2069) and the line and paragraph
// separators (U+2028, U+2029) as "\\u009b", and each byte that is not part of
// well-formed UTF-8 as "\\xff". Other UTF-8 stays as it is. A backslash is doubled, so
// that no text can pass for an escape.
std::string EscapeControl(std::string_view s);

}  // namespace base
