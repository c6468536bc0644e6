#include "pkg/base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "pkg/base/log_platform.h"

namespace logging {
namespace {

// Never destroyed: threads may still log while the process exits.
struct Output {
  std::mutex mu;
  std::unique_ptr<Sink> sink;  // chosen on first use
};

Output& output() {
  static Output* o = new Output;
  return *o;
}

Sink& sinkLocked(Output& o) {
  // The caller holds o.mu. A null sink, at first use or after SetSink(nullptr), leads to a new
  // choice.
  if (!o.sink) o.sink = ChooseSink();
  return *o.sink;
}

void writeLine(std::string_view message) {
  const std::string line = FormatLine(platform::LocalTime(std::time(nullptr)), message);
  Output& o = output();
  std::lock_guard<std::mutex> lock(o.mu);
  // Written under the lock, so a sink must not log from its own Write: the mutex is not recursive.
  sinkLocked(o).Write(line);
}

class StandardError final : public Sink {
 public:
  void Write(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
};

class Nowhere final : public Sink {
 public:
  void Write(std::string_view) override {}
};

class File final : public Sink {
 public:
  File(std::filesystem::path file, uint64_t cap)
      : file_(std::move(file)), rotated_(std::filesystem::path(file_) += ".1"), cap_(cap) {}

  void Write(std::string_view line) override {
    // The folder is made again when someone removed it while the process ran.
    platform::MakeFolder(file_.parent_path());
    {
      // The block closes this handle before the rename, and the open after it then creates a fresh
      // file at the old path.
      platform::AppendFile f(file_);
      if (!f.ok()) return;
      const uint64_t size = f.Size();
      // With a cap of 1048576 and 1048500 bytes in the file, a line of 76 bytes still fits and one
      // of 77 rotates. An empty file takes a line of any length.
      if (size == 0 || size + line.size() <= cap_) {
        f.Append(line);
        return;
      }
    }
    // When the rename is refused (someone holds the file open without allowing it), the
    // line still goes into the full file; the next line tries again.
    (void)platform::MoveOver(file_, rotated_);
    platform::AppendFile f(file_);
    if (f.ok()) f.Append(line);
  }

 private:
  // Declared before rotated_, which is built from it: agent.log gives agent.log.1.
  const std::filesystem::path file_;
  const std::filesystem::path rotated_;
  const uint64_t cap_;
};

}  // namespace

std::string FormatLine(const std::tm& local, std::string_view message) {
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026/12.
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

namespace {
std::atomic<int> fatalStatus{1};
}  // namespace

void SetFatalExitStatus(int status) { fatalStatus = status; }

void Fatal(std::string_view message) {
  writeLine(message);
  // Other threads may still be running: leave without running static destructors.
  std::fflush(nullptr);
  std::_Exit(fatalStatus);
}

void Fatalf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = base::Vsprintf(format, args);
  va_end(args);
  Fatal(message);
}

namespace {
std::atomic<bool> chosenStandardError{true};
}  // namespace

bool WritesToStandardError() { return chosenStandardError; }

std::unique_ptr<Sink> ChooseSink() {
  chosenStandardError = platform::StandardErrorIsOpen();
  if (chosenStandardError) return StandardErrorSink();
  platform::HoldStandardErrorPlace();
  std::filesystem::path file = platform::DefaultLogPath();
  if (file.empty()) return std::make_unique<Nowhere>();
  return FileSink(std::move(file));
}

void Start() {
  Output& o = output();
  std::lock_guard<std::mutex> lock(o.mu);
  (void)sinkLocked(o);
}

std::unique_ptr<Sink> SetSink(std::unique_ptr<Sink> sink) {
  Output& o = output();
  std::lock_guard<std::mutex> lock(o.mu);
  return std::exchange(o.sink, std::move(sink));
}

std::unique_ptr<Sink> StandardErrorSink() { return std::make_unique<StandardError>(); }

std::unique_ptr<Sink> FileSink(std::filesystem::path file, uint64_t cap) {
  return std::make_unique<File>(std::move(file), cap);
}

bool StandardErrorIsOpen() { return platform::StandardErrorIsOpen(); }

std::filesystem::path DefaultLogPath() { return platform::DefaultLogPath(); }

}  // namespace logging
