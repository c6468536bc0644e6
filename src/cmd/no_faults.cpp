// The shipped agent makes no faults.

#include "cmd/faults.h"

namespace faults {

void AtWorkerStart() {}

}  // namespace faults
