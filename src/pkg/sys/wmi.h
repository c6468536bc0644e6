#pragma once

// WMI queries against the local computer (namespace root\cimv2), and the typed reading of
// the values they return. Each query initialises COM (multithreaded apartment) on the
// calling thread for its own duration; only one query runs at a time in the process.
// Elsewhere than on Windows WmiQuery fails with "wmi: not supported on this platform".

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/base/result.h"

namespace sys {

struct WmiValue {
  // Signed and Unsigned hold integer variants; WMI hands 64-bit integers over as
  // decimal strings, which the readers below accept. Other is any variant type the
  // readers cannot use (arrays, objects, dates, floating point, ...).
  enum class Kind { Null, String, Signed, Unsigned, Bool, Other } kind = Kind::Null;
  std::string text;
  int64_t signedNumber = 0;
  uint64_t unsignedNumber = 0;
  uint16_t variantType = 0;  // for messages about Other

  static WmiValue Null() { return {}; }
  static WmiValue String(std::string s) { return {Kind::String, std::move(s), 0, 0, 8}; }
  static WmiValue Signed(int64_t n) { return {Kind::Signed, "", n, 0, 20}; }
  static WmiValue Unsigned(uint64_t n) { return {Kind::Unsigned, "", 0, n, 21}; }
};

// WMI property names are case-insensitive (Wine answers "DeviceId" for "DeviceID").
struct WmiNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// One returned object: its non-system properties by name. A selected property that the
// object does not carry is absent from the map.
using WmiRow = std::map<std::string, WmiValue, WmiNameLess>;

// Runs a WQL query. A query WMI rejects, or a failed connection, is an error.
base::Result<std::vector<WmiRow>> WmiQuery(const std::string& wql);

// Typed reads of one property. NULL and an absent property read as "" or 0; a value of
// another type, or one out of range, is an error naming the property.
base::Result<std::string> WmiString(const WmiRow& row, std::string_view name);
base::Result<uint64_t> WmiUint64(const WmiRow& row, std::string_view name);
base::Result<uint32_t> WmiUint32(const WmiRow& row, std::string_view name);
base::Result<int64_t> WmiInt64(const WmiRow& row, std::string_view name);

}  // namespace sys
