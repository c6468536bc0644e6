#include "gl_test_support.h"

#ifdef __linux__
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>
#endif

// Mesa's software rasteriser (llvmpipe, in swrast_dri.so) is not built with
// ThreadSanitizer and synchronises its worker threads in ways TSan cannot see, so it
// reports races inside the driver's own memory. Only reports with the driver on the
// stack are dropped; races in our code still show. The hook is read by TSan only.
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "race:libgallium\n";
}

namespace exdraw::testing {

#ifdef __linux__
// Closing the X display unloads Mesa's driver while memory it allocated is still held
// by its globals; once those are unmapped LeakSanitizer would count that memory as
// leaked by the test. A resident driver keeps it reachable.
void PinGlDrivers() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find("/dri/") != std::string::npos) {
          static_cast<std::vector<std::string>*>(found)->push_back(name);
        }
        return 0;
      },
      &drivers);
  // Outside the iteration, which holds the loader's lock.
  for (const std::string& driver : drivers) {
    dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}
#else
void PinGlDrivers() {}
#endif

}  // namespace exdraw::testing
