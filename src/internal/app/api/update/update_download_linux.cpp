#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/os_error.h"

namespace api {

base::Result<NewFile> platform::createFile(const std::filesystem::path& file,
                                           const std::filesystem::path& like) {
  struct stat likeStat {};
  if (::stat(like.c_str(), &likeStat) != 0) return sys::LastOsError("stat " + like.string());
  // Never an existing file, never through a link: the file is ours alone.
  NewFile::Handle fd(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return sys::LastOsError("create " + file.string());
  const int descriptor = int(fd.get());
  // From here on the new file is removed unless it is finished.
  NewFile created(file, std::move(fd));
  // Never writable by group or others, whatever the executable was: no one else may
  // change a file that is to run.
  if (::fchmod(descriptor, likeStat.st_mode & 07755) != 0)
    return sys::LastOsError("chmod " + file.string());
  return created;
}

// Closed by Finish: the swap lock and O_EXCL keep other agents out.
base::Result<std::optional<std::array<uint8_t, 32>>> NewFile::HeldDigest() {
  return std::optional<std::array<uint8_t, 32>>();
}

void NewFile::HandleTraits::Free(intptr_t handle) { ::close(int(handle)); }

base::Error NewFile::Write(std::string_view bytes) {
  if (!handle_) return base::Error::New("write: the file is closed");
  while (!bytes.empty()) {
    const ssize_t n = ::write(int(handle_.get()), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sys::LastOsError("write " + partial_.get().string());
    bytes.remove_prefix(size_t(n));
  }
  return {};
}

base::Error NewFile::Finish() {
  if (!handle_) return base::Error::New("close: the file is closed");
  const std::string name = partial_.get().string();
  if (::fsync(int(handle_.get())) != 0) return sys::LastOsError("flush " + name);
  if (::close(int(handle_.release())) != 0) return sys::LastOsError("close " + name);
  (void)partial_.release();  // finished: it stays
  return {};
}

// libsodium's SHA-256, which the signature check links anyway: OpenSSL's libcrypto only
// for this cost the agent about 3 MiB resident.
struct Sha256::State {
  crypto_hash_sha256_state hash;
};
void Sha256::Delete::operator()(State* state) const { delete state; }

base::Result<Sha256> Sha256::New() {
  StatePtr state(new State);
  if (crypto_hash_sha256_init(&state->hash) != 0)
    return base::Error::New("sha256: cannot start a digest");
  return Sha256(std::move(state));
}

base::Error Sha256::Add(std::string_view bytes) {
  if (!state_ ||
      crypto_hash_sha256_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                                bytes.size()) != 0)
    return base::Error::New("sha256: digest failed");
  return {};
}

base::Result<std::array<uint8_t, 32>> Sha256::Finish() {
  static_assert(crypto_hash_sha256_BYTES == 32);
  std::array<uint8_t, 32> digest{};
  if (!state_ || crypto_hash_sha256_final(&state_->hash, digest.data()) != 0) {
    return base::Error::New("sha256: digest failed");
  }
  return digest;
}

}  // namespace api
