#include <windows.h>

#include <wbemidl.h>

#include <mutex>

#include "pkg/sys/com_windows.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/utf.h"
#include "pkg/sys/wmi.h"
#include "pkg/sys/wmi_windows.h"

namespace sys {
namespace {

// WMI may be slow, but a query that never ends must not hold its caller for ever.
constexpr long kRowTimeoutMs = 60'000;

// One query at a time, process-wide as COM's apartments are; never destroyed: a query of
// the report task may still hold it while the process exits.
std::mutex& queryMutex() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}

base::Error Failed(const std::string& what, HRESULT hr) {
  return OsError(what, static_cast<uint32_t>(hr));
}

// The CIM type matters only for the signed cases, which break out of the switch to reach the
// checks below it; the others return at once.
WmiValue FromVariant(const VARIANT& v, CIMTYPE cimType) {
  WmiValue value;
  value.variantType = V_VT(&v);
  switch (V_VT(&v)) {
    case VT_EMPTY:
    case VT_NULL:
      return WmiValue::Null();
    case VT_BSTR:
      return WmiValue::String(ToUtf8(std::wstring_view(V_BSTR(&v), SysStringLen(V_BSTR(&v)))));
    case VT_I1:
      value = WmiValue::Signed(V_I1(&v));
      break;
    case VT_I2:
      value = WmiValue::Signed(V_I2(&v));
      break;
    case VT_I4:
      value = WmiValue::Signed(V_I4(&v));
      break;
    case VT_I8:
      value = WmiValue::Signed(V_I8(&v));
      break;
    case VT_INT:
      value = WmiValue::Signed(V_INT(&v));
      break;
    case VT_UI1:
      return WmiValue::Unsigned(V_UI1(&v));
    case VT_UI2:
      return WmiValue::Unsigned(V_UI2(&v));
    case VT_UI4:
      return WmiValue::Unsigned(V_UI4(&v));
    case VT_UI8:
      return WmiValue::Unsigned(V_UI8(&v));
    case VT_UINT:
      return WmiValue::Unsigned(V_UINT(&v));
    case VT_BOOL:
      value.kind = WmiValue::Kind::Bool;
      return value;
    default:
      value.kind = WmiValue::Kind::Other;
      return value;
  }
  // Automation has no unsigned 16- or 32-bit variant in WMI's use: uint16 and uint32
  // properties arrive as signed numbers, so large values would look negative.
  if (cimType == CIM_UINT16) return WmiValue::Unsigned(static_cast<uint16_t>(value.signedNumber));
  // A uint32 of 4294967295 arrives as VT_I4 -1, and the cast wraps it back to 4294967295; a real
  // sint32 of -1 skips this and stays negative.
  if (cimType == CIM_UINT32) return WmiValue::Unsigned(static_cast<uint32_t>(value.signedNumber));
  return value;
}

base::Result<WmiRow> ReadRow(IWbemClassObject* object) {
  HRESULT hr = object->BeginEnumeration(WBEM_FLAG_NONSYSTEM_ONLY);
  if (FAILED(hr)) return Failed("enumerating properties", hr);
  WmiRow row;
  for (;;) {
    Bstr name;
    Variant value;
    CIMTYPE cimType = 0;
    hr = object->Next(0, name.put(), value.put(), &cimType, nullptr);
    if (hr == WBEM_S_NO_MORE_DATA) break;
    if (FAILED(hr)) {
      (void)object->EndEnumeration();  // the read's failure is the one to report
      return Failed("reading a property", hr);
    }
    row[ToUtf8(View(name))] = FromVariant(value.get(), cimType);
  }
  (void)object->EndEnumeration();  // the row is read whole; the object goes next
  return row;
}

base::Result<ComPtr<IWbemLocator>> NewLocator() {
  ComPtr<IWbemLocator> locator;
  HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                PutVoid(locator));
  if (FAILED(hr)) return Failed("creating the locator", hr);
  return locator;
}

base::Result<ComPtr<IWbemServices>> Connect(IWbemLocator* locator) {
  ComPtr<IWbemServices> services;
  Bstr ns = NewBstr(L"ROOT\\CIMV2");
  // A hung WMI service must not hold the report cycle: with this flag the connection
  // gives up after at most two minutes.
  HRESULT hr =
      locator->ConnectServer(ns.get(), nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT,
                             nullptr, nullptr, services.put());
  if (FAILED(hr)) return Failed("connecting to ROOT\\CIMV2", hr);
  // Fails harmlessly for an in-process service, which has no proxy to configure.
  CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                    RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  return services;
}

base::Result<std::vector<WmiRow>> ReadRows(IEnumWbemClassObject* rows) {
  std::vector<WmiRow> result;
  for (;;) {
    ComPtr<IWbemClassObject> object;
    ULONG count = 0;
    // The timeout covers one row, not the whole result: three rows that take 50 s each are read
    // without error.
    const HRESULT hr = rows->Next(kRowTimeoutMs, 1, object.put(), &count);
    if (FAILED(hr)) return Failed("reading the result", hr);
    // A timeout is a success code too and brings no object, so it is tested before the count;
    // otherwise a stalled query would pass for a complete, shorter result.
    if (hr == WBEM_S_TIMEDOUT) return base::Error::New("no answer within 60 s");
    if (count == 0) break;  // WBEM_S_FALSE: no more rows
    base::Result<WmiRow> row = ReadRow(object.get());
    if (!row.ok()) return row.err;
    result.push_back(std::move(row.value));
  }
  return result;
}

}  // namespace

namespace detail {

base::Result<std::vector<WmiRow>> WmiQueryWith(const LocatorFactory& newLocator,
                                               const std::string& wql) {
  std::lock_guard<std::mutex> lock(queryMutex());
  const ComApartment apartment = JoinComApartment();
  if (!ComUsable(apartment)) return Failed("wmi: initialising COM", apartment.get());
  base::Result<ComPtr<IWbemLocator>> locator = newLocator();
  if (!locator.ok()) return base::Error::Wrap("wmi", locator.err);
  base::Result<ComPtr<IWbemServices>> services = Connect(locator.value.get());
  if (!services.ok()) return base::Error::Wrap("wmi", services.err);
  ComPtr<IEnumWbemClassObject> rows;
  const Bstr language = NewBstr(L"WQL");
  const Bstr query = NewBstr(ToWide(wql));
  const HRESULT hr = services.value->ExecQuery(
      language.get(), query.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
      rows.put());
  const std::string context = "wmi: query \"" + wql + "\"";
  if (FAILED(hr)) return Failed(context, hr);
  base::Result<std::vector<WmiRow>> result = ReadRows(rows.get());
  if (!result.ok()) return base::Error::Wrap(context, result.err);
  return result;
}

}  // namespace detail

base::Result<std::vector<WmiRow>> WmiQuery(const std::string& wql) {
  return detail::WmiQueryWith(NewLocator, wql);
}

}  // namespace sys
