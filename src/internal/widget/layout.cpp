#include "internal/widget/layout.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace widget {
namespace {

constexpr int64_t kDpiOfScaleOne = 96;
constexpr int64_t kBaseWidth = 420;
constexpr int64_t kBaseHeight = 135;
constexpr double kLeft = 12;
constexpr double kPitch = 30;
constexpr int64_t kPhoneGrowth = 30;
constexpr int64_t kDescriptionPadding = 15;

// `label` and `value` together, cut to at most `budget` bytes at a character boundary.
std::string clipped(std::string_view label, std::string_view value, size_t budget) {
  const auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  std::string line;
  line.reserve(std::min(label.size() + value.size(), budget));
  line.append(label.substr(0, budget));
  line.append(value.substr(0, budget - line.size()));
  const size_t cut = line.size();
  const bool inside = cut < label.size() ? continues(label[cut])
                                         : cut - label.size() < value.size() &&
                                               continues(value[cut - label.size()]);
  if (inside) {
    // Drop the part of the character that was cut, its lead byte included.
    while (!line.empty() && continues(line.back())) line.pop_back();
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

Frame Lay(const Shown& shown, int64_t scale, int64_t heightCap) {
  Frame f;
  f.width = BaseWidth(scale);
  f.height = BaseHeight(scale);
  f.background = shown.BackgroundColor;
  f.infoColor = shown.FontColor;
  f.descriptionColor = shown.DescriptionColor;

  const size_t budget = static_cast<size_t>(f.width * kBytesPerPixel);
  f.info = {
      {clipped("Имя компьютера: ", shown.HostName, budget), {kLeft, 30}},
      {clipped("Имя пользователя: ", shown.User, budget), {kLeft, 60}},
      {clipped("IP-Адрес: ", shown.Ip, budget), {kLeft, 90}},
      {clipped("MAC-Адрес: ", shown.Mac, budget), {kLeft, 120}},
  };
  if (!shown.CityPhone.empty()) {
    f.height += kPhoneGrowth;
    f.info.push_back({clipped("Телефон поддержки: ", shown.CityPhone, budget), {kLeft, 150}});
  }

  if (!shown.Description.empty()) {
    const int64_t base = f.height;
    const int64_t limit = heightCap > 0 ? std::max(heightCap, base) : INT64_MAX;
    std::string_view rest = shown.Description;
    bool more = true;
    int64_t lines = 0;
    for (double baseline = static_cast<double>(base) + kPitch; more; baseline += kPitch) {
      // A line whose baseline falls below the panel, and all after it, stay unread;
      // the panel then ends at the cap.
      if (baseline > static_cast<double>(limit)) {
        f.height = limit;
        return f;
      }
      f.description.push_back({clipped("", nextLine(rest, more), budget), {kLeft, baseline}});
      ++lines;
    }
    f.height = std::min(base + lines * static_cast<int64_t>(kPitch) + kDescriptionPadding, limit);
  }
  return f;
}

Placement TopRight(int32_t workAreaRight, int32_t workAreaTop, int64_t width) {
  return {static_cast<int64_t>(workAreaRight) - width, static_cast<int64_t>(workAreaTop)};
}

}  // namespace widget
