/*
 * Answers ProgID look-ups from a process-wide list of names and class ids, makes random GUIDs and
 * lets the apartment calls succeed without doing anything. The list gets its starting entries on
 * first use, and both look-up and registration scan it under its mutex, so they may run on
 * different threads. Names are held as UTF-8 and compared without ASCII case, so registering a
 * known name again changes its entry and adds no second one.
 */
#include "platform/win32/process/ComApi.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/rtl/Random.h"
#include "platform/rtl/StrUtils.h"

namespace platform::win32 {

namespace {

// Class ids of this platform's own stand-in classes.
constexpr GUID MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint64_t d4) {
  GUID g{};
  g.Data1 = d1;
  g.Data2 = d2;
  g.Data3 = d3;
  // Takes d4 from its highest byte down, so Data4 reads in the order the constant is written on
  // any host: 0x8000000000000001 gives 80 00 00 00 00 00 00 01.
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(d4 >> (56 - 8 * i));
  return g;
}

struct TClassRegistry {
  std::mutex Lock;
  std::vector<std::pair<std::string, CLSID>> Entries;
  TClassRegistry() {
    const GUID dom = MakeGuid(0x51A1D000, 0x0001, 0x4000, 0x8000000000000001ull);
    const GUID sax = MakeGuid(0x51A1D000, 0x0002, 0x4000, 0x8000000000000002ull);
    const GUID writer = MakeGuid(0x51A1D000, 0x0003, 0x4000, 0x8000000000000003ull);
    for (const char* suffix : {"", ".3.0", ".6.0"}) {
      Entries.emplace_back(std::string("MSXML2.DOMDocument") + suffix, dom);
      Entries.emplace_back(std::string("MSXML2.SAXXMLReader") + suffix, sax);
      Entries.emplace_back(std::string("MSXML2.MXXMLWriter") + suffix, writer);
    }
  }
};

TClassRegistry& Registry() {
  static TClassRegistry r;
  return r;
}

}  // namespace

HRESULT CoCreateGuid(GUID* Guid) {
  if (Guid == nullptr) return E_INVALIDARG;
  uint8_t b[16];
  if (!RandomBytes(b, sizeof b)) return E_FAIL;
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The fields are put together from the high byte down, so the version set in b[6] becomes the
  // top hex digit of Data3: b[6] = 0x4A and b[7] = 0xBC give 0x4ABC.
  Guid->Data1 =
      static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  Guid->Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
  Guid->Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
  std::memcpy(Guid->Data4, b + 8, 8);
  return S_OK;
}

HRESULT CLSIDFromProgID(const WCHAR* ProgID, CLSID* Clsid) {
  if (ProgID == nullptr || Clsid == nullptr) return E_INVALIDARG;
  const std::string name = Utf16ToUtf8(ProgID);
  TClassRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  for (const auto& [id, clsid] : r.Entries) {
    if (CompareTextAscii(id, name) == 0) {
      *Clsid = clsid;
      return S_OK;
    }
  }
  *Clsid = CLSID{};
  return CO_E_CLASSSTRING;
}

void RegisterProgID(const std::u16string& ProgID, const CLSID& Clsid) {
  const std::string name = Utf16ToUtf8(ProgID);
  TClassRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  for (auto& [id, clsid] : r.Entries) {
    if (CompareTextAscii(id, name) == 0) {
      clsid = Clsid;
      return;
    }
  }
  r.Entries.emplace_back(name, Clsid);
}

HRESULT CoInitialize(void*) { return S_OK; }

HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }

void CoUninitialize() {}

}  // namespace platform::win32
