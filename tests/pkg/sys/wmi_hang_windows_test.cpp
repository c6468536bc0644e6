// A WMI service that never answers a connection: the query asks for the bounded wait,
// so it ends in an error instead of holding its caller. The stand-in locator models
// the service: without the flag it blocks until the test lets it go; with it, it gives
// up at once, as the real one does after its longest wait.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>

#include "pkg/sys/wmi_windows.h"

namespace sys {
namespace {

struct Hang {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
  long flags = 0;
};

class HungLocator final : public IWbemLocator {
 public:
  explicit HungLocator(Hang& hang) : hang_(hang) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IWbemLocator) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR, const BSTR, const BSTR, const BSTR,
                                          long flags, const BSTR, IWbemContext*,
                                          IWbemServices** services) override {
    *services = nullptr;
    std::unique_lock<std::mutex> lock(hang_.mu);
    hang_.entered = true;
    hang_.flags = flags;
    hang_.cv.notify_all();
    if (flags & WBEM_FLAG_CONNECT_USE_MAX_WAIT) return WBEM_E_TIMED_OUT;
    hang_.cv.wait(lock, [&] { return hang_.released; });
    return E_FAIL;
  }

 private:
  Hang& hang_;
  ULONG refs_ = 1;
};

TEST(WmiHang, AConnectionThatDoesNotAnswerEndsInAnError) {
  Hang hang;
  auto query = std::async(std::launch::async, [&] {
    return detail::WmiQueryWith(
        [&]() -> base::Result<ComPtr<IWbemLocator>> {
          ComPtr<IWbemLocator> locator;
          *locator.put() = new HungLocator(hang);
          return locator;
        },
        "SELECT Size FROM Win32_DiskDrive");
  });
  long flags = 0;
  {
    std::unique_lock<std::mutex> lock(hang.mu);
    hang.cv.wait(lock, [&] { return hang.entered; });
    flags = hang.flags;
    hang.released = true;  // a query that would hang for ever is let go, and fails below
    hang.cv.notify_all();
  }
  EXPECT_TRUE(flags & WBEM_FLAG_CONNECT_USE_MAX_WAIT) << flags;
  const auto rows = query.get();
  ASSERT_FALSE(rows.ok());
  EXPECT_NE(rows.err.message().find("connecting"), std::string::npos) << rows.err;
  char timedOut[16];
  std::snprintf(timedOut, sizeof timedOut, "0x%08lX", static_cast<unsigned long>(WBEM_E_TIMED_OUT));
  EXPECT_NE(rows.err.message().find(timedOut), std::string::npos) << rows.err;

  // The next query, with the real service, is not held up by the one that failed.
  const auto next = WmiQuery("SELECT Name FROM Win32_Processor");
  EXPECT_TRUE(next.ok()) << next.err;
}

}  // namespace
}  // namespace sys
