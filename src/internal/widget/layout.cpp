#include "internal/widget/layout.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "pkg/base/utf8.h"

namespace widget {
namespace {

constexpr int64_t kDpiOfScaleOne = 96;
// Sizes at scale factor 1; every one is multiplied by the scale factor, so that the
// content fills the panel as it does at 96 DPI.
constexpr int64_t kBaseWidth = 420;
constexpr int64_t kLeft = 12;
constexpr int64_t kPitch = 30;  // between lines, and the first line's baseline
constexpr int64_t kPhoneGrowth = 30;
constexpr int64_t kDescriptionPadding = 15;
// The identity lines (computer, user, IP, MAC) at the pitch, and the padding under the
// last: 135. A fifth line raises it by a pitch.
constexpr int64_t kIdentityLines = 4;
constexpr int64_t kBaseHeight = kIdentityLines * kPitch + kDescriptionPadding;
static_assert(kBaseHeight == 135);

// `label` and `value` together, cut to at most `budget` bytes at a character boundary.
std::string clipped(std::string_view label, std::string_view value, size_t budget) {
  std::string line;
  line.reserve(std::min(label.size() + value.size(), budget));
  line.append(label.substr(0, budget));
  line.append(value.substr(0, budget - line.size()));
  const size_t cut = line.size();
  const bool inside = cut < label.size() ? base::IsUtf8Continuation(label[cut])
                                         : cut - label.size() < value.size() &&
                                               base::IsUtf8Continuation(value[cut - label.size()]);
  if (inside) {
    // Drop the part of the character that was cut, its lead byte included.
    while (!line.empty() && base::IsUtf8Continuation(line.back())) line.pop_back();
    if (!line.empty()) line.pop_back();
  }
  return line;
}

// The line starting at `text`'s front; `text` is left after its line feed, or empty
// (and `more` false) after the last line.
std::string_view nextLine(std::string_view& text, bool& more) {
  const size_t lf = text.find('\n');
  const std::string_view line = text.substr(0, lf);
  more = lf != std::string_view::npos;
  text.remove_prefix(more ? lf + 1 : text.size());
  return line;
}

}  // namespace

int64_t ScaleFactor(int64_t systemDpi) {
  const int64_t scale = systemDpi / kDpiOfScaleOne;
  return scale < 1 ? 1 : scale;
}

int64_t BaseWidth(int64_t scale) { return kBaseWidth * scale; }
int64_t BaseHeight(int64_t scale) { return kBaseHeight * scale; }

double FontSizeAt(double fontSize, int64_t scale) { return fontSize * static_cast<double>(scale); }

Frame Lay(const display::Display& shown, int64_t scale, int64_t heightCap) {
  Frame f;
  f.width = BaseWidth(scale);
  f.height = BaseHeight(scale);
  f.background = shown.BackgroundColor;
  f.infoColor = shown.FontColor;
  f.descriptionColor = shown.DescriptionColor;

  const size_t budget = static_cast<size_t>(f.width * kBytesPerPixel);
  const int64_t pitch = kPitch * scale;
  const double left = static_cast<double>(kLeft * scale);
  const auto at = [&](int64_t baseline) {
    return base::FPoint{left, static_cast<double>(baseline)};
  };
  f.info = {
      {clipped("Имя компьютера: ", shown.HostName, budget), at(pitch)},
      {clipped("Имя пользователя: ", shown.User, budget), at(2 * pitch)},
      {clipped("IP-Адрес: ", shown.Ip, budget), at(3 * pitch)},
      {clipped("MAC-Адрес: ", shown.Mac, budget), at(4 * pitch)},
  };
  if (!shown.CityPhone.empty()) {
    f.height += kPhoneGrowth * scale;
    f.info.push_back({clipped("Телефон поддержки: ", shown.CityPhone, budget), at(5 * pitch)});
  }

  if (!shown.Description.empty()) {
    const int64_t base = f.height;
    const int64_t limit = heightCap > 0 ? std::max(heightCap, base) : INT64_MAX;
    std::string_view rest = shown.Description;
    bool more = true;
    int64_t lines = 0;
    for (int64_t baseline = base + pitch; more; baseline += pitch) {
      // A line whose baseline falls below the panel, and all after it, stay unread;
      // the panel then ends at the cap.
      if (baseline > limit) {
        f.height = limit;
        return f;
      }
      f.description.push_back({clipped("", nextLine(rest, more), budget), at(baseline)});
      ++lines;
    }
    f.height = std::min(base + lines * pitch + kDescriptionPadding * scale, limit);
  }
  return f;
}

Placement TopRight(int32_t workAreaRight, int32_t workAreaTop, int64_t width) {
  return {static_cast<int64_t>(workAreaRight) - width, static_cast<int64_t>(workAreaTop)};
}

}  // namespace widget
