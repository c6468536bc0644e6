/*
 * Checks how the panel's geometry is worked out, from DPI to its place on the screen. ScaleFactor
 * turns the DPI into a whole factor, Lay uses it to turn the display data into a frame with a
 * size, colours and positioned lines, and TopRight places a panel of that width in the work area.
 * An optional height cap limits Lay, and lines that would fall below the panel are left out. The
 * tests compare exact pixel numbers, so a change to a spacing or a margin shows up in several of
 * them.
 */
#include "internal/widget/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace widget {
namespace {

TEST(ScaleFactorTest, TruncatesAndHasAFloorOfOne) {
  // The factor is the DPI divided by 96 without rounding up: 191 gives 1, 192 gives 2 and 287
  // still 2. Zero and negative values are raised to 1, so the sizes do not collapse.
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {96, 1}, {120, 1}, {144, 1}, {191, 1}, {192, 2}, {287, 2}, {288, 3}, {0, 1}, {-5, 1}};
  for (const auto& [dpi, want] : cases) EXPECT_EQ(ScaleFactor(dpi), want) << dpi;
}

// Reduces lines to their vertical positions, so that a whole column can be compared at once.
std::vector<double> baselines(const std::vector<Text>& lines) {
  std::vector<double> ys;
  for (const Text& t : lines) ys.push_back(t.Point.Y);
  return ys;
}

struct LayoutCase {
  const char* name;
  std::string phone;
  std::string description;
  // The sizes and positions below are in pixels after this factor has been applied.
  int64_t scale;
  int64_t width;
  int64_t height;
  double left;
  std::vector<double> infoBaselines;
  std::vector<double> descriptionBaselines;
};

TEST(LayTest, GrowsWithThePhoneAndTheInformationLinesAtEveryScale) {
  const std::vector<double> four = {30, 60, 90, 120};
  const std::vector<double> five = {30, 60, 90, 120, 150};
  const std::vector<double> four2 = {60, 120, 180, 240};
  const std::vector<double> five2 = {60, 120, 180, 240, 300};
  const std::vector<double> four3 = {90, 180, 270, 360};
  const std::vector<double> five3 = {90, 180, 270, 360, 450};
  // At scale 1 the base height is 135, the phone adds 30, and a description adds 15 once plus 30
  // for each line. Phone and two lines give 135 + 30 + 15 + 60 = 240, and at scale 3 that is 720.
  // The first description baseline lies 45 below the last identity line, 150 + 45 = 195 with a
  // phone. A line feed at the end opens one more, empty line, which is why "a\n" is as tall as
  // "a\nb".
  const std::vector<LayoutCase> cases = {
      {"nothing extra", "", "", 1, 420, 135, 12, four, {}},
      {"phone", "+7 495 000", "", 1, 420, 165, 12, five, {}},
      {"two lines", "", "a\nb", 1, 420, 210, 12, four, {165, 195}},
      {"phone and two lines", "1", "a\nb", 1, 420, 240, 12, five, {195, 225}},
      {"trailing line feed counts", "", "a\n", 1, 420, 210, 12, four, {165, 195}},
      {"a lone line feed", "", "\n", 1, 420, 210, 12, four, {165, 195}},
      {"x2 nothing extra", "", "", 2, 840, 270, 24, four2, {}},
      {"x2 phone", "1", "", 2, 840, 330, 24, five2, {}},
      {"x2 one line", "", "x", 2, 840, 360, 24, four2, {330}},
      {"x2 phone and two lines", "1", "a\nb", 2, 840, 480, 24, five2, {390, 450}},
      {"x3 nothing extra", "", "", 3, 1260, 405, 36, four3, {}},
      {"x3 two lines", "", "a\nb", 3, 1260, 630, 36, four3, {495, 585}},
      {"x3 phone and two lines", "1", "a\nb", 3, 1260, 720, 36, five3, {585, 675}},
  };
  for (const LayoutCase& c : cases) {
    display::Display s;
    s.CityPhone = c.phone;
    s.Description = c.description;
    // Called without a cap, so these are the natural heights.
    const Frame f = Lay(s, c.scale);
    EXPECT_EQ(f.width, c.width) << c.name;
    EXPECT_EQ(f.height, c.height) << c.name;
    EXPECT_EQ(baselines(f.info), c.infoBaselines) << c.name;
    EXPECT_EQ(baselines(f.description), c.descriptionBaselines) << c.name;
    for (const Text& t : f.info) EXPECT_EQ(t.Point.X, c.left) << c.name;
    for (const Text& t : f.description) EXPECT_EQ(t.Point.X, c.left) << c.name;
  }
}

TEST(FontSizeAtTest, GrowsWithTheScaleFactor) {
  EXPECT_EQ(FontSizeAt(18, 1), 18);
  EXPECT_EQ(FontSizeAt(18, 2), 36);
  EXPECT_EQ(FontSizeAt(18, 3), 54);
}

TEST(LayTest, FormatsTheLinesAndKeepsCarriageReturnsAndEmptyLines) {
  display::Display s;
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
  // Lines are split at the line feed alone. The carriage return stays on its line, and the empty
  // line keeps its place.
  EXPECT_EQ(f.description[0].String, "first\r");
  EXPECT_EQ(f.description[1].String, "");
  EXPECT_EQ(f.description[2].String, "third");
  EXPECT_EQ(f.infoColor, (base::Color{1, 2, 3, 4}));
  EXPECT_EQ(f.background, (base::Color{5, 6, 7, 8}));
  EXPECT_EQ(f.descriptionColor, (base::Color{9, 10, 11, 12}));
}

// The internal phone is stored for the server's sake and never shown: it neither
// appears on a line nor takes the support phone's place or height.
TEST(LayTest, TheInternalPhoneIsNeverShown) {
  const struct {
    std::string cityPhone;
    int64_t height;
  } cases[] = {{"", 135}, {"1", 165}};
  for (const auto& c : cases) {
    display::Display s;
    s.InternalPhone = "999";
    s.CityPhone = c.cityPhone;
    const Frame f = Lay(s, 1);
    EXPECT_EQ(f.height, c.height) << "city phone \"" << c.cityPhone << "\"";
    // The list holds pointers, so neither vector of lines is copied.
    for (const auto* lines : {&f.info, &f.description}) {
      for (const Text& t : *lines) EXPECT_EQ(t.String.find("999"), std::string::npos) << t.String;
    }
  }
}

TEST(LayTest, EmptyValuesStillGiveTheirLabels) {
  const Frame f = Lay(display::Display{}, 1);
  // The phone line is the only optional one: with no values at all, the other four still appear
  // with their labels.
  ASSERT_EQ(f.info.size(), 4u);
  EXPECT_EQ(f.info[1].String, "Имя пользователя: ");
}

// What the server sends cannot make the panel taller than the work area, nor the
// layout's work larger than what fits in it.
TEST(LayTest, TheHeightStopsAtTheCapAndLinesBelowThePanelAreLeftOut) {
  std::string tenByTenThousand;
  for (int i = 0; i < 100000; ++i) tenByTenThousand += "0123456789\n";
  struct Case {
    const char* name;
    std::string phone;
    std::string description;
    int64_t scale;
  };
  const std::vector<Case> cases = {
      {"1 MiB of line feeds", "", std::string(1 << 20, '\n'), 1},
      {"100,000 lines of 10 characters", "+7 495", tenByTenThousand, 1},
      {"line feeds at scale two", "", std::string(1 << 20, '\n'), 2},
      {"phone and lines at scale three", "1", tenByTenThousand, 3},
  };
  for (const Case& c : cases) {
    display::Display s;
    s.CityPhone = c.phone;
    s.Description = c.description;
    const Frame whole = Lay(s, c.scale);
    // With no phone at scale 1 the last identity baseline is 120, so the cap is 960. Description
    // baselines start at 165 and step by 30, so the last that fits is 945 and 27 lines remain.
    const int64_t cap = whole.info.back().Point.Y * 8;  // room for some lines, not all
    // If the whole layout fitted under the cap, nothing would be cut and the checks below would
    // prove nothing.
    ASSERT_LT(cap, whole.height) << c.name;
    const Frame f = Lay(s, c.scale, cap);
    EXPECT_EQ(f.height, cap) << c.name;
    EXPECT_EQ(f.info.size(), whole.info.size()) << c.name;
    ASSERT_FALSE(f.description.empty()) << c.name;
    // The same lines as the whole layout, up to the last baseline within the panel.
    for (size_t i = 0; i < f.description.size(); ++i) {
      EXPECT_EQ(f.description[i].Point.Y, whole.description[i].Point.Y) << c.name << " " << i;
      EXPECT_EQ(f.description[i].String, whole.description[i].String) << c.name << " " << i;
    }
    EXPECT_LE(f.description.back().Point.Y, static_cast<double>(f.height)) << c.name;
    // With the check above this fixes the cut exactly: the last line kept is within the panel, and
    // the first one left out would have been below it.
    EXPECT_GT(whole.description[f.description.size()].Point.Y, static_cast<double>(f.height))
        << c.name;
  }
}

TEST(LayTest, ACapThatLeavesRoomChangesNothingAndNoneGoesBelowTheBase) {
  display::Display s;
  s.CityPhone = "1";
  s.Description = "a\nb";
  const Frame whole = Lay(s, 1);
  // A cap equal to the natural height, here 240, must not cost a line.
  const Frame roomy = Lay(s, 1, whole.height);
  EXPECT_EQ(roomy.height, whole.height);
  EXPECT_EQ(baselines(roomy.description), baselines(whole.description));

  // A work area lower than the identity lines (or a failed query, height 0): the
  // identity lines and the phone stay; the information lines go.
  const int64_t belowTheIdentity = static_cast<int64_t>(whole.info.back().Point.Y) - 1;
  for (const int64_t cap : {belowTheIdentity, kNoHeightCap, int64_t{-5}}) {
    const Frame f = Lay(s, 1, cap);
    if (cap > 0) {
      // The height is 135 + 30 = 165, more than the cap of 149: the cap gives way to the identity
      // lines and the phone.
      EXPECT_EQ(f.height, BaseHeight(1) + 30) << cap;  // with the phone line
      EXPECT_TRUE(f.description.empty()) << cap;
    } else {
      // A cap of zero or less, such as -5, does not limit anything, so the natural height is kept.
      EXPECT_EQ(f.height, whole.height) << cap;
    }
    EXPECT_EQ(f.info.size(), 5u) << cap;
  }
}

// A line never carries more than the canvas could look at, and is cut between
// characters.
TEST(LayTest, OneHugeLineOrPhoneStaysOneLineCutToTheWidthsBudget) {
  const std::string phone(1 << 20, '7');
  std::string cyrillic;
  while (cyrillic.size() < (1 << 20)) cyrillic += "я";
  // The letter takes two bytes in UTF-8. The one-byte x moves the start of each letter to an odd
  // offset, so a cut at an even budget would split one.
  const std::string odd = "x" + cyrillic;  // the cut falls inside a character
  for (const std::string* description : std::vector<const std::string*>{&cyrillic, &odd}) {
    display::Display s;
    s.CityPhone = phone;
    s.Description = *description;
    const Frame f = Lay(s, 1, 1080);
    display::Display small;
    small.CityPhone.assign(1, '1');  // not = "1": GCC 12 warns wrongly at -O3
    small.Description.assign(1, 'x');
    // A line of a megabyte takes the height of a line with one character: there is no wrapping.
    // That height, 210, is under the cap of 1080, so the cap plays no part.
    EXPECT_EQ(f.height, Lay(small, 1).height);
    ASSERT_EQ(f.info.size(), 5u);
    ASSERT_EQ(f.description.size(), 1u);
    const size_t budget = static_cast<size_t>(f.width * kBytesPerPixel);
    // The label counts towards the budget. The digits are single bytes, so the cut can land
    // exactly on it.
    EXPECT_EQ(f.info[4].String.size(), budget);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(f.info[4].String.rfind("Телефон поддержки: 777", 0), 0u);
    const std::string& line = f.description[0].String;
    EXPECT_LE(line.size(), budget);
    // Stepping back to a character boundary costs at most one byte here, since the letters are two
    // bytes long.
    EXPECT_GT(line.size(), budget - 2);
    EXPECT_EQ(description->compare(0, line.size(), line), 0);
    // In UTF-8 the continuation bytes have 10 as their top bits, which the mask 0xC0 leaves as
    // 0x80.
    EXPECT_NE(static_cast<unsigned char>((*description)[line.size()]) & 0xC0, 0x80)
        << "the next byte starts a character";
  }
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
    // The left edge is the right edge less the width, 1920 - 420 = 1500, and the top passes
    // through unchanged. The width is already scaled, so the factor must not be applied again:
    // 3840 - 840 = 3000, and doubling that would put the panel at 6000.
    const Placement p = TopRight(c.right, c.top, c.width);
    EXPECT_EQ(p.x, c.x) << c.right;
    EXPECT_EQ(p.y, c.y) << c.right;
  }
}

}  // namespace
}  // namespace widget
