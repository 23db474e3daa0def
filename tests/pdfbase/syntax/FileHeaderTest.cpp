/*
 * Runs FindPDFHeader over a table of file beginnings, some plain, some padded, malformed or
 * PostScript-wrapped, and checks both the returned flag and the version written to the caller's
 * string.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdfbase/syntax/FileHeader.h"

namespace {

TEST(FileHeader, AVersionAfterTheMarkerWithinTheFirst1024Bytes) {
  const struct {
    std::string Start;
    bool Found;
    const char* Version;
  } Cases[] = {
      {"%PDF-1.4\n", true, "1.4"},
      {"%PDF-2.0", true, "2.0"},
      {std::string(300, 'x') + "%PDF-1.7\n", true, "1.7"},
      {std::string(1020, 'x') + "%PDF-1.7\n", false, ""},  // the marker reaches past 1024 bytes
      {"%PDF-x", false, ""},
      {"%PDF-1.4.1", false, ""},
      {"%PDF-", false, ""},
      {"%1.4\n1 0 obj", false, ""},
      {"%!PS-Adobe-3.0 PDF-1.5\n", true, "1.5"},
      {"%!PS-Adobe-3.0\n", false, ""},
      {"%PDF-1.3 %!PS-Adobe-3.0 PDF-1.6", true, "1.6"},  // the wrapper's version wins
      {"", false, ""},
  };
  for (const auto& C : Cases) {
    // A failed search must leave the caller's string untouched, so rows with Found false expect
    // "unset" back, and their empty Version is never compared.
    std::string Version = "unset";
    EXPECT_EQ(pdfbase::FindPDFHeader(C.Start, Version), C.Found) << C.Start.substr(0, 40);
    EXPECT_EQ(Version, C.Found ? C.Version : "unset") << C.Start.substr(0, 40);
  }
}

}  // namespace
