#include "internal/data/os_facts_platform.h"

namespace data {

base::Result<Account> OsFacts::CurrentAccount() {
  std::call_once(accountOnce_, [this] { account_ = LookupAccount(); });
  return account_;
}

}  // namespace data
