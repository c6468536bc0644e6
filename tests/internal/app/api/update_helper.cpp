// A small program that updates itself like the agent does, for the restart test.
//   update_helper VERSION URL CHECKSUM CA_FILE
//                                        downloads and installs URL, restarts, exits
//   update_helper                        (as restarted) writes its version to the file
//                                        named by AGENT_UPDATE_MARKER and exits

#include <cstdlib>
#include <fstream>

#include "internal/app/api/update.h"

int main(int argc, char** argv) {
  if (argc == 1) {
    const char* marker = std::getenv("AGENT_UPDATE_MARKER");
    if (!marker) return 2;
    std::ofstream(marker, std::ios::binary) << HELPER_VERSION;
    return 0;
  }
  if (argc != 5) return 2;
  api::Transport transport;
  transport.caFile = argv[4];
  transport.readProxySetting = [] {
    return base::Result<data::ProxySetting>(data::ProxySetting{});
  };
  api::UpdateSystem system = api::NativeUpdateSystem();
  system.transport = &transport;
  api::doUpdate(api::Offer{argv[1], argv[2], argv[3]}, system);
  return 3;  // still here: the update did not happen
}
