#include "internal/data/os_facts.h"

namespace data {

base::Result<std::unique_ptr<OsFacts>> NewSystemOsFacts() {
  return base::Error::New("inventory: the system facts are not available on this platform");
}

}  // namespace data
