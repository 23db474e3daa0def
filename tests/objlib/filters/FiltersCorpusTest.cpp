// Every stream of the corpus's PDFs (the big manuals only with QM_FULL_CORPUS=1) decoded through the
// object layer's filters equals what qpdf decodes for the general filters (Flate, LZW, ASCII85,
// ASCIIHex, RunLength and their predictors); streams qpdf cannot decode, and streams whose window the
// reader widened, are not compared. DCT streams equal djpeg's samples (-dct int -nosmooth) and JBIG2
// streams jbig2dec's page, bit for bit.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <mutex>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/file/FilterManager.h"
#include "objlib/cos/objects/Diagnostics.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/filters/DecodeStream.h"
#include "platform/rtl/Classes.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"

namespace objlib {
namespace {

// Turns Base64 text back into bytes, six bits a character. "TQ==" gives T = 19 and Q = 16, twelve
// bits, of which the upper eight are 4D ("M"); the four left over are dropped at the end.
// Characters outside the alphabet, "=" and line ends among them, are passed over.
std::string Base64(const std::string& In) {
  static const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  uint32_t Bits = 0;
  int Held = 0;
  for (char C : In) {
    const size_t V = Alphabet.find(C);
    if (V == std::string::npos) continue;
    // Bits already written out are pushed off the top in time; at most twelve are ever wanted at
    // once, so 32 are plenty.
    Bits = Bits << 6 | uint32_t(V);
    Held += 6;
    if (Held >= 8) {
      Held -= 8;
      Out.push_back(static_cast<char>((Bits >> Held) & 0xFF));
    }
  }
  return Out;
}

// Runs the stored data through the dictionary's whole filter chain. Share is used, not Adopt,
// because the stream object keeps its own reference to the data. A missing chain yields a text
// instead of empty data, so that it cannot pass for a stream that decodes to nothing.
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
  // Each worker opens its own document and gathers its results in locals; the shared totals are
  // touched once per file, under the lock.
  qmtest::ForEachInParallel(Files.size(), [&](size_t I) {
    const auto& F = Files[I];
    // At this level qpdf also undoes RunLength, which its default level for general filters leaves
    // alone. The exit code is not looked at, so a file qpdf merely warns about still takes part as
    // long as its JSON parses.
    const qmtest::RunResult Q = qmtest::RunCached(
        {"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=specialized", F.string()},
        300);
    qmtest::JsonValue Json;
    if (Q.timedOut || !qmtest::JsonParser(Q.out).Parse(Json)) return;
    // In qpdf's JSON version 2 the first entry is a header and the second maps the objects.
    const qmtest::JsonValue& Objects = Json["qpdf"][1];
    // Declared before Doc, so it is destroyed after the document that was loaded from it.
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
      // qpdf takes the Filter out of a dictionary when it has decoded the data, so one still there
      // marks a stream it could not decode. Streams stored without a filter pass this check and
      // are compared as well.
      if (Stream == nullptr || (*Stream)["dict"].Has("/Filter") || !Stream->Has("data")) continue;
      // Keys look like "obj:12 0 R": the four characters skipped are "obj:", and atoi stops at the
      // blank, giving 12. The trailer's key never gets here, as it has no stream.
      const int32_t Num = std::atoi(Key.c_str() + 4);
      TvnPDBaseObject* Obj = Doc.FetchObject(Num);
      if (Obj == nullptr || !Obj->IsStream()) continue;
      // A stream whose Length the reader widened (no endstream after it) holds more bytes than qpdf's.
      // One with no usable Length ends before the end of line in front of "endstream", which qpdf's
      // recovered data keep.
      bool Widened = false, Found = false;
      // The entries cover the whole document, hence the match by object number.
      for (const TvnPDDiagnostic& D : Doc.GetDiagnostics().Entries()) {
        Widened = Widened || (D.Kind == TvnPDDiagnosticKind::StreamLengthWidened && D.ObjectNumber == Num);
        Found = Found || (D.Kind == TvnPDDiagnosticKind::StreamLengthFound && D.ObjectNumber == Num);
      }
      if (Widened) continue;
      std::string Want = Base64((*Stream)["data"].text);
      // LF goes before CR so that one whole line end is removed: "abc\r\n" becomes "abc\r", then
      // "abc". In the other order the CR would stay. Of "abc\n\n" only the last LF goes.
      if (Found && !Want.empty() && Want.back() == '\n') Want.pop_back();
      if (Found && !Want.empty() && Want.back() == '\r') Want.pop_back();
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
  // A fault in a common filter could fail thousands of streams; twenty are enough to read, and the
  // line printed below has the full count.
  for (size_t I = 0; I < std::min<size_t>(Failures.size(), 20); ++I) ADD_FAILURE() << Failures[I];
  // Guards against a pass in which nearly everything was skipped.
  EXPECT_GT(Compared, 1000u);
  std::printf("compared %zu streams, %zu differ\n", Compared, Failures.size());
}

// The samples of a PNM file (P4, P5 or P6) and its size; false when it is none.
bool PnmSamples(const std::string& P, std::string& Kind, int& W, int& H, std::string& Samples) {
  size_t At = 0;
  std::vector<std::string> Words;
  // P4 has no maximum sample value, so its header is the kind, width and height; P5 and P6 have a
  // fourth word.
  const size_t Need = P.rfind("P4", 0) == 0 ? 3 : 4;
  while (Words.size() < Need && At < P.size()) {
    while (At < P.size() && std::isspace(static_cast<unsigned char>(P[At]))) ++At;
    // A comment runs to the end of its line and adds no word.
    if (At < P.size() && P[At] == '#') {
      while (At < P.size() && P[At] != '\n') ++At;
      continue;
    }
    const size_t Start = At;
    while (At < P.size() && !std::isspace(static_cast<unsigned char>(P[At]))) ++At;
    Words.push_back(P.substr(Start, At - Start));
  }
  if (Words.size() < Need) return false;
  Kind = Words[0];
  W = std::atoi(Words[1].c_str());
  H = std::atoi(Words[2].c_str());
  // Exactly one white-space byte parts the header from the samples. In "P5\n2 1\n255\n" At stops
  // at index 10, so the samples start at 11. Skipping more would eat samples that happen to have
  // the value of a blank or line end.
  Samples = P.substr(At + 1);
  return true;
}

// The bits of a 1-bit or 8-bit BMP as PBM rows (top-down, rows padded to bytes): a 1-bit pixel is set
// at index 1; an 8-bit one (the palette made anew) where its colour is the one index 1 had, black
// when Invert and white otherwise.
std::string BmpAsPbmBits(const std::string& B, bool Invert, int& W, int& H) {
  // Little-endian, as BMP fields are. The cast to uint8_t comes first because a negative char
  // would otherwise fill the upper bits with ones.
  auto U32 = [&](size_t At) {
    return uint32_t(uint8_t(B[At])) | uint32_t(uint8_t(B[At + 1])) << 8 | uint32_t(uint8_t(B[At + 2])) << 16 |
           uint32_t(uint8_t(B[At + 3])) << 24;
  };
  // 54 bytes are the 14 of the file header and the 40 of the info header, which makes the fixed
  // offsets below readable.
  if (B.size() < 54 || B[0] != 'B' || B[1] != 'M') return std::string();
  const uint32_t Offset = U32(10);
  W = static_cast<int32_t>(U32(18));
  // A negative height means that the rows are stored top-down.
  const int32_t RawH = static_cast<int32_t>(U32(22));
  H = RawH < 0 ? -RawH : RawH;
  const int Bits = uint8_t(B[28]) | uint8_t(B[29]) << 8;
  // BMP rows are padded to four bytes, PBM rows to one: ten 1-bit pixels take 4 bytes here and 2
  // in the output, ten 8-bit pixels take 12 here.
  const size_t Stride = ((size_t(W) * size_t(Bits) + 31) / 32) * 4;
  const size_t RowOut = (size_t(W) + 7) / 8;
  std::string Out(RowOut * size_t(H), '\0');
  for (int Y = 0; Y < H; ++Y) {
    const size_t Src = Offset + Stride * size_t(RawH < 0 ? Y : H - 1 - Y);
    // Cut data give an empty result with W and H already set, so the caller sees the right size
    // and reports 0 bytes.
    if (Src + Stride > B.size()) return std::string();
    for (int X = 0; X < W; ++X) {
      bool Set;
      if (Bits == 1) {
        // The leftmost pixel is in the highest bit: X = 10 is byte 1, shifted right by 5.
        Set = (uint8_t(B[Src + size_t(X) / 8]) >> (7 - X % 8)) & 1;
      } else {
        const size_t Entry = 54 + 4 * size_t(uint8_t(B[Src + size_t(X)]));
        if (Entry + 3 > B.size()) return std::string();
        // Palette entries are four bytes, blue first. The first byte alone decides: 0 counts as
        // black, anything else as white.
        Set = (uint8_t(B[Entry]) == 0) == Invert;
      }
      if (Set) Out[size_t(Y) * RowOut + size_t(X) / 8] |= static_cast<char>(0x80 >> (X % 8));
    }
  }
  return Out;
}

TEST(FiltersCorpus, ImageFiltersDecodeAsTheirOracles) {
  if (!qmtest::HaveTool("djpeg") || !qmtest::HaveTool("jbig2dec")) GTEST_SKIP() << "djpeg or jbig2dec missing";
  std::vector<std::filesystem::path> Files;
  for (const char* Dir : {"pdf/images", "pdf/basic", "pdf/damaged", "pdf/real", "pdf/metadata", "pdf/forms-annots"})
    for (const auto& F : qmtest::CorpusFiles(Dir, ".pdf"))
      if (std::filesystem::file_size(F) < (size_t(8) << 20)) Files.push_back(F);
  if (Files.empty()) QM_SKIP_CORPUS("pdf");
  qmtest::TempDir Dir;
  std::mutex Lock;
  size_t Jpegs = 0, Jbig2s = 0;
  std::vector<std::string> Failures;
  qmtest::ForEachInParallel(Files.size(), [&](size_t I) {
    platform::TMemoryStream In;
    TvnPDBaseDoc Doc;
    try {
      In.LoadFromFile(Files[I].string());
      Doc.LoadFromStream(&In, "");
    } catch (const std::exception&) {
      return;
    }
    size_t LocalJpegs = 0, LocalJbig2s = 0;
    std::vector<std::string> Bad;
    // Row 0 heads the list of free entries and is no object.
    for (int32_t N : Doc.GetReader()->GetXRef()->GetRowNumbers()) {
      TvnPDBaseObject* Obj = N > 0 ? Doc.FetchObject(N) : nullptr;
      if (Obj == nullptr || !Obj->IsStream()) continue;
      auto& S = static_cast<TvnPDStream&>(*Obj);
      TvnPDBaseObject* F = S.GetDict()->Lookup("Filter");
      const bool Jpeg = F != nullptr && F->IsNameOf("DCTDecode");
      const bool Jbig2 = F != nullptr && F->IsNameOf("JBIG2Decode");
      if (!Jpeg && !Jbig2) continue;
      const std::string Name = Files[I].filename().string() + " object " + std::to_string(N);
      // File index and object number together keep the workers from overwriting each other's files
      // in the shared directory.
      const std::filesystem::path Raw = Dir / (std::to_string(I) + "-" + std::to_string(N) + ".raw");
      // The tool gets the stored bytes undecoded, which suits it because the image codec is the
      // stream's filter.
      qmtest::WriteFile(Raw, S.ReadRawBytes());
      std::string Kind, Want, Got = Decoded(S);
      int W = 0, H = 0;
      if (Jpeg) {
        // ColorTransform is the PDF's to give; djpeg knows only the JPEG's own markers.
        TvnPDBaseObject* P = S.GetDict()->Lookup("DecodeParms");
        if (P != nullptr && P->IsDict() && static_cast<TvnPDDictionary*>(P)->Lookup("ColorTransform") != nullptr)
          continue;
        const qmtest::RunResult R = qmtest::Run({"djpeg", "-dct", "int", "-nosmooth", "-pnm", Raw.string()}, 60);
        if (R.exitCode != 0 || !PnmSamples(R.out, Kind, W, H, Want)) continue;  // data djpeg refuses
        if (Got.size() == size_t(W) * size_t(H) * 4) continue;                  // CMYK: djpeg writes RGB
        ++LocalJpegs;
      } else {
        // Pages past the object layer's pixel limit decode to nothing here; jbig2dec would write them.
        TvnPDBaseObject* PW = S.GetDict()->Lookup("Width");
        TvnPDBaseObject* PH = S.GetDict()->Lookup("Height");
        // Multiplied in 64 bits, since 65536 x 65536 is already 2^32. Streams without integer
        // sizes are left out too.
        if (PW == nullptr || PH == nullptr || !PW->IsInteger() || !PH->IsInteger() ||
            int64_t(static_cast<TvnPDInteger*>(PW)->GetValue()) * static_cast<TvnPDInteger*>(PH)->GetValue() >
                ObjlibLimits().MaxImagePixels)
          continue;
        // With -e jbig2dec expects data without a file header, as PDF streams hold them. The
        // globals, if there are any, must come before the page's file in the arguments.
        std::vector<std::string> Argv{"jbig2dec", "-q", "-e", "-t", "pbm", "-M", "268435456", "-o", "-"};
        TvnPDBaseObject* P = S.GetDict()->Lookup("DecodeParms");
        TvnPDBaseObject* G =
            P != nullptr && P->IsDict() ? static_cast<TvnPDDictionary*>(P)->Lookup("JBIG2Globals") : nullptr;
        if (G != nullptr && G->IsStream()) {
          const std::filesystem::path Globals = Dir / (std::to_string(I) + "-" + std::to_string(N) + ".glb");
          qmtest::WriteFile(Globals, static_cast<TvnPDStream*>(G)->ReadRawBytes());
          Argv.push_back(Globals.string());
        }
        Argv.push_back(Raw.string());
        const qmtest::RunResult R = qmtest::Run(Argv, 60);
        if (R.exitCode != 0 || !PnmSamples(R.out, Kind, W, H, Want) || Kind != "P4") continue;
        int GotW = 0, GotH = 0;
        TvnPDBaseObject* Decode = S.GetDict()->Lookup("Decode");
        TvnPDBaseObject* D0 =
            Decode != nullptr && Decode->IsArray() ? static_cast<TvnPDArray*>(Decode)->Get(0) : nullptr;
        // In JBIG2 and PBM alike a 1 is black, so without a Decode array the black pixels are the
        // set ones. A Decode starting with 1 swaps the colours of the decoded image, and then its
        // white pixels stand for the 1 bits.
        const bool Invert = !(D0 != nullptr && D0->IsInteger() && static_cast<TvnPDInteger*>(D0)->GetValue() == 1);
        Got = BmpAsPbmBits(Got, Invert, GotW, GotH);
        // A wrong size replaces the bits by a text, so the comparison below fails even if the
        // bytes happen to agree.
        if (GotW != W || GotH != H) Got = "size " + std::to_string(GotW) + " x " + std::to_string(GotH);
        ++LocalJbig2s;
      }
      if (Got != Want)
        Bad.push_back(Name + ": " + std::to_string(Got.size()) + " bytes, oracle " + std::to_string(Want.size()) +
                      " (" + Kind + " " + std::to_string(W) + " x " + std::to_string(H) + ")");
    }
    std::lock_guard<std::mutex> G(Lock);
    Jpegs += LocalJpegs;
    Jbig2s += LocalJbig2s;
    Failures.insert(Failures.end(), Bad.begin(), Bad.end());
  });
  for (size_t I = 0; I < std::min<size_t>(Failures.size(), 20); ++I) ADD_FAILURE() << Failures[I];
  // Each codec has its own minimum, so that plenty of JPEGs cannot hide that no JBIG2 stream was
  // compared.
  EXPECT_GT(Jpegs, 5u);
  EXPECT_GT(Jbig2s, 5u);
  std::printf("compared %zu JPEG and %zu JBIG2 streams, %zu differ\n", Jpegs, Jbig2s, Failures.size());
}

}  // namespace
}  // namespace objlib
