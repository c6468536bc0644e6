#pragma once

// Reading the files below a root directory, for the Linux tree's readers (memory, disks,
// the rest): whole files with the reason a read failed, directory listings, and the small
// text rules those files share.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pkg/base/result.h"

namespace data::linuxtree {

// The whole file. A directory or a root-only file counts as unreadable.
base::Result<std::string> ReadFile(const std::filesystem::path& path);

// An attribute that may be absent: empty when it cannot be read.
std::string ReadTrimmed(const std::filesystem::path& path);

// The entries' names, in no particular order; a directory that fails part-way fails.
base::Result<std::vector<std::string>> ListDirectory(const std::filesystem::path& dir);

// "key<sep>value" lines; the first occurrence of a key wins.
std::map<std::string, std::string> KeyValues(const std::string& text, char separator);

uint64_t LeadingNumber(const std::string& text);
bool StartsWith(const std::string& text, const std::string& prefix);
std::string Unquote(std::string value);

// Fixed-width firmware and SCSI texts are padded with blanks or NULs.
std::string TrimPadding(std::string text);

inline uint8_t Byte(const std::string& raw, size_t i) { return static_cast<uint8_t>(raw[i]); }

}  // namespace data::linuxtree
