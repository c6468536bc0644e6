#pragma once

#include <string_view>

#include "pkg/base/color.h"
#include "pkg/base/result.h"

namespace utils {

// Reads a colour text ("#rgb", "#rrggbb", "#rrggbbaa", or the same with a leading
// "0x") over `current`: only what the text supplies is overwritten, so the value is
// always a complete colour, also when err reports where the text stopped fitting.
base::Result<base::Color> ParseHex(std::string_view text, base::Color current);

}  // namespace utils
