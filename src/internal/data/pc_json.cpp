#include <nlohmann/json.hpp>

#include "internal/data/pc.h"

namespace data {
namespace {

using Json = nlohmann::ordered_json;

// An absent list becomes null and an empty one becomes [], so the two stay distinct in the
// document. Callers pass a lambda because the overloaded name Encode alone would not let the
// compiler deduce the template argument.
template <class T, class Encode>
Json ListOrNull(const std::optional<std::vector<T>>& list, Encode encode) {
  if (!list) return nullptr;
  Json array = Json::array();
  for (const T& item : *list) array.push_back(encode(item));
  return array;
}

Json Encode(const BaseboardInfo& b) {
  // Every inner pair starts with a string, which is what makes the library build an object from
  // the braces; one entry of another shape would turn the whole value into an array.
  return Json{{"asset_tag", b.AssetTag},
              {"serial_number", b.SerialNumber},
              {"vendor", b.Vendor},
              {"version", b.Version},
              {"product", b.Product}};
}

Json Encode(const MemoryModule& m) {
  return Json{{"label", m.Label},
              {"location", m.Location},
              {"serial_number", m.SerialNumber},
              {"size_bytes", m.SizeBytes},
              {"vendor", m.Vendor}};
}

Json Encode(const MemoryInfo& m) {
  return Json{{"total_physical_bytes", m.TotalPhysicalBytes},
              {"total_usable_bytes", m.TotalUsableBytes},
              {"supported_page_sizes",
               ListOrNull(m.SupportedPageSizes, [](uint64_t size) { return Json(size); })},
              {"modules", ListOrNull(m.Modules, [](const MemoryModule& x) { return Encode(x); })}};
}

Json Encode(const ProcessorInfo& p) {
  // The last two keys are constant nulls, present for every processor and not taken from the
  // record.
  return Json{{"id", p.Id},
              {"total_cores", p.TotalCores},
              {"total_threads", p.TotalThreads},
              {"vendor", p.Vendor},
              {"model", p.Model},
              {"capabilities", nullptr},
              {"cores", nullptr}};
}

Json Encode(const CpuInfo& c) {
  return Json{
      {"total_cores", c.TotalCores},
      {"total_threads", c.TotalThreads},
      {"processors", ListOrNull(c.Processors, [](const ProcessorInfo& x) { return Encode(x); })}};
}

Json Encode(const Disk& d) {
  return Json{{"model", d.Model}, {"serial_number", d.SerialNumber}, {"size_bytes", d.SizeBytes}};
}

// The server's decoder expects <, > and & as \u003c, \u003e and \u0026. They can only
// occur inside strings of the dumped text, so a pass over the whole text is safe.
std::string EscapeHtmlCharacters(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

base::Result<std::string> Marshal(const Pc& pc) {
  const Json document{
      {"mac", pc.Mac},
      {"ip", pc.Ip},
      {"ipv6", pc.Ipv6},
      {"host-name", pc.HostName},
      {"user-login", pc.UserLogin},
      {"user-name", pc.UserName},
      {"os-type", pc.OsType},
      {"os-version", pc.OsVersion},
      {"os-builds", pc.OsBuilds},
      {"baseboard", Encode(pc.Baseboard)},
      {"memory", Encode(pc.Memory)},
      {"cpu", Encode(pc.Cpu)},
      // Always a list: a report that goes while the disks were never read carries [].
      {"disk", ListOrNull(pc.Disk ? pc.Disk : std::optional<std::vector<Disk>>(std::in_place),
                          [](const Disk& d) { return Encode(d); })},
  };
  try {
    // Invalid UTF-8 becomes U+FFFD instead of failing the whole report.
    return EscapeHtmlCharacters(
        document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (const std::exception& e) {
    return base::Error::New(std::string("json: ") + e.what());
  }
}

}  // namespace data
