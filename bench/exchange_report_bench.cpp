// One report exchange on loopback: the typical record PUT to the development server,
// the answer read and decoded. 100 exchanges; the median is the figure to quote.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "internal/app/api/report/protocol.h"
#include "internal/data/pc.h"
#include "typical_record.h"

namespace {

// Puts a constant record behind the interface that api::sendPc takes. The updates report success
// without collecting anything and HaveChanges stays true after ClearChanges, so that no exchange
// differs from the one before; Marshal still encodes anew on each call.
class TypicalPc final : public api::Record {
 public:
  base::Error Update() override { return {}; }
  base::Error UpdateForReport() override { return {}; }
  bool HaveChanges() const override { return true; }
  void ClearChanges() override {}
  base::Result<std::string> Marshal() const override { return data::Marshal(pc_); }
  std::string OsType() const override { return pc_.OsType; }
  std::string OsVersion() const override { return pc_.OsVersion; }
  api::DisplayedRecord Displayed() const override { return {}; }

 private:
  data::Pc pc_ = bench::TypicalRecord();
};

// The development server for the length of the run.
class Server {
 public:
  // The process id in the directory name keeps simultaneous runs apart. The script has to leave
  // servers.json complete when "start" returns, since the port is read at once; parse or at()
  // throws when the text is empty or has no "http" member.
  Server()
      : dir_(std::filesystem::temp_directory_path() /
             ("exchange-bench." + std::to_string(getpid()))) {
    if (!call("start")) throw std::runtime_error("cannot start the development server");
    std::ifstream file(dir_ / "servers.json");
    std::stringstream text;
    text << file.rdbuf();
    port_ = nlohmann::json::parse(text.str()).at("http");
  }
  ~Server() {
    // Stopped before the removal, because the script is given this directory.
    call("stop");
    std::filesystem::remove_all(dir_);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  bool call(const char* what) {
    const std::string command = std::string("bash '") + AGENT_TEST_SERVERS_SCRIPT + "' " + what +
                                " '" + dir_.string() + "'";
    return std::system(command.c_str()) == 0;
  }
  std::filesystem::path dir_;
  int port_ = 0;
};

void BM_ReportExchangeOnLoopback(benchmark::State& state) {
  // The function is entered once per repetition, so the static starts the server for the first one
  // only, outside the timed loop.
  static Server server;
  const TypicalPc pc;
  const std::string endpoint =
      api::reportEndpoint(server.Base(), "3f2a8b1c-0d4e-4f5a-9b6c-7d8e9f0a1b2c");
  api::Transport transport;
  transport.readProxySetting = [] {
    return base::Result<data::ProxySetting>(data::ProxySetting{});
  };
  api::Info info;
  for (auto _ : state) {
    auto sent = api::sendPc(pc, endpoint, transport);
    if (!sent.ok()) {
      state.SkipWithError(sent.err.message().c_str());
      break;
    }
    benchmark::DoNotOptimize(api::decodeInfo(sent.value->body, info));
  }
}
// One iteration per repetition makes each of the 100 samples a single exchange, so the median is
// not one of averages. Real time counts the waiting for the server, which CPU time would miss.
BENCHMARK(BM_ReportExchangeOnLoopback)
    ->Iterations(1)
    ->Repetitions(100)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
