/*
 * Reads typed values out of a WMI row by property name. Each reader looks the name up, accepts the
 * kinds that can hold its type without loss, and turns the rest into a ConversionError. A missing
 * or Null property is no error: it reads as an empty string or zero. WmiUint32 builds on WmiUint64
 * and adds a range check.
 */
#include "pkg/sys/wmi.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "pkg/base/strformat.h"

namespace sys {
namespace {

base::Error ConversionError(std::string_view name, const WmiValue& value, const char* target) {
  std::string what;
  switch (value.kind) {
    case WmiValue::Kind::String:
      what = "the text \"" + value.text + "\"";
      break;
    case WmiValue::Kind::Signed:
      what = std::to_string(value.signedNumber);
      break;
    case WmiValue::Kind::Unsigned:
      what = std::to_string(value.unsignedNumber);
      break;
    case WmiValue::Kind::Bool:
      what = "a boolean";
      break;
    default:
      what = base::Sprintf("a value of variant type %u", value.variantType);
      break;
  }
  // The name is a view that may lack a closing NUL, so its length is passed along with it.
  return base::Error::New(base::Sprintf("wmi: property %.*s: cannot read %s as %s",
                                        static_cast<int>(name.size()), name.data(), what.c_str(),
                                        target));
}

// Missing and Null both give nullptr, so readers need a single test. The pointer refers into row
// and must not outlive that entry.
const WmiValue* Find(const WmiRow& row, std::string_view name) {
  const auto it = row.find(name);
  return it == row.end() || it->second.kind == WmiValue::Kind::Null ? nullptr : &it->second;
}

// A whole decimal number, nothing around it.
template <class T>
bool ParseDecimal(const std::string& text, T* out) {
  const char* end = text.data() + text.size();
  // Parsing stops at the first character that does not fit, so "12 " leaves ptr short of end and
  // fails. A number outside T's range sets ec, and a minus sign is accepted only when T is signed.
  const auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return !text.empty() && ec == std::errc() && ptr == end;
}

}  // namespace

// Ignores case for ASCII letters only, so "Name" and "NAME" rank as equal; other bytes compare
// unchanged.
bool WmiNameLess::operator()(std::string_view a, std::string_view b) const {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(x) < lower(y); });
}

base::Result<std::string> WmiString(const WmiRow& row, std::string_view name) {
  const WmiValue* v = Find(row, name);
  if (v == nullptr) return std::string();
  if (v->kind != WmiValue::Kind::String) return ConversionError(name, *v, "a string");
  return v->text;
}

base::Result<uint64_t> WmiUint64(const WmiRow& row, std::string_view name) {
  const WmiValue* v = Find(row, name);
  if (v == nullptr) return uint64_t{0};
  uint64_t n = 0;
  if (v->kind == WmiValue::Kind::Unsigned) return v->unsignedNumber;
  // Without the sign test, -1 would come out as 18446744073709551615.
  if (v->kind == WmiValue::Kind::Signed && v->signedNumber >= 0) {
    return static_cast<uint64_t>(v->signedNumber);
  }
  if (v->kind == WmiValue::Kind::String && ParseDecimal(v->text, &n)) return n;
  return ConversionError(name, *v, "an unsigned integer");
}

base::Result<uint32_t> WmiUint32(const WmiRow& row, std::string_view name) {
  base::Result<uint64_t> n = WmiUint64(row, name);
  if (!n.ok()) return n.err;
  // 4294967296 passes WmiUint64 but fails here; the rebuilt value makes the message show the
  // number even if it came from text.
  if (n.value > std::numeric_limits<uint32_t>::max()) {
    return ConversionError(name, WmiValue::Unsigned(n.value), "a 32-bit unsigned integer");
  }
  return static_cast<uint32_t>(n.value);
}

base::Result<int64_t> WmiInt64(const WmiRow& row, std::string_view name) {
  const WmiValue* v = Find(row, name);
  if (v == nullptr) return int64_t{0};
  int64_t n = 0;
  if (v->kind == WmiValue::Kind::Signed) return v->signedNumber;
  // 9223372036854775807 still converts; anything larger falls through to the error.
  if (v->kind == WmiValue::Kind::Unsigned &&
      v->unsignedNumber <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(v->unsignedNumber);
  }
  // Text such as "-5" is accepted here, while WmiUint64 rejects it.
  if (v->kind == WmiValue::Kind::String && ParseDecimal(v->text, &n)) return n;
  return ConversionError(name, *v, "a signed integer");
}

}  // namespace sys
