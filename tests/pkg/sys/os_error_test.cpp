// The kind of an error is read off the system's own code where the call failed.
#include "pkg/sys/os_error.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <filesystem>
#include <fstream>
#include <string>

namespace sys {
namespace {

#ifdef _WIN32
base::Error openError(const std::wstring& path, DWORD share, DWORD flags = 0) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                         flags, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return {};
  }
  return OsError("open", GetLastError());
}

TEST(OsErrorKind, FromWhatTheCallReturned) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto file = dir / "os_error_kind.txt";
  std::ofstream(file) << "x";
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(openError(file.wstring(), FILE_SHARE_READ).kind(), base::ErrorKind::kInUse);
  CloseHandle(held);
  EXPECT_EQ(openError((dir / "no such file").wstring(), 0).kind(), base::ErrorKind::kNotFound);
  EXPECT_EQ(openError((dir / "no such dir" / "x").wstring(), 0).kind(), base::ErrorKind::kNotFound);
  // A folder opened as a file.
  EXPECT_EQ(openError(dir.wstring(), 0).kind(), base::ErrorKind::kAccessDenied);
  // The same code wrapped in an HRESULT, as COM returns it.
  EXPECT_EQ(OsError("query", 0x80070002u).kind(), base::ErrorKind::kNotFound);
  EXPECT_EQ(OsError("query", 0x80041010u).kind(), base::ErrorKind::kOther);
  std::filesystem::remove(file);
}
#else
base::Error openError(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return {};
  }
  return OsError("open", static_cast<uint32_t>(errno));
}

TEST(OsErrorKind, FromWhatTheCallReturned) {
  EXPECT_EQ(openError("/no such file", O_RDONLY).kind(), base::ErrorKind::kNotFound);
  EXPECT_EQ(openError("/etc/hostname/x", O_RDONLY).kind(), base::ErrorKind::kNotFound);
  // The running program cannot be opened for writing.
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(openError(self.string(), O_WRONLY).kind(), base::ErrorKind::kInUse);
  EXPECT_EQ(OsError("x", EACCES).kind(), base::ErrorKind::kAccessDenied);
  EXPECT_EQ(OsError("x", EIO).kind(), base::ErrorKind::kOther);
  EXPECT_EQ(OsError("open", ENOENT).message(), "open: No such file or directory");
}
#endif

}  // namespace
}  // namespace sys
