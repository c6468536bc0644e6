#include "internal/widget/layout.h"

#include <string_view>

namespace widget {
namespace {

constexpr int64_t kDpiOfScaleOne = 96;
// Sizes at scale factor 1; every one is multiplied by the scale factor, so that the
// content fills the panel as it does at 96 DPI.
constexpr int64_t kBaseWidth = 420;
constexpr int64_t kBaseHeight = 135;
constexpr int64_t kLeft = 12;
constexpr int64_t kPitch = 30;  // between lines, and the first line's baseline
constexpr int64_t kPhoneGrowth = 30;
constexpr int64_t kDescriptionPadding = 15;

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    const size_t lf = text.find('\n');
    lines.emplace_back(text.substr(0, lf));
    if (lf == std::string_view::npos) return lines;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace

int64_t ScaleFactor(int64_t systemDpi) {
  const int64_t scale = systemDpi / kDpiOfScaleOne;
  return scale < 1 ? 1 : scale;
}

int64_t BaseWidth(int64_t scale) { return kBaseWidth * scale; }
int64_t BaseHeight(int64_t scale) { return kBaseHeight * scale; }

double FontSizeAt(double fontSize, int64_t scale) { return fontSize * static_cast<double>(scale); }

Frame Lay(const Shown& shown, int64_t scale) {
  Frame f;
  f.width = BaseWidth(scale);
  f.height = BaseHeight(scale);
  f.background = shown.BackgroundColor;
  f.infoColor = shown.FontColor;
  f.descriptionColor = shown.DescriptionColor;

  const int64_t pitch = kPitch * scale;
  const auto at = [&](int64_t baseline) {
    return utils::FPoint{static_cast<double>(kLeft * scale), static_cast<double>(baseline)};
  };
  f.info = {
      {"Имя компьютера: " + shown.HostName, at(pitch)},
      {"Имя пользователя: " + shown.User, at(2 * pitch)},
      {"IP-Адрес: " + shown.Ip, at(3 * pitch)},
      {"MAC-Адрес: " + shown.Mac, at(4 * pitch)},
  };
  if (!shown.CityPhone.empty()) {
    f.height += kPhoneGrowth * scale;
    f.info.push_back({"Телефон поддержки: " + shown.CityPhone, at(5 * pitch)});
  }

  if (!shown.Description.empty()) {
    const std::vector<std::string> lines = splitLines(shown.Description);
    const int64_t first = f.height + pitch;
    for (size_t i = 0; i < lines.size(); ++i) {
      f.description.push_back({lines[i], at(first + pitch * static_cast<int64_t>(i))});
    }
    f.height += static_cast<int64_t>(lines.size()) * pitch + kDescriptionPadding * scale;
  }
  return f;
}

Placement TopRight(int32_t workAreaRight, int32_t workAreaTop, int64_t width) {
  return {static_cast<int64_t>(workAreaRight) - width, static_cast<int64_t>(workAreaTop)};
}

}  // namespace widget
