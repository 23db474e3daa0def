/*
 * Registers resources as fixed bytes or as loaders and fetches them through the Win32 sequence of
 * find, size, load and lock. A resource is known by its type and number together. A loader's
 * result is made at the first find and kept for later ones.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/win32/process/Resources.h"

namespace platform::win32 {
namespace {

TEST(Resources, RegisteredDataIsFoundByTypeAndNumber) {
  // Static, because the registration keeps the pointer and not a copy, as the comparison of
  // addresses below shows.
  static const char bytes[] = "resource bytes";
  RegisterResource(RT_RCDATA_ID, 40001, bytes, 5);
  HRSRC r = FindResourceW(0, MAKEINTRESOURCEW(40001), RT_RCDATA());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(0, r), 5u);
  EXPECT_EQ(LockResource(LoadResource(0, r)), bytes);

  SetLastError(0);
  EXPECT_EQ(FindResourceW(0, MAKEINTRESOURCEW(40002), RT_RCDATA()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The number exists, but under another type.
  EXPECT_EQ(FindResourceW(0, MAKEINTRESOURCEW(40001), MAKEINTRESOURCEW(3)), nullptr);
  EXPECT_EQ(FindResourceW(0, u"NAMED", RT_RCDATA()), nullptr);
  EXPECT_EQ(SizeofResource(0, nullptr), 0u);
  EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST(Resources, LoadersRunOnceAndFailuresStayMissing) {
  int calls = 0;
  RegisterResourceLoader(RT_RCDATA_ID, 40010, [&] {
    ++calls;
    return std::string("made");
  });
  for (int i = 0; i < 3; ++i) {
    HRSRC r = FindResourceW(0, MAKEINTRESOURCEW(40010), RT_RCDATA());
    ASSERT_NE(r, nullptr);
    // The size bounds the string, as resource data need not end in a NUL.
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(r)), SizeofResource(0, r)), "made");
  }
  EXPECT_EQ(calls, 1);

  RegisterResourceLoader(RT_RCDATA_ID, 40011, []() -> std::string { throw std::runtime_error("no file"); });
  EXPECT_EQ(FindResourceW(0, MAKEINTRESOURCEW(40011), RT_RCDATA()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  RegisterResourceLoader(RT_RCDATA_ID, 40012, [] { return std::string(); });
  EXPECT_EQ(FindResourceW(0, MAKEINTRESOURCEW(40012), RT_RCDATA()), nullptr);
  // A loader that throws an ordinary error or returns nothing makes the resource missing, but
  // running out of memory must reach the caller.
  RegisterResourceLoader(RT_RCDATA_ID, 40013, []() -> std::string { throw std::bad_alloc(); });
  EXPECT_THROW(FindResourceW(0, MAKEINTRESOURCEW(40013), RT_RCDATA()), std::bad_alloc);
}

}  // namespace
}  // namespace platform::win32
