// Every page (the first three of a file) of the corpus's TIFFs made into PDF stream data: the data
// decoded through the object layer's filters equals tiff2rgba's pixels (JPEG, decoded as PDF
// readers draw it: at least 40 dB PSNR; a page's alpha, kept apart, equals tiff2rgba's and is
// multiplied into the colours where tiff2rgba does so), the page count, size and resolution are
// tiffinfo's, and pages that cannot be made say why.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "objlib/cos/file/FilterManager.h"
#include "objlib/images/TIFFImage.h"
#include "platform/graphics/JPEGCodec.h"
#include "tests/support/TestSupport.h"

namespace objlib {
namespace {

// JPEG data as the PDF readers draw it (libjpeg's smooth upsampling of subsampled colour).
std::string DecodeJPEG(const std::string& Data) {
  platform::TJPEGDecompressor D;
  if (!D.ReadHeader(reinterpret_cast<const uint8_t*>(Data.data()), Data.size()) || !D.Start()) return {};
  const size_t Row = size_t(D.Info().output_width) * size_t(D.Info().output_components);
  std::string Out(Row * D.Info().output_height, '\0');
  for (size_t Y = 0; Y < D.Info().output_height; ++Y)
    if (!D.ReadRow(reinterpret_cast<uint8_t*>(Out.data()) + Y * Row)) return {};
  return Out;
}

std::string Decode(const RTIFFPDF& I, const std::string& Data) {
  if (I.FilterName == "None") return Data;
  if (I.FilterName == "DCTDecode") return DecodeJPEG(Data);
  auto D = std::make_shared<TvnPDDictionary>(nullptr);
  D->Add("Filter", std::make_unique<TvnPDName>(I.FilterName));
  if (I.FilterName == "CCITTFaxDecode") {
    auto P = std::make_unique<TvnPDDictionary>(nullptr);
    P->Add("K", std::make_unique<TvnPDInteger>(I.Compression == 4                        ? -1
                                               : I.Compression == 3 && (I.T4Options & 1) ? 1
                                                                                         : 0));
    P->Add("Columns", std::make_unique<TvnPDInteger>(I.Width));
    P->Add("Rows", std::make_unique<TvnPDInteger>(I.Height));
    P->Add("EncodedByteAlign", std::make_unique<TvnPDBoolean>(I.Compression == 2 || (I.T4Options & 4) != 0));
    P->Add("BlackIs1", std::make_unique<TvnPDBoolean>(I.WhiteIsZero));
    D->Add("DecodeParms", std::move(P));
  }
  if (I.Predictor == 2) {
    auto P = std::make_unique<TvnPDDictionary>(nullptr);
    P->Add("Predictor", std::make_unique<TvnPDInteger>(2));
    P->Add("Colors", std::make_unique<TvnPDInteger>(I.SamplesPerPixel));
    P->Add("BitsPerComponent", std::make_unique<TvnPDInteger>(I.BitsPerComponent));
    P->Add("Columns", std::make_unique<TvnPDInteger>(I.Width));
    D->Add("DecodeParms", std::move(P));
  }
  auto* M = new TvnMemoryStream;
  M->WriteString(Data);
  auto S = TvnPDFilterManager::Decode(D, TvnStreamRef::Adopt(M));
  S->GetStream()->Reset();
  std::string Out;
  for (int C = S->GetStream()->GetChar(); C >= 0; C = S->GetStream()->GetChar()) Out.push_back(char(C));
  return Out;
}

// Page Index of an RGBA file as RGB, and its alpha.
bool ReadRGB(const std::string& Path, int Index, uint32_t& W, uint32_t& H, std::vector<uint8_t>& Rgb,
             std::vector<uint8_t>& Alpha) {
  TIFF* T = TIFFOpen(Path.c_str(), "r");
  if (T == nullptr) return false;
  bool Ok = TIFFSetDirectory(T, tdir_t(Index)) && TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &W) &&
            TIFFGetField(T, TIFFTAG_IMAGELENGTH, &H);
  std::vector<uint32_t> Px(Ok ? size_t(W) * H : 0);
  Ok = Ok && TIFFReadRGBAImageOriented(T, W, H, Px.data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(T);
  Rgb.clear();
  Alpha.clear();
  for (uint32_t V : Px) {
    Rgb.insert(Rgb.end(), {uint8_t(TIFFGetR(V)), uint8_t(TIFFGetG(V)), uint8_t(TIFFGetB(V))});
    Alpha.push_back(uint8_t(TIFFGetA(V)));
  }
  return Ok;
}

// Our decoded samples as RGB, the way libtiff's RGBA reader turns them into colours.
std::vector<uint8_t> AsRGB(const RTIFFPDF& I, const std::string& S) {
  std::vector<uint8_t> Out;
  const size_t Row = (size_t(I.Width) * I.SamplesPerPixel * I.BitsPerComponent + 7) / 8;
  for (int32_t y = 0; y < I.Height; ++y) {
    const auto* R = reinterpret_cast<const uint8_t*>(S.data()) + size_t(y) * Row;
    for (int32_t x = 0; x < I.Width; ++x) {
      if (size_t(y) * Row + Row > S.size()) return Out;
      if (I.BitsPerComponent == 1) {
        uint8_t V = (R[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        if (I.WhiteIsZero) V = 255 - V;
        Out.insert(Out.end(), {V, V, V});
      } else if (I.SamplesPerPixel == 1) {
        uint8_t V = I.WhiteIsZero ? 255 - R[x] : R[x];
        Out.insert(Out.end(), {V, V, V});
      } else if (I.SamplesPerPixel == 4) {
        const uint8_t* P = R + x * 4;
        const int K = 255 - P[3];
        Out.insert(Out.end(),
                   {uint8_t(K * (255 - P[0]) / 255), uint8_t(K * (255 - P[1]) / 255), uint8_t(K * (255 - P[2]) / 255)});
      } else {
        Out.insert(Out.end(), R + x * 3, R + x * 3 + 3);
      }
    }
  }
  return Out;
}

double PSNR(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  double Sum = 0;
  for (size_t i = 0; i < A.size(); ++i) Sum += (double(A[i]) - B[i]) * (double(A[i]) - B[i]);
  if (Sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (Sum / A.size()));
}

TEST(TIFFImageCorpus, StreamsDecodeToTiff2rgbasPixels) {
  const auto Files = qmtest::CorpusFiles("img/tiff", "");
  if (Files.empty()) QM_SKIP_CORPUS("img/tiff");
  if (!qmtest::HaveTool("tiff2rgba") || !qmtest::HaveTool("tiffinfo")) GTEST_SKIP() << "libtiff-tools missing";
  qmtest::TempDir Dir;
  int Compared = 0, Refused = 0, WithAlpha = 0;
  for (const auto& F : Files) {
    TTIFFImage Image;
    try {
      Image.LoadFromFile(F.string());
    } catch (const platform::Exception& E) {
      ++Refused;
      continue;
    }
    const auto Rgba = Dir / (F.filename().string() + ".rgba.tif");
    const bool HaveOracle = qmtest::Run({"tiff2rgba", "-c", "none", F.string(), Rgba.string()}).exitCode == 0;
    const std::string Info = qmtest::RunCached({"tiffinfo", F.string()}).out;
    // Every page tiffinfo lists is there to select.
    size_t Directories = 0;
    for (size_t At = Info.find("=== TIFF directory "); At != std::string::npos;
         At = Info.find("=== TIFF directory ", At + 1))
      ++Directories;
    if (Directories > 0) {
      EXPECT_EQ(size_t(Image.GetImageCount()), Directories) << F.filename();
    }
    std::vector<std::pair<int, int>> Res;
    static const std::regex ResLine(R"(Resolution: ([0-9.]+), ([0-9.]+))");
    for (auto It = std::sregex_iterator(Info.begin(), Info.end(), ResLine); It != std::sregex_iterator(); ++It)
      Res.push_back({int(std::lround(std::stod((*It)[1]))), int(std::lround(std::stod((*It)[2])))});
    // The stream keeps the rows as stored; tiff2rgba turns pages that say they are rotated.
    const bool Turned =
        Info.find("Orientation:") != std::string::npos && Info.find("row 0 top, col 0 lhs") == std::string::npos;
    for (int Page = 0; Page < std::min(3, Image.GetImageCount()); ++Page) {
      SCOPED_TRACE(F.filename().string() + " page " + std::to_string(Page));
      platform::TMemoryStream Out;
      try {
        Image.SelectImage(Page);
        Image.CreatePDFStream(Out);
      } catch (const platform::Exception& E) {
        // A refusal names its reason in one of the fixed messages.
        EXPECT_NE(std::string(E.what()).find("TIFF"), std::string::npos) << E.what();
        ++Refused;
        continue;
      }
      RTIFFPDF I;
      Image.GetImageInfo(I);
      EXPECT_EQ(I.StripOffsets.size(), 1u);
      uint32_t W = 0, H = 0;
      std::vector<uint8_t> Want, WantAlpha;
      if (!HaveOracle || !ReadRGB(Rgba.string(), Page, W, H, Want, WantAlpha)) continue;
      EXPECT_EQ(I.Width, int32_t(W));
      EXPECT_EQ(I.Height, int32_t(H));
      if (Image.GetImageCount() == 1 && Res.size() == 1 && Res[0].first > 0) {
        EXPECT_EQ(I.XResolution, Res[0].first);
        EXPECT_EQ(I.YResolution, Res[0].second);
      }
      if (Turned) continue;
      std::vector<uint8_t> Got = AsRGB(I, Decode(I, Out.AsString()));
      ASSERT_EQ(Got.size(), Want.size()) << I.FilterName;
      // The stream keeps the colours without their alpha and the alpha apart; libtiff's RGBA reader
      // shows colours multiplied by their alpha. A premultiplied colour above its alpha is no such
      // colour: it is taken as white, as bright as the alpha lets it be.
      if (const std::string& Alpha = Image.GetAlphaSamples(); !Alpha.empty()) {
        ASSERT_EQ(Alpha.size(), WantAlpha.size());
        size_t Off = 0;
        for (size_t i = 0; i < Alpha.size(); ++i) Off += std::abs(int(uint8_t(Alpha[i])) - int(WantAlpha[i])) > 1;
        EXPECT_EQ(Off, 0u) << "alpha";
        ++WithAlpha;
        for (size_t i = 0; i < Got.size(); ++i) {
          Got[i] = uint8_t((Got[i] * uint8_t(Alpha[i / 3]) + 127) / 255);
          Want[i] = std::min(Want[i], uint8_t(Alpha[i / 3]));
        }
      }
      if (I.FilterName == "DCTDecode") {
        EXPECT_GE(PSNR(Got, Want), 40.0);
      } else {
        size_t Off = 0;
        for (size_t i = 0; i < Got.size(); ++i) Off += std::abs(int(Got[i]) - int(Want[i])) > 1;
        EXPECT_EQ(Off, 0u) << I.FilterName << " " << I.ColorSpace;
      }
      ++Compared;
    }
  }
  EXPECT_GT(Compared, 40);
  EXPECT_GT(WithAlpha, 2);
  std::printf("compared %d pages (%d with alpha), %d refused\n", Compared, WithAlpha, Refused);
}

}  // namespace
}  // namespace objlib
