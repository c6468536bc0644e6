#include "internal/data/text.h"

#include <algorithm>
#include <iterator>

#include "pkg/base/utf8.h"

namespace data {
namespace {

// Only first, first + stride and so on up to last are mapped, by adding delta. With first 0x101
// and stride 2, 0x103 is mapped and 0x102 is not.
struct CaseRange {
  char32_t first;
  char32_t last;
  int stride;
  int delta;
};

// Must stay sorted by first, without overlaps, for the binary search below.
constexpr CaseRange kUpperRanges[] = {
#include "internal/data/upper_table.inc"
};

char32_t ToUpperRune(char32_t c) {
  // The last range that starts at or before c is the only one that can hold it.
  const auto* it = std::upper_bound(std::begin(kUpperRanges), std::end(kUpperRanges), c,
                                    [](char32_t v, const CaseRange& r) { return v < r.first; });
  if (it == std::begin(kUpperRanges)) return c;
  const CaseRange& r = *std::prev(it);
  if (c > r.last || (c - r.first) % r.stride != 0) return c;
  return static_cast<char32_t>(static_cast<int64_t>(c) + r.delta);
}

}  // namespace

std::string ToUpper(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    size_t length;
    base::AppendUtf8(out, ToUpperRune(base::DecodeUtf8(in, &length)));
    in.remove_prefix(length);
  }
  return out;
}

std::string TrimSpace(std::string_view in) {
  size_t length;
  while (!in.empty() && base::IsUnicodeSpace(base::DecodeUtf8(in, &length)))
    in.remove_prefix(length);
  // Walk back to the start of the last character.
  while (!in.empty()) {
    size_t start = in.size() - 1;
    while (start > 0 && in.size() - start < 4 && base::IsUtf8Continuation(in[start])) --start;
    const std::string_view last = in.substr(start);
    if (!base::IsUnicodeSpace(base::DecodeUtf8(last, &length)) || length != last.size()) break;
    in.remove_suffix(last.size());
  }
  return std::string(in);
}

}  // namespace data
