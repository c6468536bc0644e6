// A small program that updates itself like the agent does, for the restart tests.
//   update_helper VERSION URL CHECKSUM CA_FILE
//                                        downloads and installs URL, starts it on trial,
//                                        exits once it has come up
//   update_helper                        (as started on trial) writes its version to the
//                                        file named by AGENT_UPDATE_MARKER, says that it
//                                        came up, runs on past the settle time, finishes
//                                        the exchange where that is left to it and exits;
//                                        the "broken" build exits with status 7 at once
//                                        instead. Where
//                                        AGENT_UPDATE_DESCRIPTORS names a file, it first
//                                        writes there where its descriptors 0 to 2 lead,
//                                        as /proc tells

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "internal/app/api/update/update.h"

namespace {

// Where the standard descriptors lead as the program starts, one line each ("closed"
// for none); read before this program opens anything, which would take a closed one.
void describeDescriptors() {
  const char* file = std::getenv("AGENT_UPDATE_DESCRIPTORS");
  if (!file || !*file) return;
  std::error_code ec;
  std::string lines;
  for (int fd = 0; fd <= 2; ++fd) {
    const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    lines += std::to_string(fd) + " " + (ec ? std::string("closed") : target.string()) + "\n";
  }
  std::ofstream(file, std::ios::binary) << lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    if (std::string_view(HELPER_VERSION) == "broken") return 7;
    describeDescriptors();
    api::ReadExecutableAtStart();
    const char* marker = std::getenv("AGENT_UPDATE_MARKER");
    if (!marker) return 2;
    std::ofstream(marker, std::ios::binary)
        << HELPER_VERSION << (api::OnTrial() ? " on trial" : "");
    api::TrialPanelDrawn();
    api::TrialReportAnswered();
    // Its starter has ended by then (it holds no session lock to wait for).
    std::this_thread::sleep_for(api::kSettleTime + std::chrono::seconds(2));
    api::FinishExchange();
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
