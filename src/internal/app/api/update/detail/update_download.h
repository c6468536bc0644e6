#pragma once

// The download's owners: the new file being written, and the digest of its bytes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "pkg/base/result.h"
#include "pkg/base/scoped_generic.h"

namespace api {

// A file being written: created new, filled piece by piece, then flushed to the disk by
// Finish. One that is dropped unfinished is removed again. On Windows the file stays open
// from its creation until Release or its end, denying writes and deletes to others: no
// other program can change or replace the bytes that are checked and then started
// (Linux: the swap lock and O_EXCL keep other agents out; the file is closed by Finish).
// Move-only.
class NewFile {
 public:
  // A descriptor on Linux, a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE) holds none.
  struct HandleTraits {
    static intptr_t InvalidValue() { return -1; }
    static void Free(intptr_t handle);  // the platform's close
  };
  using Handle = base::ScopedGeneric<intptr_t, HandleTraits>;

  NewFile() = default;
  NewFile(std::filesystem::path path, Handle handle)
      : handle_(std::move(handle)), partial_(std::move(path)) {}
  NewFile(NewFile&&) noexcept = default;
  NewFile& operator=(NewFile&&) noexcept = default;
  // An open file cannot be deleted on Windows: the handle goes first.
  ~NewFile() { handle_.reset(); }

  base::Error Write(std::string_view bytes);
  // Flushes the file. Windows: the handle becomes one that reads, sharing reading only,
  // so that the checks by path and the start can open the file and no one can write,
  // rename or remove it. Linux: closes it.
  base::Error Finish();
  // Windows: the SHA-256 of the finished file, read again through the held handle: the
  // bytes that the start will run, whatever another program wrote in any moment before.
  // Linux: nothing (Finish closed the file).
  base::Result<std::optional<std::array<uint8_t, 32>>> HeldDigest();
  // Tests: called inside Finish (Windows) at the one moment in which another program may
  // open the file for writing, so that a test can be that program. Never set otherwise.
  static std::function<void(const std::filesystem::path&)>& InFinishWindow();
  // Lets a finished file go, so that it can be renamed or removed (by this process too).
  void Release() { handle_.reset(); }

 private:
  // A file not finished yet, removed when it is dropped: a full disk or a broken
  // download must not keep a partial copy.
  struct PartialTraits {
    static std::filesystem::path InvalidValue() { return {}; }
    static bool IsValid(const std::filesystem::path& path) { return !path.empty(); }
    static void Free(const std::filesystem::path& path);
  };

  // In this order: moving one into another closes its file before removing it.
  Handle handle_;
  base::ScopedGeneric<std::filesystem::path, PartialTraits> partial_;
};

// A SHA-256 digest computed piece by piece. Move-only.
class Sha256 {
 public:
  // The platform's digest, defined in its own source with the deleter.
  struct State;
  struct Delete {
    void operator()(State* state) const;
  };
  using StatePtr = std::unique_ptr<State, Delete>;
  static base::Result<Sha256> New();
  Sha256() = default;  // computes nothing; New makes one that does

  base::Error Add(std::string_view bytes);
  base::Result<std::array<uint8_t, 32>> Finish();

 private:
  explicit Sha256(StatePtr state) : state_(std::move(state)) {}
  StatePtr state_;
};

base::Result<std::array<uint8_t, 32>> sha256(std::string_view bytes);

}  // namespace api
