#include "pkg/base/log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace logging {
namespace {

std::mutex& outputMutex() {
  static std::mutex m;
  return m;
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

void writeLine(std::string_view message) {
  const std::string line = FormatLine(localNow(), message);
  std::lock_guard<std::mutex> lock(outputMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string FormatLine(const std::tm& local, std::string_view message) {
  std::string line =
      base::Sprintf("%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

void Print(std::string_view message) { writeLine(message); }

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = base::Vsprintf(format, args);
  va_end(args);
  writeLine(message);
}

void Fatal(std::string_view message) {
  writeLine(message);
  // Other threads may still be running: leave without running static destructors.
  std::fflush(nullptr);
  std::_Exit(1);
}

void Fatalf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = base::Vsprintf(format, args);
  va_end(args);
  Fatal(message);
}

}  // namespace logging
