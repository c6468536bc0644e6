// A small program that updates itself like the agent does, for the restart tests.
//   update_helper VERSION URL CHECKSUM CA_FILE
//                                        downloads and installs URL, starts it on trial,
//                                        exits once it has come up
//   update_helper                        (as started on trial) writes its version to the
//                                        file named by AGENT_UPDATE_MARKER, says that it
//                                        came up and exits; the "broken" build exits with
//                                        status 7 at once instead

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "internal/app/api/update.h"

int main(int argc, char** argv) {
  if (argc == 1) {
    if (std::string_view(HELPER_VERSION) == "broken") return 7;
    const char* marker = std::getenv("AGENT_UPDATE_MARKER");
    if (!marker) return 2;
    std::ofstream(marker, std::ios::binary)
        << HELPER_VERSION << (api::OnTrial() ? " on trial" : "");
    api::TrialPanelDrawn();
    api::TrialReportAnswered();
    return 0;
  }
  if (argc != 5) return 2;
  api::Transport transport;
  transport.caFile = argv[4];
  transport.readProxySetting = [] {
    return base::Result<data::ProxySetting>(data::ProxySetting{});
  };
  api::UpdateSettings settings = api::NativeUpdateSettings();
  settings.transport = &transport;
  api::doUpdate(api::Offer{argv[1], argv[2], argv[3]}, api::UpdateSystem(), settings);
  return 3;  // still here: the update did not happen
}
