/*
 * Starts test programs and probes files through the Win32 API, giving tests the same functions as
 * on Linux. The functions keep no state between calls and close the handles they open, so a probe
 * does not go on holding the file. Failures come back as plain values: -1, false, an empty text,
 * or an outcome line with the error's number. The tries may delete or move the file they are
 * given, so ask for its identity or attributes before them.
 */
#include <windows.h>

#include <functional>
#include <string>

#include "pkg/sys/utf.h"
#include "process_util.h"

namespace apitest {

int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& stderrFile) {
  // TRUE makes the handle inheritable; without it the child could not write to the file, even
  // though CreateProcessW is told to pass handles on.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE err = CreateFileW(stderrFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (err == INVALID_HANDLE_VALUE) return -1;
  std::wstring commandLine = L"\"" + program.native() + L"\"";
  for (const std::string& a : args) commandLine += L" \"" + sys::ToWide(a) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // Standard output goes to the same file as standard error, unlike on Linux, where it stays the
  // caller's.
  startup.hStdOutput = err;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  const BOOL ok = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &startup, &process);
  // The child has its own inherited handle by now; closing here also covers the failure return
  // below.
  CloseHandle(err);
  if (!ok) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

bool IsHidden(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

// No /proc to ask (Wine's describes Wine); the new program starts with no standard
// handles.
std::string StartedProgramDescriptors() { return ""; }

std::string FileIdentity(const std::filesystem::path& file) {
  // No access asked for: a file held by another handle opens all the same.
  const HANDLE handle =
      CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "";
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return "";
  // The volume serial and both halves of the file index are needed: an index is unique only within
  // its volume. A rename on the same volume keeps the text.
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
         ":" + std::to_string(info.nFileIndexLow);
}

std::vector<std::string> TriesOfAnotherProgram(const std::filesystem::path& file) {
  const auto open = [&](DWORD access, DWORD sharing) {
    const HANDLE handle =
        CreateFileW(file.c_str(), access, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(handle);
    return TRUE;
  };
  // Sharing everything means that a refusal comes from how the other handle was opened, not from
  // this one's own demands. The start's open leaves out write sharing, so it also fails while
  // someone holds the file open for writing.
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const std::filesystem::path elsewhere = file.parent_path() / "moved away";
  struct Try {
    const char* name;
    std::function<BOOL()> op;
  };
  // The order matters, since the tries act on the real file: once the delete is allowed, the
  // rename after it finds nothing to move and gives an error.
  const Try tries[] = {
      {"write", [&] { return open(GENERIC_WRITE, all); }},
      {"read", [&] { return open(GENERIC_READ, all); }},
      {"start's open",
       [&] { return open(GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE); }},
      {"delete", [&] { return DeleteFileW(file.c_str()); }},
      {"rename", [&] { return MoveFileExW(file.c_str(), elsewhere.c_str(), 0); }},
  };
  std::vector<std::string> outcomes;
  for (const Try& t : tries) {
    const BOOL ok = t.op();
    // Read directly after the try, before building the text can change the thread's last error; it
    // counts only when the try failed.
    const DWORD error = GetLastError();
    outcomes.push_back(std::string(t.name) + ": " +
                       (ok                                 ? "allowed"
                        : error == ERROR_SHARING_VIOLATION ? "sharing violation"
                                                           : "error " + std::to_string(error)));
  }
  return outcomes;
}

}  // namespace apitest
