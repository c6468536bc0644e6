#include "pkg/exdraw/exdraw.h"

#include <atomic>
#include <thread>

#include "pkg/base/log.h"

namespace exdraw {

namespace {

// GLFW's state is process-wide: two render threads would share it.
std::atomic<bool> hostRunning{false};

}  // namespace

std::shared_ptr<glfw::Glfw> Window(int width, int height) {
  if (hostRunning.exchange(true)) logging::Fatal("exdraw: a window host is already running");
  auto host = std::make_shared<glfw::Glfw>();
  // The render thread is one operating-system thread from start to end: GLFW and the
  // OpenGL context belong to it.
  host->AdoptRenderThread(std::thread([host, width, height] {
    glfw::Callbacks callbacks = glfw::New(host, width, height);
    callbacks.run();
    callbacks.teardown();
    hostRunning.store(false);
  }));
  host->WaitForProgram();
  return host;
}

}  // namespace exdraw
