#pragma once

// What the update remembers of offers for the life of the process: the ones it turned
// down, the ones it leaves alone for a while, and the failures it has logged.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pkg/base/said_causes.h"

namespace api {

// What a server answer offers.
struct Offer {
  std::string version;
  std::string url;
  std::string checksum;
};

// Offers this process turned down for what they are (their checksum, signature, version
// or size, or a trial that failed), by URL and checksum. Such an offer is never downloaded
// again: a server that offers a mislabelled file must not start a download loop on every
// desktop. The newest kRememberedOffers are kept, each as a digest of its URL and
// checksum: a server that sends a new URL at every report cannot make this grow.
inline constexpr size_t kRememberedOffers = 64;
class RejectedOffers {
 public:
  bool Contains(const Offer& offer) const;
  void Add(const Offer& offer);
  size_t Size() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::array<uint8_t, 32>> offers_;  // the oldest first
};
RejectedOffers& ProcessRejectedOffers();

// Offers this process leaves alone for a while, by URL and checksum, the newest
// kRememberedOffers: one whose complete download could not be started (a scanner holds
// it), with pauses doubling from kFirstDeferPause up to kLongestDeferPause, so that the
// file is not fetched again at every report; and one whose trial found no server, as
// the network was at fault, for kNoServerPause. Nothing of this outlives the process.
inline constexpr std::chrono::seconds kFirstDeferPause{5};  // one report period
inline constexpr std::chrono::hours kLongestDeferPause{24};
inline constexpr std::chrono::hours kNoServerPause{1};
class DeferredOffers {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether the offer waits at `now`.
  bool Waiting(const Offer& offer, Clock::time_point now) const;
  // The offer waits for the next pause of its doubling series, which is returned.
  std::chrono::milliseconds Backoff(const Offer& offer, Clock::time_point now);
  // The offer waits until `until`; its doubling series starts anew.
  void Defer(const Offer& offer, Clock::time_point until);
  size_t Size() const;

 private:
  struct Entry {
    std::array<uint8_t, 32> key;
    Clock::time_point until;
    std::chrono::milliseconds pause;  // the last of the doubling series; 0: none
  };
  Entry& entry(const std::array<uint8_t, 32>& key);

  mutable std::mutex mu_;
  std::vector<Entry> entries_;  // the oldest first
};
DeferredOffers& ProcessDeferredOffers();

// The failures of updates this process has logged: an offer that fails the same way at
// every report is said once.
class LoggedFailures {
 public:
  // Whether `why` is new here; remembered from now on.
  bool First(const std::string& why);

 private:
  std::mutex mu_;
  // A bound, should every report fail in a new way: then each is said.
  base::SaidCauses said_{64};
};
LoggedFailures& ProcessLoggedFailures();

}  // namespace api
