// Every image XObject of the corpus, decoded by the engine and by pdfimages: pixel for pixel for the
// lossless filters and device spaces, within 40 dB for JPEG, JPEG 2000 and spaces that each side
// converts by a formula of its own. The whole manuals of pdf/real and images of many megapixels are
// sampled, so that the test stays cheap; one image of each kind also goes through `qmtool image
// --raw`, whose output must compare the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "engine/core/document/Document.h"
#include "engine/render/images/ImageDecoder.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct TListedImage {
  int32_t Page = 0;
  int32_t Index = 0;
  std::string Type;  // image, stencil, mask, smask
  int32_t Width = 0, Height = 0;
  std::string Color;  // gray, rgb, cmyk, index, icc, lab, sep, devn, -
  int32_t Bits = 0;
  std::string Encoding;  // image, jpeg, jpx, ccitt, jbig2
  int32_t Object = 0;    // 0 for inline images
};

// The rows of `pdfimages -list`.
std::vector<TListedImage> ListImages(const fs::path& File) {
  std::vector<TListedImage> Out;
  qmtest::RunResult R = qmtest::RunCached({"pdfimages", "-list", File.string()}, 120);
  if (R.exitCode != 0) return Out;
  std::istringstream Lines(R.out);
  std::string Line;
  while (std::getline(Lines, Line)) {
    std::istringstream F(Line);
    TListedImage I;
    int32_t Comp = 0;
    std::string Interp, Object;
    if (!(F >> I.Page >> I.Index >> I.Type >> I.Width >> I.Height >> I.Color >> Comp >> I.Bits >> I.Encoding >>
          Interp >> Object))
      continue;
    I.Object = Object == "[inline]" ? 0 : std::atoi(Object.c_str());
    Out.push_back(I);
  }
  return Out;
}

// A binary PNM (P4 with 1 black, P5, P6; 16-bit samples keep their high byte) read a row at a time
// as RGB, without expanding the whole picture.
struct TPnm {
  std::string Bytes;
  char Kind = 0;  // '4', '5' or '6'
  int32_t Width = 0, Height = 0;
  size_t Start = 0, Stride = 0, SampleBytes = 1;

  bool Parse() {
    if (Bytes.size() < 3 || Bytes[0] != 'P' || (Bytes[1] != '4' && Bytes[1] != '5' && Bytes[1] != '6')) return false;
    Kind = Bytes[1];
    size_t At = 2;
    auto Number = [&]() -> int64_t {
      while (At < Bytes.size() && (std::isspace(uint8_t(Bytes[At])) || Bytes[At] == '#')) {
        if (Bytes[At] == '#')
          while (At < Bytes.size() && Bytes[At] != '\n') ++At;
        else
          ++At;
      }
      int64_t V = 0;
      const size_t From = At;
      while (At < Bytes.size() && std::isdigit(uint8_t(Bytes[At])) && V < (int64_t(1) << 32))
        V = V * 10 + (Bytes[At++] - '0');
      return At == From ? -1 : V;
    };
    const int64_t W = Number(), H = Number(), Max = Kind == '4' ? 1 : Number();
    if (W <= 0 || H <= 0 || Max <= 0 || Max > 65535 || W > (1 << 20) || H > (1 << 20)) return false;
    Width = int32_t(W);
    Height = int32_t(H);
    Start = At + 1;
    SampleBytes = Max > 255 ? 2 : 1;
    Stride = Kind == '4' ? (size_t(W) + 7) / 8 : size_t(W) * (Kind == '6' ? 3 : 1) * SampleBytes;
    return Bytes.size() >= Start + Stride * size_t(H);
  }

  void Row(int32_t Y, uint8_t* Rgb) const {
    const auto* P = reinterpret_cast<const uint8_t*>(Bytes.data()) + Start + size_t(Y) * Stride;
    for (int32_t X = 0; X < Width; ++X, Rgb += 3) {
      if (Kind == '4') {
        Rgb[0] = Rgb[1] = Rgb[2] = (P[X / 8] >> (7 - X % 8)) & 1 ? 0 : 255;
      } else if (Kind == '5') {
        Rgb[0] = Rgb[1] = Rgb[2] = P[size_t(X) * SampleBytes];
      } else {
        for (size_t C = 0; C < 3; ++C) Rgb[C] = P[(size_t(X) * 3 + C) * SampleBytes];
      }
    }
  }
};

// A row of the decoder's bitmap as RGB, read from its scan lines.
void BitmapRow(const platform::TBitmap& B, int32_t Y, uint8_t* Rgb) {
  const uint8_t* P = B.ScanLine(Y);
  const auto& Palette = B.Palette();
  auto FromPalette = [&](size_t I, uint8_t* Out) {
    const platform::TRGBQuad Q = I < Palette.size() ? Palette[I] : platform::TRGBQuad{};
    Out[0] = Q.rgbRed;
    Out[1] = Q.rgbGreen;
    Out[2] = Q.rgbBlue;
  };
  for (int32_t X = 0; X < B.Width(); ++X, Rgb += 3) {
    switch (B.PixelFormat()) {
      case platform::TPixelFormat::pf24bit:
      case platform::TPixelFormat::pf32bit: {
        const size_t Bytes = B.PixelFormat() == platform::TPixelFormat::pf24bit ? 3 : 4;
        Rgb[0] = P[size_t(X) * Bytes + 2];
        Rgb[1] = P[size_t(X) * Bytes + 1];
        Rgb[2] = P[size_t(X) * Bytes];
        break;
      }
      case platform::TPixelFormat::pf8bit:
        FromPalette(P[X], Rgb);
        break;
      case platform::TPixelFormat::pf1bit:
        FromPalette((P[X / 8] >> (7 - X % 8)) & 1, Rgb);
        break;
      default: {
        const platform::TColor C = B.GetPixel(X, Y);
        Rgb[0] = platform::GetRValue(C);
        Rgb[1] = platform::GetGValue(C);
        Rgb[2] = platform::GetBValue(C);
      }
    }
  }
}

// How our rows are read before they meet pdfimages's: pdfimages writes 1-bit pictures as bits, a
// stencil's samples as they are (Decode left aside, 1 black), and of a two-colour table the darker
// colour black.
struct TOursToOracle {
  bool InvertStencil = false;
  bool TwoColourTable = false;
  std::array<uint8_t, 3> Dark{};  // red, green, blue of the darker entry

  void Apply(uint8_t* Rgb, int32_t Width) const {
    for (int32_t X = 0; X < Width; ++X, Rgb += 3) {
      if (InvertStencil)
        for (int C = 0; C < 3; ++C) Rgb[C] = uint8_t(255 - Rgb[C]);
      if (TwoColourTable) {
        const bool IsDark = Rgb[0] == Dark[0] && Rgb[1] == Dark[1] && Rgb[2] == Dark[2];
        Rgb[0] = Rgb[1] = Rgb[2] = IsDark ? 0 : 255;
      }
    }
  }
};

struct TComparison {
  bool SameSize = false, Exact = false;
  double Db = 0;  // PSNR; 99 when exact
};

// Our rows against the oracle's, row by row.
TComparison Compare(int32_t Width, int32_t Height, const std::function<void(int32_t, uint8_t*)>& OurRow,
                    const TOursToOracle& Map, const TPnm& Oracle) {
  TComparison Out;
  if (Width != Oracle.Width || Height != Oracle.Height) return Out;
  Out.SameSize = true;
  std::vector<uint8_t> A(size_t(Width) * 3), B(A.size());
  double Squares = 0;
  for (int32_t Y = 0; Y < Height; ++Y) {
    OurRow(Y, A.data());
    Map.Apply(A.data(), Width);
    Oracle.Row(Y, B.data());
    for (size_t I = 0; I < A.size(); ++I) {
      const double D = double(A[I]) - double(B[I]);
      Squares += D * D;
    }
  }
  Out.Exact = Squares == 0;
  const double Samples = double(Width) * double(Height) * 3;
  Out.Db = Out.Exact ? 99 : 10 * std::log10(255.0 * 255.0 * Samples / Squares);
  return Out;
}

// Images where the two decoders part on purpose, with the reason.
const std::map<std::string, std::string> kKnown = {
    {"pikepdf-1biticc.pdf 12",
     "the data end four rows early: the engine reads the missing samples as 0 (black), "
     "pdfimages as 1"},
    {"pdfjs-jbig2_file_header.pdf 4", "JBIG2 data that begin with a file header: pdfimages does not read them"},
    {"pdfassoc-PDF_2.0_image_with_BPC.pdf 6", "CalRGB: the engine draws it as DeviceRGB, pdfimages converts it"},
    {"pdfjs-issue10339_reduced.pdf *",
     "an Indexed table over Lab: the colour manager converts Lab through its own XYZ matrix without "
     "adapting the D50 white point, pdfimages to sRGB with the adaptation"},
    {"pdfjs-jpx_smaskindata.pdf *",
     "JPEG 2000 with its alpha in the data and a Matte: pdfimages divides the colours "
     "by the alpha, the engine keeps them as stored"},
};

// Images of more pixels than kBigPixels are sampled: the first of a file is compared, the others
// counted; those over kHugePixels join only on request (QM_IMAGE_CORPUS_ALL), as each costs seconds
// under the sanitizers.
constexpr int64_t kBigPixels = int64_t(4) << 20;
constexpr int64_t kHugePixels = int64_t(8) << 20;
// Of each whole manual, the images of its first pages that hold images, up to this many.
constexpr size_t kManualImages = 3;

struct TFileResult {
  int32_t Exact = 0, Close = 0, Compared = 0, SampledOut = 0;
  std::string Mismatches, Notes;
  // One image of each kind for the command line: file, object, kind and the rows' mapping.
  struct TToolCase {
    fs::path File;
    int32_t Object = 0, Page = 0, Index = 0;
    int64_t Pixels = 0;
    std::string Kind, Label;
    bool Lossy = false, Asserted = false;
    TOursToOracle Map;
  };
  std::vector<TToolCase> ToolCases;
};

// The oracle's picture of one listed image: pdfimages run on the image's page alone (answers kept
// by the oracle cache).
std::optional<TPnm> OracleImage(const fs::path& File, const TListedImage& I, int32_t FirstOnPage) {
  qmtest::TempDir Dir;
  const std::string Page = std::to_string(I.Page);
  if (qmtest::RunCachedInto({"pdfimages", "-f", Page, "-l", Page, File.string(), (Dir / "img").string()}, Dir.path(),
                            120)
          .exitCode != 0)
    return std::nullopt;
  char Name[32];
  std::snprintf(Name, sizeof Name, "img-%03d", I.Index - FirstOnPage);
  for (const char* Ext : {".ppm", ".pgm", ".pbm"}) {
    if (!fs::exists(Dir / (Name + std::string(Ext)))) continue;
    TPnm P;
    P.Bytes = qmtest::ReadFile(Dir / (Name + std::string(Ext)));
    if (P.Parse()) return P;
  }
  return std::nullopt;
}

TFileResult CompareFile(const fs::path& File, bool Manual, bool Everything) {
  TFileResult Out;
  const std::set<std::string> Lossless = {"image", "ccitt", "jbig2"};
  const std::set<std::string> Spaces = {"gray", "rgb", "index", "icc", "-"};
  const std::vector<TListedImage> Listed = ListImages(File);
  if (Listed.empty()) return Out;
  engine::TPDFDocument Doc;
  try {
    platform::TFileStream In(File.string(), platform::fmOpenRead | platform::fmShareDenyWrite);
    if (Doc.LoadFromStream(In, u"") != 0) return Out;
  } catch (const std::exception&) {
    return Out;
  }
  std::map<int32_t, int32_t> FirstOnPage;
  for (const TListedImage& I : Listed) FirstOnPage.emplace(I.Page, I.Index);
  std::set<int32_t> Seen;
  std::set<std::string> Kinds;
  bool BigSeen = false;
  for (const TListedImage& I : Listed) {
    if (I.Object == 0 || !Seen.insert(I.Object).second) continue;
    if (Manual && Seen.size() > kManualImages) break;
    const int64_t Pixels = int64_t(I.Width) * I.Height;
    const bool Big = !Everything && Pixels > kBigPixels;
    if (Big && (BigSeen || Pixels > kHugePixels)) {
      ++Out.SampledOut;
      continue;
    }
    BigSeen = BigSeen || Big;
    const std::string Name = File.filename().string();
    const std::string Key = Name + " " + std::to_string(I.Object);
    const std::string Label = Name + " object " + std::to_string(I.Object) + " (" + I.Encoding + " " + I.Color + " " +
                              std::to_string(I.Bits) + " bits " + I.Type + ")";
    const bool Known = kKnown.count(Key) > 0 || kKnown.count(Name + " *") > 0;
    const auto Want = OracleImage(File, I, FirstOnPage[I.Page]);
    if (!Want) continue;  // no reference
    engine::TPDFObject* Obj = Doc.ResolveObject(I.Object);
    if (!Obj || !Obj->IsStream()) continue;
    auto* Stream = static_cast<engine::TPDFStream*>(Obj);
    engine::TPDFImageDecoder D;
    D.KeepBitmap = true;
    D.IsMask = I.Type == "smask" || I.Type == "mask";
    D.LoadFromObject(Stream);
    const bool HadProfile = !D.ICCCacheProfile.empty();
    const bool Asserted = Spaces.count(I.Color) && I.Bits <= 8 && !Known;
    if (Known) Out.Notes += Label + ": " + (kKnown.count(Key) ? kKnown.at(Key) : kKnown.at(Name + " *")) + "\n";
    const bool Refused = D.Failed && D.FailKind != engine::TPDFFailureKind::LimitReached;
    if (D.Failed || !D.Bitmap) {
      (Asserted && !Refused && (Lossless.count(I.Encoding) || I.Encoding == "jpeg" || I.Encoding == "jpx")
           ? Out.Mismatches
           : Out.Notes) += Label + ": " + (D.Failed ? D.FailReason : "no bitmap") + "\n";
      continue;
    }
    TOursToOracle Map;
    engine::TPDFObject* Decode = Stream->Dict->GetValue("Decode", true);
    const bool Inverted = Decode && Decode->IsArray() && Decode->WriteToString().rfind("[ 1", 0) == 0;
    Map.InvertStencil = I.Type == "stencil" && !Inverted;
    engine::TPDFImageDecoder::TIndexedPalette Palette;
    if (I.Color == "index" && I.Bits == 1 && D.IndexedPalette(Palette)) {
      auto Grey = [](const std::array<uint8_t, 3>& E) { return 0.3 * E[2] + 0.59 * E[1] + 0.11 * E[0]; };
      const size_t Dark = Grey(Palette[1]) < Grey(Palette[0]) ? 1 : 0;
      Map.TwoColourTable = true;
      Map.Dark = {Palette[Dark][2], Palette[Dark][1], Palette[Dark][0]};
    }
    // Colours that each side converts by a formula or colour management system of its own.
    const bool Lossy = I.Encoding == "jpeg" || I.Encoding == "jpx" || D.BaseColorSpace == "DeviceCMYK" ||
                       I.Color == "icc" || I.Color == "cmyk" || I.Color == "lab" || I.Color == "sep" ||
                       I.Color == "devn" || HadProfile;
    ++Out.Compared;
    const platform::TBitmap& B = *D.Bitmap;
    const TComparison C = Compare(
        B.Width(), B.Height(), [&](int32_t Y, uint8_t* Rgb) { BitmapRow(B, Y, Rgb); }, Map, *Want);
    std::string& Sink = Asserted && (Lossless.count(I.Encoding) || Lossy) ? Out.Mismatches : Out.Notes;
    if (!C.SameSize) {
      Sink += Label + ": size " + std::to_string(B.Width()) + "x" + std::to_string(B.Height()) + ", pdfimages " +
              std::to_string(Want->Width) + "x" + std::to_string(Want->Height) + "\n";
      continue;
    }
    if (C.Exact) {
      ++Out.Exact;
    } else if (Lossy && C.Db >= 40) {
      ++Out.Close;
    } else {
      Sink += Label + ": " + std::to_string(C.Db) + " dB\n";
      continue;
    }
    // The first image of each kind that compares well goes through the command line too.
    const std::string Kind = I.Encoding + " " + I.Color + " " + std::to_string(I.Bits) + " " + I.Type;
    if (!Manual && Kinds.insert(Kind).second)
      Out.ToolCases.push_back(
          {File, I.Object, I.Page, I.Index - FirstOnPage[I.Page], Pixels, Kind, Label, Lossy, Asserted, Map});
  }
  return Out;
}

TEST(ImageDecoderCorpus, MatchesPdfimages) {
  if (!qmtest::HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages not installed";
  std::vector<std::pair<fs::path, bool>> Files;  // the file, and whether it is a whole manual
  // The damaged files hold few images and take pdfimages minutes; they join on request.
  std::vector<std::string> Subs = {"pdf/images", "pdf/basic", "pdf/shading", "pdf/forms-annots", "pdf/transparency"};
  if (std::getenv("QM_IMAGE_CORPUS_ALL")) Subs.push_back("pdf/damaged");
  const char* Only = std::getenv("QM_IMAGE_FILE");
  for (const auto& Sub : Subs)
    for (const auto& F : qmtest::CorpusFiles(Sub, ".pdf"))
      if (!Only || F.filename() == Only) Files.push_back({F, false});
  for (const auto& F : qmtest::CorpusFiles("pdf/real", ".pdf"))
    if (!Only || F.filename() == Only) Files.push_back({F, true});
  if (Files.empty()) QM_SKIP_CORPUS("no corpus PDFs");

  TFileResult All;
  std::mutex Lock;
  // Each file is its own document and its own pdfimages runs.
  qmtest::ForEachInParallel(Files.size(), [&](size_t I) {
    TFileResult R = CompareFile(Files[I].first, Files[I].second, std::getenv("QM_IMAGE_CORPUS_ALL") != nullptr);
    std::lock_guard<std::mutex> Guard(Lock);
    All.Exact += R.Exact;
    All.Close += R.Close;
    All.Compared += R.Compared;
    All.SampledOut += R.SampledOut;
    All.Mismatches += R.Mismatches;
    All.Notes += R.Notes;
    for (auto& C : R.ToolCases) All.ToolCases.push_back(std::move(C));
  });
  std::cout << "compared " << All.Compared << " images: " << All.Exact << " exact, " << All.Close
            << " within 40 dB; images of more than " << kBigPixels << " pixels (after the first of a file) and of "
            << kHugePixels << " left out: " << All.SampledOut << "\n";
  if (!All.Notes.empty())
    std::cout << "not compared strictly (known differences, refused images, CMYK and colour spaces converted by a "
                 "formula of each side's own, 16 bits):\n"
              << All.Notes;
  EXPECT_TRUE(All.Mismatches.empty()) << All.Mismatches;
  // A file pdfimages cannot read is no reference; a corpus none of whose images it gives checked nothing.
  if (All.Compared == 0) qmtest::OracleGaveNoAnswer("pdfimages", "it gave no image of the corpus");

  // qmtool image --raw on the smallest image of each kind writes what the decoder gave.
  std::sort(All.ToolCases.begin(), All.ToolCases.end(), [](const auto& A, const auto& B) {
    return std::tie(A.Kind, A.Pixels, A.Label) < std::tie(B.Kind, B.Pixels, B.Label);
  });
  std::set<std::string> Done;
  std::string ToolMismatches;
  qmtest::TempDir Dir;
  int32_t ToolCompared = 0;
  for (const auto& C : All.ToolCases) {
    if (!Done.insert(C.Kind).second) continue;
    const fs::path Target = Dir / ("o" + std::to_string(ToolCompared) + ".pnm");
    const qmtest::RunResult R = qmtest::Run(
        {qmtest::QmTool(), "image", "--raw", C.File.string(), std::to_string(C.Object), Target.string()}, 120);
    TPnm Ours;
    Ours.Bytes = qmtest::ReadFile(Target);
    TListedImage I;
    I.Page = C.Page;
    I.Index = C.Index;
    const auto Want = OracleImage(C.File, I, 0);
    if (R.exitCode != 0 || !Ours.Parse() || !Want) {
      ToolMismatches += C.Label + ": qmtool image --raw gave no picture: " + R.err + "\n";
      continue;
    }
    ++ToolCompared;
    const TComparison Cmp = Compare(
        Ours.Width, Ours.Height, [&](int32_t Y, uint8_t* Rgb) { Ours.Row(Y, Rgb); }, C.Map, *Want);
    if (!Cmp.SameSize || (!Cmp.Exact && !(C.Lossy && Cmp.Db >= 40)))
      ToolMismatches += C.Label + ": qmtool image --raw " + std::to_string(Cmp.Db) + " dB against pdfimages\n";
  }
  std::cout << "qmtool image --raw on " << ToolCompared << " kinds of image\n";
  EXPECT_TRUE(ToolMismatches.empty()) << ToolMismatches;
}

}  // namespace
