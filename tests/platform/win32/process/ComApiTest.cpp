/*
 * Checks the small set of COM calls provided here: new GUIDs, the look-up of a class by its
 * ProgID, and apartment calls that merely report success.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "platform/win32/process/ComApi.h"

using namespace platform::win32;

TEST(ComApi, CoCreateGuidIsRandomVersion4) {
  std::set<std::tuple<uint32_t, uint16_t, uint16_t, uint64_t>> seen;
  for (int i = 0; i < 1000; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The version is the top four bits of Data3.
    EXPECT_EQ(g.Data3 >> 12, 4);
    // The mask keeps the variant, the top two bits, which must read 10.
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    uint64_t tail = 0;
    // Packs the eight bytes into one integer, so that the tuple can be ordered in the set.
    for (uint8_t b : g.Data4) tail = tail << 8 | b;
    seen.emplace(g.Data1, g.Data2, g.Data3, tail);
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(ComApi, ProgIDLookUp) {
  CLSID a, b;
  EXPECT_EQ(CLSIDFromProgID(u"MSXML2.DOMDocument.6.0", &a), S_OK);
  EXPECT_EQ(CLSIDFromProgID(u"msxml2.domdocument.3.0", &b), S_OK);
  EXPECT_TRUE(a == b);  // one stand-in class serves every version
  EXPECT_EQ(CLSIDFromProgID(u"MSXML2.SAXXMLReader.6.0", &b), S_OK);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(CLSIDFromProgID(u"Word.Application", &b), CO_E_CLASSSTRING);
  // A failed look-up clears the result; b held a class until then.
  EXPECT_TRUE(b == CLSID{});
  EXPECT_EQ(CLSIDFromProgID(nullptr, &b), E_INVALIDARG);
  CLSID mine;
  mine.Data1 = 0x1234;
  RegisterProgID(u"Quillmark.Test.1", mine);
  EXPECT_EQ(CLSIDFromProgID(u"QUILLMARK.TEST.1", &b), S_OK);
  EXPECT_TRUE(b == mine);
}

TEST(ComApi, ApartmentCallsSucceedAndDoNothing) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, 2), S_OK);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}
