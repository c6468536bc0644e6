#pragma once

#include <string_view>

namespace api {

// Compares two version texts run of digits by run of digits: 1 when `a` is newer,
// -1 when it is older, 0 when they are equal. Every non-digit separates runs, a
// missing run counts as 0, and runs of any length compare exactly.
int compareVersion(std::string_view a, std::string_view b);

}  // namespace api
