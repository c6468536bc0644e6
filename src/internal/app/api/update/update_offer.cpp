#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "internal/app/api/update/detail/update_stages.h"
#include "pkg/base/strings.h"

namespace api {

bool RejectedOffers::Contains(const Offer& offer) const {
  std::lock_guard<std::mutex> lock(mu_);
  return offers_.count({offer.url, offer.checksum}) > 0;
}

void RejectedOffers::Add(const Offer& offer) {
  std::lock_guard<std::mutex> lock(mu_);
  offers_.insert({offer.url, offer.checksum});
}

// Never destroyed: the report task may still use it while the process exits.
RejectedOffers& ProcessRejectedOffers() {
  static RejectedOffers* offers = new RejectedOffers;
  return *offers;
}

bool LoggedFailures::First(const std::string& why) {
  std::lock_guard<std::mutex> lock(mu_);
  // A bound, should every report fail in a new way: then each is said.
  if (said_.size() >= 64) said_.clear();
  return said_.insert(why).second;
}

// Never destroyed, as the rejected offers.
LoggedFailures& ProcessLoggedFailures() {
  static LoggedFailures* failures = new LoggedFailures;
  return *failures;
}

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

// The record of the versions whose trial failed, one "<checksum> <version>" line each,
// the version escaped; the newest last. A few are enough: a server offers one at a time.
constexpr size_t kFailedRecords = 16;

std::string failedLine(const Offer& offer) {
  std::string checksum = offer.checksum;
  for (char& c : checksum) c = base::LowerAscii(c);
  return checksum + " " + base::EscapeControl(offer.version);
}

std::vector<std::string> failedRecords(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; lines.size() < 4 * kFailedRecords && std::getline(in, line);)
    if (line.size() <= 1024) lines.push_back(line);
  return lines;
}

}  // namespace

bool failedBefore(const Offer& offer, const UpdatePaths& paths) {
  const auto lines = failedRecords(paths.failedFile);
  return std::find(lines.begin(), lines.end(), failedLine(offer)) != lines.end();
}

// Written to a new file that then replaces the record: a crash leaves the old record or
// the new one, never half of one.
base::Error recordFailed(const Offer& offer, const UpdatePaths& paths, const UpdateSystem& system) {
  auto lines = failedRecords(paths.failedFile);
  lines.push_back(failedLine(offer));
  if (lines.size() > kFailedRecords) lines.erase(lines.begin(), lines.end() - kFailedRecords);
  std::filesystem::path next = paths.failedFile;
  next += ".next";
  (void)system.remove(next);
  auto file = system.create(next, paths.executable);
  if (!file.ok()) return file.err;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (base::Error err = file.value.Write(text)) return err;
  if (base::Error err = file.value.Finish()) return err;
  file.value.Release();  // a held file cannot be renamed
  return renameWithRetries(system, next, paths.failedFile);
}

}  // namespace stage
}  // namespace api
