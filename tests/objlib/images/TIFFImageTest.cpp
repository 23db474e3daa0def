// The TIFF picture's page handling and PDF stream data on TIFFs written here with libtiff: page
// selection, the refusals and their messages, LZW strips joined with their predictor kept for the
// filter, and saves that replace the whole file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <vector>

#include "objlib/cos/file/FilterManager.h"
#include "objlib/cos/objects/Exceptions.h"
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
  uint16_t Extra = 0;  // the kind of a sample past the colours (EXTRASAMPLE_...), none when 0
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
    if (P.Extra != 0) TIFFSetField(T, TIFFTAG_EXTRASAMPLES, 1, &P.Extra);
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

// Data read through LZWDecode; with Colors, undoing horizontal differences of rows of Columns
// 8-bit pixels as well (Predictor 2).
std::string LZWDecoded(const std::string& Data, int32_t Colors = 0, int32_t Columns = 0) {
  auto D = std::make_shared<TvnPDDictionary>(nullptr);
  D->Add("Filter", std::make_unique<TvnPDName>("LZWDecode"));
  if (Colors > 0) {
    auto P = std::make_unique<TvnPDDictionary>(nullptr);
    P->Add("Predictor", std::make_unique<TvnPDInteger>(2));
    P->Add("Colors", std::make_unique<TvnPDInteger>(Colors));
    P->Add("BitsPerComponent", std::make_unique<TvnPDInteger>(8));
    P->Add("Columns", std::make_unique<TvnPDInteger>(Columns));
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
  EXPECT_EQ(Info.Predictor, 2);
  EXPECT_EQ(Info.ColorSpace, "DeviceRGB");
  EXPECT_EQ(Info.XResolution, 150);
  EXPECT_EQ(Info.YResolution, 300);
  EXPECT_EQ(Info.StripOffsets.size(), 1u);
  EXPECT_EQ(Info.PDFDataSize, Out.Size());
  // The strips' own codes, joined: the filter and its predictor give back the samples, and the
  // codes alone their horizontal differences, which restart at every row.
  std::string Want, Differences;
  for (uint32_t y = 0; y < 3; ++y)
    for (size_t i = 0; i < 27; ++i) {
      Want.push_back(char(uint8_t(y * 16 + i * 3)));
      Differences.push_back(char(i < 3 ? uint8_t(y * 16 + i * 3) : uint8_t(9)));
    }
  EXPECT_EQ(LZWDecoded(Out.AsString(), 3, 9), Want);
  EXPECT_EQ(LZWDecoded(Out.AsString()), Differences);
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

// A file stream is read where its pieces lie, through a stream of the image's own on the same file:
// every page gives the data and parameters a load of the whole file gives, also once the file is
// gone from its folder and the caller's stream has moved on.
TEST(TIFFImage, AFileStreamIsReadAsItsPiecesAreNeeded) {
  qmtest::TempDir Dir;
  TPage Lzw, Predicted, Plain;
  Lzw.Compression = Predicted.Compression = COMPRESSION_LZW;
  Lzw.Samples = Predicted.Samples = 3;
  Lzw.Photometric = Predicted.Photometric = PHOTOMETRIC_RGB;
  Lzw.Width = Predicted.Width = 40;
  Lzw.Height = Predicted.Height = 30;
  Lzw.RowsPerStrip = 7;
  Predicted.RowsPerStrip = 4;
  Predicted.Predictor = 2;
  Plain.RowsPerStrip = 2;
  std::vector<std::string> Files = {WriteTiff(Dir / "pages.tif", {Lzw, Predicted, Plain})};
  for (const auto& F : qmtest::CorpusFiles("img/tiff", ".tif")) Files.push_back(F.string());
  const auto Made = [](TTIFFImage& Image, int32_t Page) {
    std::string Out;
    try {
      Image.SelectImage(Page);
      Out = Image.CreatePDFData();
      RTIFFPDF Info;
      Image.GetImageInfo(Info);
      Out += "|" + Info.FilterName + " " + std::to_string(Info.Width) + "x" + std::to_string(Info.Height) + " " +
             Info.ColorSpace + " " + std::to_string(Info.Predictor) + " " + std::to_string(Info.PDFDataSize);
    } catch (const platform::Exception& E) {
      Out = std::string("raised: ") + E.what();
    }
    return Out;
  };
  for (const std::string& F : Files) {
    SCOPED_TRACE(F);
    TTIFFImage Whole;
    try {
      Whole.LoadFromFile(F);
    } catch (const platform::Exception&) {
      continue;  // a file no load takes
    }
    platform::TFileStream In(F, platform::fmOpenRead);
    TTIFFImage Read;
    Read.LoadFromStream(In);
    EXPECT_EQ(In.Position(), In.Size());
    ASSERT_EQ(Read.GetImageCount(), Whole.GetImageCount());
    for (int32_t Page = 0; Page < Whole.GetImageCount() && Page < 4; ++Page)
      EXPECT_EQ(Made(Read, Page), Made(Whole, Page)) << "page " << Page;
  }

  // Its own stream: the caller's may move or close, the file may be removed.
  const std::string Path = Files[0];
  TTIFFImage Whole;
  Whole.LoadFromFile(Path);
  TTIFFImage Read;
  {
    platform::TFileStream In(Path, platform::fmOpenRead);
    Read.LoadFromStream(In);
    In.SetPosition(3);
  }
  std::filesystem::remove(Path);
  for (int32_t Page = 0; Page < 3; ++Page) EXPECT_EQ(Made(Read, Page), Made(Whole, Page)) << "page " << Page;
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

// The samples of a page as WriteTiff makes them.
std::string Samples(const TPage& P) {
  const size_t Row = (size_t(P.Width) * P.Samples * P.Bits + 7) / 8;
  std::string Out;
  for (uint32_t y = 0; y < P.Height; ++y)
    for (size_t i = 0; i < Row; ++i) Out.push_back(char(uint8_t(y * 16 + i * 3)));
  return Out;
}

// The PDF data of the current image and what it says of it.
std::string PDFData(TTIFFImage& Image, RTIFFPDF& Info) {
  platform::TMemoryStream Out;
  Image.CreatePDFStream(Out);
  Image.GetImageInfo(Info);
  return Out.AsString();
}

// The samples the PDF data hold, decoded where LZW encodes them.
std::string PDFSamples(TTIFFImage& Image) {
  RTIFFPDF Info;
  const std::string Data = PDFData(Image, Info);
  return Info.FilterName == "LZWDecode" ? LZWDecoded(Data) : Data;
}

TEST(TIFFImage, EdgeCasesRaiseTheirMessages) {
  qmtest::TempDir Dir;
  TPage Mask;
  Mask.Bits = 1;
  Mask.Photometric = PHOTOMETRIC_MASK;
  const std::string Three = WriteTiff(Dir / "three.tif", {TPage(), TPage(), TPage()});
  const std::string MaskFile = WriteTiff(Dir / "mask.tif", {Mask});
  platform::TBitmap Bitmap;
  Bitmap.SetSize(2, 2);
  const struct {
    const char* Name;
    std::function<void(TTIFFImage&)> Act;
    const char* Want;
  } Cases[] = {
      {"an index equal to the image count", [&](TTIFFImage& I) { I.LoadFromFile(Three), I.SelectImage(3); },
       "Image index is out of bounds."},
      {"an image assigned, never loaded",
       [&](TTIFFImage& I) {
         TTIFFImage Loaded;
         Loaded.LoadFromFile(Three);
         I.Assign(Loaded);
         I.SelectImage(0);
       },
       "Invalid image."},
      {"an image pasted, never loaded",
       [&](TTIFFImage& I) {
         I.LoadFromClipboardFormat(platform::CF_DIB, Bitmap);
         I.SelectImage(0);
       },
       "Invalid image."},
      {"transparency", [](TTIFFImage& I) { I.SetTransparent(false); }, "Can not use tranparency for a TIFF"},
      {"photometric 4 (a mask)",
       [&](TTIFFImage& I) {
         I.LoadFromFile(MaskFile);
         platform::TMemoryStream Out;
         I.CreatePDFStream(Out);
       },
       "TIFF has unknown or unsupported ColorType."},
      {"photometric 4 drawn",
       [&](TTIFFImage& I) {
         I.LoadFromFile(MaskFile);
         platform::TBitmap Target;
         Target.SetSize(4, 4);
         I.Draw(Target.Canvas(), platform::Rect(0, 0, 4, 4));
       },
       "TIFF has unknown or unsupported ColorType."},
      {"a clipboard format that is no bitmap", [&](TTIFFImage& I) { I.LoadFromClipboardFormat(1, Bitmap); },
       "Unsupported clipboard format"},
      {"an empty image put on the clipboard",
       [](TTIFFImage& I) {
         uint16_t Format = 0;
         platform::TBitmap Out;
         I.SaveToClipboardFormat(Format, Out);
       },
       "Invalid image."},
  };
  for (const auto& C : Cases) {
    TTIFFImage Image;
    EXPECT_EQ(MessageOf([&] { C.Act(Image); }), C.Want) << C.Name;
  }
}

// An assigned image holds the source's current picture, not its file: its PDF data are the same
// samples, the source keeps its pages.
TEST(TIFFImage, AssignTakesThePictureNotTheFile) {
  qmtest::TempDir Dir;
  TPage A, B, C;
  B.Width = 7;
  B.Samples = 3;
  B.Photometric = PHOTOMETRIC_RGB;
  C.Width = 5;
  C.Compression = COMPRESSION_LZW;
  TTIFFImage Source;
  Source.LoadFromFile(WriteTiff(Dir / "three.tif", {A, B, C}));
  for (int32_t Index : {1, 2}) {
    Source.SelectImage(Index);
    TTIFFImage Copy;
    Copy.Assign(Source);
    EXPECT_FALSE(Copy.GetEmpty());
    EXPECT_FALSE(Copy.PDFDataReady());
    EXPECT_EQ(Copy.GetImageCount(), 1);
    EXPECT_EQ(Copy.GetWidth(), Source.GetWidth());
    EXPECT_EQ(Copy.GetDpiX(), 300);
    EXPECT_EQ(PDFSamples(Copy), Samples(Index == 1 ? B : C)) << Index;
    EXPECT_EQ(PDFSamples(Copy), PDFSamples(Source)) << Index;  // twice: the samples stay
    EXPECT_EQ(Source.GetImageCount(), 3);
  }
  TTIFFImage Empty, Copy;
  Copy.Assign(Empty);
  EXPECT_TRUE(Copy.GetEmpty());
  EXPECT_EQ(Copy.GetImageCount(), 0);
}

// A single-strip LZW page with predictor 2 goes out as its own codes, the predictor left to the
// filter: read with it, the samples; without it, their differences.
TEST(TIFFImage, LZWPagesWithPredictorKeepItForTheFilter) {
  qmtest::TempDir Dir;
  for (uint16_t Samples3 : {uint16_t(1), uint16_t(3)}) {
    TPage P;
    P.Width = 6;
    P.Samples = Samples3;
    P.Photometric = Samples3 == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    P.Compression = COMPRESSION_LZW;
    P.Predictor = 2;
    P.RowsPerStrip = 3;  // one strip
    TTIFFImage Image;
    Image.LoadFromFile(WriteTiff(Dir / ("p" + std::to_string(Samples3) + ".tif"), {P}));
    RTIFFPDF Info;
    const std::string Data = PDFData(Image, Info);
    EXPECT_EQ(Info.FilterName, "LZWDecode") << Samples3;
    EXPECT_EQ(Info.Predictor, 2) << Samples3;
    EXPECT_EQ(LZWDecoded(Data, Samples3, 6), Samples(P)) << Samples3;
    std::string Differences = Samples(P);
    for (size_t At = Differences.size(); At-- > 0;)
      if (At % (6u * Samples3) >= Samples3)
        Differences[At] = char(uint8_t(Differences[At] - Differences[At - Samples3]));
    EXPECT_EQ(LZWDecoded(Data), Differences) << Samples3;
  }
}

// Resolutions are rationals, rounded to whole dots per inch.
TEST(TIFFImage, ResolutionRationalsRoundToWholeNumbers) {
  qmtest::TempDir Dir;
  const std::string Plain = qmtest::ReadFile(WriteTiff(Dir / "r.tif", {TPage()}));
  // The offset of a rational tag's value, from the first directory (little-endian).
  auto U16 = [&](size_t At) { return uint32_t(uint8_t(Plain[At])) | uint32_t(uint8_t(Plain[At + 1])) << 8; };
  auto U32 = [&](size_t At) { return U16(At) | U16(At + 2) << 16; };
  auto ValueAt = [&](uint32_t Tag) {
    const uint32_t Ifd = U32(4);
    for (uint32_t I = 0; I < U16(Ifd); ++I)
      if (U16(Ifd + 2 + I * 12) == Tag) return U32(Ifd + 2 + I * 12 + 8);
    return uint32_t(0);
  };
  auto Put32 = [](std::string& S, size_t At, uint32_t V) {
    for (int B = 0; B < 4; ++B) S[At + size_t(B)] = char(uint8_t(V >> (8 * B)));
  };
  const struct {
    uint32_t Num, Den;
    int32_t Want;
  } Cases[] = {{300, 1, 300}, {150, 2, 75}, {301, 2, 151}, {96, 1, 96}};
  for (const auto& C : Cases) {
    std::string File = Plain;
    for (uint32_t Tag : {282u, 283u}) {
      ASSERT_NE(ValueAt(Tag), 0u);
      Put32(File, ValueAt(Tag), C.Num);
      Put32(File, ValueAt(Tag) + 4, C.Den);
    }
    const auto Path = Dir / ("r" + std::to_string(C.Num) + "-" + std::to_string(C.Den) + ".tif");
    qmtest::WriteFile(Path, File);
    TTIFFImage Image;
    Image.LoadFromFile(Path.string());
    EXPECT_EQ(Image.GetDpiX(), C.Want) << C.Num << "/" << C.Den;
    EXPECT_EQ(Image.GetDpiY(), C.Want) << C.Num << "/" << C.Den;
    RTIFFPDF Info;
    PDFData(Image, Info);
    EXPECT_EQ(Info.XResolution, C.Want) << C.Num << "/" << C.Den;
    EXPECT_EQ(Info.YResolution, C.Want) << C.Num << "/" << C.Den;
  }
}

TEST(TIFFImage, BitmapPixelFormatFollowsTheSamples) {
  qmtest::TempDir Dir;
  using F = platform::TPixelFormat;
  TPage Bilevel, Grey, Rgb, Cmyk, Deep;
  Bilevel.Bits = 1;
  Rgb.Samples = 3;
  Rgb.Photometric = PHOTOMETRIC_RGB;
  Cmyk.Samples = 4;
  Cmyk.Photometric = PHOTOMETRIC_SEPARATED;
  Deep.Bits = 16;
  const struct {
    const char* Name;
    TPage Page;
    F Want;
  } Cases[] = {{"1 bit", Bilevel, F::pf1bit},
               {"8 bits, 1 sample", Grey, F::pf8bit},
               {"8 bits, 3 samples", Rgb, F::pf24bit},
               {"8 bits, 4 samples", Cmyk, F::pf32bit},
               {"16 bits", Deep, F::pfCustom}};
  for (const auto& C : Cases) {
    TTIFFImage Image;
    Image.LoadFromFile(WriteTiff(Dir / (std::string(C.Name) + ".tif"), {C.Page}));
    EXPECT_EQ(Image.GetBitmapPixelFormat(), C.Want) << C.Name;
  }
  EXPECT_EQ(TTIFFImage().GetBitmapPixelFormat(), F::pfCustom);
}

// A new width or height keeps the pixels inside and zeroes the new ones; the PDF data follow.
TEST(TIFFImage, SetWidthAndHeightResizeTheCurrentImage) {
  qmtest::TempDir Dir;
  TPage P;  // 4 x 3 grey
  TTIFFImage Image;
  Image.LoadFromFile(WriteTiff(Dir / "g.tif", {P, P}));
  Image.SetWidth(6);
  Image.SetHeight(2);
  EXPECT_EQ(Image.GetWidth(), 6);
  EXPECT_EQ(Image.GetHeight(), 2);
  RTIFFPDF Info;
  std::string Data = PDFData(Image, Info);
  if (Info.FilterName == "LZWDecode") Data = LZWDecoded(Data);
  const std::string Old = Samples(P);
  const std::string Want = Old.substr(0, 4) + std::string(2, '\0') + Old.substr(4, 4) + std::string(2, '\0');
  EXPECT_EQ(Data, Want);
  EXPECT_EQ(Info.Width, 6);
  EXPECT_EQ(Info.Height, 2);
  // Selecting a page reads it from the file again.
  Image.SelectImage(1);
  EXPECT_EQ(Image.GetWidth(), 4);
  EXPECT_EQ(PDFSamples(Image), Old);
  EXPECT_THROW(Image.SetWidth(-1), ExLimitReached);
  EXPECT_THROW(Image.SetHeight(INT32_MAX), ExLimitReached);
  EXPECT_EQ(Image.GetWidth(), 4);
}

// An RGBA page's alpha goes apart from its colours, which are given without it (premultiplied
// colours divided by their alpha again, as a soft mask takes them); the bitmap and a saved file keep
// it; a resize keeps the alpha of the pixels that stay.
TEST(TIFFImage, AlphaGoesApartFromTheColours) {
  qmtest::TempDir Dir;
  for (const uint16_t Extra : {uint16_t(EXTRASAMPLE_UNASSALPHA), uint16_t(EXTRASAMPLE_ASSOCALPHA)}) {
    SCOPED_TRACE(Extra);
    TPage P;
    P.Samples = 4;
    P.Photometric = PHOTOMETRIC_RGB;
    P.Extra = Extra;
    P.Compression = COMPRESSION_LZW;
    P.Predictor = PREDICTOR_HORIZONTAL;
    P.RowsPerStrip = 3;
    TTIFFImage Image;
    Image.LoadFromFile(WriteTiff(Dir / "rgba.tif", {P}));
    RTIFFPDF Info;
    std::string Data = PDFData(Image, Info);
    if (Info.FilterName == "LZWDecode") Data = LZWDecoded(Data);
    const std::string All = Samples(P);
    std::string Colours, Alpha;
    for (size_t i = 0; i < All.size(); i += 4) {
      const int A = uint8_t(All[i + 3]);
      for (size_t c = 0; c < 3; ++c) {
        const int Stored = uint8_t(All[i + c]);
        const int Straight = A == 0 ? 0 : std::min(255, (Stored * 255 + A / 2) / A);
        Colours += char(Extra == EXTRASAMPLE_ASSOCALPHA ? Straight : Stored);
      }
      Alpha += All[i + 3];
    }
    EXPECT_EQ(Info.SamplesPerPixel, 3);
    EXPECT_EQ(Info.ColorSpace, "DeviceRGB");
    EXPECT_EQ(Data, Colours);
    EXPECT_EQ(Image.GetAlphaSamples(), Alpha);
    uint16_t Format = 0;
    platform::TBitmap Bitmap;
    Image.SaveToClipboardFormat(Format, Bitmap);
    ASSERT_EQ(Bitmap.PixelFormat(), platform::TPixelFormat::pf32bit);
    for (int32_t Y = 0; Y < 3; ++Y)
      for (int32_t X = 0; X < 4; ++X) {
        const uint8_t* D = Bitmap.ScanLine(Y) + X * 4;
        const size_t I = size_t(Y) * 4 + size_t(X);
        EXPECT_EQ(std::vector<int>({D[2], D[1], D[0], D[3]}),
                  std::vector<int>({uint8_t(Colours[I * 3]), uint8_t(Colours[I * 3 + 1]), uint8_t(Colours[I * 3 + 2]),
                                    uint8_t(Alpha[I])}))
            << X << "," << Y;
      }
    // Saved, the alpha is an extra sample again, beside the colours it goes with.
    Image.SaveToFile((Dir / "saved.tif").string());
    TIFF* T = TIFFOpen((Dir / "saved.tif").c_str(), "r");
    ASSERT_NE(T, nullptr);
    uint16_t SavedSamples = 0, Count = 0, *Kinds = nullptr;
    TIFFGetField(T, TIFFTAG_SAMPLESPERPIXEL, &SavedSamples);
    ASSERT_TRUE(TIFFGetField(T, TIFFTAG_EXTRASAMPLES, &Count, &Kinds));
    EXPECT_EQ(SavedSamples, 4);
    ASSERT_EQ(Count, 1);
    EXPECT_EQ(Kinds[0], EXTRASAMPLE_UNASSALPHA);
    std::string Saved;
    std::vector<uint8_t> Line(size_t(TIFFScanlineSize(T)));
    for (uint32_t Y = 0; Y < 3; ++Y) {
      ASSERT_EQ(TIFFReadScanline(T, Line.data(), Y, 0), 1);
      Saved.append(Line.begin(), Line.end());
    }
    TIFFClose(T);
    std::string Expected;
    for (size_t I = 0; I < Alpha.size(); ++I) Expected += Colours.substr(I * 3, 3) + Alpha[I];
    EXPECT_EQ(Saved, Expected);
    Image.SetWidth(2);
    EXPECT_EQ(Image.GetAlphaSamples(), Alpha.substr(0, 2) + Alpha.substr(4, 2) + Alpha.substr(8, 2));
  }
}

// Drawing stretches the picture; the clipboard pair carries it as a bitmap both ways.
TEST(TIFFImage, DrawAndTheClipboardCarryThePicture) {
  qmtest::TempDir Dir;
  TPage Grey, Rgb, Bilevel;
  Rgb.Samples = 3;
  Rgb.Photometric = PHOTOMETRIC_RGB;
  Bilevel.Bits = 1;
  Bilevel.Width = 11;
  const struct {
    const char* Name;
    TPage Page;
    platform::TPixelFormat Format;
  } Cases[] = {{"grey", Grey, platform::TPixelFormat::pf8bit},
               {"rgb", Rgb, platform::TPixelFormat::pf24bit},
               {"bilevel", Bilevel, platform::TPixelFormat::pf1bit}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTIFFImage Image;
    Image.LoadFromFile(WriteTiff(Dir / (std::string(C.Name) + ".tif"), {C.Page}));
    const int32_t W = Image.GetWidth(), H = Image.GetHeight();
    const std::string Source = Samples(C.Page);
    // Twice the size: each source pixel covers 2 x 2 target pixels.
    platform::TBitmap Target;
    Target.SetSize(2 * W, 2 * H);
    Image.Draw(Target.Canvas(), platform::Rect(0, 0, 2 * W, 2 * H));
    uint16_t Format = 0;
    platform::TBitmap Clip;
    Image.SaveToClipboardFormat(Format, Clip);
    EXPECT_EQ(Format, platform::CF_DIB);
    EXPECT_EQ(Clip.PixelFormat(), C.Format);
    ASSERT_EQ(Clip.Width(), W);
    ASSERT_EQ(Clip.Height(), H);
    EXPECT_EQ(Clip.XPelsPerMeter, 11811);  // 300 dots per inch
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        EXPECT_EQ(Target.GetPixel(2 * X + 1, 2 * Y + 1), Clip.GetPixel(X, Y)) << X << "," << Y;
        if (C.Page.Bits == 8) {
          const auto* Px = reinterpret_cast<const uint8_t*>(Source.data());
          const size_t At = (size_t(Y) * W + X) * C.Page.Samples;
          const uint8_t R = Px[At], G = Px[At + (C.Page.Samples == 3 ? 1 : 0)],
                        B = Px[At + (C.Page.Samples == 3 ? 2 : 0)];
          EXPECT_EQ(Clip.GetPixel(X, Y), platform::RGB(R, G, B)) << X << "," << Y;
        }
      }
    // Pasted back: the same samples in the PDF data, 300 dots per inch, one image and no file.
    TTIFFImage Pasted;
    Pasted.LoadFromClipboardFormat(Format, Clip);
    EXPECT_EQ(Pasted.GetImageCount(), 1);
    EXPECT_EQ(Pasted.GetDpiX(), 300);
    EXPECT_EQ(Pasted.GetBitmapPixelFormat(), C.Format);
    if (C.Page.Bits == 8) {
      EXPECT_EQ(PDFSamples(Pasted), Samples(C.Page));
    } else {
      // 1-bit rows: the bits of the 11 pixels, the padding of each row's last byte aside.
      const std::string Got = PDFSamples(Pasted), Want = Samples(C.Page);
      ASSERT_EQ(Got.size(), Want.size());
      for (size_t I = 0; I < Got.size(); ++I)
        EXPECT_EQ(uint8_t(Got[I]) & (I % 2 == 1 ? 0xE0 : 0xFF), uint8_t(Want[I]) & (I % 2 == 1 ? 0xE0 : 0xFF)) << I;
    }
  }
}

}  // namespace
}  // namespace objlib
