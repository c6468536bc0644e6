#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/api/update/detail/update_platform.h"
#include "internal/app/api/update/detail/update_stages.h"
#include "pkg/base/strings.h"

namespace api {

UpdatePaths updatePaths(const std::filesystem::path& executable) {
  const auto sibling = [&](const char* suffix) {
    std::filesystem::path name(".");
    name += executable.filename();
    name += suffix;
    return executable.parent_path() / name;
  };
  return {executable,     sibling(".new"),    sibling(".old"),  sibling(".lock"),
          sibling(".up"), sibling(".failed"), sibling(".trial")};
}

std::filesystem::path nameToCarry(const std::filesystem::path& running) {
  const std::string name = running.filename().string();
  if (name.size() <= 5 || name[0] != '.' || !name.ends_with(".new")) return running;
  return running.parent_path() / name.substr(1, name.size() - 5);
}

base::Result<std::vector<uint8_t>> decodeHex(std::string_view text) {
  if (text.size() % 2 != 0) return base::Error::New("hex text of odd length");
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = base::HexDigit(text[i]);
    const int lo = base::HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return base::Error::New("not a hexadecimal digit");
    bytes.push_back(uint8_t(hi * 16 + lo));
  }
  return bytes;
}

bool isSha256Text(std::string_view checksum) {
  return checksum.size() == 64 && std::all_of(checksum.begin(), checksum.end(),
                                              [](char c) { return base::HexDigit(c) >= 0; });
}

namespace stage {
namespace {

// The record of the versions whose trial failed, one "<checksum> <cause> <version>" line
// each, the version escaped; the newest last. A few are enough: a server offers one at a
// time. Only so much is read, and only from a regular file: someone who can write the
// folder may have put anything there, and the agent must not hang on it.
constexpr size_t kFailedRecords = 16;
constexpr size_t kMaxRecordBytes = 64 * 1024;

struct FaultName {
  TrialFault fault;
  std::string_view word;  // in the record
  std::string_view text;  // in the log
};
constexpr FaultName kFaults[] = {
    {TrialFault::NotStarted, "not-started", "it could not be started"},
    {TrialFault::Ended, "ended", "it ended before it came up"},
    {TrialFault::EndedOnceUp, "ended-once-up", "it came up but did not stay up"},
    {TrialFault::Silent, "silent", "it did not come up while the server answered"},
};

struct FailedRecord {
  std::string checksum;  // lower case
  TrialFault fault;
  std::string version;  // escaped
};

std::string lower(std::string text) {
  for (char& c : text) c = base::LowerAscii(c);
  return text;
}

std::optional<FailedRecord> parseRecord(std::string_view line) {
  const size_t first = line.find(' ');
  if (first == std::string_view::npos || !isSha256Text(line.substr(0, first))) return {};
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || second + 1 >= line.size()) return {};
  const std::string_view word = line.substr(first + 1, second - first - 1);
  for (const FaultName& f : kFaults) {
    if (f.word == word)
      return FailedRecord{lower(std::string(line.substr(0, first))), f.fault,
                          std::string(line.substr(second + 1))};
  }
  return {};
}

// The records that parse; a line cut off by the limit, or anything else, is left out (and
// so dropped when the record is written next).
std::vector<FailedRecord> failedRecords(const std::filesystem::path& file) {
  std::vector<FailedRecord> records;
  auto bytes = platform::readSmallFile(file, kMaxRecordBytes);
  if (!bytes.ok()) return records;
  std::string_view rest = bytes.value;
  for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    if (auto record = parseRecord(rest.substr(0, end))) records.push_back(std::move(*record));
    rest.remove_prefix(end + 1);
  }
  return records;
}

}  // namespace

std::string_view faultText(TrialFault fault) {
  for (const FaultName& f : kFaults)
    if (f.fault == fault) return f.text;
  return "";
}

std::optional<TrialFault> failedBefore(const Offer& offer, const UpdatePaths& paths) {
  const std::string checksum = lower(offer.checksum);
  const std::string version = base::EscapeControl(offer.version);
  for (const FailedRecord& r : failedRecords(paths.failedFile))
    if (r.checksum == checksum && r.version == version) return r.fault;
  return std::nullopt;
}

// Written to a new file that then replaces the record: a crash leaves the old record or
// the new one, never half of one.
base::Error recordFailed(const Offer& offer, TrialFault fault, const UpdatePaths& paths,
                         const UpdateSystem& system) {
  auto records = failedRecords(paths.failedFile);
  records.push_back({lower(offer.checksum), fault, base::EscapeControl(offer.version)});
  if (records.size() > kFailedRecords)
    records.erase(records.begin(), records.end() - std::ptrdiff_t(kFailedRecords));
  std::filesystem::path next = paths.failedFile;
  next += ".next";
  (void)system.remove(next);
  auto file = system.create(next, paths.executable);
  if (!file.ok()) return file.err;
  std::string text;
  for (const FailedRecord& r : records) {
    for (const FaultName& f : kFaults)
      if (f.fault == r.fault)
        text += r.checksum + " " + std::string(f.word) + " " + r.version + "\n";
  }
  if (base::Error err = file.value.Write(text)) return err;
  if (base::Error err = file.value.Finish()) return err;
  file.value.Release();  // a held file cannot be renamed
  return renameWithRetries(system, next, paths.failedFile);
}

}  // namespace stage
}  // namespace api
