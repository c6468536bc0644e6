#include "pkg/interval/interval.h"

#include "pkg/interval/fake_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace interval {
namespace {

using namespace std::chrono_literals;

// Records the fake time of every run; a run can be held open until released.
class Recorder {
 public:
  explicit Recorder(FakeTime& time) : time_(time) {}

  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    if (runs_.size() > finished_) overlapped_ = true;
    runs_.push_back(std::chrono::duration_cast<std::chrono::seconds>(time_.Elapsed()).count());
    cv_.notify_all();
    cv_.wait(lock, [&] { return !block_.count(runs_.size()); });
    ++finished_;
    cv_.notify_all();
  }
  void BlockRun(size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    block_.insert(n);
  }
  void Release(size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    block_.erase(n);
    cv_.notify_all();
  }
  // Waits until `n` runs have started and returns their start times in seconds.
  std::vector<long long> WaitStarted(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return runs_.size() >= n; });
    return runs_;
  }
  void WaitFinished(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return finished_ >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return runs_.size();
  }
  // Whether a run started while another was in progress.
  bool Overlapped() {
    std::lock_guard<std::mutex> lock(mu_);
    return overlapped_;
  }

 private:
  FakeTime& time_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<long long> runs_;
  std::set<size_t> block_;
  size_t finished_ = 0;
  bool overlapped_ = false;
};

struct IntervalTest : ::testing::Test {
  std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
  Recorder rec{*time};
  std::function<void()> callback = [this] { rec.Run(); };
};

TEST_F(IntervalTest, QuickRunsFollowTheTicks) {
  Runner r = Start(callback, 5s, time);
  EXPECT_EQ(rec.WaitStarted(1), (std::vector<long long>{0}));
  rec.WaitFinished(1);
  for (long long t = 5; t <= 15; t += 5) {
    time->Advance(5s);
    EXPECT_EQ(rec.WaitStarted(static_cast<size_t>(t / 5 + 1)).back(), t);
    rec.WaitFinished(static_cast<size_t>(t / 5 + 1));
  }
  r.Stop();
  r.Wait();
  EXPECT_EQ(rec.Count(), 4u);
}

TEST_F(IntervalTest, ALongRunHoldsOneTickAndDropsTheRest) {
  rec.BlockRun(2);  // the run of the tick at 5 s
  Runner r = Start(callback, 5s, time);
  rec.WaitFinished(1);
  time->Advance(5s);
  rec.WaitStarted(2);
  time->Advance(12s);  // the run lasts until 17 s: ticks at 10 s and 15 s fall due
  rec.Release(2);
  // The held tick runs at once; the dropped one never does.
  EXPECT_EQ(rec.WaitStarted(3), (std::vector<long long>{0, 5, 17}));
  rec.WaitFinished(3);
  time->Advance(3s);
  EXPECT_EQ(rec.WaitStarted(4), (std::vector<long long>{0, 5, 17, 20}));
  r.Stop();
  r.Wait();
  EXPECT_EQ(rec.Count(), 4u);
}

TEST_F(IntervalTest, ALateWakeUpMakesOneRunForTheTicksItMissed) {
  Runner r = Start(callback, 5s, time);
  rec.WaitFinished(1);
  time->WaitForSleeper();
  time->Advance(17s);  // asleep through the ticks at 5, 10 and 15 s
  rec.WaitFinished(2);
  time->WaitForSleeper();  // nothing held: the runner waits for the next tick
  EXPECT_EQ(rec.Count(), 2u);
  time->Advance(3s);
  EXPECT_EQ(rec.WaitStarted(3), (std::vector<long long>{0, 17, 20}));
  r.Stop();
  r.Wait();
  EXPECT_EQ(rec.Count(), 3u);
  EXPECT_FALSE(rec.Overlapped()) << "a tick ran beside the first run";
}

TEST_F(IntervalTest, StopBeforeTheFirstTickLeavesOnlyTheFirstRun) {
  rec.BlockRun(1);
  Runner r = Start(callback, 5s, time);
  rec.WaitStarted(1);
  r.Stop();
  time->Advance(20s);  // ticks fall due during the first run: the stop wins over them
  rec.Release(1);
  r.Wait();  // the task ends once the first run has completed
  EXPECT_EQ(rec.Count(), 1u);
}

TEST_F(IntervalTest, ALongFirstRunHoldsOneTickAndRunsNeverOverlap) {
  rec.BlockRun(1);
  Runner r = Start(callback, 5s, time);
  rec.WaitStarted(1);
  time->Advance(12s);  // the ticks at 5 s and 10 s fall due during the first run
  rec.Release(1);
  // The held tick runs at once, the dropped one never; then the rhythm goes on.
  EXPECT_EQ(rec.WaitStarted(2), (std::vector<long long>{0, 12}));
  rec.WaitFinished(2);
  time->Advance(3s);
  EXPECT_EQ(rec.WaitStarted(3), (std::vector<long long>{0, 12, 15}));
  r.Stop();
  r.Wait();
  EXPECT_EQ(rec.Count(), 3u);
  EXPECT_FALSE(rec.Overlapped()) << "a tick ran beside the first run";
}

TEST_F(IntervalTest, StopDuringARunLetsItFinishAndRunsNoMore) {
  rec.BlockRun(2);
  Runner r = Start(callback, 5s, time);
  rec.WaitFinished(1);
  time->Advance(5s);
  rec.WaitStarted(2);
  r.Stop();
  time->Advance(5s);  // a tick falls due during the run and is held
  rec.Release(2);
  r.Wait();
  EXPECT_EQ(rec.Count(), 2u);
  r.Stop();  // stopping again is harmless
}

TEST(IntervalRealTimeTest, RunsRepeatedlyUntilStoppedThenNoMore) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    int runs = 0;
    std::set<std::thread::id> threads;
  };
  auto shared = std::make_shared<Shared>();
  Runner r = Start(
      [shared] {
        std::lock_guard<std::mutex> lock(shared->mu);
        ++shared->runs;
        shared->threads.insert(std::this_thread::get_id());
        shared->cv.notify_all();
      },
      10ms);
  std::unique_lock<std::mutex> lock(shared->mu);
  shared->cv.wait(lock, [&] { return shared->runs >= 4; });
  // The first run and the ticks share the runner's one thread.
  EXPECT_EQ(shared->threads.size(), 1u);
  lock.unlock();
  r.Stop();
  r.Wait();
  lock.lock();
  const int atStop = shared->runs;
  lock.unlock();
  std::this_thread::sleep_for(100ms);  // ten periods
  lock.lock();
  EXPECT_EQ(shared->runs, atStop);
}

TEST(IntervalRealTimeTest, ReturnsAtOnceWithoutWaitingForTheFirstRun) {
  struct Shared {
    std::atomic<int> runs{0};
    std::atomic<bool> blocked{true};
  };
  auto shared = std::make_shared<Shared>();
  Runner runner = Interval(
      [shared] {
        ++shared->runs;
        while (shared->blocked) std::this_thread::sleep_for(1ms);
      },
      1h);
  // Interval has returned while the first run cannot finish.
  while (shared->runs.load() == 0) std::this_thread::sleep_for(1ms);
  runner.Stop();
  shared->blocked = false;
  EXPECT_EQ(shared->runs.load(), 1);
}

// The runner's end stops ticking and waits for its task, the first run
// included: what the callback did is complete once the runner is gone, and nothing
// still running holds the callback.
TEST_F(IntervalTest, TheRunnersEndWaitsForTheFirstRunAndTheTicking) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool ending = false;
    bool firstRunStarted = false;
    bool firstRunDone = false;  // plain: read after the runner's end without a lock
  };
  auto shared = std::make_shared<Shared>();
  std::optional<Runner> r;
  r.emplace(Start(
      [shared] {
        std::unique_lock<std::mutex> lock(shared->mu);
        if (shared->firstRunDone) return;
        shared->firstRunStarted = true;
        shared->cv.notify_all();
        // The first run lasts until the runner is ending.
        shared->cv.wait(lock, [&] { return shared->ending; });
        shared->firstRunDone = true;
      },
      5s, time));
  {
    std::unique_lock<std::mutex> lock(shared->mu);
    shared->cv.wait(lock, [&] { return shared->firstRunStarted; });
  }
  {
    std::lock_guard<std::mutex> lock(shared->mu);
    shared->ending = true;
  }
  shared->cv.notify_all();
  r.reset();
  EXPECT_TRUE(shared->firstRunDone);
  EXPECT_EQ(shared.use_count(), 1) << "a task of the ended runner still holds the callback";
}

}  // namespace
}  // namespace interval
