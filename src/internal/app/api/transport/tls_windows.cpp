/*
 * Keeps Schannel's revocation check, but tolerates missing or unreachable revocation information.
 */
#include <curl/curl.h>

#include "internal/app/api/transport/http.h"

namespace api {

long SslOptions() { return CURLSSLOPT_REVOKE_BEST_EFFORT; }

}  // namespace api
