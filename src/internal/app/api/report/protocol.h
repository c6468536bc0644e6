#pragma once

// The report protocol: the endpoint, the report request, and the answer document.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/app/api/report/record.h"
#include "internal/app/api/transport/http.h"
#include "pkg/base/result.h"

namespace api {

struct InfoSettings {
  std::string CityPhone;         // "city-phone"
  std::string InternalPhone;     // "internal-telephone"
  std::string Information;       // "information"
  std::string FontColor;         // "text-color"
  std::string BackgroundColor;   // "background-color"
  std::string InformationColor;  // "information-color"
};

struct InfoUpdate {
  std::string Version;   // "version"
  std::string Url;       // "url"
  std::string Checksum;  // "checksum"
};

// The server's answer. One long-lived object takes every answer, so a key that an
// answer leaves out keeps its earlier value.
struct Info {
  InfoSettings Settings;  // "_settings"
  InfoUpdate Update;      // "_update"
};

// How deep an answer may nest its arrays and objects.
inline constexpr int kMaxAnswerDepth = 64;

// Decodes an answer into `info`. Keys match without regard to ASCII case; unknown
// keys, members of the wrong type and `null` are ignored, while the other members
// still apply. A body that is not one JSON document, or nests deeper than
// kMaxAnswerDepth, changes nothing and gives an error.
base::Error decodeInfo(std::string_view body, Info& info);

// "<base>/host-client/<id>?show-settings=true", one trailing "/" of the base removed.
std::string reportEndpoint(std::string_view baseUrl, std::string_view machineId);

// The machine identifier: on Windows the MachineGuid of the 64-bit registry view.
base::Result<std::string> readMachineId();

// Builds the report endpoint from the build-time base URL and the machine identifier
// and writes the identity line. Ends the process when the identifier cannot be read.
void getUrl(const std::function<base::Result<std::string>()>& readId = readMachineId);
// The endpoint getUrl built.
const std::string& ReportUrl();

// "QuorvelInfo/<version> <os type>/<os version>".
std::string userAgent(std::string_view osType, std::string_view osVersion);

// PUTs the record to the endpoint. An error comes with the response when the status
// is outside 200-299 ("status code error: …"; its body is left unread) or when the
// redirects stopped. A failed send is logged as "send error: …".
base::Result<std::optional<Response>> sendPc(const Record& pc);
base::Result<std::optional<Response>> sendPc(const Record& pc, const std::string& endpoint,
                                             const Transport& transport);

}  // namespace api
