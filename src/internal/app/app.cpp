#include "internal/app/app.h"

#include <condition_variable>
#include <mutex>

#include "embedded/RobotoRegular.h"
#include "internal/app/api/run.h"
#include "internal/widget/widget.h"
#include "pkg/base/log.h"

namespace app {
namespace {

constexpr double kFontSize = 18;

// Waits on nothing that ever happens: no processor time, no return.
[[noreturn]] void blockForGood() {
  std::mutex mu;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mu);
  for (;;) never.wait(lock);
}

}  // namespace

void Run() {
  base::Result<std::shared_ptr<app::Data>> data = api::Run();
  if (!data.ok()) logging::Fatal(data.err.message());
  // The widget lives on through its drawing action; nothing here needs to hold it.
  (void)widget::DesktopWidget(embedded::RobotoRegular(), data.value, kFontSize);
  blockForGood();
}

}  // namespace app
