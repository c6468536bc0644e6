#include "internal/app/api/update/detail/update_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/app/api/update/update.h"

namespace api {
namespace {

// The installers remove what the list names; a file of the update missing from it would
// stay in the program folder after an uninstall. The structured binding stops compiling
// when UpdatePaths gains a file: name it below and add its suffix to the list.
TEST(UpdateFilesTest, TheListNamesExactlyTheFilesBesideTheExecutable) {
  const std::filesystem::path folder = std::filesystem::path("C") / "Quorvel Agent";
  const auto [executable, newFile, oldFile, lockFile, upFile, failedFile, trialFile] =
      updatePaths(folder / "agent.exe");
  EXPECT_EQ(executable, folder / "agent.exe");
  // The failed-trial record is rewritten through a file of its own (".next").
  std::filesystem::path failedNext = failedFile;
  failedNext += ".next";

  std::set<std::string> made, listed;
  for (const auto& file : {newFile, oldFile, lockFile, upFile, failedFile, failedNext, trialFile}) {
    EXPECT_EQ(file.parent_path(), folder) << file;
    made.insert(file.filename().string());
  }
  for (const auto suffix : kSiblingSuffixes) listed.insert(".agent.exe" + std::string(suffix));
  EXPECT_EQ(made, listed);
}

}  // namespace
}  // namespace api
