#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/api/update_platform.h"
#include "pkg/base/scoped_generic.h"
#include "pkg/sys/handle_windows.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/utf.h"

namespace api::platform {

std::string text(const std::filesystem::path& p) { return sys::ToUtf8(p.native()); }

base::Error ntError(const std::string& context, NTSTATUS status) {
  return sys::OsError(context, uint32_t(status));
}

base::Result<std::filesystem::path> executablePath() {
  // Long paths are read whole: the buffer grows until the name fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0) return sys::LastOsError("GetModuleFileNameW");
    if (n < buffer.size())
      return std::filesystem::path(std::wstring(buffer.data(), n)).lexically_normal();
    if (buffer.size() >= 32768) return base::Error::New("GetModuleFileNameW: path too long");
    buffer.resize(buffer.size() * 2);
  }
}

base::Result<NewFile> createFile(const std::filesystem::path& file, const std::filesystem::path&) {
  // CREATE_NEW: never an existing file or a link left in its place.
  NewFile::Handle handle(reinterpret_cast<intptr_t>(
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!handle) return sys::LastOsError("create " + text(file));
  return NewFile(file, std::move(handle));
}

base::Error removeFile(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return base::Error::New("remove " + text(file) + ": a directory or link is left alone");
  }
  if (!DeleteFileW(file.c_str())) return sys::LastOsError("remove " + text(file));
  return {};
}

base::Error renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return sys::LastOsError("rename " + text(from) + " " + text(to));
  return {};
}

const bool kOldProcessPassesName = false;

namespace {

struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::filesystem::path& file) {
  // No access asked for: a running image or a file held by a scanner opens all the same.
  const sys::UniqueHandle handle(CreateFileW(file.c_str(), 0,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle || !GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

bool runsFrom(const std::filesystem::path& file) {
  // The module's name stays what it was at start, also once the file has been renamed:
  // its identity is taken while the name is sure to be its own.
  static const std::optional<FileId> self = [] {
    auto path = executablePath();
    return path.ok() ? fileId(path.value) : std::nullopt;
  }();
  if (file.empty() || !self) return false;
  return fileId(file) == self;
}

base::Error openExclusively(const std::filesystem::path& file) {
  const sys::UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return sys::LastOsError("open " + text(file));
  return {};
}

// Virus scanners and indexers open new executables for a moment; a file they hold, or
// one whose deletion is still pending, gives ERROR_ACCESS_DENIED as well as a sharing
// violation.
const bool kAccessDeniedMayPass = true;

// MOVEFILE_WRITE_THROUGH already made the renames durable.
base::Error syncDirectory(const std::filesystem::path&) { return {}; }

// The new file is created exclusively; a second agent's attempt fails on it.
base::Result<SwapLock> lockSwap(const std::filesystem::path&) { return SwapLock(); }

base::Result<std::string> fileVersion(const std::filesystem::path& file) {
  const std::string context = "version of " + text(file);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return sys::LastOsError(context);
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return sys::LastOsError(context);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
    return base::Error::New(context + ": no fixed file information");
  }
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionLS));
}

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

base::Result<std::unique_ptr<StartedProgram>> startProgram(const std::filesystem::path& program) {
  const std::string context = "start " + text(program);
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
    EnvironmentMark onTrial(name.c_str(), L"1");
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
      return sys::LastOsError(context);
    }
  }
  const sys::UniqueHandle threadHandle(process.hThread);
  return std::unique_ptr<StartedProgram>(std::make_unique<Child>(process.hProcess));
}

bool onTrial() {
  wchar_t value[8] = {};
  const DWORD n = GetEnvironmentVariableW(sys::ToWide(kTrialVariable).c_str(), value, 8);
  return n == 1 && value[0] == L'1';
}

bool packageManaged(const std::filesystem::path&) { return false; }

void exitNow() {
  // Unlike ExitProcess, this runs no DLL detach code, which could wait forever on a lock
  // held by the render thread that was just stopped inside the OpenGL driver.
  TerminateProcess(GetCurrentProcess(), 0);
  std::_Exit(0);
}

}  // namespace api::platform

namespace api {

// Never called: no swap lock is held on Windows.
void SwapLockTraits::Free(intptr_t) {}

void NewFile::HandleTraits::Free(intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

base::Error NewFile::Write(std::string_view bytes) {
  if (!handle_) return base::Error::New("write: the file is closed");
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_.get());
  while (!bytes.empty()) {
    const DWORD chunk = DWORD(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr))
      return sys::LastOsError("write " + platform::text(partial_.get()));
    bytes.remove_prefix(written);
  }
  return {};
}

base::Error NewFile::Finish() {
  if (!handle_) return base::Error::New("close: the file is closed");
  const std::string name = platform::text(partial_.get());
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_.get())))
    return sys::LastOsError("flush " + name);
  if (!CloseHandle(reinterpret_cast<HANDLE>(handle_.release())))
    return sys::LastOsError("close " + name);
  (void)partial_.release();  // finished: it stays
  return {};
}

namespace {

struct AlgorithmTraits {
  static BCRYPT_ALG_HANDLE InvalidValue() { return nullptr; }
  static void Free(BCRYPT_ALG_HANDLE algorithm) { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct HashTraits {
  static BCRYPT_HASH_HANDLE InvalidValue() { return nullptr; }
  static void Free(BCRYPT_HASH_HANDLE hash) { BCryptDestroyHash(hash); }
};

}  // namespace

struct Sha256::State {
  // In this order: the hash goes before the algorithm it was made with.
  base::ScopedGeneric<BCRYPT_ALG_HANDLE, AlgorithmTraits> algorithm;
  base::ScopedGeneric<BCRYPT_HASH_HANDLE, HashTraits> hash;
};
void Sha256::Delete::operator()(State* state) const { delete state; }

base::Result<Sha256> Sha256::New() {
  StatePtr state(new State);
  NTSTATUS status =
      BCryptOpenAlgorithmProvider(state->algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) return platform::ntError("sha256: open algorithm", status);
  status = BCryptCreateHash(state->algorithm.get(), state->hash.put(), nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) return platform::ntError("sha256: create hash", status);
  return Sha256(std::move(state));
}

base::Error Sha256::Add(std::string_view bytes) {
  if (!state_) return base::Error::New("sha256: no digest");
  while (!bytes.empty()) {
    const ULONG chunk = ULONG(std::min<size_t>(bytes.size(), 1u << 30));
    const NTSTATUS status = BCryptHashData(
        state_->hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0);
    if (!BCRYPT_SUCCESS(status)) return platform::ntError("sha256: hash data", status);
    bytes.remove_prefix(chunk);
  }
  return {};
}

base::Result<std::array<uint8_t, 32>> Sha256::Finish() {
  if (!state_) return base::Error::New("sha256: no digest");
  std::array<uint8_t, 32> digest{};
  const NTSTATUS status =
      BCryptFinishHash(state_->hash.get(), digest.data(), ULONG(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) return platform::ntError("sha256: finish hash", status);
  return digest;
}

}  // namespace api
