/*
 * Pins down the bytes of a log line and how it reaches standard error: a fixed time gives an exact
 * text, lines from threads writing at once stay whole, and a fatal message ends the process with
 * status 1. Output is caught at descriptor level, so it is seen whichever way the logger writes to
 * standard error. The fatal case runs in a child process, which it may end.
 */
#include "pkg/base/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace logging {
namespace {

#ifdef _WIN32
int dupFd(int fd) { return _dup(fd); }
// _dup2 returns 0 on success where dup2 returns the new descriptor, so callers must not use the
// result as one.
int dupFdTo(int fd, int to) { return _dup2(fd, to); }
int closeFd(int fd) { return _close(fd); }
#else
int dupFd(int fd) { return dup(fd); }
int dupFdTo(int fd, int to) { return dup2(fd, to); }
int closeFd(int fd) { return close(fd); }
#endif

TEST(LogFormatTest, PrefixesLocalTimeAndEndsWithOneLineBreak) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  // Months count from 0, so 11 is December. The one-digit day, hour, minute and second show the
  // zero padding.
  t.tm_mon = 11;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(FormatLine(t, "Send API"), "2026/12/05 09:04:05 Send API\n");
  EXPECT_EQ(FormatLine(t, "rollback failed: x\n"), "2026/12/05 09:04:05 rollback failed: x\n");
  // A break is added only where the text lacks one; extra breaks are kept.
  EXPECT_EQ(FormatLine(t, "two\n\n"), "2026/12/05 09:04:05 two\n\n");
  EXPECT_EQ(FormatLine(t, ""), "2026/12/05 09:04:05 \n");
}

// Sends standard error to a file for the life of the object.
class CapturedStderr {
 public:
  explicit CapturedStderr(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = dupFd(2);
    FILE* f = std::fopen(path_.c_str(), "wb");
    dupFdTo(fileno(f), 2);
    // Closes only the file's first descriptor; descriptor 2 still refers to the open file.
    std::fclose(f);
  }
  std::string Finish() {
    // Flushed before descriptor 2 is switched back, or buffered text would miss the file. Call
    // Finish once, after the writers are joined.
    std::fflush(stderr);
    dupFdTo(saved_, 2);
    closeFd(saved_);
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    in.close();
    std::remove(path_.c_str());
    return all.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

TEST(LogTest, LinesFromManyThreadsNeverInterleave) {
  CapturedStderr captured("log_test_interleave.txt");
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) Printf("thread %d line %d %s", t, i, payload.c_str());
    });
  }
  for (auto& th : threads) th.join();
  const std::string out = captured.Finish();

  std::istringstream lines(out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // "YYYY/MM/DD hh:mm:ss thread T line I xxx...x"
    ASSERT_GE(line.size(), 20u) << line;
    EXPECT_EQ(line[4], '/');
    EXPECT_EQ(line[19], ' ');
    EXPECT_EQ(line.compare(20, 7, "thread "), 0) << line;
    EXPECT_EQ(line.substr(line.size() - payload.size()), payload) << line;
  }
  // 8 times 200 gives 1600; a lost or split line changes the count.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogDeathTest, FatalWritesTheLineAndExitsWithStatusOne) {
#ifdef GTEST_USES_SIMPLE_RE
  // This simple regex engine has no brackets or repeat counts, so the digits are matched more
  // loosely here.
  const char* line = "^\\d+/\\d+/\\d+ \\d+:\\d+:\\d+ machineid: key not found\n$";
#else
  const char* line =
      "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} machineid: key not found\n$";
#endif
  EXPECT_EXIT(Fatalf("machineid: %s", "key not found"), ::testing::ExitedWithCode(1), line);
}

}  // namespace
}  // namespace logging
