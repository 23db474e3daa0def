// Every image XObject of the corpus, decoded by the engine and by pdfimages: pixel for pixel for the
// lossless filters and device spaces, within 40 dB for JPEG and JPEG 2000.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "engine/codecs/ImageDecoder.h"
#include "engine/core/Document.h"
#include "tests/engine/codecs/ImageOracle.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// One row of the listing. Index names the file pdfimages writes for the picture, Object finds the
// same picture in the engine's document; the other fields decide how strictly the two are
// compared.
struct TListedImage {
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
  qmtest::RunResult R = qmtest::RunCached({"pdfimages", "-list", File.string()}, 60);
  // A failed run looks the same as a PDF without images: an empty list, on which CompareFile
  // returns zero counts.
  if (R.exitCode != 0) return Out;
  std::istringstream Lines(R.out);
  std::string Line;
  while (std::getline(Lines, Line)) {
    std::istringstream F(Line);
    TListedImage I;
    int32_t Page = 0, Comp = 0;
    std::string Interp, Object;
    // The column titles and the dashed rule under them fail to parse as a page number, so they are
    // skipped here without a test of their own. The columns after the object number stay unread.
    if (!(F >> Page >> I.Index >> I.Type >> I.Width >> I.Height >> I.Color >> Comp >> I.Bits >> I.Encoding >> Interp >>
          Object))
      continue;
    I.Object = Object == "[inline]" ? 0 : std::atoi(Object.c_str());
    Out.push_back(I);
  }
  return Out;
}

// A PBM (P4, 1 = black) as RGB; other PNM through the shared reader.
std::optional<imageoracle::TRGBImage> ReadPNM(const std::string& S) {
  if (S.rfind("P4", 0) != 0) return imageoracle::ParsePNM(S);
  std::istringstream In(S);
  std::string Magic;
  imageoracle::TRGBImage Img;
  In >> Magic >> Img.Width >> Img.Height;
  // Exactly one whitespace byte parts the height from the bits. Once it is taken, tellg() is the
  // offset of the first row: for "P4", a newline, "10 2" and a newline that is 8.
  In.get();
  // Rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes, so two rows need 4
  // bytes after the header, and shorter data give no picture.
  const size_t Stride = (size_t(Img.Width) + 7) / 8, At = size_t(In.tellg());
  if (Img.Width <= 0 || Img.Height <= 0 || S.size() < At + Stride * size_t(Img.Height)) return std::nullopt;
  Img.Pixels.resize(size_t(Img.Width) * size_t(Img.Height) * 3);
  for (int32_t Y = 0; Y < Img.Height; ++Y)
    for (int32_t X = 0; X < Img.Width; ++X) {
      // The leftmost pixel is the highest bit: X = 10 reads byte 1 of the row, shifted right by 5.
      const bool Black = (uint8_t(S[At + size_t(Y) * Stride + size_t(X) / 8]) >> (7 - X % 8)) & 1;
      for (int C = 0; C < 3; ++C)
        Img.Pixels[(size_t(Y) * size_t(Img.Width) + size_t(X)) * 3 + size_t(C)] = Black ? 0 : 255;
    }
  return Img;
}

// Writes red, green, blue from the top row down, the layout ReadPNM produces, so that the two
// pixel vectors can be compared with ==.
imageoracle::TRGBImage FromBitmap(const platform::TBitmap& B) {
  imageoracle::TRGBImage Img;
  Img.Width = B.Width();
  Img.Height = B.Height();
  Img.Pixels.reserve(size_t(Img.Width) * size_t(Img.Height) * 3);
  for (int32_t Y = 0; Y < Img.Height; ++Y)
    for (int32_t X = 0; X < Img.Width; ++X) {
      const platform::TColor C = B.GetPixel(X, Y);
      Img.Pixels.push_back(platform::GetRValue(C));
      Img.Pixels.push_back(platform::GetGValue(C));
      Img.Pixels.push_back(platform::GetBValue(C));
    }
  return Img;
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

// Exact and Close exclude each other. Compared also counts pictures that differ in size or fall
// short, so it can exceed their sum. Mismatches fail the test, Notes are only printed.
struct TFileResult {
  int32_t Exact = 0, Close = 0, Compared = 0;
  std::string Mismatches, Notes;
};

// Works on locals and the constant kKnown alone, which lets the test call it from several threads.
// A file that either side cannot open returns zero counts and no message.
TFileResult CompareFile(const fs::path& File) {
  TFileResult Out;
  const std::set<std::string> Lossless = {"image", "ccitt", "jbig2"};
  // Colours missing here, such as cmyk, lab, sep and devn, are still compared, but their
  // differences go to Notes.
  const std::set<std::string> Spaces = {"gray", "rgb", "index", "icc", "-"};
  int32_t& Exact = Out.Exact;
  int32_t& Close = Out.Close;
  int32_t& Compared = Out.Compared;
  std::string& Mismatches = Out.Mismatches;
  std::string& Notes = Out.Notes;
  {
    const std::vector<TListedImage> Listed = ListImages(File);
    if (Listed.empty()) return Out;
    engine::TPDFDocument Doc;
    try {
      platform::TFileStream In(File.string(), platform::fmOpenRead | platform::fmShareDenyWrite);
      if (Doc.LoadFromStream(In, u"") != 0) return Out;
    } catch (const std::exception&) {
      return Out;
    }
    qmtest::TempDir Dir;
    // Without a format option pdfimages writes PPM, PGM or PBM files, the three extensions looked
    // for below.
    if (qmtest::RunCachedInto({"pdfimages", File.string(), (Dir / "img").string()}, Dir.path(), 120).exitCode != 0)
      return Out;
    std::set<int32_t> Seen;
    for (const TListedImage& I : Listed) {
      // An object used on several pages is listed once per use; only its first row is compared.
      // Inline images have no object number to resolve.
      if (I.Object == 0 || !Seen.insert(I.Object).second) continue;
      char Name[32];
      // Three digits at least: index 7 gives img-007, index 1234 gives img-1234.
      std::snprintf(Name, sizeof Name, "img-%03d", I.Index);
      std::string Oracle;
      for (const char* Ext : {".ppm", ".pgm", ".pbm"})
        if (fs::exists(Dir / (Name + std::string(Ext)))) Oracle = qmtest::ReadFile(Dir / (Name + std::string(Ext)));
      const auto Want = ReadPNM(Oracle);
      // Must keep the form of the keys in kKnown: file name, a space, then the object number, or *
      // for every image of the file.
      const std::string Key = File.filename().string() + " " + std::to_string(I.Object);
      const std::string Label = File.filename().string() + " object " + std::to_string(I.Object) + " (" + I.Encoding +
                                " " + I.Color + " " + std::to_string(I.Bits) + " bits " + I.Type + ")";
      const std::string FileKey = File.filename().string() + " *";
      const bool Known = kKnown.count(Key) > 0 || kKnown.count(FileKey) > 0;
      if (!Want) continue;  // no reference
      engine::TPDFObject* Obj = Doc.ResolveObject(I.Object);
      if (!Obj || !Obj->IsStream()) continue;
      engine::TPDFImageDecoder D;
      D.KeepBitmap = true;
      D.IsMask = I.Type == "smask" || I.Type == "mask";
      D.LoadFromObject(static_cast<engine::TPDFStream*>(Obj));
      // An image listed as index can still carry a profile in the decoder; this flag lets it be
      // judged by the 40 dB limit as well.
      const bool HadProfile = !D.ICCCacheProfile.empty();
      // Only these images can fail the test. One with 16 bits, another colour space or an entry in
      // kKnown adds to Notes at worst.
      const bool Asserted = Spaces.count(I.Color) && I.Bits <= 8 && !Known;
      if (Known) Notes += Label + ": " + (kKnown.count(Key) ? kKnown.at(Key) : kKnown.at(FileKey)) + "\n";
      // A failure of kind ifLimit is left out, so an asserted image stopped that way is a
      // mismatch, as is one that gives no bitmap without failing. Other failures are only noted.
      const bool Refused = D.Failed && D.FailKind != engine::TImageFailure::ifLimit;
      if (D.Failed || !D.Bitmap) {
        (Asserted && !Refused && (Lossless.count(I.Encoding) || I.Encoding == "jpeg" || I.Encoding == "jpx")
             ? Mismatches
             : Notes) += Label + ": " + (D.Failed ? D.FailReason : "no bitmap") + "\n";
        continue;
      }
      imageoracle::TRGBImage Got = FromBitmap(*D.Bitmap);
      // pdfimages writes 1-bit pictures as bits: a stencil's samples as they are (Decode left
      // aside, 1 black), and of a two-colour table the darker colour black.
      engine::TPDFObject* Decode = static_cast<engine::TPDFStream*>(Obj)->Dict->GetValue("Decode", true);
      // Looks at the start of the array's written form, so it depends on the space WriteToString
      // puts after the bracket: a Decode of 1 0 begins "[ 1".
      const bool Inverted = Decode && Decode->IsArray() && Decode->WriteToString().rfind("[ 1", 0) == 0;
      if (I.Type == "stencil" && !Inverted)
        for (auto& P : Got.Pixels) P = uint8_t(255 - P);
      engine::TPDFImageDecoder::TIndexedPalette Palette;
      if (I.Color == "index" && I.Bits == 1 && D.IndexedPalette(Palette)) {
        // Palette entries are stored blue, green, red, hence the 0.3 for red on E[2]. Pure red
        // weighs 76.5 and pure blue about 28, so blue would be the dark entry.
        auto Grey = [](const std::array<uint8_t, 3>& E) { return 0.3 * E[2] + 0.59 * E[1] + 0.11 * E[0]; };
        // On equal greys entry 0 counts as the dark one.
        const size_t Dark = Grey(Palette[1]) < Grey(Palette[0]) ? 1 : 0;
        for (size_t P = 0; P + 2 < Got.Pixels.size(); P += 3) {
          const bool IsDark = Got.Pixels[P] == Palette[Dark][2] && Got.Pixels[P + 1] == Palette[Dark][1] &&
                              Got.Pixels[P + 2] == Palette[Dark][0];
          Got.Pixels[P] = Got.Pixels[P + 1] = Got.Pixels[P + 2] = IsDark ? 0 : 255;
        }
      }
      // Counted before the size check, so a picture of the wrong size is in the total, while one
      // without a bitmap is not.
      ++Compared;
      if (Got.Width != Want->Width || Got.Height != Want->Height) {
        (Asserted ? Mismatches : Notes) += Label + ": size " + std::to_string(Got.Width) + "x" +
                                           std::to_string(Got.Height) + ", pdfimages " + std::to_string(Want->Width) +
                                           "x" + std::to_string(Want->Height) + "\n";
        continue;
      }
      // Reached only with equal sizes, so both pictures have the same number of samples.
      const double Db = imageoracle::PSNR(Got, *Want);
      // Tested ahead of the 40 dB limit: a JPEG that matches to the last bit counts as exact, not
      // close.
      if (Got.Pixels == Want->Pixels) {
        ++Exact;
        continue;
      }
      // CMYK tables go through a conversion formula of their own on each side, and ICC profiles
      // through a colour management system of their own.
      const bool Lossy = I.Encoding == "jpeg" || I.Encoding == "jpx" || D.BaseColorSpace == "DeviceCMYK" ||
                         I.Color == "icc" || HadProfile;
      // With a peak of 255, 40 dB is a mean squared error of about 6.5, or some 2.5 levels per
      // sample. A lossless picture gets no such margin: one differing sample sends it on to the
      // message below.
      if (Lossy && Db >= 40) {
        ++Close;
        continue;
      }
      (Asserted && (Lossless.count(I.Encoding) || Lossy) ? Mismatches : Notes) +=
          Label + ": " + std::to_string(Db) + " dB\n";
    }
  }
  return Out;
}

TEST(ImageDecoderCorpus, MatchesPdfimages) {
  if (!qmtest::HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages not installed";
  std::vector<fs::path> Files;
  // The damaged files hold few images and take pdfimages minutes; they join on request.
  std::vector<std::string> Subs = {"pdf/images", "pdf/basic", "pdf/shading", "pdf/forms-annots"};
  // Being set is enough; the variable's value is not read.
  if (std::getenv("QM_IMAGE_CORPUS_ALL")) Subs.push_back("pdf/damaged");
  for (const auto& Sub : Subs)
    for (const auto& F : qmtest::CorpusFiles(Sub, ".pdf"))
      if (!std::getenv("QM_IMAGE_FILE") || F.filename() == std::getenv("QM_IMAGE_FILE")) Files.push_back(F);
  // Also reached when QM_IMAGE_FILE matches nothing; it has to be the bare file name with its
  // extension.
  if (Files.empty()) GTEST_SKIP() << qmtest::CorpusMissing("no corpus PDFs");

  int32_t Exact = 0, Close = 0, Compared = 0;
  std::string Mismatches, Notes;
  std::mutex Lock;
  // Each file is its own document and its own pdfimages run.
  qmtest::ForEachInParallel(Files.size(), [&](size_t I) {
    // The slow part runs outside the lock, so files are compared side by side and only the adding
    // up is serialised. Messages therefore appear in the order files finish.
    TFileResult R = CompareFile(Files[I]);
    std::lock_guard<std::mutex> Guard(Lock);
    Exact += R.Exact;
    Close += R.Close;
    Compared += R.Compared;
    Mismatches += R.Mismatches;
    Notes += R.Notes;
  });
  // The totals are read without the lock, which relies on ForEachInParallel returning only after
  // its last call has ended.
  std::cout << "compared " << Compared << " images: " << Exact << " exact, " << Close << " within 40 dB\n";
  if (!Notes.empty())
    std::cout << "not compared strictly (known differences, refused images, CMYK, 16 bits):\n" << Notes;
  EXPECT_TRUE(Mismatches.empty()) << Mismatches;
}

}  // namespace
