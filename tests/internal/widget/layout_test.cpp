#include "internal/widget/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace widget {
namespace {

TEST(ScaleFactorTest, TruncatesAndHasAFloorOfOne) {
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {96, 1}, {120, 1}, {144, 1}, {191, 1}, {192, 2}, {287, 2}, {288, 3}, {0, 1}, {-5, 1}};
  for (const auto& [dpi, want] : cases) EXPECT_EQ(ScaleFactor(dpi), want) << dpi;
}

std::vector<double> baselines(const std::vector<Text>& lines) {
  std::vector<double> ys;
  for (const Text& t : lines) ys.push_back(t.Point.Y);
  return ys;
}

struct LayoutCase {
  const char* name;
  std::string phone;
  std::string description;
  int64_t scale;
  int64_t width;
  int64_t height;
  std::vector<double> infoBaselines;
  std::vector<double> descriptionBaselines;
};

TEST(LayTest, GrowsWithThePhoneAndTheInformationLines) {
  const std::vector<double> four = {30, 60, 90, 120};
  const std::vector<double> five = {30, 60, 90, 120, 150};
  const std::vector<LayoutCase> cases = {
      {"nothing extra", "", "", 1, 420, 135, four, {}},
      {"phone", "+7 495 000", "", 1, 420, 165, five, {}},
      {"two lines", "", "a\nb", 1, 420, 210, four, {165, 195}},
      {"phone and two lines", "1", "a\nb", 1, 420, 240, five, {195, 225}},
      {"trailing line feed counts", "", "a\n", 1, 420, 210, four, {165, 195}},
      {"a lone line feed", "", "\n", 1, 420, 210, four, {165, 195}},
      {"scale two", "", "x", 2, 840, 315, four, {300}},
  };
  for (const LayoutCase& c : cases) {
    app::Display s;
    s.CityPhone = c.phone;
    s.Description = c.description;
    const Frame f = Lay(s, c.scale);
    EXPECT_EQ(f.width, c.width) << c.name;
    EXPECT_EQ(f.height, c.height) << c.name;
    EXPECT_EQ(baselines(f.info), c.infoBaselines) << c.name;
    EXPECT_EQ(baselines(f.description), c.descriptionBaselines) << c.name;
    for (const Text& t : f.info) EXPECT_EQ(t.Point.X, 12) << c.name;
    for (const Text& t : f.description) EXPECT_EQ(t.Point.X, 12) << c.name;
  }
}

TEST(LayTest, FormatsTheLinesAndKeepsCarriageReturnsAndEmptyLines) {
  app::Display s;
  s.HostName = "WS-01";
  s.User = "ivanov";
  s.Ip = "10.0.0.5";
  s.Mac = "00:1A:2B:3C:4D:5E";
  s.CityPhone = "+7 (495) 123-45-67";
  s.Description = "first\r\n\nthird";
  s.FontColor = {1, 2, 3, 4};
  s.BackgroundColor = {5, 6, 7, 8};
  s.DescriptionColor = {9, 10, 11, 12};
  const Frame f = Lay(s, 1);
  ASSERT_EQ(f.info.size(), 5u);
  EXPECT_EQ(f.info[0].String, "Имя компьютера: WS-01");
  EXPECT_EQ(f.info[1].String, "Имя пользователя: ivanov");
  EXPECT_EQ(f.info[2].String, "IP-Адрес: 10.0.0.5");
  EXPECT_EQ(f.info[3].String, "MAC-Адрес: 00:1A:2B:3C:4D:5E");
  EXPECT_EQ(f.info[4].String, "Телефон поддержки: +7 (495) 123-45-67");
  ASSERT_EQ(f.description.size(), 3u);
  EXPECT_EQ(f.description[0].String, "first\r");
  EXPECT_EQ(f.description[1].String, "");
  EXPECT_EQ(f.description[2].String, "third");
  EXPECT_EQ(f.infoColor, (base::Color{1, 2, 3, 4}));
  EXPECT_EQ(f.background, (base::Color{5, 6, 7, 8}));
  EXPECT_EQ(f.descriptionColor, (base::Color{9, 10, 11, 12}));
}

TEST(LayTest, EmptyValuesStillGiveTheirLabels) {
  const Frame f = Lay(app::Display{}, 1);
  ASSERT_EQ(f.info.size(), 4u);
  EXPECT_EQ(f.info[1].String, "Имя пользователя: ");
}

TEST(TopRightTest, TheCornerLiesOnTheWorkAreaCornerAtEveryScale) {
  struct Case {
    int32_t right, top;
    int64_t width;
    int64_t x, y;
  };
  const std::vector<Case> cases = {
      {1920, 0, 420, 1500, 0},
      {3840, 0, 840, 3000, 0},  // scale two: on screen, not at 6000
      {1920, 40, 420, 1500, 40},
      {0, 0, 420, -420, 0},  // a failed work-area query
  };
  for (const Case& c : cases) {
    const Placement p = TopRight(c.right, c.top, c.width);
    EXPECT_EQ(p.x, c.x) << c.right;
    EXPECT_EQ(p.y, c.y) << c.right;
  }
}

}  // namespace
}  // namespace widget
