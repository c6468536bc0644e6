#include "internal/data/os_facts.h"

namespace data {

base::Result<Account> OsFacts::CurrentAccount() {
  std::call_once(accountOnce_, [this] { account_ = LookupAccount(); });
  return account_;
}

}  // namespace data
