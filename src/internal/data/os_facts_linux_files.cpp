/*
 * Reads small text files and directory listings below a root and cuts their contents into values.
 * ReadFile and ListDirectory hand failures back as results, while ReadTrimmed drops the reason for
 * attributes that may be missing. The remaining helpers work on text already in memory and report
 * no errors: odd input gives an empty, zero or unchanged value.
 */
#include "internal/data/detail/os_facts_linux_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "internal/data/text.h"
#include "pkg/sys/fd_linux.h"
#include "pkg/sys/os_error.h"

namespace data::linuxtree {

namespace fs = std::filesystem;

// Plain system calls: a stream would hide why a read failed.
base::Result<std::string> ReadFile(const fs::path& path) {
  sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return sys::LastOsError("open " + path.string());
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sys::LastOsError("read " + path.string());
    // Only a read of zero bytes ends the file; a short read just goes round again.
    if (n == 0) return text;
    text.append(buffer, size_t(n));
  }
}

std::string ReadTrimmed(const fs::path& path) { return TrimSpace(ReadFile(path).value); }

// Iterated with error codes, so that a failure reaches the reader instead of throwing.
base::Result<std::vector<std::string>> ListDirectory(const fs::path& dir) {
  std::error_code ec;
  std::vector<std::string> names;
  fs::directory_iterator it(dir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Tested after the loop, since a failed step also ends it and a partial list would pass as
  // whole.
  if (ec) return sys::OsError("list " + dir.string(), static_cast<uint32_t>(ec.value()));
  return names;
}

std::map<std::string, std::string> KeyValues(const std::string& text, char separator) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(separator);
    if (at == std::string::npos) continue;
    // Split at the first separator only: with '=', "a=b=c" gives "a" the value "b=c".
    values.emplace(TrimSpace(line.substr(0, at)), TrimSpace(line.substr(at + 1)));
  }
  return values;
}

// "2048 kB" gives 2048; a leading blank or no digit gives 0, and overflow wraps.
uint64_t LeadingNumber(const std::string& text) {
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Unquote(std::string value) {
  // The length check keeps a lone quote, which is its own first and last character.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string TrimPadding(std::string text) {
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
  return TrimSpace(text.substr(0, text.find('\0')));
}

}  // namespace data::linuxtree
