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

// Each code gives its kind, and its text: the system's words (which differ between
// Windows and Wine, so only their form is checked) and the code, or only the code when
// the system has no words for it.
TEST(OsError, MapsWindowsCodesToKindAndText) {
  struct Case {
    uint32_t code;
    base::ErrorKind kind;
    const char* number;
    bool hasWords;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, base::ErrorKind::kNotFound, "0x00000002", true},
      {ERROR_PATH_NOT_FOUND, base::ErrorKind::kNotFound, "0x00000003", true},
      {ERROR_SHARING_VIOLATION, base::ErrorKind::kInUse, "0x00000020", true},
      {ERROR_LOCK_VIOLATION, base::ErrorKind::kInUse, "0x00000021", true},
      {ERROR_ACCESS_DENIED, base::ErrorKind::kAccessDenied, "0x00000005", true},
      {ERROR_INVALID_HANDLE, base::ErrorKind::kOther, "0x00000006", true},
      // The same codes inside an HRESULT, as COM gives them.
      {0x80070002u, base::ErrorKind::kNotFound, "0x80070002", true},
      {0x80070005u, base::ErrorKind::kAccessDenied, "0x80070005", true},
      // A customer code: the system has no words for it.
      {0x2000BEEFu, base::ErrorKind::kOther, "0x2000BEEF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    for (const base::Error& err : {OsError("open x", c.code), [&] {
                                     SetLastError(c.code);
                                     return LastOsError("open x");
                                   }()}) {
      EXPECT_EQ(err.kind(), c.kind);
      const std::string& message = err.message();
      if (!c.hasWords) {
        EXPECT_EQ(message, std::string("open x: error ") + c.number);
        continue;
      }
      const std::string prefix = "open x: ", suffix = std::string(" (") + c.number + ")";
      ASSERT_GT(message.size(), prefix.size() + suffix.size()) << message;
      EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
      EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix) << message;
      const std::string words =
          message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
      EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << message;
      EXPECT_NE(words.back(), '.') << message;
      EXPECT_NE(words.back(), ' ') << message;
    }
  }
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

// Each errno value gives its kind and the C library's text, whether it is passed or read
// from errno.
TEST(OsError, MapsErrnoToKindAndText) {
  struct Case {
    int code;
    base::ErrorKind kind;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, base::ErrorKind::kNotFound, "open x: No such file or directory"},
      {ENOTDIR, base::ErrorKind::kNotFound, "open x: Not a directory"},
      {EBUSY, base::ErrorKind::kInUse, "open x: Device or resource busy"},
      {ETXTBSY, base::ErrorKind::kInUse, "open x: Text file busy"},
      {EACCES, base::ErrorKind::kAccessDenied, "open x: Permission denied"},
      {EPERM, base::ErrorKind::kAccessDenied, "open x: Operation not permitted"},
      {EIO, base::ErrorKind::kOther, "open x: Input/output error"},
      {ENOBUFS, base::ErrorKind::kOther, "open x: No buffer space available"},
      {9999, base::ErrorKind::kOther, "open x: Unknown error 9999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const base::Error passed = OsError("open x", static_cast<uint32_t>(c.code));
    errno = c.code;
    const base::Error read = LastOsError("open x");
    for (const base::Error& err : {passed, read}) {
      EXPECT_EQ(err.kind(), c.kind);
      EXPECT_EQ(err.message(), c.text);
    }
  }
}
#endif

}  // namespace
}  // namespace sys
