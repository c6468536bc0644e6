#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "process_util.h"

extern char** environ;

namespace apitest {

// Nothing holds the new file on Linux: the swap lock keeps other agents out.
std::vector<std::string> TriesOfAnotherProgram(const std::filesystem::path&) { return {}; }

std::string FileIdentity(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return "";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& stderrFile) {
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool IsHidden(const std::filesystem::path&) { return false; }

// 0 and 1 hold their places, so that the files and sockets the program opens never
// become its standard input or output; 2 stays closed, so that it logs to its file.
std::string StartedProgramDescriptors() { return "0 /dev/null\n1 /dev/null\n2 closed\n"; }

}  // namespace apitest
