// Run wires the real record to the cycle and starts it at once.

#include <gtest/gtest.h>

#include "internal/app/api/report/protocol.h"
#include "internal/app/api/report/run.h"
#include "internal/app/api/test_env.h"
#include "internal/data/os_facts_platform.h"

namespace api {
namespace {

TEST(Run, CreatesTheDisplayDataAndStartsTheCycle) {
  sys::SessionLock lock;  // held by none here: Run only keeps it for an update
  base::Result<api::Reporting> run;
  const std::string log = apitest::CaptureLog([&] { run = api::Run(lock); });
  ASSERT_TRUE(run.ok()) << run.err;
  ASSERT_TRUE(run.value.display);
  EXPECT_TRUE(apitest::Contains(log, ", version: 1.0.0.4\n")) << log;
  EXPECT_TRUE(apitest::Contains(log, "uuid: " + readMachineId().value)) << log;

  const auto shown = run.value.display->Snapshot();
  auto facts = data::NewSystemOsFacts();
  ASSERT_TRUE(facts.ok()) << facts.err;
  EXPECT_EQ(shown->HostName, facts.value->HostName().value);
  EXPECT_FALSE(shown->User.empty());
  EXPECT_EQ(shown->FontColor, (base::Color{0, 0, 0, 180}));
  EXPECT_EQ(shown->BackgroundColor, (base::Color{255, 255, 255, 100}));
  EXPECT_EQ(shown->DescriptionColor, (base::Color{0, 0, 0, 180}));
  EXPECT_EQ(run.value.display->FontSize, 0.0);  // the widget fills in the font
}

}  // namespace
}  // namespace api
