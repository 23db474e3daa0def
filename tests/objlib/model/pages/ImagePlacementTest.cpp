/*
 * Draws bitmaps, JPEGs and PNGs onto blank pages and checks the content operators, the image
 * objects and the saved file. Most tests follow one path: open a one-page model, fix the resource
 * names, draw, look up the picture under XObject, then save and let qpdf examine the result.
 * Inline pictures are looked for in the content stream instead. Some tests also compare with what
 * outside tools read or draw, and these depend on the tools and the image corpus being present.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/pages/Contents.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PNGCodec.h"
#include "platform/graphics/PNGObject.h"
#include "platform/rtl/Classes.h"
#include "tests/objlib/model/ModelTestFiles.h"
#include "tests/support/Fidelity.h"
#include "tests/support/PageRender.h"

namespace objlib::test::images {
namespace {

// Extra goes into the page dictionary as PDF text, for instance "/Rotate 90".
std::string BlankPage(const std::string& Extra = "") {
  return TreeFile({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + Extra + " >>"}});
}

// Numbers resources from 1, so the pictures of a test are FXXbj1, FXXbj2 and so on. Call it before
// drawing. The counter sits behind a shared_ptr so that copies of the function go on with the same
// count.
void FixNames(TvnPDDocument& Doc) {
  auto N = std::make_shared<int32_t>(1);
  Doc.SetResourceNumberSource([N] { return (*N)++; });
}

std::string Data(TvnPDStream* S) {
  // Reads from the start until GetChar turns negative, then resets again so that the stream can be
  // read once more, by a save for instance.
  S->Reset();
  std::string Out;
  for (int C = S->GetChar(); C >= 0; C = S->GetChar()) Out += char(C);
  S->Reset();
  return Out;
}

// The samples of a picture's stream: its data, inflated when the picture was stored compressed.
std::string Samples(TvnPDStream* S) {
  const std::string Raw = Data(S);
  return NameOf(S->GetDict()->Lookup("Filter")) == "FlateDecode" ? pdfbase::FlateDecompress(Raw) : Raw;
}

platform::TMemoryStream StreamOf(const std::string& Bytes) {
  platform::TMemoryStream S;
  S.WriteString(Bytes);
  // Writing leaves the position at the end; without the seek a reader would find no data.
  S.Seek(0, platform::TSeekOrigin::soBeginning);
  return S;
}

// An empty result means the file is not there, and callers then skip.
std::string CorpusImage(const std::string& Name) { return qmtest::ReadFile(qmtest::CorpusDir() / "img" / Name); }

// Null when the page has no XObject dictionary, no entry of that name, or an entry that is not a
// stream. The type check makes the cast valid.
TvnPDStream* XObjectOf(TvnPDPage& P, const std::string& Name) {
  TvnPDDictionary* X = AsDict(P.GetResources()->GetDict()->Lookup("XObject"));
  TvnPDBaseObject* O = X != nullptr ? X->Lookup(Name) : nullptr;
  return O != nullptr && O->IsStream() ? static_cast<TvnPDStream*>(O) : nullptr;
}

std::string TwoPixelBmp() {
  platform::TBitmap B;
  B.Recreate(2, 1, platform::TPixelFormat::pf24bit, 0);
  // The red value is in the lowest byte of the colour, and blue in the third.
  B.SetPixel(0, 0, 0x0000FF);  // red
  B.SetPixel(1, 0, 0xFF0000);  // blue
  platform::TMemoryStream S;
  B.SaveToStream(S);
  return S.AsString();
}

// The content writer takes the top edge of the picture, measured upwards from the page's bottom:
// at y = 700 with height 50, the lower edge in the cm operator is 650. Turned by 90 degrees, the
// origin moves to x = 10 + 50 = 60 and y = 700, so the picture fills x 10 to 60 and y 700 to 800.
TEST(ImagePlacement, BitmapRowsAndPlacement) {
  struct {
    int32_t Angle;
    const char* Rotate;
    const char* Want;
  } Cases[] = {
      {0, "", "q\r\n0 g 0 G\r\n100.000 0.000 0.000 50.000 10.000 650.000 cm\r\n/FXXbj1 Do\r\nQ\r\n"},
      {90, "",
       "q\r\n0 g 0 G\r\n1 0 0 1 60.000 700.000 cm\r\n0.000 1.000 -1.000 0.000 0 0 cm\r\n100.000 0.000 0.000 50.000 0 0 "
       "cm\r\n/FXXbj1 Do\r\nQ\r\n"},
      // A turned page: the turn and its translation for that rotation, inside the picture's q/Q.
      {0, "/Rotate 90",
       "q\r\n1 0 0 1 612.0000 0.0000 cm\r\n0.000 1.000 -1.000 0.000 0 0 cm\r\n0 g 0 G\r\n100.000 0.000 0.000 50.000 "
       "10.000 650.000 cm\r\n/FXXbj1 Do\r\nQ\r\n"},
      {0, "/Rotate 180",
       "q\r\n1 0 0 1 612.0000 792.0000 cm\r\n-1.000 0.000 -0.000 -1.000 0 0 cm\r\n0 g 0 G\r\n100.000 0.000 0.000 "
       "50.000 10.000 650.000 cm\r\n/FXXbj1 Do\r\nQ\r\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Rotate) + " " + std::to_string(C.Angle));
    auto M = OpenModel(BlankPage(C.Rotate));
    FixNames(M->Doc);
    TvnPDPage& P = *M->Doc.GetPage(1);
    P.BeginContent(true);
    auto S = StreamOf(TwoPixelBmp());
    P.GetContentWriter()->DrawImage(S, 0, 10, 700, false, 100, 50, C.Angle);
    // The line break in front comes from BeginContent, not from the picture.
    EXPECT_EQ(Data(P.GetContentWriter()->GetStream()), std::string("\r\n") + C.Want);
    TvnPDStream* D = XObjectOf(P, "FXXbj1");
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(NumberOr(D->GetDict()->Lookup("Width"), 0), 2);
    EXPECT_EQ(NumberOr(D->GetDict()->Lookup("Height"), 0), 1);
    EXPECT_EQ(NumberOr(D->GetDict()->Lookup("BitsPerComponent"), 0), 8);
    EXPECT_EQ(NameOf(D->GetDict()->Lookup("ColorSpace")), "DeviceRGB");
    // Stored compressed as the rows were made.
    EXPECT_EQ(NameOf(D->GetDict()->Lookup("Filter")), "FlateDecode");
    // The bitmap file stores blue first and pads its rows to four bytes. The image holds red,
    // green, blue without padding, so two pixels take six bytes.
    EXPECT_EQ(Samples(D), std::string("\xFF\x00\x00\x00\x00\xFF", 6));
    EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
  }
}

TEST(ImagePlacement, JPEGKeepsItsBytes) {
  struct {
    const char* File;
    const char* Space;
  } Cases[] = {{"jpeg/pillow-hopper_gray.jpg", "DeviceGray"},
               {"jpeg/pillow-exif-72dpi-int.jpg", "DeviceRGB"},
               {"jpeg/pillow-pil_sample_cmyk.jpg", "DeviceCMYK"}};
  for (const auto& C : Cases)
    for (const bool Shared : {false, true}) {
      SCOPED_TRACE(std::string(C.File) + (Shared ? " shared" : ""));
      const std::string Bytes = CorpusImage(C.File);
      if (Bytes.empty()) QM_SKIP_CORPUS(C.File);
      auto M = OpenModel(BlankPage());
      FixNames(M->Doc);
      TvnPDPage& P = *M->Doc.GetPage(1);
      // A file held in shared bytes: every picture drawn from it holds those bytes, not a copy.
      const auto Held = std::make_shared<const std::string>(Bytes);
      platform::TSharedBytesStream SharedStream(Held);
      platform::TMemoryStream Copied = StreamOf(Bytes);
      // The cast gives both branches the common type TStream, so S refers to one of the two
      // streams and nothing is copied.
      platform::TStream& S = Shared ? static_cast<platform::TStream&>(SharedStream) : Copied;
      P.DrawImage(S, 3, 10, 10, false, 200, 200, 0);
      // The same stream is drawn a second time without being rewound here, and must still give a
      // complete second image.
      P.DrawImage(S, 3, 10, 300, false, 200, 200, 0);
      for (const char* Name : {"FXXbj1", "FXXbj2"}) {
        TvnPDStream* D = XObjectOf(P, Name);
        ASSERT_NE(D, nullptr) << Name;
        EXPECT_EQ(NameOf(D->GetDict()->Lookup("ColorSpace")), C.Space);
        EXPECT_EQ(NameOf(D->GetDict()->Lookup("Filter")), "DCTDecode");
        EXPECT_EQ(Data(D), Bytes);
        std::string_view InStream;
        // HeldBytes has to succeed for both kinds of stream. The comparison of addresses further
        // down then tells shared bytes from an equal copy.
        ASSERT_TRUE(D->GetStream()->HeldBytes(InStream));
        EXPECT_EQ(InStream, Bytes);
        if (Shared) {
          EXPECT_EQ(InStream.data(), Held->data()) << Name;
        }
      }
      const std::string Saved = SaveModel(M->Doc);
      EXPECT_EQ(QpdfComplaint(Saved), "");
      const size_t First = Saved.find(Bytes);  // stored as given, not encoded again
      ASSERT_NE(First, std::string::npos);
      // There are two image objects, so the file's bytes appear twice in the saved document.
      EXPECT_NE(Saved.find(Bytes, First + 1), std::string::npos);
      // Neither drawing nor saving may change the shared string, since other pictures hold it too.
      EXPECT_EQ(*Held, Bytes);
    }
}

TEST(ImagePlacement, PNGWithAlphaGetsASoftMask) {
  platform::TBitmap B;
  B.Recreate(3, 2, platform::TPixelFormat::pf32bit, 0);
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 3; ++X) {
      uint8_t* Px = B.ScanLine(Y) + X * 4;
      // The alpha values along each row are 0, 100 and 200, so the picture is partly transparent
      // and needs a mask with levels.
      Px[0] = 10, Px[1] = 20, Px[2] = 30, Px[3] = uint8_t(X * 100);
    }
  std::string Png;
  ASSERT_EQ(platform::WritePNG(B, 72, 72, Png), platform::TPNGResult::Ok);
  auto M = OpenModel(BlankPage());
  FixNames(M->Doc);
  TvnPDPage& P = *M->Doc.GetPage(1);
  auto S = StreamOf(Png);
  P.DrawImage(S, 4, 10, 10, false, 30, 20, 0);
  TvnPDStream* Image = XObjectOf(P, "FXXbj1");
  TvnPDStream* Mask = XObjectOf(P, "FXXbj2");
  ASSERT_NE(Image, nullptr);
  ASSERT_NE(Mask, nullptr);
  // The four channels are split: three colours stay in the image and the alpha goes alone into the
  // mask. Colors has to match, because the predictor works out the row length from it.
  EXPECT_EQ(NumberOr(AsDict(Image->GetDict()->Lookup("DecodeParms"))->Lookup("Colors"), 0), 3);
  EXPECT_EQ(NumberOr(AsDict(Mask->GetDict()->Lookup("DecodeParms"))->Lookup("Colors"), 0), 1);
  EXPECT_EQ(NumberOr(Mask->GetDict()->Lookup("BitsPerComponent"), 0), 8);
  EXPECT_EQ(Image->GetDict()->Lookup("SMask"), Mask);
  EXPECT_EQ(NameOf(Mask->GetDict()->Lookup("Filter")), "FlateDecode");
  // Each row is a filter byte 0 followed by the alphas 0, 100 (the letter d) and 200. The length 8
  // is given because the text contains zero bytes.
  EXPECT_EQ(Samples(Mask), std::string("\0\0d\xC8\0\0d\xC8", 8));
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

TEST(ImagePlacement, InlineHeaderSaysWhatTheDataIs) {
  auto M = OpenModel(BlankPage());
  TvnPDPage& P = *M->Doc.GetPage(1);
  const std::string Grey = CorpusImage("jpeg/pillow-hopper_gray.jpg");
  if (Grey.empty()) QM_SKIP_CORPUS("jpeg");
  auto S = StreamOf(Grey);
  P.DrawImage(S, 3, 10, 10, true, 100, 100, 0);
  auto B = StreamOf(TwoPixelBmp());
  P.DrawImage(B, 0, 10, 200, true, 100, 50, 0);
  const std::string W = Data(P.GetContentWriter()->GetStream());
  // The JPEG goes in unchanged behind its filter name and takes its size and colour space from its
  // own header.
  EXPECT_NE(W.find("BI\r\n/W 128\r\n/H 128\r\n/CS /G\r\n/BPC 8\r\n/F /DCT\r\nID " + Grey + "\r\nEI\r\nQ\r\n"),
            std::string::npos);
  // The bitmap is written inline without compression, so its header has no /F line. The length 31
  // covers the zero bytes among the samples.
  EXPECT_NE(W.find(std::string("/CS /RGB\r\n/BPC 8\r\nID \xFF\x00\x00\x00\x00\xFF\r\nEI", 31)), std::string::npos);
  const std::string Saved = SaveModel(M->Doc);
  EXPECT_EQ(QpdfComplaint(Saved), "");
  // The checks so far need no renderer, so without pdftoppm the test ends here as passed.
  if (!qmtest::HaveTool("pdftoppm")) return;
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "out.pdf", Saved);
  qmtest::RgbImage R;
  ASSERT_EQ(qmtest::RenderPage(Dir / "out.pdf", 1, 72, R), "");
  // At 72 dpi one pixel is one point. The page's DrawImage measures y from the top, so the bitmap
  // covers x 10 to 110 and y 200 to 250, and x = 30 lies in its left half, 10 to 60.
  const uint8_t* Red = R.At(30, 225);  // the bitmap's left (red) half
  EXPECT_GT(Red[0], 200);
  EXPECT_LT(Red[2], 60);
}

// A picture that cannot be read must raise an exception and leave the document as it was: no
// object number used, no resource entry, no operators in the content.
TEST(ImagePlacement, FailuresLeaveNothingBehind) {
  struct {
    uint8_t Kind;
    std::string Bytes;
    // Null accepts any std::exception; otherwise the text has to match exactly.
    const char* Message;
  } Cases[] = {
      {5, std::string("II*\0\x08\0\0\0\0\0", 10), "Invalid TIFF Stream data."},  // a directory of no entries
      {4, "\x89PNG\r\n\x1a\n", "Empty png data."},
      // A PNG header of 2^31 x 2^31.
      {4, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\x80\0\0\0\x80\0\0\0\x08\x02\0\0\0\0\0\0\0", 33), nullptr},
      // A bitmap header whose sizes lie.
      {0, std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F\x01\0\x18\0", 30),
       nullptr},
      // A JPEG cut before its frame header.
      {3, std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), nullptr},
      {7, "x", nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(int(C.Kind));
    auto M = OpenModel(BlankPage());
    TvnPDPage& P = *M->Doc.GetPage(1);
    P.BeginContent(true);
    // Asking for a number uses one up. The next request gives Before + 1 only if the failed
    // drawing took none in between.
    const int32_t Before = M->Doc.GetBaseDoc()->NewObjectNumber();
    auto S = StreamOf(C.Bytes);
    try {
      P.DrawImage(S, C.Kind, 10, 10, false, 100, 100, 0);
      // Reached only when DrawImage returns normally, which is wrong for each of these inputs.
      ADD_FAILURE() << "no error";
    } catch (const std::exception& E) {
      if (C.Message != nullptr) {
        EXPECT_STREQ(E.what(), C.Message);
      }
    }
    EXPECT_EQ(M->Doc.GetBaseDoc()->NewObjectNumber(), Before + 1);  // no number taken meanwhile
    EXPECT_EQ(XObjectOf(P, "FXXbj1"), nullptr);
    // What remains is the line break from BeginContent, so no q is left open without its Q.
    EXPECT_EQ(Data(P.GetContentWriter()->GetStream()), "\r\n");
  }
}

// An entry as written: names, integers, references and arrays of them.
std::string ObjectText(TvnPDBaseObject* O) {
  // An absent entry becomes an empty text, which is how the table below writes "no Mask".
  if (O == nullptr) return "";
  if (O->IsName()) return "/" + static_cast<TvnPDName*>(O)->GetValue();
  if (O->IsInteger()) return std::to_string(static_cast<TvnPDInteger*>(O)->GetValue());
  if (O->IsArray()) {
    auto* A = static_cast<TvnPDArray*>(O);
    std::string T = "[";
    // GetRaw leaves references unresolved, so a palette stream shows up as a reference and not as
    // its contents.
    for (int32_t I = 0; I < A->GetCount(); ++I) T += (I > 0 ? " " : "") + ObjectText(A->GetRaw(I));
    return T + "]";
  }
  // Whatever is not a name, integer or array is written as a reference, so this helper suits only
  // entries made of these kinds.
  return std::to_string(O->ObjNum) + " 0 R";
}

// The PNG's own colour type, depth and transparency reach the image dictionary; the rows stay
// predictor rows after the save (their DecodeParms next to the Flate filter the save adds).
TEST(ImagePlacement, PNGColourTypesDepthsAndTransparency) {
  // A single transparent colour or palette entry becomes a Mask range whose two ends are equal,
  // such as [15 15], and needs no second image. Alpha that varies becomes a soft mask with a depth
  // of its own: the 2-bit palette picture gets one of 8 bits.
  struct {
    const char* File;
    const char* Space;  // the ColorSpace entry, an Indexed array written out
    int Bits;
    const char* Mask;  // the Mask entry written out, or ""
    int SMaskBits;     // 0: no soft mask
  } Cases[] = {
      {"pngsuite-basn0g01.png", "/DeviceGray", 1, "", 0},
      {"pngsuite-basn0g16.png", "/DeviceGray", 16, "", 0},
      {"pngsuite-basn2c16.png", "/DeviceRGB", 16, "", 0},
      {"pngsuite-basn3p04.png", "[/Indexed /DeviceRGB 14 P 0 R]", 4, "", 0},
      {"pngsuite-tbbn0g04.png", "/DeviceGray", 4, "[15 15]", 0},
      {"pillow-l_trns.png", "/DeviceGray", 8, "[255 255]", 0},
      {"pillow-p_trns_single.png", "[/Indexed /DeviceRGB 255 P 0 R]", 8, "[164 164]", 0},
      {"pngsuite-tm3n3p02.png", "[/Indexed /DeviceRGB 3 P 0 R]", 2, "", 8},
      {"pngsuite-basn4a16.png", "/DeviceGray", 16, "", 16},
      {"pngsuite-basn6a16.png", "/DeviceRGB", 16, "", 16},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    const std::string Bytes = CorpusImage(std::string("png/") + C.File);
    if (Bytes.empty()) QM_SKIP_CORPUS(C.File);
    auto M = OpenModel(BlankPage());
    FixNames(M->Doc);
    TvnPDPage& P = *M->Doc.GetPage(1);
    auto S = StreamOf(Bytes);
    P.DrawImage(S, 4, 10, 10, false, 64, 64, 0);
    TvnPDStream* Image = XObjectOf(P, "FXXbj1");
    ASSERT_NE(Image, nullptr);
    TvnPDDictionary* D = Image->GetDict();
    const std::string Space = ObjectText(D->LookupRaw("ColorSpace"));
    // The palette's object number depends on the order of creation, so it is replaced by P. The
    // highest index before it stays and is compared.
    EXPECT_EQ(std::regex_replace(Space, std::regex("[0-9]+ 0 R"), "P 0 R"), C.Space);
    EXPECT_EQ(NumberOr(D->Lookup("BitsPerComponent"), 0), C.Bits);
    // The predictor needs the same depth as the image to find where rows begin; a different value
    // would garble the picture.
    EXPECT_EQ(NumberOr(AsDict(D->Lookup("DecodeParms"))->Lookup("BitsPerComponent"), 0), C.Bits);
    EXPECT_EQ(ObjectText(D->LookupRaw("Mask")), C.Mask);
    TvnPDBaseObject* Soft = D->Lookup("SMask");
    ASSERT_EQ(Soft != nullptr, C.SMaskBits != 0);
    if (Soft != nullptr) {
      TvnPDDictionary* SD = static_cast<TvnPDStream*>(Soft)->GetDict();
      EXPECT_EQ(NumberOr(SD->Lookup("BitsPerComponent"), 0), C.SMaskBits);
      EXPECT_EQ(NumberOr(AsDict(SD->Lookup("DecodeParms"))->Lookup("BitsPerComponent"), 0), C.SMaskBits);
    }
    const std::string Saved = SaveModel(M->Doc);
    EXPECT_EQ(QpdfComplaint(Saved), "");
    // Reading the saved file again shows that the Flate filter and the PNG predictor, 15, were
    // written together. Without the predictor entry, a viewer would take the filter bytes for
    // samples.
    auto Back = OpenModel(Saved);
    TvnPDStream* Again = XObjectOf(*Back->Doc.GetPage(1), "FXXbj1");
    ASSERT_NE(Again, nullptr);
    EXPECT_EQ(NameOf(Again->GetDict()->Lookup("Filter")), "FlateDecode");
    EXPECT_EQ(NumberOr(AsDict(Again->GetDict()->Lookup("DecodeParms"))->Lookup("Predictor"), 0), 15);
  }
}

// Inline, an indexed picture names its palette in the header; rows go without their filter bytes.
TEST(ImagePlacement, InlineIndexedPictureCarriesItsPalette) {
  const std::string Bytes = CorpusImage("png/pngsuite-basn3p01.png");
  if (Bytes.empty()) QM_SKIP_CORPUS("png");
  auto M = OpenModel(BlankPage());
  TvnPDPage& P = *M->Doc.GetPage(1);
  auto S = StreamOf(Bytes);
  P.DrawImage(S, 4, 10, 10, true, 32, 32, 0);
  const std::string W = Data(P.GetContentWriter()->GetStream());
  // The highest index is 1, so the palette has two colours, written as a hex string straight into
  // the header.
  const size_t Head = W.find("/CS [/I /RGB 1 <");
  ASSERT_NE(Head, std::string::npos) << W;
  EXPECT_NE(W.find(">]\r\n/BPC 1\r\nID ", Head), std::string::npos);
  const size_t Id = W.find("ID ", Head) + 3;
  // 32 pixels of one bit take 4 bytes, 128 for the picture. With a filter byte left in each row
  // the data would be 160 bytes long and EI would be found later.
  EXPECT_EQ(W.find("\r\nEI\r\n", Id), Id + 32 * 4);  // 32 rows of 4 bytes
  EXPECT_EQ(QpdfComplaint(SaveModel(M->Doc)), "");
}

// Every corpus PNG the picture class reads, full page at one point per pixel: the image keeps its
// colour space, depth and transparency (pdfimages), and pdftoppm draws it as ImageMagick does over
// white.
TEST(ImagePlacement, PNGCorpusKeepsColourTypesDepthsAndTransparency) {
  const auto Files = qmtest::CorpusFiles("img/png", ".png");
  if (Files.empty()) QM_SKIP_CORPUS("img/png");
  if (!qmtest::HaveTool("pdfimages") || !qmtest::HaveTool("convert")) GTEST_SKIP() << "no pdfimages or convert";
  int Drawn = 0;
  for (const auto& F : Files) {
    SCOPED_TRACE(F.filename().string());
    const std::string Bytes = qmtest::ReadFile(F);
    platform::TPNGObject Png;
    // The picture class loads the file first: it decides whether the file counts as readable, and
    // its properties are the expected values for everything below.
    try {
      auto In = StreamOf(Bytes);
      Png.LoadFromStream(In);
    } catch (const platform::EInvalidGraphic&) {
      // Damaged files (the x* of the suite, cut or broken streams): libpng refuses them, and so does
      // ImageMagick.
      EXPECT_NE(qmtest::Run({"convert", F.string() + "[0]", "ppm:-"}).out.substr(0, 2), "P6");
      continue;
    }
    ++Drawn;
    const int32_t W = Png.Width(), H = Png.Height();
    auto M = OpenModel(TreeFile(
        {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(W) + " " + std::to_string(H) + "] >>"}}));
    TvnPDPage& P = *M->Doc.GetPage(1);
    auto S = StreamOf(Bytes);
    P.DrawImage(S, 4, 0, 0, false, W, H, 0);
    const std::string Saved = SaveModel(M->Doc);
    EXPECT_EQ(QpdfComplaint(Saved), "");
    qmtest::TempDir Dir;
    qmtest::WriteFile(Dir / "out.pdf", Saved);

    // pdfimages -list: type, width, height, color, comp, bpc per image.
    std::istringstream List(qmtest::Run({"pdfimages", "-list", (Dir / "out.pdf").string()}).out);
    std::string Line;
    std::vector<std::vector<std::string>> Rows;
    while (std::getline(List, Line)) {
      std::istringstream Fields(Line);
      std::vector<std::string> Row;
      for (std::string Field; Fields >> Field;) Row.push_back(Field);
      // Counted from 0, field 2 is the type, 5 the colour and 7 the bits per component. The type
      // test also drops the heading lines.
      if (Row.size() > 8 && (Row[2] == "image" || Row[2] == "smask")) Rows.push_back(Row);
    }
    const bool Alpha = !Png.AlphaRows().empty();
    // The soft mask is listed as an image of its own, after the picture it belongs to.
    ASSERT_EQ(Rows.size(), Alpha ? 2u : 1u);
    const char* Color = Png.ColorType() == 3 ? "index" : Png.Colors() == 3 ? "rgb" : "gray";
    EXPECT_EQ(Rows[0][5], Color);
    EXPECT_EQ(Rows[0][7], std::to_string(Png.BitDepth()));
    if (Alpha) {
      EXPECT_EQ(Rows[1][2], "smask");
      EXPECT_EQ(Rows[1][7], std::to_string(Png.AlphaBitDepth()));
    }
    const std::string Pdf = qmtest::ReadFile(Dir / "out.pdf");
    // Searches the saved bytes for a Mask written as an array, which must be there exactly when
    // the PNG has a single transparent colour.
    EXPECT_EQ(Pdf.find("/Mask [") != std::string::npos, Png.TransparentColor().has_value());

    // Small pictures are drawn four times larger, where pdftoppm draws pixels without smoothing
    // them; the reference is scaled alike. A gAMA chunk is not applied: PDF images have none.
    const int Scale = std::max(W, H) <= 256 ? 4 : 1;
    const qmtest::Rendering Ours = qmtest::RenderWithPdftoppm(Dir / "out.pdf", 1, 72 * Scale);
    ASSERT_TRUE(Ours.image) << Ours.error;
    const auto Ref =
        qmtest::ReadPnm(qmtest::Run({"convert", F.string() + "[0]", "-set", "colorspace", "sRGB", "-background",
                                     "white", "-flatten", "-scale", std::to_string(100 * Scale) + "%", "ppm:-"})
                            .out);
    ASSERT_TRUE(Ref);
    const qmtest::FidelityResult R = qmtest::CompareRenderings(*Ours.image, *Ref);
    EXPECT_TRUE(R.passes) << R.share << " " << R.why;
  }
  // Guards against an empty success: if the picture class refused nearly every file, the loop
  // alone could still pass.
  EXPECT_GT(Drawn, 50);
}

}  // namespace
}  // namespace objlib::test::images
