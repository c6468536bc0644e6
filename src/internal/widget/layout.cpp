#include "internal/widget/layout.h"

#include <algorithm>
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
    // n lines, one more than the line feeds; counted without splitting them all.
    const auto lines = static_cast<int64_t>(
        std::count(shown.Description.begin(), shown.Description.end(), '\n') + 1);
    const int64_t grown = f.height + lines * static_cast<int64_t>(kPitch) + kDescriptionPadding;
    const int64_t bottom = heightCap > 0 ? std::max(heightCap, f.height) : grown;
    const double first = static_cast<double>(f.height) + kPitch;
    f.height = std::min(grown, bottom);
    std::string_view rest = shown.Description;
    bool more = true;
    for (double baseline = first; more; baseline += kPitch) {
      const std::string_view line = nextLine(rest, more);
      if (baseline > static_cast<double>(f.height)) break;
      f.description.push_back({std::string(line), {kLeft, baseline}});
    }
  }
  return f;
}

Placement TopRight(int32_t workAreaRight, int32_t workAreaTop, int64_t width) {
  return {static_cast<int64_t>(workAreaRight) - width, static_cast<int64_t>(workAreaTop)};
}

}  // namespace widget
