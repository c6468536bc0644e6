// When the X server goes away under a running host, the process writes one fatal log
// line and exits with status 1. The test starts an X server of its own for this.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace exdraw {
namespace {

// Reads from fd until a line feed or the end.
std::string readLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string readAll(int fd) {
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, size_t(n));
  return all;
}

// Starts argv with the given fds in place of stdout and stderr (-1: inherited).
pid_t spawn(const std::vector<std::string>& args, int out, int err,
            const std::vector<std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings(env);
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) envStrings.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

TEST(DisplayLoss, OneFatalLineAndExitStatusOne) {
  // The X server tells its display number on a pipe of ours.
  int displayPipe[2];
  ASSERT_EQ(pipe(displayPipe), 0);
  const pid_t server = spawn({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0",
                              "640x480x24", "-nolisten", "tcp"},
                             -1, -1, {});
  ASSERT_GT(server, 0) << "cannot start Xvfb";
  close(displayPipe[1]);
  const std::string number = readLine(displayPipe[0]);
  close(displayPipe[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";

  int outPipe[2], errPipe[2];
  ASSERT_EQ(pipe(outPipe), 0);
  ASSERT_EQ(pipe(errPipe), 0);
  const pid_t agent =
      spawn({AGENT_DISPLAY_LOSS_HELPER}, outPipe[1], errPipe[1], {"DISPLAY=:" + number});
  close(outPipe[1]);
  close(errPipe[1]);
  ASSERT_GT(agent, 0);
  EXPECT_EQ(readLine(outPipe[0]), "ready");
  close(outPipe[0]);

  kill(server, SIGTERM);
  int serverStatus = 0;
  waitpid(server, &serverStatus, 0);

  const std::string log = readAll(errPipe[0]);
  close(errPipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(agent, &status, 0), agent);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "; log:\n" << log;
  EXPECT_EQ(WEXITSTATUS(status), 1) << log;
  // After the canvas's start-up line, the fatal one alone: nothing of Xlib's own.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d canvas: [^\n]*\n)"
                                               R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"
                                               R"(lost the connection to the X server :\d+\n)")))
      << log;
}

}  // namespace
}  // namespace exdraw
