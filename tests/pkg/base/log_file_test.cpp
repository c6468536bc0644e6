#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "pkg/base/log.h"
#include "support/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace logging {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

// A fresh folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    static int count = 0;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    path_ = testsupport::ownTempPath("log_file_test." + std::string(test->name()) + "." +
                                     std::to_string(++count));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A line of exactly n bytes, line break included.
std::string line(char c, size_t n) { return std::string(n - 1, c) + "\n"; }

TEST(LogFileTest, RotatesWhenALineWouldPassTheCap) {
  TempFolder dir;
  const fs::path file = dir.path() / "not yet there" / "agent.log";
  const fs::path old = dir.path() / "not yet there" / "agent.log.1";
  std::unique_ptr<Sink> sink = FileSink(file, 64);
  const std::string a = line('a', 30), b = line('b', 30), c = line('c', 30), d = line('d', 30),
                    e = line('e', 30), big = line('f', 100), g = line('g', 4);

  struct Step {
    std::string write;
    std::string current;
    std::string rotated;  // "-" while there is none
  };
  const Step steps[] = {
      {a, a, "-"},       {b, a + b, "-"},  // 60 bytes: within the cap of 64
      {c, c, a + b},                       // 90 would pass it
      {d, c + d, a + b}, {e, e, c + d},    // the older rotated file is replaced
      {big, big, e},  // a line longer than the cap still goes whole into a new file
      {g, g, big},
  };
  for (const Step& s : steps) {
    sink->Write(s.write);
    EXPECT_EQ(readFile(file), s.current) << s.write;
    if (s.rotated == "-") {
      EXPECT_FALSE(fs::exists(old)) << s.write;
    } else {
      EXPECT_EQ(readFile(old), s.rotated) << s.write;
    }
  }
}

TEST(LogFileTest, AppendsToWhatAnEarlierRunLeft) {
  TempFolder dir;
  const fs::path file = dir.path() / "agent.log";
  std::ofstream(file, std::ios::binary) << line('x', 40);
  FileSink(file, 64)->Write(line('y', 20));
  EXPECT_EQ(readFile(file), line('x', 40) + line('y', 20));
  FileSink(file, 64)->Write(line('z', 20));
  EXPECT_EQ(readFile(file), line('z', 20));
  EXPECT_EQ(readFile(dir.path() / "agent.log.1"), line('x', 40) + line('y', 20));
}

// The file held open as a person's viewer holds it: for reading, and allowing others
// to write, rename and delete it (on Windows, with delete access of its own, as a
// viewer that lets the user delete the file asks for).
class HeldReader {
 public:
  explicit HeldReader(const fs::path& file) {
#ifdef _WIN32
    handle_ = CreateFileW(file.c_str(), GENERIC_READ | DELETE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ok_ = handle_ != INVALID_HANDLE_VALUE;
#else
    fd_ = ::open(file.c_str(), O_RDONLY);
    ok_ = fd_ >= 0;
#endif
  }
  ~HeldReader() {
#ifdef _WIN32
    if (ok_) CloseHandle(handle_);
#else
    if (ok_) ::close(fd_);
#endif
  }
  bool ok() const { return ok_; }

  // What was added since the last read.
  std::string ReadNew() {
    std::string out;
    char buffer[4096];
    for (;;) {
#ifdef _WIN32
      DWORD n = 0;
      if (!ReadFile(handle_, buffer, sizeof buffer, &n, nullptr) || n == 0) break;
#else
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
#endif
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  bool ok_ = false;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

TEST(LogFileTest, StaysReadableRotatableAndDeletableWhileWritten) {
  TempFolder dir;
  const fs::path file = dir.path() / "agent.log";
  std::unique_ptr<Sink> sink = FileSink(file, 64);
  sink->Write(line('a', 20));
  {
    HeldReader viewer(file);
    ASSERT_TRUE(viewer.ok());
    EXPECT_EQ(viewer.ReadNew(), line('a', 20));
    sink->Write(line('b', 20));
    EXPECT_EQ(viewer.ReadNew(), line('b', 20)) << "a line written while the file is viewed";
    sink->Write(line('c', 20));
    sink->Write(line('d', 20));  // rotates while the viewer still holds the file
    EXPECT_EQ(viewer.ReadNew(), line('c', 20));
    EXPECT_EQ(readFile(file), line('d', 20));
  }
  // Read once the viewer is gone: on Windows its delete access keeps out a reader that
  // does not share delete.
  EXPECT_EQ(readFile(dir.path() / "agent.log.1"), line('a', 20) + line('b', 20) + line('c', 20));
  fs::remove(file);
  sink->Write(line('e', 20));
  EXPECT_EQ(readFile(file), line('e', 20));
}

TEST(LogFileTest, AFolderThatCannotBeMadeLeavesLoggingSilent) {
  TempFolder dir;
  // A file where the folder should be: no one, not even an administrator, can make it.
  std::ofstream(dir.path() / "blocked") << "in the way";
  const fs::path file = dir.path() / "blocked" / "agent.log";
  std::unique_ptr<Sink> before = SetSink(FileSink(file));
  Print("uuid: 0, version: 1.0.0.4");
  Printf("send error: %s", "refused");
  (void)SetSink(std::move(before));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(readFile(dir.path() / "blocked"), "in the way");
}

TEST(LogSinkTest, PrintGoesThroughTheSinkWithTheUsualLineFormat) {
  TempFolder dir;
  const fs::path file = dir.path() / "agent.log";
  std::unique_ptr<Sink> before = SetSink(FileSink(file));
  Print("Send API");
  Printf("proxy ip: %s\n", "10.0.0.1:3128");
  (void)SetSink(std::move(before));
  const std::string text = readFile(file);
  ASSERT_EQ(text.size(), 20 + 9 + 20 + 24) << text;
  EXPECT_EQ(text[4], '/');
  EXPECT_EQ(text[19], ' ');
  EXPECT_EQ(text.substr(20, 9), "Send API\n");
  EXPECT_EQ(text.substr(49), "proxy ip: 10.0.0.1:3128\n");
}

#ifdef _WIN32

TEST(LogSinkTest, StandardErrorCountsOnlyWithAUsableHandle) {
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_TRUE(StandardErrorIsOpen());
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  EXPECT_FALSE(StandardErrorIsOpen());
  SetStdHandle(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(StandardErrorIsOpen());
  SetStdHandle(STD_ERROR_HANDLE, saved);
  EXPECT_TRUE(StandardErrorIsOpen());
}

TEST(LogSinkTest, TheFileLivesUnderLocalApplicationData) {
  const fs::path file = DefaultLogPath();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.filename(), "agent.log");
  EXPECT_EQ(file.parent_path().filename(), "Quorvel Agent");
  wchar_t local[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  EXPECT_TRUE(fs::equivalent(file.parent_path().parent_path(), local));
}

#else

class EnvVar {
 public:
  explicit EnvVar(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  ~EnvVar() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  void Set(const char* value) {
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(LogSinkTest, TheFileLivesInTheStateFolder) {
  EnvVar state("XDG_STATE_HOME");
  EnvVar home("HOME");
  home.Set("/home/ivanov");
  struct Case {
    const char* xdg;
    const char* want;
  };
  const Case cases[] = {
      {"/var/state", "/var/state/quorvel-agent/agent.log"},
      {nullptr, "/home/ivanov/.local/state/quorvel-agent/agent.log"},
      {"", "/home/ivanov/.local/state/quorvel-agent/agent.log"},
      {"relative/state", "/home/ivanov/.local/state/quorvel-agent/agent.log"},
  };
  for (const Case& c : cases) {
    state.Set(c.xdg);
    EXPECT_EQ(DefaultLogPath(), fs::path(c.want)) << (c.xdg ? c.xdg : "(unset)");
  }
}

// Runs `body` in a child process and returns its exit status.
template <class F>
int inChild(F&& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(LogSinkTest, WithoutStandardErrorTheLinesGoToTheFile) {
  TempFolder dir;
  const int status = inChild([&] {
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    ::close(2);
    (void)SetSink(ChooseSink());
    Print("uuid: 1234, version: 1.0.0.4");
    // The place of standard error is taken, so no later descriptor lands there.
    const int next = ::open("/dev/null", O_RDONLY);
    return next == 2 ? 3 : 0;
  });
  EXPECT_EQ(status, 0);
  const fs::path file = dir.path() / "quorvel-agent" / "agent.log";
  const std::string text = readFile(file);
  ASSERT_GE(text.size(), 20u) << text;
  EXPECT_EQ(text.substr(20), "uuid: 1234, version: 1.0.0.4\n");
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(LogSinkTest, WithStandardErrorNothingChanges) {
  TempFolder dir;
  const int status = inChild([&] {
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    (void)SetSink(ChooseSink());
    Print("Send API");
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "quorvel-agent"));
}

#endif

}  // namespace
}  // namespace logging
