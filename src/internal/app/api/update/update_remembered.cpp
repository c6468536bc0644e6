#include "internal/app/api/update/update_remembered.h"

#include <algorithm>
#include <string>

#include "internal/app/api/update/detail/update_download.h"

namespace api {
namespace {

// An offer by its URL and checksum, in 32 bytes whatever their length. Both go in with
// their lengths, so that no two offers share a key.
std::array<uint8_t, 32> keyOf(const Offer& offer) {
  std::string text = std::to_string(offer.url.size()) + ":" + offer.url + ":" + offer.checksum;
  auto digest = sha256(text);
  if (digest.ok()) return digest.value;
  // No digest at hand: the first bytes stand in, which may only make two offers one.
  std::array<uint8_t, 32> key{};
  std::copy_n(text.begin(), std::min(text.size(), key.size()), key.begin());
  return key;
}

template <typename T>
void keepNewest(std::vector<T>& items) {
  if (items.size() > kRememberedOffers)
    items.erase(items.begin(), items.end() - std::ptrdiff_t(kRememberedOffers));
}

}  // namespace

bool RejectedOffers::Contains(const Offer& offer) const {
  const auto key = keyOf(offer);
  std::lock_guard<std::mutex> lock(mu_);
  return std::find(offers_.begin(), offers_.end(), key) != offers_.end();
}

void RejectedOffers::Add(const Offer& offer) {
  const auto key = keyOf(offer);
  std::lock_guard<std::mutex> lock(mu_);
  if (std::find(offers_.begin(), offers_.end(), key) != offers_.end()) return;
  offers_.push_back(key);
  keepNewest(offers_);
}

size_t RejectedOffers::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return offers_.size();
}

// Never destroyed: the report task may still use it while the process exits.
RejectedOffers& ProcessRejectedOffers() {
  static RejectedOffers* offers = new RejectedOffers;
  return *offers;
}

DeferredOffers::Entry& DeferredOffers::entry(const std::array<uint8_t, 32>& key) {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (found != entries_.end()) return *found;
  entries_.push_back({key, {}, std::chrono::milliseconds(0)});
  keepNewest(entries_);
  return entries_.back();
}

bool DeferredOffers::Waiting(const Offer& offer, Clock::time_point now) const {
  const auto key = keyOf(offer);
  std::lock_guard<std::mutex> lock(mu_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.key == key && now < e.until; });
}

std::chrono::milliseconds DeferredOffers::Backoff(const Offer& offer, Clock::time_point now) {
  const auto key = keyOf(offer);
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = entry(key);
  const std::chrono::milliseconds longest = kLongestDeferPause;
  e.pause = e.pause.count() == 0 ? std::chrono::milliseconds(kFirstDeferPause)
                                 : std::min(e.pause * 2, longest);
  e.until = now + e.pause;
  return e.pause;
}

void DeferredOffers::Defer(const Offer& offer, Clock::time_point until) {
  const auto key = keyOf(offer);
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = entry(key);
  e.until = until;
  e.pause = std::chrono::milliseconds(0);
}

size_t DeferredOffers::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

// Never destroyed, as the rejected offers.
DeferredOffers& ProcessDeferredOffers() {
  static DeferredOffers* offers = new DeferredOffers;
  return *offers;
}

bool LoggedFailures::First(const std::string& why) {
  std::lock_guard<std::mutex> lock(mu_);
  return said_.First(why);
}

// Never destroyed, as the rejected offers.
LoggedFailures& ProcessLoggedFailures() {
  static LoggedFailures* failures = new LoggedFailures;
  return *failures;
}

}  // namespace api
