// Small PDF files built byte by byte for the reader tests: objects at known offsets, classic tables
// and cross-reference streams (rows written uncompressed, W 1 4 2), trailers the test writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "objlib/cos/file/BaseDoc.h"

namespace objlib::test {

struct TCosFileBuilder {
  std::string Bytes = "%PDF-1.4\n";
  std::map<int32_t, int64_t> Offsets;

  int64_t Obj(int32_t Num, const std::string& Body) {
    const auto At = static_cast<int64_t>(Bytes.size());
    Offsets[Num] = At;
    Bytes += std::to_string(Num) + " 0 obj\n" + Body + "\nendobj\n";
    return At;
  }
  // A classic table of every object so far (one subsection from 0) and its trailer; its offset.
  int64_t Table(const std::string& TrailerBody) {
    const auto At = static_cast<int64_t>(Bytes.size());
    const int32_t Last = Offsets.empty() ? 0 : Offsets.rbegin()->first;
    Bytes += "xref\n0 " + std::to_string(Last + 1) + "\n0000000000 65535 f \n";
    char Row[32];
    for (int32_t N = 1; N <= Last; ++N) {
      auto It = Offsets.find(N);
      std::snprintf(Row, sizeof Row, "%010lld 00000 %c \n",
                    It == Offsets.end() ? 0LL : static_cast<long long>(It->second), It == Offsets.end() ? 'f' : 'n');
      Bytes += Row;
    }
    Bytes += "trailer\n" + TrailerBody + "\n";
    return At;
  }
  // A row of a cross-reference stream with W [1 4 2].
  static std::string Row(uint8_t Type, uint32_t Field2, uint16_t Field3) {
    std::string R(1, static_cast<char>(Type));
    for (int S = 24; S >= 0; S -= 8) R.push_back(static_cast<char>((Field2 >> S) & 0xFF));
    R.push_back(static_cast<char>(Field3 >> 8));
    R.push_back(static_cast<char>(Field3 & 0xFF));
    return R;
  }
  // A cross-reference stream object Num holding Rows; Extra goes into its dictionary.
  int64_t XRefStream(int32_t Num, const std::string& Rows, const std::string& Extra) {
    return Obj(Num, "<< /Type /XRef /W [1 4 2] /Length " + std::to_string(Rows.size()) + " " + Extra + " >>\nstream\n" +
                        Rows + "\nendstream");
  }
  void StartXRef(int64_t At) { Bytes += "startxref\n" + std::to_string(At) + "\n%%EOF\n"; }
};

// A base document loaded from bytes it keeps for its life.
struct TLoadedDoc {
  platform::TMemoryStream File;
  TvnPDBaseDoc Doc;
  explicit TLoadedDoc(const std::string& Bytes, const std::string& Password = std::string()) {
    File.WriteString(Bytes);
    Doc.LoadFromStream(&File, Password);
  }
  std::string Save(bool Incremental) {
    Doc.SetSaveOptions({"%PDF-1.4", Incremental, !Incremental, {}});
    platform::TMemoryStream Out;
    Doc.SaveToStream(&Out);
    return Out.AsString();
  }
};

}  // namespace objlib::test
