// The TIFF picture's page handling and PDF stream data on TIFFs written here with libtiff: page
// selection, the refusals and their messages, LZW pages encoded again without predictor, and saves
// that replace the whole file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <vector>

#include "objlib/filters/FilterManager.h"
#include "objlib/images/TIFFImage.h"
#include "pdfbase/codecs/CCITT.h"
#include "tests/support/TestSupport.h"

namespace objlib {
namespace {

struct TPage {
  uint32_t Width = 4, Height = 3;
  uint16_t Bits = 8, Samples = 1, Photometric = PHOTOMETRIC_MINISBLACK, Compression = COMPRESSION_NONE;
  uint16_t Predictor = 1;
  float XRes = 300, YRes = 300;
  uint32_t RowsPerStrip = 1;
};

// A TIFF file of the pages, each sample of row y and column x (y * 16 + x * 3 + s) & 0xFF.
std::string WriteTiff(const std::filesystem::path& Path, const std::vector<TPage>& Pages) {
  TIFF* T = TIFFOpen(Path.c_str(), "w");
  for (const TPage& P : Pages) {
    TIFFSetField(T, TIFFTAG_IMAGEWIDTH, P.Width);
    TIFFSetField(T, TIFFTAG_IMAGELENGTH, P.Height);
    TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, P.Bits);
    TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, P.Samples);
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, P.Photometric);
    TIFFSetField(T, TIFFTAG_COMPRESSION, P.Compression);
    TIFFSetField(T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (P.Predictor != 1) TIFFSetField(T, TIFFTAG_PREDICTOR, P.Predictor);
    TIFFSetField(T, TIFFTAG_XRESOLUTION, P.XRes);
    TIFFSetField(T, TIFFTAG_YRESOLUTION, P.YRes);
    TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, P.RowsPerStrip);
    const size_t Row = (size_t(P.Width) * P.Samples * P.Bits + 7) / 8;
    std::vector<uint8_t> Line(Row);
    for (uint32_t y = 0; y < P.Height; ++y) {
      for (size_t i = 0; i < Row; ++i) Line[i] = uint8_t(y * 16 + i * 3);
      TIFFWriteScanline(T, Line.data(), y, 0);
    }
    TIFFWriteDirectory(T);
  }
  TIFFClose(T);
  return Path.string();
}

std::string MessageOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const platform::Exception& E) {
    return E.what();
  }
  return "(nothing raised)";
}

std::string LZWDecoded(const std::string& Data) {
  auto D = std::make_shared<TvnPDDictionary>(nullptr);
  D->Add("Filter", std::make_unique<TvnPDName>("LZWDecode"));
  auto* M = new TvnMemoryStream;
  M->WriteString(Data);
  auto S = TvnPDFilterManager::Decode(D, TvnStreamRef::Adopt(M));
  S->GetStream()->Reset();
  std::string Out;
  for (int C = S->GetStream()->GetChar(); C >= 0; C = S->GetStream()->GetChar()) Out.push_back(char(C));
  return Out;
}

TEST(TIFFImage, PagesAreSelectedAndMadeIntoOneStream) {
  qmtest::TempDir Dir;
  TPage A, B, C;
  B.Width = 7;
  C.Width = 9;
  C.Compression = COMPRESSION_LZW;
  C.Predictor = 2;
  C.Samples = 3;
  C.Photometric = PHOTOMETRIC_RGB;
  C.XRes = 150;
  C.RowsPerStrip = 1;  // three strips: joined into one stream
  TTIFFImage Image;
  Image.LoadFromFile(WriteTiff(Dir / "three.tif", {A, B, C}));
  EXPECT_EQ(Image.GetImageCount(), 3);
  EXPECT_EQ(Image.GetWidth(), 4);
  Image.SelectImage(2);
  EXPECT_EQ(Image.GetWidth(), 9);
  EXPECT_EQ(Image.GetDpiX(), 150);
  platform::TMemoryStream Out;
  Image.CreatePDFStream(Out);
  ASSERT_TRUE(Image.PDFDataReady());
  RTIFFPDF Info;
  Info.FillOrder = 77;
  Image.GetImageInfo(Info);
  EXPECT_EQ(Info.FillOrder, 77);  // the caller's value stays
  EXPECT_EQ(Info.Constant, 1);
  EXPECT_EQ(Info.FilterName, "LZWDecode");
  EXPECT_EQ(Info.Predictor, 0);
  EXPECT_EQ(Info.ColorSpace, "DeviceRGB");
  EXPECT_EQ(Info.XResolution, 150);
  EXPECT_EQ(Info.YResolution, 300);
  EXPECT_EQ(Info.StripOffsets.size(), 1u);
  EXPECT_EQ(Info.PDFDataSize, Out.Size());
  // The stream holds the samples themselves, the predictor undone.
  std::string Want;
  for (uint32_t y = 0; y < 3; ++y)
    for (size_t i = 0; i < 27; ++i) Want.push_back(char(uint8_t(y * 16 + i * 3)));
  EXPECT_EQ(LZWDecoded(Out.AsString()), Want);
  EXPECT_EQ(MessageOf([&] { Image.SelectImage(3); }), "Image index is out of bounds.");
  EXPECT_EQ(MessageOf([&] { Image.SetTransparent(true); }), "Can not use tranparency for a TIFF");
  TTIFFImage Empty;
  EXPECT_EQ(MessageOf([&] { Empty.SelectImage(0); }), "Image index is out of bounds.");
  platform::TMemoryStream None;
  EXPECT_EQ(MessageOf([&] { Empty.CreatePDFStream(None); }), "Invalid image.");
}

// The first strip of a TIFF file as stored.
std::string RawStrip(const std::string& Path) {
  TIFF* T = TIFFOpen(Path.c_str(), "r");
  std::string Out(size_t(TIFFRawStripSize(T, 0)), '\0');
  Out.resize(size_t(std::max<tmsize_t>(0, TIFFReadRawStrip(T, 0, Out.data(), tmsize_t(Out.size())))));
  TIFFClose(T);
  return Out;
}

TEST(TIFFImage, DataAPdfFilterReadsGoesAsStored) {
  qmtest::TempDir Dir;
  struct TCase {
    const char* Name;
    TPage Page;
    const char* Filter;
    int32_t Predictor;
  };
  TPage G4, Flate, Jpeg, G4Strips;
  G4.Width = G4Strips.Width = 40;
  G4.Bits = G4Strips.Bits = 1;
  G4.Compression = G4Strips.Compression = COMPRESSION_CCITTFAX4;
  G4.RowsPerStrip = 3;
  Flate.Compression = COMPRESSION_ADOBE_DEFLATE;
  Flate.Predictor = 2;
  Flate.Samples = 3;
  Flate.Photometric = PHOTOMETRIC_RGB;
  Flate.RowsPerStrip = 3;
  Jpeg.Width = Jpeg.Height = 16;
  Jpeg.Compression = COMPRESSION_JPEG;
  Jpeg.RowsPerStrip = 16;
  const TCase Cases[] = {
      {"g4.tif", G4, "CCITTFaxDecode", 0}, {"flate.tif", Flate, "FlateDecode", 2}, {"jpeg.tif", Jpeg, "DCTDecode", 0}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = WriteTiff(Dir / C.Name, {C.Page});
    TTIFFImage Image;
    Image.LoadFromFile(Path);
    platform::TMemoryStream Out;
    Image.CreatePDFStream(Out);
    RTIFFPDF Info;
    Image.GetImageInfo(Info);
    EXPECT_EQ(Info.FilterName, C.Filter);
    EXPECT_EQ(Info.Predictor, C.Predictor);
    EXPECT_EQ(Info.PDFDataSize, Info.TIFFDataSize);  // the stored piece, no TIFF made of it
    if (C.Page.Compression == COMPRESSION_JPEG) {
      // The strip with the file's tables joined to it: one whole JPEG.
      EXPECT_EQ(Out.AsString().substr(0, 2), "\xFF\xD8");
      EXPECT_EQ(Out.AsString().substr(Out.AsString().size() - 2), "\xFF\xD9");
    } else {
      EXPECT_EQ(Out.AsString(), RawStrip(Path));
    }
  }
  // Group 4 strips (of one row each here) are joined into one Group 4 image of the page's rows.
  TTIFFImage Image;
  Image.LoadFromFile(WriteTiff(Dir / "strips.tif", {G4Strips}));
  platform::TMemoryStream Out;
  Image.CreatePDFStream(Out);
  RTIFFPDF Info;
  Image.GetImageInfo(Info);
  EXPECT_EQ(Info.FilterName, "CCITTFaxDecode");
  EXPECT_EQ(Info.Height, 3);
  const std::string Data = Out.AsString();
  pdfbase::TCCITTFaxParams F;
  F.K = -1;
  F.Columns = 40;
  F.BlackIs1 = true;  // the samples as the strips hold them
  pdfbase::TCCITTByteArray Rows;
  ASSERT_TRUE(pdfbase::DecodeCCITTFax(pdfbase::TCCITTByteArray(Data.begin(), Data.end()), F, 3, Rows).Ok);
  pdfbase::TCCITTByteArray Want;
  for (uint32_t y = 0; y < 3; ++y)
    for (size_t i = 0; i < 5; ++i) Want.push_back(uint8_t(y * 16 + i * 3));
  EXPECT_EQ(Rows, Want);
}

// A TIFF of 8-bit grey rows, Width wide, one row a strip, the strips stored in the file in the
// order given (Order[k] is where strip k lies among them).
std::string GreyStrips(const std::vector<std::string>& Rows, const std::vector<size_t>& Order) {
  std::string T("II*\0\x08\0\0\0", 8);
  auto U16 = [&](uint32_t V) { T.append({char(V & 0xFF), char(V >> 8)}); };
  auto U32 = [&](uint32_t V) {
    U16(V & 0xFFFF);
    U16(V >> 16);
  };
  const uint32_t N = uint32_t(Rows.size()), Entries = 9;
  const uint32_t Arrays = 8 + 2 + Entries * 12 + 4, Data = Arrays + 8 * N;
  U16(Entries);
  auto Entry = [&](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
    U16(Tag);
    U16(Type);
    U32(Count);
    U32(Value);
  };
  Entry(256, 3, 1, uint32_t(Rows[0].size()));
  Entry(257, 3, 1, N);
  Entry(258, 3, 1, 8);
  Entry(259, 3, 1, 1);
  Entry(262, 3, 1, 1);
  Entry(273, 4, N, Arrays);
  Entry(277, 3, 1, 1);
  Entry(278, 3, 1, 1);
  Entry(279, 4, N, Arrays + 4 * N);
  U32(0);
  for (uint32_t K = 0; K < N; ++K) U32(Data + uint32_t(Order[K] * Rows[0].size()));
  for (uint32_t K = 0; K < N; ++K) U32(uint32_t(Rows[K].size()));
  std::vector<std::string> Stored(N);
  for (uint32_t K = 0; K < N; ++K) Stored[Order[K]] = Rows[K];
  for (const std::string& R : Stored) T += R;
  return T;
}

TEST(TIFFImage, DataAsStoredIsWrittenFromTheFilesOwnBytes) {
  qmtest::TempDir Dir;
  TPage Flate;
  Flate.Compression = COMPRESSION_ADOBE_DEFLATE;
  Flate.RowsPerStrip = 3;
  const std::vector<std::string> Rows = {"abcd", "efgh", "ijkl"};
  struct TCase {
    const char* Name;
    std::string File;
    bool Held;  // the piece is the file's own bytes
    std::string Want;
  };
  const TCase Cases[] = {
      {"strips in order", GreyStrips(Rows, {0, 1, 2}), true, "abcdefghijkl"},
      {"strips out of order", GreyStrips(Rows, {2, 0, 1}), false, "abcdefghijkl"},
      {"deflate", qmtest::ReadFile(WriteTiff(Dir / "flate.tif", {Flate})), true, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Bytes = std::make_shared<const std::string>(C.File);
    platform::TSharedBytesStream In(Bytes);
    TTIFFImage Image;
    Image.LoadFromStream(In);
    const TTIFFImage::TPDFPiece Piece = Image.CreatePDFPiece();
    ASSERT_TRUE(Image.PDFDataReady());
    EXPECT_EQ(Piece.Bytes == Bytes, C.Held);
    if (!C.Want.empty()) {
      EXPECT_EQ(Piece.View(), C.Want);
    }
    RTIFFPDF Info;
    Image.GetImageInfo(Info);
    EXPECT_EQ(Info.PDFDataSize, int32_t(Piece.Length));
    EXPECT_EQ(Image.CreatePDFData(), Piece.View());
  }
}

TEST(TIFFImage, EveryPageOfALongFileIsReachable) {
  qmtest::TempDir Dir;
  std::vector<TPage> Pages(300);
  for (size_t I = 0; I < Pages.size(); ++I) Pages[I].Width = uint32_t(I + 1);
  TTIFFImage Image;
  Image.LoadFromFile(WriteTiff(Dir / "long.tif", Pages));
  ASSERT_EQ(Image.GetImageCount(), 300);
  for (int32_t Index : {0, 150, 299}) {
    Image.SelectImage(Index);
    platform::TMemoryStream Out;
    Image.CreatePDFStream(Out);
    RTIFFPDF Info;
    Image.GetImageInfo(Info);
    EXPECT_EQ(Info.Width, Index + 1);
    EXPECT_EQ(Out.Size(), (Index + 1) * 3);
  }
}

TEST(TIFFImage, RefusesMasksAndDeepSamplesWithTheColorTypeMessage) {
  qmtest::TempDir Dir;
  TPage Mask, Deep;
  Mask.Bits = 1;
  Mask.Photometric = PHOTOMETRIC_MASK;
  Deep.Bits = 16;
  Deep.Compression = COMPRESSION_LZW;
  Deep.Predictor = 2;
  for (const auto& [Name, Page] : {std::pair{"mask.tif", Mask}, std::pair{"deep.tif", Deep}}) {
    TTIFFImage Image;
    Image.LoadFromFile(WriteTiff(Dir / Name, {Page}));
    platform::TMemoryStream Out;
    EXPECT_EQ(MessageOf([&] { Image.CreatePDFStream(Out); }), "TIFF has unknown or unsupported ColorType.") << Name;
    EXPECT_FALSE(Image.PDFDataReady());
  }
}

TEST(TIFFImage, SaveToFileReplacesALongerFileWhole) {
  qmtest::TempDir Dir;
  const auto Target = Dir / "out.tif";
  qmtest::WriteFile(Target, std::string(100000, 'x'));
  TTIFFImage Image;
  TPage P;
  P.Bits = 1;
  P.Compression = COMPRESSION_PACKBITS;  // saved as Group 4
  Image.LoadFromFile(WriteTiff(Dir / "in.tif", {P}));
  Image.SaveToFile(Target.string());
  const std::string Saved = qmtest::ReadFile(Target);
  EXPECT_LT(Saved.size(), 1000u);
  EXPECT_EQ(Saved.substr(0, 2), "II");
  TTIFFImage Again;
  Again.LoadFromFile(Target.string());
  platform::TMemoryStream Out;
  Again.CreatePDFStream(Out);
  RTIFFPDF Info;
  Again.GetImageInfo(Info);
  EXPECT_EQ(Info.Compression, 4);
  EXPECT_EQ(Info.FilterName, "CCITTFaxDecode");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.path()), std::filesystem::directory_iterator()), 2);
}

}  // namespace
}  // namespace objlib
