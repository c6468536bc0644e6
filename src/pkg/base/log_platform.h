#pragma once

// The operating system's side of the log: standard error and the log file.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "pkg/base/scoped_generic.h"

namespace logging::platform {

// A file opened for appending whole lines, shared so that others may read, rename or
// delete it while it is open. Closed by its destructor.
class AppendFile {
 public:
  explicit AppendFile(const std::filesystem::path& file);

  bool ok() const { return handle_.is_valid(); }
  uint64_t Size() const;
  void Append(std::string_view bytes);

 private:
  // A descriptor or a HANDLE; -1 (INVALID_HANDLE_VALUE) holds none.
  struct HandleTraits {
    static intptr_t InvalidValue() { return -1; }
    static void Free(intptr_t handle);  // the platform's close
  };
  base::ScopedGeneric<intptr_t, HandleTraits> handle_;
};

// Renames `from` to `to`, replacing `to` if it exists.
bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates the folder and its parents; a folder the process creates is the user's own.
void MakeFolder(const std::filesystem::path& folder);

bool StandardErrorIsOpen();

// Keeps the place of a closed standard error taken, so that no file or socket opened
// later becomes standard error and receives stray output.
void HoldStandardErrorPlace();

std::filesystem::path DefaultLogPath();

// The local time of `when`, as the line's timestamp shows it.
std::tm LocalTime(std::time_t when);

}  // namespace logging::platform
