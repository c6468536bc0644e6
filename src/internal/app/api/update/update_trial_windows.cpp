#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/handle_windows.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/utf.h"

namespace api::platform {
namespace {

class Child final : public StartedProgram {
 public:
  explicit Child(HANDLE process) : process_(process) {}
  std::optional<long> exitStatus() override {
    if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return -1;
    return long(code);
  }
  void end() override {
    if (exitStatus()) return;
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), INFINITE);
  }

 private:
  sys::UniqueHandle process_;
};

// Sets an environment variable for as long as it lives, then puts back what was there.
class EnvironmentMark {
 public:
  EnvironmentMark(const wchar_t* name, const wchar_t* value) : name_(name) {
    std::vector<wchar_t> buffer(32767);
    const DWORD n = GetEnvironmentVariableW(name, buffer.data(), DWORD(buffer.size()));
    if (n > 0 && n < buffer.size()) previous_ = std::wstring(buffer.data(), n);
    SetEnvironmentVariableW(name, value);
  }
  EnvironmentMark(const EnvironmentMark&) = delete;
  EnvironmentMark& operator=(const EnvironmentMark&) = delete;
  ~EnvironmentMark() { SetEnvironmentVariableW(name_, previous_ ? previous_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> previous_;
};

}  // namespace

base::Result<std::unique_ptr<StartedProgram>> startProgram(const std::filesystem::path& program,
                                                           const std::string& token) {
  const std::string context = "start " + pathText(program);
  // No standard handles at all: the new process logs where a process started without a
  // standard error does, to its file. Nothing is inherited.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = nullptr;
  startup.hStdError = nullptr;
  // The command line names only the program itself.
  std::wstring commandLine = L"\"" + program.native() + L"\"";
  PROCESS_INFORMATION process{};
  {
    const std::wstring name = sys::ToWide(kTrialVariable);
    const std::wstring value = sys::ToWide(token);
    EnvironmentMark onTrial(name.c_str(), value.c_str());
    // The panel's variable is this worker's own, not the new version's.
    EnvironmentMark noPanel(L"QUORVEL_AGENT_PANEL", nullptr);
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
      return sys::LastOsError(context);
    }
  }
  const sys::UniqueHandle threadHandle(process.hThread);
  return std::unique_ptr<StartedProgram>(std::make_unique<Child>(process.hProcess));
}

}  // namespace api::platform
