#pragma once

// The display data: what the panel shows, written by the report cycle and read by the
// render thread every frame. The one thing the widget and the report cycle share.

#include <memory>
#include <mutex>
#include <string>

#include "pkg/base/color.h"

namespace display {

// What the panel shows: replaced whole on every change, never changed in place, so a
// frame sees each value entirely before or entirely after an answer.
struct Display {
  std::string CityPhone;
  std::string InternalPhone;  // stored, never shown
  std::string Description;
  base::Color FontColor{0, 0, 0, 180};
  base::Color BackgroundColor{255, 255, 255, 100};
  base::Color DescriptionColor{0, 0, 0, 180};
  // The record's displayed texts, as of its last refresh.
  std::string HostName;
  std::string User;
  std::string Ip;
  std::string Mac;

  friend bool operator==(const Display&, const Display&) = default;
};

// The display data, shared by the report task (writer) and the render thread (reader).
class Data {
 public:
  // Set by the widget once, before it registers its drawing; never written afterwards,
  // so the render thread reads it without a lock.
  double FontSize = 0;

  // The current values; a reader keeps the snapshot as long as it needs it.
  std::shared_ptr<const Display> Snapshot() const;
  void Publish(Display next);

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const Display> current_ = std::make_shared<const Display>();
};

}  // namespace display
