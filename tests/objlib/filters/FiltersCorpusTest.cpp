// Every stream of the corpus's PDFs (the big manuals only with QM_FULL_CORPUS=1) decoded through the
// object layer's filters equals what qpdf decodes for the general filters (Flate, LZW, ASCII85,
// ASCIIHex, RunLength and their predictors); streams qpdf cannot decode, and streams whose window the
// reader widened, are not compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "objlib/cos/BaseDoc.h"
#include "objlib/cos/Diagnostics.h"
#include "objlib/cos/StreamObject.h"
#include "objlib/filters/DecodeStream.h"
#include "objlib/filters/FilterManager.h"
#include "platform/rtl/Classes.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace objlib {
namespace {

std::string Base64(const std::string& In) {
  static const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  uint32_t Bits = 0;
  int Held = 0;
  for (char C : In) {
    const size_t V = Alphabet.find(C);
    if (V == std::string::npos) continue;
    Bits = Bits << 6 | uint32_t(V);
    Held += 6;
    if (Held >= 8) {
      Held -= 8;
      Out.push_back(static_cast<char>((Bits >> Held) & 0xFF));
    }
  }
  return Out;
}

std::string Decoded(TvnPDStream& S) {
  TvnStreamRef Chain = TvnPDFilterManager::DecodeChain(*S.GetDict(), TvnStreamRef::Share(S.GetStream()));
  if (!Chain) return "<none>";
  Chain->Reset();
  std::string Out;
  char Piece[65536];
  for (int64_t N; (N = Chain->Read(Piece, sizeof Piece)) > 0;) Out.append(Piece, size_t(N));
  return Out;
}

TEST(FiltersCorpus, GeneralFiltersDecodeAsQpdfDecodes) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  std::vector<std::filesystem::path> Files;
  for (const char* Dir : {"pdf/basic", "pdf/images", "pdf/fonts", "pdf/forms-annots", "pdf/shading", "pdf/metadata",
                          "pdf/damaged", "pdf/real"}) {
    for (const auto& F : qmtest::CorpusFiles(Dir, ".pdf"))
      if (qmtest::FullCorpusRun() || std::filesystem::file_size(F) < (size_t(4) << 20)) Files.push_back(F);
  }
  if (Files.empty()) QM_SKIP_CORPUS("pdf");
  std::mutex Lock;
  size_t Compared = 0;
  std::vector<std::string> Failures;
  qmtest::ForEachInParallel(Files.size(), [&](size_t I) {
    const auto& F = Files[I];
    const qmtest::RunResult Q = qmtest::RunCached(
        {"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=specialized", F.string()},
        300);
    qmtest::JsonValue Json;
    if (Q.timedOut || !qmtest::JsonParser(Q.out).Parse(Json)) return;
    const qmtest::JsonValue& Objects = Json["qpdf"][1];
    platform::TMemoryStream In;
    try {
      In.LoadFromFile(F.string());
    } catch (const std::exception&) {
      return;
    }
    TvnPDBaseDoc Doc;
    try {
      Doc.LoadFromStream(&In, "");
    } catch (const std::exception&) {
      return;  // files the object layer does not open are the loader's tests' concern
    }
    size_t Local = 0;
    std::vector<std::string> Bad;
    for (const auto& [Key, Value] : Objects.members) {
      const qmtest::JsonValue* Stream = Value.Find("stream");
      if (Stream == nullptr || (*Stream)["dict"].Has("/Filter") || !Stream->Has("data")) continue;
      const int32_t Num = std::atoi(Key.c_str() + 4);
      TvnPDBaseObject* Obj = Doc.FetchObject(Num);
      if (Obj == nullptr || !Obj->IsStream()) continue;
      // A stream whose Length the reader widened (no endstream after it) holds more bytes than qpdf's.
      bool Widened = false;
      for (const TvnPDDiagnostic& D : Doc.GetDiagnostics().Entries())
        Widened = Widened || (D.Kind == TvnPDDiagnosticKind::StreamLengthWidened && D.ObjectNumber == Num);
      if (Widened) continue;
      const std::string Want = Base64((*Stream)["data"].text);
      const std::string Got = Decoded(static_cast<TvnPDStream&>(*Obj));
      ++Local;
      if (Got != Want)
        Bad.push_back(F.filename().string() + " object " + std::to_string(Num) + ": " + std::to_string(Got.size()) +
                      " bytes, qpdf " + std::to_string(Want.size()));
    }
    std::lock_guard<std::mutex> G(Lock);
    Compared += Local;
    Failures.insert(Failures.end(), Bad.begin(), Bad.end());
  });
  for (size_t I = 0; I < std::min<size_t>(Failures.size(), 20); ++I) ADD_FAILURE() << Failures[I];
  EXPECT_GT(Compared, 1000u);
  std::printf("compared %zu streams, %zu differ\n", Compared, Failures.size());
}

}  // namespace
}  // namespace objlib
