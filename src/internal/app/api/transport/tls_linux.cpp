#include "internal/app/api/transport/http.h"

namespace api {

// GnuTLS checks no revocation unless asked: nothing to relax.
long SslOptions() { return 0; }

}  // namespace api
