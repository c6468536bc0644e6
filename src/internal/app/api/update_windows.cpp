#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/api/update_platform.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/utf.h"

namespace api::platform {
namespace {

base::Error lastError(const std::string& context) { return sys::OsError(context, GetLastError()); }

std::string text(const std::filesystem::path& p) { return sys::ToUtf8(p.native()); }

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE h) const { BCryptCloseAlgorithmProvider(h, 0); }
};
struct HashCloser {
  void operator()(BCRYPT_HASH_HANDLE h) const { BCryptDestroyHash(h); }
};

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    HeapFree(GetProcessHeap(), 0, list);
  }
};
using AttributeList = std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter>;

base::Error ntError(const std::string& context, NTSTATUS status) {
  return sys::OsError(context, uint32_t(status));
}

// A list that lets the child inherit exactly these handles and no other.
base::Result<AttributeList> inheritOnly(HANDLE* handles, size_t count) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* raw = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size));
  if (!raw) return base::Error::New("out of memory");
  if (!InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
    base::Error err = lastError("InitializeProcThreadAttributeList");
    HeapFree(GetProcessHeap(), 0, raw);
    return err;
  }
  AttributeList list(raw);
  if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    return lastError("UpdateProcThreadAttribute");
  }
  return list;
}

}  // namespace

base::Result<std::filesystem::path> executablePath() {
  // Long paths are read whole: the buffer grows until the name fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0) return lastError("GetModuleFileNameW");
    if (n < buffer.size())
      return std::filesystem::path(std::wstring(buffer.data(), n)).lexically_normal();
    if (buffer.size() >= 32768) return base::Error::New("GetModuleFileNameW: path too long");
    buffer.resize(buffer.size() * 2);
  }
}

base::Error writeFile(const std::filesystem::path& file, std::string_view bytes,
                      const std::filesystem::path&) {
  // CREATE_NEW: never an existing file or a link left in its place.
  Handle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) return lastError("create " + text(file));
  base::Error err;
  while (!err && !bytes.empty()) {
    const DWORD chunk = DWORD(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h.get(), bytes.data(), chunk, &written, nullptr)) {
      err = lastError("write " + text(file));
    } else {
      bytes.remove_prefix(written);
    }
  }
  if (!err && !FlushFileBuffers(h.get())) err = lastError("flush " + text(file));
  if (!CloseHandle(h.release()) && !err) err = lastError("close " + text(file));
  // A full disk must not keep a partial copy.
  if (err) DeleteFileW(file.c_str());
  return err;
}

base::Error removeFile(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return base::Error::New("remove " + text(file) + ": a directory or link is left alone");
  }
  if (!DeleteFileW(file.c_str())) return lastError("remove " + text(file));
  return {};
}

FileError renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    // Virus scanners and indexers open new executables for a moment.
    const bool transient = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
                           code == ERROR_LOCK_VIOLATION;
    return {sys::OsError("rename " + text(from) + " " + text(to), code), transient};
  }
  return {};
}

// MOVEFILE_WRITE_THROUGH already made the renames durable.
base::Error syncDirectory(const std::filesystem::path&) { return {}; }

// The new file is created exclusively; a second agent's attempt fails on it.
base::Result<std::shared_ptr<void>> lockSwap(const std::filesystem::path&) {
  return std::shared_ptr<void>();
}

base::Result<std::string> fileVersion(const std::filesystem::path& file, std::string_view) {
  const std::string context = "version of " + text(file);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return lastError(context);
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return lastError(context);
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

base::Error hideFile(const std::filesystem::path& file) {
  if (!SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN))
    return lastError("hide " + text(file));
  return {};
}

base::Error startProgram(const std::filesystem::path& program) {
  const std::string context = "start " + text(program);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));
  Handle output(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                            OPEN_EXISTING, 0, nullptr));
  if (input.get() == INVALID_HANDLE_VALUE || output.get() == INVALID_HANDLE_VALUE) {
    return lastError(context + ": open NUL");
  }
  HANDLE inherited[] = {input.get(), output.get()};
  auto attributes = inheritOnly(inherited, 2);
  if (!attributes.ok()) return base::Error::Wrap(context, attributes.err);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = output.get();
  startup.lpAttributeList = attributes.value.get();
  // The command line names only the program itself.
  std::wstring commandLine = L"\"" + program.native() + L"\"";
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup.StartupInfo, &process)) {
    return lastError(context);
  }
  Handle processHandle(process.hProcess);
  Handle threadHandle(process.hThread);
  return {};
}

base::Result<std::array<uint8_t, 32>> sha256(std::string_view bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) return ntError("sha256: open algorithm", status);
  std::unique_ptr<void, AlgorithmCloser> ownedAlgorithm(algorithm);
  BCRYPT_HASH_HANDLE hash = nullptr;
  status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) return ntError("sha256: create hash", status);
  std::unique_ptr<void, HashCloser> ownedHash(hash);
  while (!bytes.empty()) {
    const ULONG chunk = ULONG(std::min<size_t>(bytes.size(), 1u << 30));
    status =
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0);
    if (!BCRYPT_SUCCESS(status)) return ntError("sha256: hash data", status);
    bytes.remove_prefix(chunk);
  }
  std::array<uint8_t, 32> digest{};
  status = BCryptFinishHash(hash, digest.data(), ULONG(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) return ntError("sha256: finish hash", status);
  return digest;
}

void exitNow() {
  // Unlike ExitProcess, this runs no DLL detach code, which could wait forever on a lock
  // held by the render thread that was just stopped inside the OpenGL driver.
  TerminateProcess(GetCurrentProcess(), 0);
  std::_Exit(0);
}

}  // namespace api::platform
