// The report cycle against the development server, on a clock the test moves.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "internal/app/api/fake_record.h"
#include "internal/app/api/report/report.h"
#include "internal/app/api/test_env.h"
#include "internal/app/api/test_servers.h"
#include "pkg/interval/fake_time.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using interval::Clock;

struct Offer {
  std::string url;
  std::string checksum;
  std::string version;
};

class ReportCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServer();
    endpoint = api::reportEndpoint(TestServers().HttpBase(), "cycle");
    cycle = std::make_unique<api::ReportCycle>(
        record, data, clock,
        [this](const api::Record& pc) { return api::sendPc(pc, endpoint, transport); },
        [this](const api::InfoUpdate& offer) {
          offers.push_back({offer.Url, offer.Checksum, offer.Version});
        });
  }

  // One run; returns what it logged.
  std::string step() {
    return CaptureLog([&] { cycle->Step(); });
  }
  size_t reports() { return Requests().size(); }
  display::Display shown() { return *data->Snapshot(); }

  std::shared_ptr<FakeRecord> record = std::make_shared<FakeRecord>();
  std::shared_ptr<display::Data> data = std::make_shared<display::Data>();
  std::shared_ptr<interval::FakeTime> clock =
      std::make_shared<interval::FakeTime>(Clock::time_point(std::chrono::hours(1000)));
  api::Transport transport = TestTransport();
  std::string endpoint;
  std::vector<Offer> offers;
  std::unique_ptr<api::ReportCycle> cycle;
};

// The messages of a log, without their time stamps.
std::vector<std::string> messages(const std::string& log) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    out.push_back(line.size() >= 20 ? line.substr(20) : line);  // "2026/12/15 09:04:05 "
    start = end + 1;
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST_F(ReportCycleTest, ReportsAtStartThenEveryTwentyMinutes) {
  // The first run reports at once: the first collection raised the flag.
  EXPECT_EQ(messages(step()), Lines{"Send API"});
  EXPECT_EQ(reports(), 1u);
  EXPECT_FALSE(record->changes);

  for (int i = 0; i < 10; ++i) {
    clock->Advance(5s);
    EXPECT_EQ(step(), "");
  }
  clock->Advance(api::ReportMaxAge() - 50s - 1ns);
  EXPECT_EQ(step(), "");
  EXPECT_EQ(reports(), 1u);
  clock->Advance(1ns);  // exactly twenty minutes after the answer was applied
  EXPECT_EQ(messages(step()), Lines{"Send API"});
  EXPECT_EQ(reports(), 2u);

  clock->Advance(5s);
  record->changes = true;  // a changed address reports at once
  EXPECT_EQ(messages(step()), Lines{"Send API"});
  EXPECT_EQ(reports(), 3u);
  EXPECT_EQ(record->updates, 14);
  EXPECT_EQ(record->reportReads, 3) << "what only the report carries is read for each report";
}

TEST_F(ReportCycleTest, RetriesEveryRunWhileTheServerFailsThenFallsQuiet) {
  const std::string reachable = endpoint;
  endpoint = "http://127.0.0.1:1/host-client/cycle?show-settings=true";  // nothing listens there
  for (int i = 0; i < 2; ++i) {
    const Lines log = messages(step());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Send API");
    EXPECT_TRUE(Contains(log[1], "send error: ")) << log[1];
    EXPECT_TRUE(record->changes);
    clock->Advance(5s);
  }
  endpoint = reachable;
  Script(Json::array({{{"status", 500}}, {{"status", 503}}}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(messages(step()), Lines{"Send API"});
    EXPECT_TRUE(record->changes);
    clock->Advance(5s);
  }
  EXPECT_EQ(messages(step()), Lines{"Send API"});
  EXPECT_FALSE(record->changes);
  clock->Advance(5s);
  EXPECT_EQ(step(), "");
  EXPECT_EQ(reports(), 3u);
}

TEST_F(ReportCycleTest, FailedAnswerChangesNothing) {
  SetSettings({{"city-phone", "101"}, {"text-color", "#f00"}});
  step();
  ASSERT_EQ(shown().CityPhone, "101");
  record->changes = true;
  clock->Advance(5s);
  Script(
      Json::array({{{"status", 500},
                    {"json", {{"_settings", {{"city-phone", "500"}, {"text-color", "#0f0"}}}}}}}));
  step();
  EXPECT_EQ(shown().CityPhone, "101");
  EXPECT_EQ(shown().FontColor, (base::Color{255, 0, 0, 180}));
  EXPECT_TRUE(record->changes);
  clock->Advance(5s);
  step();  // due again, and this time answered
  EXPECT_EQ(reports(), 3u);
  EXPECT_FALSE(record->changes);
}

TEST_F(ReportCycleTest, EmptyAnswerKeepsTheDefaults) {
  const display::Display defaults;
  EXPECT_EQ(defaults.FontColor, (base::Color{0, 0, 0, 180}));
  EXPECT_EQ(defaults.BackgroundColor, (base::Color{255, 255, 255, 100}));
  EXPECT_EQ(defaults.DescriptionColor, (base::Color{0, 0, 0, 180}));
  for (const Json& answer : {Json{{"json", Json::object()}}, Json{{"status", 204}},
                             Json{{"body", "null"}}, Json{{"body", "not json"}}}) {
    SCOPED_TRACE(answer.dump());
    record->changes = true;
    Script(Json::array({answer}));
    step();
    EXPECT_FALSE(record->changes);  // the report counts as done
    display::Display want = defaults;
    want.HostName = "PC-1";
    want.User = "ivan";
    want.Ip = "10.0.0.5";
    want.Mac = "00:1A:2B:3C:4D:5E";
    EXPECT_EQ(shown(), want);
  }
}

TEST_F(ReportCycleTest, AnswerFillsTheDisplayAndKeysLeftOutKeepTheirValues) {
  Script(Json::array({
      {{"json",
        {{"_settings",
          {{"city-phone", "+7 1"},
           {"internal-telephone", "22"},
           {"information", "a\nb"},
           {"text-color", "#ff0000"},
           {"background-color", "#00ff0080"},
           {"information-color", "#00f"}}}}}},
      {{"json", {{"_update", {{"version", "1.0.0.4"}}}}}},
      {{"json", {{"_settings", {{"city-phone", ""}, {"text-color", "bad"}}}}}},
  }));
  step();
  display::Display first = shown();
  EXPECT_EQ(first.CityPhone, "+7 1");
  EXPECT_EQ(first.InternalPhone, "22");
  EXPECT_EQ(first.Description, "a\nb");
  EXPECT_EQ(first.FontColor, (base::Color{255, 0, 0, 180}));
  EXPECT_EQ(first.BackgroundColor, (base::Color{0, 255, 0, 128}));
  EXPECT_EQ(first.DescriptionColor, (base::Color{0, 0, 255, 180}));

  record->changes = true;
  step();  // no _settings: the colours and texts stay
  EXPECT_EQ(shown(), first);

  record->changes = true;
  step();  // an empty city-phone clears it; a bad colour text keeps the colour
  EXPECT_EQ(shown().CityPhone, "");
  EXPECT_EQ(shown().FontColor, first.FontColor);
  EXPECT_EQ(shown().Description, "a\nb");
}

// Every report applies the answer again: a colour text that does not parse must not
// move the colour, neither the first time nor the tenth (the short form would scale
// what it did not read by 17 each time).
TEST_F(ReportCycleTest, InvalidColourTextsLeaveTheColoursAsTheyWere) {
  const display::Display set = [&] {
    record->changes = true;
    SetSettings({{"text-color", "#123456"},
                 {"background-color", "#abcdef80"},
                 {"information-color", "#fedcba"}});
    step();
    return shown();
  }();
  ASSERT_EQ(set.FontColor, (base::Color{0x12, 0x34, 0x56, 180}));
  const char* const invalid[] = {"#1z3",    "#zzz",      "#ff\n", "# 1-", "0x1z3",
                                 "#12zz56", "#ff00zz80", "#ff88", "bad"};
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    SetSettings({{"text-color", text}, {"background-color", text}, {"information-color", text}});
    for (int i = 0; i < 10; ++i) {
      record->changes = true;
      step();
      ASSERT_FALSE(record->changes);  // answered and applied
      EXPECT_EQ(shown().FontColor, set.FontColor);
      EXPECT_EQ(shown().BackgroundColor, set.BackgroundColor);
      EXPECT_EQ(shown().DescriptionColor, set.DescriptionColor);
    }
  }
}

TEST_F(ReportCycleTest, AnswersAsTheServerSendsThem) {
  struct Case {
    const char* name;
    Json answer;
    std::string cityPhone;
  };
  const Case cases[] = {
      {"keys differing in case", {{"body", R"({"_Settings":{"City-Phone":"case"}})"}}, "case"},
      {"gzip", {{"json", {{"_settings", {{"city-phone", "zipped"}}}}}, {"gzip", true}}, "zipped"},
      {"null body", {{"body", "null"}}, "zipped"},
      {"wrong-typed members",
       {{"body", R"({"_settings":{"city-phone":7,"information":"typed"},"_update":[]})"}},
       "zipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record->changes = true;
    Script(Json::array({c.answer}));
    step();
    EXPECT_FALSE(record->changes);
    EXPECT_EQ(shown().CityPhone, c.cityPhone);
  }
  EXPECT_EQ(shown().Description, "typed");
}

TEST_F(ReportCycleTest, OnlyANewerOfferIsInstalled) {
  SetOffer({{"version", "1.0.0.4"}, {"url", "http://127.0.0.1/agent.exe"}, {"checksum", "ab"}});
  step();
  EXPECT_TRUE(offers.empty());

  SetOffer({{"version", "1.0.0.10"}, {"url", "http://127.0.0.1/agent.exe"}, {"checksum", "ab"}});
  record->changes = true;
  step();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].url, "http://127.0.0.1/agent.exe");
  EXPECT_EQ(offers[0].checksum, "ab");
  EXPECT_EQ(offers[0].version, "1.0.0.10");

  // An answer that names only the version takes the rest from the earlier answer.
  Script(Json::array({{{"json", {{"_update", {{"version", "1.0.0.5"}}}}}}}));
  record->changes = true;
  step();
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[1].url, "http://127.0.0.1/agent.exe");
}

TEST_F(ReportCycleTest, FailedRefreshSendsNothingButShowsWhatItRead) {
  for (const bool beforeTheReport : {false, true}) {
    SCOPED_TRACE(beforeTheReport ? "refresh for the report" : "refresh");
    record->changes = true;
    (beforeTheReport ? record->failUpdateForReport : record->failUpdate) = "boom";
    record->SetHostName(beforeTheReport ? "PC-3" : "PC-2");
    EXPECT_EQ(step(), "");
    EXPECT_EQ(reports(), 0u);
    EXPECT_TRUE(record->changes);
    EXPECT_EQ(shown().HostName, beforeTheReport ? "PC-3" : "PC-2");
    record->failUpdate.clear();
    record->failUpdateForReport.clear();
  }
  // Once both succeed, the report goes.
  EXPECT_EQ(messages(step()), Lines{"Send API"});
  EXPECT_EQ(reports(), 1u);
}

// A disk query that keeps failing holds the report back for the report's maximum age
// (twenty minutes), then lets it go with one line; a success starts the count afresh.
TEST_F(ReportCycleTest, DisksFailingForTwentyMinutesNoLongerHoldTheReportBack) {
  record->failUpdateForReport = "disks down";
  const std::string giveUp =
      "disks unread for " +
      std::to_string(
          std::chrono::duration_cast<std::chrono::seconds>(api::ReportMaxAge()).count()) +
      " s: the report goes with the disks last read";
  Lines log;
  std::vector<Clock::duration> sentAt;
  const Clock::time_point start = clock->Now();
  // Twenty-five minutes of runs, every five seconds; a change at minute 22 reports at once.
  for (auto t = 0s; t <= 25min; t += 5s) {
    if (t == 22min) record->changes = true;
    const size_t before = reports();
    for (const std::string& line : messages(step())) log.push_back(line);
    if (reports() > before) sentAt.push_back(clock->Now() - start);
    clock->Advance(5s);
  }
  EXPECT_EQ(sentAt, (std::vector<Clock::duration>{api::ReportMaxAge(), 22min}));
  EXPECT_EQ(log, (Lines{giveUp, "Send API", "Send API"}));
  EXPECT_FALSE(record->changes);

  // The disks come back, then fail again: the next report waits anew.
  record->failUpdateForReport.clear();
  record->changes = true;
  EXPECT_EQ(messages(step()), Lines{"Send API"});
  record->failUpdateForReport = "disks down";
  record->changes = true;
  clock->Advance(5s);
  EXPECT_EQ(step(), "");
  clock->Advance(api::ReportMaxAge() - 1ns);
  EXPECT_EQ(step(), "");
  EXPECT_EQ(reports(), 3u);
  clock->Advance(1ns);
  EXPECT_EQ(messages(step()), (Lines{giveUp, "Send API"}));
  EXPECT_EQ(reports(), 4u);
}

TEST_F(ReportCycleTest, OversizedAnswerCountsAsDoneWithoutBeingDecoded) {
  SetSettings({{"city-phone", "1"}});
  step();
  record->changes = true;
  Script(Json::array(
      {{{"json",
         {{"_settings", {{"city-phone", "2"}, {"information", std::string(2 << 20, 'x')}}}}}}}));
  step();
  EXPECT_FALSE(record->changes);
  EXPECT_EQ(shown().CityPhone, "1");
}

// A sender that holds its first call until the test lets it go.
class Gate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> lock(mu_);
    ++inside_;
    maxInside_ = std::max(maxInside_, inside_);
    ++calls_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    --inside_;
  }
  void WaitForCalls(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return calls_ >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  int MaxInside() {
    std::lock_guard<std::mutex> lock(mu_);
    return maxInside_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;
  int maxInside_ = 0;
  int calls_ = 0;
  bool open_ = false;
};

// Counts the runs the runner started and finished, so the test can outlive them all.
class RunCounter {
 public:
  template <class F>
  void Run(F&& body) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++started_;
      cv_.notify_all();
    }
    body();
    std::lock_guard<std::mutex> lock(mu_);
    ++finished_;
    cv_.notify_all();
  }
  void WaitStarted(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return started_ >= n; });
  }
  void WaitAllFinished() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return finished_ == started_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int started_ = 0;
  int finished_ = 0;
};

TEST_F(ReportCycleTest, RunsNeverOverlapAndReadersSeeWholeValues) {
  Gate gate;
  RunCounter runs;
  record->changeOnUpdate = true;  // every run is due
  api::ReportCycle gated(record, data, clock, [&](const api::Record& pc) {
    gate.Enter();
    return api::sendPc(pc, endpoint, transport);
  });
  SetSettings({{"city-phone", "111"}, {"text-color", "#010203"}});

  // The panel reads every frame while reports are applied.
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      const auto snapshot = data->Snapshot();
      const bool before =
          snapshot->CityPhone.empty() && snapshot->FontColor == base::Color{0, 0, 0, 180};
      const bool after =
          snapshot->CityPhone == "111" && snapshot->FontColor == base::Color{1, 2, 3, 180};
      if (!before && !after) ++torn;
    }
  });

  // Two runs from two threads at once, as any caller could make them: the cycle itself
  // keeps them apart, whatever the runner does.
  std::thread first([&] { runs.Run([&] { gated.Step(); }); });
  gate.WaitForCalls(1);  // the first run is inside the sender
  std::thread second([&] { runs.Run([&] { gated.Step(); }); });
  runs.WaitStarted(2);  // the second run has begun
  // Were runs not serialised, the second run would now refresh the record and enter
  // the sender beside the first one.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(record->updates, 1);
  gate.Open();
  gate.WaitForCalls(2);  // the second run went on once the first had finished
  first.join();
  second.join();
  runs.WaitAllFinished();
  stop = true;
  reader.join();

  EXPECT_EQ(gate.MaxInside(), 1);
  EXPECT_GE(record->updates, 2);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(shown().CityPhone, "111");
}

}  // namespace
}  // namespace apitest
