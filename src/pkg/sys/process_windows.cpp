#include <windows.h>
// After windows.h.
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "pkg/sys/handle_windows.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/process.h"
#include "pkg/sys/utf.h"

namespace sys {
namespace {

bool sameName(std::wstring_view entry, const std::string& name) {
  const std::wstring wide = ToWide(name);
  return entry.size() > wide.size() && entry[wide.size()] == L'=' &&
         _wcsnicmp(entry.data(), wide.c_str(), wide.size()) == 0;
}

// This process's environment without the dropped names, with the added entries, as a
// block for CreateProcessW (sorted order is not required for the variables themselves).
std::vector<wchar_t> environmentBlock(const SpawnOptions& options,
                                      const std::vector<std::wstring>& added) {
  std::vector<wchar_t> block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* e = strings; e && *e; e += std::wcslen(e) + 1) {
    const std::wstring_view entry(e);
    bool drop = sameName(entry, options.channelVariable);
    for (const auto& n : options.unset) drop = drop || sameName(entry, n);
    for (const auto& [n, v] : options.set) drop = drop || sameName(entry, n);
    if (!drop) block.insert(block.end(), entry.begin(), entry.end() + 1);
  }
  if (strings) FreeEnvironmentStringsW(strings);
  for (const auto& a : added) block.insert(block.end(), a.c_str(), a.c_str() + a.size() + 1);
  block.push_back(L'\0');
  return block;
}

uint64_t ticks(FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The process's threads, opened to read their times: Wine gives no complete process times
// of another process, but reads each thread's from the system. Listed anew every minute
// (a list of every thread of the system, dear under Wine), read at every call.
struct Threads {
  std::vector<UniqueHandle> handles;
  std::chrono::steady_clock::time_point listed{};

  uint64_t Times(DWORD processId) {
    const auto now = std::chrono::steady_clock::now();
    if (handles.empty() || now - listed >= std::chrono::minutes(1)) {
      listed = now;
      handles.clear();
      UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
      THREADENTRY32 entry{};
      entry.dwSize = sizeof entry;
      for (BOOL more = snapshot.is_valid() && Thread32First(snapshot.get(), &entry); more;
           more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != processId) continue;
        UniqueHandle thread(
            OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
        if (thread.is_valid()) handles.push_back(std::move(thread));
      }
    }
    uint64_t total = 0;
    FILETIME created, exited, kernel, user;
    for (const auto& thread : handles)
      if (GetThreadTimes(thread.get(), &created, &exited, &kernel, &user))
        total += ticks(kernel) + ticks(user);
    return total;
  }
};

ProcessEnd endOf(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) code = 0xFFFFFFFF;
  return ProcessEnd{0, uint32_t(code)};
}

}  // namespace

struct ChildProcess::State {
  UniqueHandle process;
  UniqueHandle channel;
  UniqueHandle job;
  Threads threads;
};

std::string DescribeEnd(const ProcessEnd& end) {
  char text[32];
  if (end.status >= 0x80000000u)
    std::snprintf(text, sizeof text, "exit status 0x%08x", unsigned(end.status));
  else
    std::snprintf(text, sizeof text, "exit status %u", unsigned(end.status));
  return text;
}

ChildProcess::ChildProcess() = default;
ChildProcess::~ChildProcess() = default;
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
bool ChildProcess::Valid() const { return state_ && state_->process.is_valid(); }

base::Result<ChildProcess> ChildProcess::Spawn(const SpawnOptions& options) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!options.channelVariable.empty() && !CreatePipe(&readEnd, &writeEnd, nullptr, 0))
    return LastOsError("CreatePipe");
  UniqueHandle reader(readEnd), writer(writeEnd);
  std::vector<std::wstring> added;
  for (const auto& [n, v] : options.set) added.push_back(ToWide(n + "=" + v));
  if (writer.is_valid()) {
    SetHandleInformation(writer.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    added.push_back(
        ToWide(options.channelVariable + "=" + std::to_string(uintptr_t(writer.get()))));
  }
  std::vector<wchar_t> env = environmentBlock(options, added);
  // Standard error as this process has it; input and output on nothing.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  UniqueHandle error;
  const HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
  if (own && own != INVALID_HANDLE_VALUE) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
      error.reset(copy);
  }
  startup.hStdError = error.get();
  std::wstring commandLine = L"\"" + options.program.native() + L"\"";
  PROCESS_INFORMATION process{};
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
  if (options.tied) flags |= CREATE_SUSPENDED;
  if (!CreateProcessW(options.program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                      env.data(), nullptr, &startup, &process)) {
    return LastOsError("start " + ToUtf8(options.program.native()));
  }
  const UniqueHandle thread(process.hThread);
  ChildProcess child;
  child.state_ = std::make_unique<State>();
  child.state_->process.reset(process.hProcess);
  child.state_->channel = std::move(reader);
  if (options.tied) {
    // Closed with this process, the job ends the child with it.
    child.state_->job.reset(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!child.state_->job.is_valid() ||
        !SetInformationJobObject(child.state_->job.get(), JobObjectExtendedLimitInformation,
                                 &limits, sizeof limits) ||
        !AssignProcessToJobObject(child.state_->job.get(), process.hProcess)) {
      base::Error err = LastOsError("tie the child to this process");
      TerminateProcess(process.hProcess, 1);
      return err;
    }
    ResumeThread(process.hThread);
  }
  return child;
}

std::optional<ProcessEnd> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (!Valid()) return ProcessEnd{};
  const DWORD ms = DWORD(std::max<long long>(0, timeout.count()));
  if (WaitForSingleObject(state_->process.get(), ms) != WAIT_OBJECT_0) return std::nullopt;
  return endOf(state_->process.get());
}

ProcessEnd ChildProcess::Kill() {
  if (!Valid()) return {};
  TerminateProcess(state_->process.get(), 1);
  WaitForSingleObject(state_->process.get(), INFINITE);
  return endOf(state_->process.get());
}

void ChildProcess::Stop(std::chrono::milliseconds) { (void)Kill(); }

base::Result<ProcessUsage> ChildProcess::Usage(bool cpu) {
  if (!Valid()) return base::Error::New("no process");
  ProcessUsage usage;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (!K32GetProcessMemoryInfo(state_->process.get(), &memory, sizeof memory))
    return LastOsError("GetProcessMemoryInfo");
  usage.residentBytes = memory.WorkingSetSize;
  if (!cpu) return usage;
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(state_->process.get(), &created, &exited, &kernel, &user))
    return LastOsError("GetProcessTimes");
  // Wine gives another process's times only in part: its threads' are read too (a request
  // each, so only every third check).
  const uint64_t all = std::max(ticks(kernel) + ticks(user),
                                state_->threads.Times(GetProcessId(state_->process.get())));
  usage.cpu = std::chrono::milliseconds(all / 10000);
  return usage;
}

std::string ChildProcess::Messages() {
  std::string got;
  if (!state_ || !state_->channel.is_valid()) return got;
  DWORD available = 0;
  while (PeekNamedPipe(state_->channel.get(), nullptr, 0, nullptr, &available, nullptr) &&
         available > 0) {
    char buffer[64];
    DWORD n = 0;
    if (!ReadFile(state_->channel.get(), buffer, std::min<DWORD>(available, sizeof buffer), &n,
                  nullptr) ||
        n == 0)
      break;
    got.append(buffer, n);
  }
  return got;
}

void ChildProcess::Untie() {
  if (!state_ || !state_->job.is_valid()) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  (void)SetInformationJobObject(state_->job.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
}

}  // namespace sys
