#include "internal/app/api/trust/version.h"

#include <cstddef>

namespace api {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run starting at pos, without leading zeros; pos moves past the run.
std::string_view digitRun(std::string_view s, size_t& pos) {
  if (pos >= s.size()) return {};
  const size_t begin = pos;
  while (pos < s.size() && isDigit(s[pos])) ++pos;
  std::string_view run = s.substr(begin, pos - begin);
  while (!run.empty() && run.front() == '0') run.remove_prefix(1);
  return run;
}

// Numbers as digit strings without leading zeros: the longer is larger, and equal
// lengths compare like text. This never overflows, whatever the run's length.
int compareDigits(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
  const int c = a.compare(b);
  return (c > 0) - (c < 0);
}

}  // namespace

int compareVersion(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const std::string_view runA = digitRun(a, i);
    const std::string_view runB = digitRun(b, j);
    if (const int c = compareDigits(runA, runB); c != 0) return c;
    ++i;  // past the separator, whatever it is
    ++j;
  }
  return 0;
}

}  // namespace api
