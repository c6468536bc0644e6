#include "internal/widget/layout.h"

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

Frame Lay(const app::Display& shown, int64_t scale) {
  Frame f;
  f.width = BaseWidth(scale);
  f.height = BaseHeight(scale);
  f.background = shown.BackgroundColor;
  f.infoColor = shown.FontColor;
  f.descriptionColor = shown.DescriptionColor;

  f.info = {
      {"Имя компьютера: " + shown.HostName, {kLeft, 30}},
      {"Имя пользователя: " + shown.User, {kLeft, 60}},
      {"IP-Адрес: " + shown.Ip, {kLeft, 90}},
      {"MAC-Адрес: " + shown.Mac, {kLeft, 120}},
  };
  if (!shown.CityPhone.empty()) {
    f.height += kPhoneGrowth;
    f.info.push_back({"Телефон поддержки: " + shown.CityPhone, {kLeft, 150}});
  }

  if (!shown.Description.empty()) {
    const std::vector<std::string> lines = splitLines(shown.Description);
    const double first = static_cast<double>(f.height) + kPitch;
    for (size_t i = 0; i < lines.size(); ++i) {
      f.description.push_back({lines[i], {kLeft, first + kPitch * static_cast<double>(i)}});
    }
    f.height +=
        static_cast<int64_t>(lines.size()) * static_cast<int64_t>(kPitch) + kDescriptionPadding;
  }
  return f;
}

Placement TopRight(int32_t workAreaRight, int32_t workAreaTop, int64_t width) {
  return {static_cast<int64_t>(workAreaRight) - width, static_cast<int64_t>(workAreaTop)};
}

}  // namespace widget
