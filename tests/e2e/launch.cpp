// Starts the program named by the first argument with this process's standard handles,
// waits for it, and exits with its Windows exit code. With "--command LINE" it starts
// LINE as a whole command line instead, as Windows does for a Run value. With
// "--detached PROGRAM" the program gets no standard handles and no console, as the
// shell starts a Run-key entry. With "--hold FILE" it starts nothing: it opens FILE to
// read, sharing only reading (as a scanner or a backup program may), prints "held" and
// keeps it open until it is killed.
//
// Under Wine the exit status of a process's own Unix side can be a signal even when the
// program ended with status 0: Wine tears down the graphics driver after the program's
// last thread has gone. The end-to-end tests want the status the program itself chose.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc == 3 ? argv[1] : L"";
  if (mode == L"--hold") {
    const HANDLE held = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "launch: cannot hold the file: %lu\n", GetLastError());
      return 2;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
  }
  const bool wholeLine = mode == L"--command";
  const bool detached = mode == L"--detached";
  if (argc != 2 && !wholeLine && !detached) {
    std::fprintf(stderr,
                 "usage: launch PROGRAM | launch --command LINE | launch --detached PROGRAM | "
                 "launch --hold FILE\n");
    return 2;
  }
  const wchar_t* program = argv[argc - 1];
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (!detached) {
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  // The program sees exactly its own path as its command line, as when started directly.
  std::wstring commandLine =
      wholeLine ? std::wstring(program) : L"\"" + std::wstring(program) + L"\"";
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(wholeLine ? nullptr : program, commandLine.data(), nullptr, nullptr,
                      !detached, detached ? DETACHED_PROCESS : 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "launch: CreateProcess failed: %lu\n", GetLastError());
    return 2;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 2;
  if (!GetExitCodeProcess(process.hProcess, &code)) code = 2;
  CloseHandle(process.hProcess);
  return int(code);
}
