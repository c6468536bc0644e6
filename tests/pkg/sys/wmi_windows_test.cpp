#include <gtest/gtest.h>

#include <thread>

#include "pkg/sys/wmi.h"

// Runs against Wine's WMI (or a real Windows one).
namespace sys {
namespace {

TEST(WmiWindows, AnswersAQueryWithTypedRows) {
  const auto rows = WmiQuery("SELECT Name, NumberOfLogicalProcessors FROM Win32_Processor");
  ASSERT_TRUE(rows.ok()) << rows.err;
  ASSERT_FALSE(rows.value.empty());
  EXPECT_FALSE(WmiString(rows.value[0], "Name").value.empty());
  const auto threads = WmiUint32(rows.value[0], "NumberOfLogicalProcessors");
  ASSERT_TRUE(threads.ok()) << threads.err;
  EXPECT_GT(threads.value, 0u);
}

TEST(WmiWindows, ARejectedQueryIsAnError) {
  const auto rows = WmiQuery("SELEC Name FRM Win32_Processor");
  EXPECT_FALSE(rows.ok());
  EXPECT_NE(rows.err.message().find("0x80041017"), std::string::npos) << rows.err;  // invalid query
}

// Windows rejects a property the class lacks; Wine answers and leaves it out of the rows.
// Either way nothing half-read comes back, and under Wine the absent value reads as empty.
TEST(WmiWindows, APropertyMissingFromTheRowsReadsAsEmpty) {
  const auto rows = WmiQuery("SELECT NoSuchProperty, Name FROM Win32_Processor");
  if (!rows.ok()) GTEST_SKIP() << "this WMI rejects unknown properties: " << rows.err;
  ASSERT_FALSE(rows.value.empty());
  EXPECT_EQ(rows.value[0].count("NoSuchProperty"), 0u);
  EXPECT_EQ(WmiString(rows.value[0], "NoSuchProperty").value, "");
  EXPECT_FALSE(WmiString(rows.value[0], "Name").value.empty());
}

// Each thread brings its own COM apartment; queries from several threads take turns.
TEST(WmiWindows, QueriesFromSeveralThreads) {
  bool ok[4] = {};
  std::thread threads[4];
  for (int i = 0; i < 4; ++i) {
    threads[i] = std::thread([&ok, i] {
      ok[i] = WmiQuery("SELECT TotalVisibleMemorySize FROM Win32_OperatingSystem").ok();
    });
  }
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

}  // namespace
}  // namespace sys
