// Helpers of the document tests: loading bytes, a small one-page file, reading back rows of a
// saved file's cross-reference table, and files that qpdf encrypts.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/document/Document.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/core/xref/XRefTestFiles.h"
#include "tests/support/TestSupport.h"

namespace doctest {

inline int32_t LoadBytes(engine::TPDFDocument& Doc, const std::string& Bytes, const std::u16string& Password = u"") {
  platform::TMemoryStream S;
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  return Doc.LoadFromStream(S, Password);
}

// A stream object's body with a right Length.
inline std::string StreamBody(const std::string& Data, const std::string& DictExtra = "") {
  return "<< /Length " + std::to_string(Data.size()) + " " + DictExtra + " >>\nstream\n" + Data + "\nendstream";
}

inline const std::string kPageContent = "0 0 1 rg 10 10 50 50 re f";

// Catalog 1, Pages 2, Page 3, content 4 (with the given extra objects), table and trailer.
// Extra objects are numbered from 5 on in the order given unless their number is given.
struct TExtra {
  int32_t Number;
  std::string Body;
};

inline xreftest::TPdfBuilder OnePageBuilder(const std::vector<TExtra>& Extra = {},
                                            const std::string& Header = "%PDF-1.4\n") {
  xreftest::TPdfBuilder B(Header);
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  B.Obj(4, StreamBody(kPageContent));
  for (const TExtra& E : Extra) B.Obj(E.Number, E.Body);
  return B;
}

// The table and trailer; Sparse lists only the objects there are (a subsection per run of
// numbers) instead of a row for every number up to the highest.
inline std::string Finish(xreftest::TPdfBuilder& B, const std::string& TrailerExtra = "", bool Sparse = false) {
  int32_t Max = 0;
  for (const auto& [n, off] : B.Offsets) Max = std::max(Max, n);
  const int64_t X =
      B.Table(Sparse ? B.UsedRows() : B.AllRows(Max),
              "<< /Size " + std::to_string(static_cast<int64_t>(Max) + 1) + " /Root 1 0 R " + TrailerExtra + " >>");
  B.StartXRef(X);
  return B.Data;
}

inline std::string OnePageFile(const std::vector<TExtra>& Extra = {}, const std::string& TrailerExtra = "",
                               bool Sparse = false) {
  xreftest::TPdfBuilder B = OnePageBuilder(Extra);
  return Finish(B, TrailerExtra, Sparse);
}

// Catalog 1, Pages 2, Page 3 as ordinary objects; object stream 9 holding Objects (number, text);
// a cross-reference stream 20 naming everything, with the rows given for the compressed ones.
struct TCompressed {
  int32_t Number;
  std::string Text;
  int32_t Index;  // the index row's index
};

// Ends B with cross-reference stream Number over Rows (object number -> its row, fields 1, 4 and 1
// bytes wide), its own row added, and Root 1 0 R.
inline void EndWithXRefStream(xreftest::TPdfBuilder& B, std::map<int32_t, std::string> Rows, int32_t Number) {
  const int64_t At = B.Pos();
  Rows[Number] = xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(At), 4) + xreftest::Field(0, 1);
  std::string RowBytes, Index;
  for (const auto& [n, r] : Rows) {
    RowBytes += r;
    Index += std::to_string(n) + " 1 ";
  }
  B.XRefStream(Number, "/Size " + std::to_string(Number + 1) + " /W [1 4 1] /Index [" + Index + "] /Root 1 0 R",
               RowBytes);
  B.StartXRef(At);
}

// Padding, when given, follows the last object in the stream, and the stream is Flate-compressed.
inline std::string ObjectStreamFile(const std::vector<TCompressed>& Objects, const std::string& StreamDictExtra = "",
                                    int32_t HeaderN = -1, const std::string& Padding = "") {
  std::string Header, Body;
  for (const auto& O : Objects) {
    Header += std::to_string(O.Number) + " " + std::to_string(Body.size()) + " ";
    Body += O.Text + "\n";
  }
  const std::string Data = Padding.empty() ? Header + Body : pdfbase::FlateCompress(Header + Body + Padding) + "\n";
  xreftest::TPdfBuilder B;
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  B.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  B.Obj(9, doctest::StreamBody(Data, std::string(Padding.empty() ? "" : "/Filter /FlateDecode ") + "/Type /ObjStm /N " +
                                         std::to_string(HeaderN >= 0 ? HeaderN : static_cast<int32_t>(Objects.size())) +
                                         " /First " + std::to_string(Header.size()) + " " + StreamDictExtra));
  std::map<int32_t, std::string> Rows;
  for (int n : {1, 2, 3, 9})
    Rows[n] = xreftest::Field(1, 1) + xreftest::Field(static_cast<uint64_t>(B.Offsets[n]), 4) + xreftest::Field(0, 1);
  for (const auto& O : Objects)
    Rows[O.Number] = xreftest::Field(2, 1) + xreftest::Field(9, 4) + xreftest::Field(static_cast<uint64_t>(O.Index), 1);
  EndWithXRefStream(B, std::move(Rows), 20);
  return B.Data;
}

// The rows of the last table of a saved file: number -> "offset gen kind".
inline std::map<int32_t, std::string> TableRows(const std::string& File) {
  std::map<int32_t, std::string> Rows;
  const size_t X = File.rfind("\nxref\n");
  if (X == std::string::npos) return Rows;
  size_t P = X + 6;
  const size_t Eol = File.find('\n', P);
  int32_t First = 0, Count = 0;
  std::sscanf(File.substr(P, Eol - P).c_str(), "%d %d", &First, &Count);
  P = Eol + 1;
  for (int32_t i = 0; i < Count && P + 20 <= File.size(); ++i, P += 20) Rows[First + i] = File.substr(P, 18);
  return Rows;
}

// The decoded data of a stream object, or empty.
inline std::string StreamData(engine::TPDFDocument& Doc, int32_t Number) {
  engine::TPDFIndObj* O = Doc.FindIndObj(Number);
  if (O == nullptr) return std::string();
  engine::TPDFObject* V = O->GetObject();
  if (V == nullptr || !V->IsStream()) return std::string();
  std::string R;
  V->AsStream()->GetDecodedData(R);
  return R;
}

}  // namespace doctest
