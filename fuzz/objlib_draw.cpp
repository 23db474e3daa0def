// Drawing calls from the input on a one-page object-level document: pages inserted and deleted,
// overlays and underlays, paths, colours, opacity, text in the standard fonts at any angle, style
// and mode, pictures of each kind (small built-in ones and pictures cut from the input), and saves
// that reopen the document and go on drawing. Every save must reopen with the same page count.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "fuzz/support/OnePagePdf.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/pages/Page.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PNGCodec.h"
#include "platform/rtl/Classes.h"

namespace {

std::string DrawFuzzOnePage() {
  // The crop box is inset by 10 on each side, 280 by 380 inside 300 by 400, so the two boxes
  // differ in both origin and size.
  return fuzzsupport::OnePagePdf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /CropBox [10 10 290 390] >>");
}

// Small pictures of the kinds the page takes: a bitmap, an RGBA PNG and a palette PNG.
struct TDrawFuzzPictures {
  std::string Bmp, Rgba, Palette;
  TDrawFuzzPictures() {
    platform::TBitmap B;
    B.Recreate(3, 2, platform::TPixelFormat::pf32bit, 0x80);
    platform::TMemoryStream S;
    B.SaveToStream(S);
    Bmp = S.AsString();
    platform::WritePNG(B, 72, 72, Rgba);
    // 2 x 2, 2-bit palette of three entries, the second half transparent.
    const unsigned char P[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                               0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00, 0x0f,
                               0xd8, 0xe5, 0xb7, 0x00, 0x00, 0x00, 0x09, 0x50, 0x4c, 0x54, 0x45, 0xff, 0x00, 0x00, 0x00,
                               0xff, 0x00, 0x00, 0x00, 0xff, 0x2d, 0x4a, 0xcd, 0x8a, 0x00, 0x00, 0x00, 0x02, 0x74, 0x52,
                               0x4e, 0x53, 0xff, 0x80, 0x08, 0x0f, 0xb3, 0x6a, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41,
                               0x54, 0x78, 0x9c, 0x63, 0x10, 0x60, 0x68, 0x00, 0x00, 0x00, 0xb4, 0x00, 0x91, 0x00, 0x0a,
                               0xd8, 0xb3, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The length is passed because the ninth byte is already zero: assigned as a C string, the
    // picture would stop after eight bytes.
    Palette.assign(reinterpret_cast<const char*>(P), sizeof P);
  }
};

// The font choice in the text calls takes a byte modulo 14, the number of names here; the two must
// change together.
const char* const kDrawFuzzFonts[] = {"Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                                      "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
                                      "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
                                      "Symbol",      "ZapfDingbats"};

// A cursor over the input. Past the end Byte gives 0 instead of failing, so a call begun on the
// last byte still gets all its arguments, and at_ never passes n_.
class TDrawFuzzInput {
 public:
  TDrawFuzzInput(const uint8_t* Data, size_t Size) : d_(Data), n_(Size) {}
  bool Done() const { return at_ >= n_; }
  uint8_t Byte() { return at_ < n_ ? d_[at_++] : 0; }
  int16_t Short() { return int16_t(Byte() | Byte() << 8); }
  // Mostly page-sized numbers; now and then one no page holds.
  double Num() {
    // The kind byte is consumed either way: a usual number takes three bytes of input, an odd one
    // two.
    const uint8_t Kind = Byte();
    if (Kind == 0xFF) {
      static const double Odd[] = {
          1e300,        -1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
          2147483648.0, -0.0};
      return Odd[Byte() % 6];
    }
    // Eighths of a 16-bit value run from -4096 to 4095.875, so fractions and negative coordinates
    // both occur; 2400 gives 300, the page's width.
    return Short() / 8.0;
  }
  std::string Bytes(size_t Max) {
    // The length is two bytes, high one first: 1 then 44 make 300, which a Max of 256 cuts to 256.
    // Bytes beyond the cut stay in the input and are read as later calls.
    size_t Len = Byte();
    Len = Len * 256 + Byte();
    if (Len > Max) Len = Max;
    // The subtraction cannot wrap, since at_ is at most n_.
    if (Len > n_ - at_) Len = n_ - at_;
    std::string Out(reinterpret_cast<const char*>(d_ + at_), Len);
    at_ += Len;
    return Out;
  }

 private:
  const uint8_t* d_;
  size_t n_, at_ = 0;
};

struct TDrawFuzzDoc {
  // Doc is opened on a raw pointer to File, so File is declared first and destroyed last.
  std::unique_ptr<platform::TMemoryStream> File;
  std::unique_ptr<objlib::TvnPDDocument> Doc;
  void Open(const std::string& Bytes) {
    // The old document goes before its stream is replaced. Page pointers taken from it are invalid
    // from here on, so callers must fetch them again.
    Doc.reset();
    File = std::make_unique<platform::TMemoryStream>();
    File->WriteString(Bytes);
    File->Seek(0, platform::TSeekOrigin::soBeginning);
    Doc = std::make_unique<objlib::TvnPDDocument>();
    Doc->Open(File.get());
  }
  std::string Save() {
    platform::TMemoryStream Out;
    Doc->SaveToStream(&Out);
    return Out.AsString();
  }
};

// Saves, reopens and checks that every page came back.
void DrawFuzzReload(TDrawFuzzDoc& D) {
  // Counted before Open, which destroys the document that was saved.
  const int32_t Pages = D.Doc->GetPageCount();
  // Saving stays outside the try: when it throws, D still holds the old document and the caller's
  // page pointer remains good.
  const std::string Saved = D.Save();
  try {
    D.Open(Saved);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so it is caught first; otherwise running out of memory
    // would be reported as a document that does not reopen.
    throw;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "a saved document does not reopen: %s\n", E.what());
    std::abort();
  }
  if (D.Doc->GetPageCount() != Pages) {
    std::fprintf(stderr, "pages %d saved, %d reopened\n", Pages, D.Doc->GetPageCount());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const TDrawFuzzPictures Pictures;
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxDecodedStreamSize = int64_t(16) << 20;
  platform::GraphicLimits().MaxPixels = int64_t(1) << 20;
  TDrawFuzzInput In(Data, Size);
  TDrawFuzzDoc D;
  D.Open(DrawFuzzOnePage());
  objlib::TvnPDPage* Page = D.Doc->GetPage(1);
  int Calls = 0, Reloads = 0;
  // Each pass takes at least the operation byte, and 256 passes bound the work on long inputs.
  while (!In.Done() && Calls++ < 256) {
    // Operations 0 to 3 act on the document and need no current page; 4 to 21 draw on one. A new
    // case needs a larger modulus.
    const uint8_t Op = In.Byte() % 22;
    try {
      if (Op == 0) {
        // After four reloads the operation does nothing, which limits the time spent on saving and
        // parsing.
        if (Reloads++ < 4) {
          DrawFuzzReload(D);
          Page = D.Doc->GetPageCount() > 0 ? D.Doc->GetPage(1) : nullptr;
        }
        continue;
      }
      if (Op == 1) {
        if (D.Doc->GetPageCount() < 8) {
          // Positions run from 0 to 9 while at most seven pages exist here, so some lie beyond the
          // end. The sizes can be negative, infinite or NaN.
          const int32_t At = In.Byte() % 10;
          const double W = In.Num(), H = In.Num();
          Page = D.Doc->InsertPage(At, objlib::TvnPDRect(0, 0, W, H));
        }
        continue;
      }
      if (Op == 2) {
        const int32_t N = In.Byte() % 10;
        if (N >= 1 && N <= D.Doc->GetPageCount()) {
          // Checked before the deletion, while both pointers are still valid; a deleted current
          // page must not be drawn on later.
          if (Page == D.Doc->GetPage(N)) Page = nullptr;
          D.Doc->DeletePage(N);
        }
        continue;
      }
      if (Op == 3) {
        const int32_t N = In.Byte() % 10;
        Page = N >= 1 && N <= D.Doc->GetPageCount() ? D.Doc->GetPage(N) : Page;
        continue;
      }
      if (Page == nullptr) {
        // With no page left, a drawing operation ends the loop; an insertion read before it would
        // have set a page again.
        if (D.Doc->GetPageCount() < 1) break;
        Page = D.Doc->GetPage(1);
      }
      objlib::TvnPDPage& P = *Page;
      switch (Op) {
        case 4:
          P.BeginContent(In.Byte() & 1);
          break;
        case 5: {
          // X is read before Y; two reads written as call arguments would have no fixed order.
          const double X = In.Num(), Y = In.Num();
          P.MoveTo(X, Y);
          break;
        }
        case 6: {
          const double X = In.Num(), Y = In.Num();
          P.LineTo(X, Y);
          break;
        }
        case 7: {
          double V[6];
          for (double& X : V) X = In.Num();
          P.CurveTo(V[0], V[1], V[2], V[3], V[4], V[5]);
          break;
        }
        case 8: {
          double V[4];
          for (double& X : V) X = In.Num();
          P.Rectangle(V[0], V[1], V[2], V[3]);
          break;
        }
        case 9:
          P.Fill();
          break;
        case 10:
          P.Stroke();
          break;
        case 11:
          P.FillAndStroke();
          break;
        case 12:
          P.SetEvenOddFill(In.Byte() & 1);
          break;
        case 13: {
          const uint8_t R = In.Byte(), G = In.Byte(), B = In.Byte();
          // The lowest bit of red also picks the target: 255 sets the fill colour, 0 the stroke
          // colour.
          if (R & 1)
            P.SetFillColor(R, G, B);
          else
            P.SetStrokeColor(R, G, B);
          break;
        }
        case 14:
          P.SetLineWidth(In.Num());
          break;
        case 15:
          // PDF defines modes 0 to 7; the byte goes up to 255.
          P.SetTextRenderMode(In.Byte());
          break;
        case 16: {
          const int32_t S = In.Short(), F = In.Short();
          P.SetTransparency(S, F);
          break;
        }
        case 17:
        case 18: {
          objlib::TvnFont F;
          F.SetName(kDrawFuzzFonts[In.Byte() % 14]);
          F.SetSize(In.Short());
          F.SetColor(uint32_t(In.Byte()) << 16 | uint32_t(In.Byte()) << 8 | In.Byte());
          F.SetStyle(In.Byte() & 15);
          const uint8_t Mode = In.Byte();
          const int32_t Angle = In.Short();
          const double X = In.Num(), Y = In.Num();
          const std::string Raw = In.Bytes(256);
          std::u16string Text;
          if (Op == 17) {
            // Without the cast to uint8_t a signed char would be sign-extended, and byte 0xE9
            // would become U+FFE9.
            for (const char C : Raw) Text += char16_t(uint8_t(C));
          } else {
            // Pairs are read low byte first, so 0x3D 0xD8 gives 0xD83D, a surrogate that may stand
            // alone. An odd last byte is dropped.
            for (size_t I = 0; I + 1 < Raw.size(); I += 2) Text += char16_t(uint8_t(Raw[I]) | uint8_t(Raw[I + 1]) << 8);
          }
          P.DrawText(Text, F, X, Y, Mode, Angle);
          break;
        }
        case 19:
        case 20: {
          const uint8_t Which = In.Byte();
          std::string Picture;
          uint8_t Kind;
          if (Op == 19) {
            const std::string* Built[] = {&Pictures.Bmp, &Pictures.Rgba, &Pictures.Palette};
            Picture = *Built[Which % 3];
            Kind = Which % 3 == 0 ? 0 : 4;
          } else {
            // Remainders 0, 1, 2 and 3 give kinds 0, 3, 4 and 5. The bytes come from the input and
            // need not match the kind.
            Kind = uint8_t((Which % 4) == 0 ? 0 : (Which % 4) + 2);
            Picture = In.Bytes(4096);
          }
          double V[4];
          for (double& X : V) X = In.Num();
          const int32_t Angle = In.Short();
          platform::TMemoryStream S;
          S.WriteString(Picture);
          // The flag is the top bit of Which and the kind of a cut picture its two lowest, so
          // those two vary independently.
          P.DrawImage(S, Kind, V[0], V[1], (Which & 0x80) != 0, V[2], V[3], Angle);
          break;
        }
        default:
          P.BeginContent(true);
          break;
      }
    } catch (const std::bad_alloc&) {
      // Other exceptions count as a refused call, and drawing goes on with the next operation;
      // this one ends the run.
      throw;
    } catch (const std::exception&) {
    }
  }
  // Runs for every input, even an empty one, and outside any try, so an exception from this last
  // save is not swallowed.
  DrawFuzzReload(D);
  return 0;
}
