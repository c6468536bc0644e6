#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include <algorithm>
#include <string>
#include <utility>

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/base/scoped_generic.h"
#include "pkg/sys/os_error.h"

namespace api {
namespace {

base::Error ntError(const std::string& context, NTSTATUS status) {
  return sys::OsError(context, uint32_t(status));
}

struct AlgorithmTraits {
  static BCRYPT_ALG_HANDLE InvalidValue() { return nullptr; }
  static void Free(BCRYPT_ALG_HANDLE algorithm) { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct HashTraits {
  static BCRYPT_HASH_HANDLE InvalidValue() { return nullptr; }
  static void Free(BCRYPT_HASH_HANDLE hash) { BCryptDestroyHash(hash); }
};

}  // namespace

base::Result<NewFile> platform::createFile(const std::filesystem::path& file,
                                           const std::filesystem::path&) {
  // CREATE_NEW: never an existing file or a link left in its place. Others may read it,
  // no more: no other program writes, renames or removes it from now on.
  NewFile::Handle handle(reinterpret_cast<intptr_t>(
      CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!handle) return sys::LastOsError("create " + pathText(file));
  return NewFile(file, std::move(handle));
}

void NewFile::HandleTraits::Free(intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

base::Error NewFile::Write(std::string_view bytes) {
  if (!handle_) return base::Error::New("write: the file is closed");
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_.get());
  while (!bytes.empty()) {
    const DWORD chunk = DWORD(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr))
      return sys::LastOsError("write " + platform::pathText(partial_.get()));
    bytes.remove_prefix(written);
  }
  return {};
}

base::Error NewFile::Finish() {
  if (!handle_) return base::Error::New("close: the file is closed");
  const std::string name = platform::pathText(partial_.get());
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_.get())))
    return sys::LastOsError("flush " + name);
  // The start cannot open a file that a handle writes: the write handle gives way to one
  // that only reads and lets others only read, without a moment in which no handle of
  // ours denies deletion. A read handle sharing reading and writing comes between (it
  // must admit the write handle). Should another program open the file for writing in
  // that moment, the last step fails with a sharing violation, and the file is not used;
  // a program that wrote and let go in that moment is caught by HeldDigest, which reads
  // the held file's bytes themselves, as the signature check that follows does.
  const auto reopen = [&](DWORD sharing) -> base::Result<Handle> {
    Handle next(reinterpret_cast<intptr_t>(
        ReOpenFile(reinterpret_cast<HANDLE>(handle_.get()), GENERIC_READ, sharing, 0)));
    if (!next) return sys::LastOsError("hold " + name);
    return next;
  };
  for (const DWORD sharing : {DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE), DWORD(FILE_SHARE_READ)}) {
    auto next = reopen(sharing);
    if (!next.ok()) return next.err;
    handle_ = std::move(next.value);
    if (sharing & FILE_SHARE_WRITE && InFinishWindow()) InFinishWindow()(partial_.get());
  }
  (void)partial_.release();  // finished: it stays
  return {};
}

base::Result<std::optional<std::array<uint8_t, 32>>> NewFile::HeldDigest() {
  if (!handle_) return base::Error::New("hash: the file is closed");
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_.get());
  const std::string name = "the new file";
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN))
    return sys::LastOsError("hash " + name);
  auto hash = Sha256::New();
  if (!hash.ok()) return hash.err;
  std::string piece(1 << 16, '\0');
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(handle, piece.data(), DWORD(piece.size()), &n, nullptr))
      return sys::LastOsError("hash " + name);
    if (n == 0) break;
    if (base::Error err = hash.value.Add(std::string_view(piece.data(), n))) return err;
  }
  auto digest = hash.value.Finish();
  if (!digest.ok()) return digest.err;
  return std::optional(digest.value);
}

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
  if (!BCRYPT_SUCCESS(status)) return ntError("sha256: open algorithm", status);
  status = BCryptCreateHash(state->algorithm.get(), state->hash.put(), nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) return ntError("sha256: create hash", status);
  return Sha256(std::move(state));
}

base::Error Sha256::Add(std::string_view bytes) {
  if (!state_) return base::Error::New("sha256: no digest");
  while (!bytes.empty()) {
    const ULONG chunk = ULONG(std::min<size_t>(bytes.size(), 1u << 30));
    const NTSTATUS status = BCryptHashData(
        state_->hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0);
    if (!BCRYPT_SUCCESS(status)) return ntError("sha256: hash data", status);
    bytes.remove_prefix(chunk);
  }
  return {};
}

base::Result<std::array<uint8_t, 32>> Sha256::Finish() {
  if (!state_) return base::Error::New("sha256: no digest");
  std::array<uint8_t, 32> digest{};
  const NTSTATUS status =
      BCryptFinishHash(state_->hash.get(), digest.data(), ULONG(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) return ntError("sha256: finish hash", status);
  return digest;
}

}  // namespace api
