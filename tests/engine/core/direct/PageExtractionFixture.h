// What the page extraction and merge tests share: small files built here, the two calls with
// their output read back, and a fixture that checks written bytes with qpdf where it is installed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/direct/PageExtraction.h"
#include "engine/core/direct/SmartAccess.h"
#include "engine/core/direct/SmartAccessDocument.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/core/direct/UnpackedObjects.h"
#include "tests/support/TestSupport.h"

namespace pagetest {

namespace fs = std::filesystem;
using engine::TPDFDictionary;
using engine::TPDFObject;

inline std::string Stream(const std::string& Data, const std::string& Extra = "") {
  return "<< /Length " + std::to_string(Data.size()) + Extra + " >>\nstream\n" + Data + "\nendstream";
}

// A PDF with the given numbered objects and a classic table; Root is 1 0 R.
inline std::string BuildPdf(const std::vector<std::pair<int, std::string>>& Objects, const std::string& Prefix = "",
                            const std::string& TrailerExtra = "") {
  return qmtest::PdfFromNumberedObjects(Objects, Prefix, TrailerExtra);
}

// Three pages: 4 and 5 under an intermediate node that holds Resources, MediaBox and Rotate, 6
// directly under the root; page 5 has a link to page 6, whose content is its own.
inline std::string TreePdf(const std::string& Prefix = "") {
  return BuildPdf({{1, "<< /Type /Catalog /Pages 2 0 R /OpenAction [4 0 R /Fit] >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 300 400] >>"},
                   {3,
                    "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /Resources 8 0 R "
                    "/MediaBox [0 0 200 100] /Rotate 90 >>"},
                   {4, "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>"},
                   {5, "<< /Type /Page /Parent 3 0 R /Contents 7 0 R /Annots [9 0 R] >>"},
                   {6, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>"},
                   {7, Stream("/G1 gs 0 0 1 rg 10 10 50 50 re f")},
                   {8, "<< /ExtGState << /G1 10 0 R >> >>"},
                   {9, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [6 0 R /Fit] /P 5 0 R >>"},
                   {10, "<< /Type /ExtGState /CA 1 >>"},
                   {11, Stream("1 0 0 rg 0 0 20 20 re f")}},
                  Prefix);
}

struct TOut {
  std::string Bytes;
  int32_t Code;
  std::string Plain;  // Bytes with the objects of object streams appended as plain objects
};

inline TOut Extract(const std::string& Pdf, const std::string& Range, int32_t Options = 0,
                    const std::string& Password = "") {
  platform::TMemoryStream In, Out;
  In.Write(Pdf.data(), static_cast<int32_t>(Pdf.size()));
  In.SetPosition(0);
  TOut R;
  R.Code = engine::ExtractStreamPages(In, Password, Options, Range, Out);
  R.Bytes.resize(static_cast<size_t>(Out.Size()));
  Out.SetPosition(0);
  if (!R.Bytes.empty()) Out.Read(R.Bytes.data(), static_cast<int32_t>(R.Bytes.size()));
  R.Plain = xreftest::Unpacked(R.Bytes);
  return R;
}

inline TOut Merge(const std::string& A, const std::string& B) {
  platform::TMemoryStream S1, S2, Out;
  S1.Write(A.data(), static_cast<int32_t>(A.size()));
  S2.Write(B.data(), static_cast<int32_t>(B.size()));
  S1.SetPosition(0);
  S2.SetPosition(0);
  TOut R;
  R.Code = engine::MergeStreams(S1, S2, Out);
  R.Bytes.resize(static_cast<size_t>(Out.Size()));
  Out.SetPosition(0);
  if (!R.Bytes.empty()) Out.Read(R.Bytes.data(), static_cast<int32_t>(R.Bytes.size()));
  R.Plain = xreftest::Unpacked(R.Bytes);
  return R;
}

// Reads a written file back and hands its page N dictionary (and the document) to Check.
template <class Fn>
void WithPage(const std::string& Pdf, int32_t N, Fn&& Check) {
  platform::TMemoryStream In;
  In.Write(Pdf.data(), static_cast<int32_t>(Pdf.size()));
  In.SetPosition(0);
  engine::TSmartPDFReader Reader(In);
  ASSERT_EQ(Reader.Failure, 0);
  engine::TSmartPDFDocument Doc(Reader);
  engine::TPDFIndRef* Ref = Doc.FindPage(N);
  ASSERT_NE(Ref, nullptr);
  TPDFObject* Page = Doc.GetObject(Ref->RefNumber);
  ASSERT_TRUE(Page && Page->IsDictionary());
  Check(Doc, Page->AsDictionary());
}

class PageExtraction : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = std::make_unique<qmtest::TempDir>(); }
  fs::path Save(const std::string& Name, const std::string& Bytes) {
    fs::path P = dir_->path() / Name;
    qmtest::WriteFile(P, Bytes);
    return P;
  }
  // qpdf --check on the bytes, saved as Name.
  void ExpectChecks(const std::string& Bytes, const std::string& Name = "out.pdf") {
    EXPECT_EQ(qmtest::QpdfFileComplaint(Save(Name, Bytes)), "");
  }
  int Pages(const std::string& Bytes) {
    const fs::path P = Save("count.pdf", Bytes);
    const auto R = qmtest::RunCached({"qpdf", "--show-npages", P.string()}, 60);
    return R.exitCode == 0 ? std::stoi(R.out) : -1;
  }
  std::string Json(const std::string& Bytes) {
    const fs::path P = Save("json.pdf", Bytes);
    return qmtest::RunCached({"qpdf", "--json", P.string()}, 60).out;
  }
  std::unique_ptr<qmtest::TempDir> dir_;
};

inline std::string Text(TPDFObject* O) { return O ? O->WriteToString() : "<none>"; }

}  // namespace pagetest
