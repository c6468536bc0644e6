/*
 * Caches the account after the first successful lookup; a failure is not kept, so later calls
 * retry.
 */
#include "internal/data/os_facts_platform.h"

namespace data {

base::Result<Account> OsFacts::CurrentAccount() {
  std::lock_guard<std::mutex> lock(accountMu_);
  if (account_) return *account_;
  base::Result<Account> found = LookupAccount();
  if (found.ok()) account_ = found.value;
  return found;
}

}  // namespace data
