// Image XObjects from bitmaps, JPEG files and decoded PNG files.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/api/images/Image.h"
#include "engine/codecs/JPEG.h"
#include "engine/codecs/PNG.h"
#include "engine/codecs/TIFF.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/CheckedMath.h"
#include "pdfbase/codecs/Flate.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace {

// Bitmaps with more colours than this are not written Indexed.
constexpr size_t kMaxIndexedColors = 256;

// Packs a pixel as 0xRRGGBB from bytes stored blue first, so the bytes 1, 2, 3 give 0x030201. The
// fourth byte of a 32-bit pixel is not read, so pixels differing only there count as one colour.
uint32_t ColorValue(const uint8_t* BGR) { return uint32_t(BGR[2]) << 16 | uint32_t(BGR[1]) << 8 | BGR[0]; }

// The distinct colours of a 24- or 32-bit bitmap, sorted; counting stops once more than 256 are
// known, since such a bitmap is not written Indexed anyway.
std::vector<uint32_t> CountColors(const platform::TBitmap& Bitmap) {
  std::vector<uint32_t> Colors;
  const int32_t Step = Bitmap.PixelFormat() == platform::TPixelFormat::pf32bit ? 4 : 3;
  bool HavePrevious = false;
  uint32_t Previous = 0;
  // The limit is tested between rows only, so the list can end well past 257 entries. A size over
  // 256 means just "too many": the list may then be incomplete.
  for (int32_t Y = 0; Y < Bitmap.Height() && Colors.size() <= kMaxIndexedColors; ++Y) {
    const uint8_t* Row = Bitmap.ScanLine(Y);
    for (int32_t X = 0; X < Bitmap.Width(); ++X) {
      const uint32_t V = ColorValue(Row + size_t(X) * size_t(Step));
      // Runs of one colour skip the search. HavePrevious is needed because the starting value 0 is
      // also black: without it a bitmap that begins with black would not record it there.
      if (HavePrevious && V == Previous) continue;
      HavePrevious = true;
      Previous = V;
      const auto At = std::lower_bound(Colors.begin(), Colors.end(), V);
      // Inserting at the lower bound keeps the list sorted and free of duplicates, which the
      // binary search in IndexedSamples depends on.
      if (At == Colors.end() || *At != V) Colors.insert(At, V);
    }
  }
  return Colors;
}

// The number in an Indexed space is the highest index, not the count, hence the minus one. Colours
// 0x000000 and 0xFF0000 give "[ /Indexed /DeviceRGB 1 <000000FF0000>]". Colors must not be empty,
// or the number would be -1.
std::string IndexedText(const std::vector<uint32_t>& Colors) {
  std::string Text = "[ /Indexed /DeviceRGB " + IntToText(int64_t(Colors.size()) - 1) + " <";
  for (uint32_t C : Colors) Text += IntToHexText(int32_t(C), 6);
  return Text + ">]";
}

// A bitmap's rows top-down, whichever way it stores them.
struct TRowReader {
  // Held by reference and asked for a scan line on each call, so a reader made before
  // SetPixelFormat goes on to read the converted rows.
  platform::TBitmap& Bitmap;
  int32_t H;
  bool BottomUp;
  const uint8_t* operator()(int32_t Y) const { return Bitmap.ScanLine(BottomUp ? H - 1 - Y : Y); }
};

// Samples of the final size, preallocated; sizes checked although the bitmap already holds them.
std::optional<std::string> ZeroedSamples(int32_t BytesPerPixelRow, int32_t H) {
  const auto Size = pdfbase::CheckedMul<size_t>(BytesPerPixelRow, H);
  if (!Size) return std::nullopt;
  return std::string(*Size, '\0');
}

// An 8-bit bitmap whose palette is the 256 greys in order.
bool HasGreyPalette(const platform::TBitmap& Bitmap) {
  const auto& Palette = Bitmap.Palette();
  // A palette of another size fails at once, and the loop stops at the first entry that differs
  // from its index. When all match, an index equals its grey level, so the raw bytes can serve as
  // DeviceGray samples.
  bool Grey = Palette.size() == 256;
  for (size_t i = 0; Grey && i < Palette.size(); ++i)
    Grey = Palette[i].rgbRed == i && Palette[i].rgbGreen == i && Palette[i].rgbBlue == i;
  return Grey;
}

// A separated (CMYK) bitmap's samples, stored KYMC in each pixel's bytes.
std::optional<std::string> CMYKSamples(const TRowReader& Row, int32_t W, int32_t H) {
  // Byte 3 - k of a pixel becomes component k, which turns the stored order into C, M, Y, K as
  // DeviceCMYK expects.
  auto Data = ZeroedSamples(W * 4, H);
  if (!Data) return std::nullopt;
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* In = Row(Y);
    char* To = Data->data() + size_t(Y) * size_t(W) * 4;
    for (int32_t X = 0; X < W; ++X)
      for (int k = 0; k < 4; ++k) To[size_t(X) * 4 + size_t(k)] = char(In[size_t(X) * 4 + size_t(3 - k)]);
  }
  return Data;
}

// The rows of BytesPerRow bytes each, as they are.
std::string PackedRows(const TRowReader& Row, size_t BytesPerRow, int32_t H) {
  // Takes just BytesPerRow bytes from each scan line, so padding at its end is left out: PDF image
  // rows are aligned to whole bytes only.
  std::string Data(BytesPerRow * size_t(H), '\0');
  for (int32_t Y = 0; Y < H; ++Y) std::memcpy(Data.data() + size_t(Y) * BytesPerRow, Row(Y), BytesPerRow);
  return Data;
}

// A 24-bit bitmap's samples as indexes into Colors (sorted, holding every colour of it).
std::string IndexedSamples(const TRowReader& Row, int32_t W, int32_t H, const std::vector<uint32_t>& Colors) {
  // Each index is one byte, so Colors may hold at most 256 entries, which LoadFromBitmap checks
  // first. The search result is used without a comparison, so a colour not in the list would get a
  // wrong index. With 0x000000, 0x0000FF and 0xFFFFFF, a white pixel becomes 2.
  std::string Data(size_t(W) * size_t(H), '\0');
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* In = Row(Y);
    char* To = Data.data() + size_t(Y) * size_t(W);
    for (int32_t X = 0; X < W; ++X) {
      const uint32_t V = ColorValue(In + size_t(X) * 3);
      To[X] = char(std::lower_bound(Colors.begin(), Colors.end(), V) - Colors.begin());
    }
  }
  return Data;
}

// A 24-bit bitmap as a JPEG file of quality 50; empty when nothing is written.
std::string JPEGSamples(platform::TBitmap& Bitmap) {
  TPDFJPEGImage JPEG;
  JPEG.Quality = 50;
  JPEG.CompressBitmap(Bitmap);
  platform::TMemoryStream Out;
  JPEG.SaveToStream(Out);
  std::string Data;
  Data.assign(reinterpret_cast<const char*>(Out.Memory()), size_t(Out.Size()));
  return Data;
}

// A 24-bit bitmap's samples in RGB order, deflated as they are made when Deflate; false when the
// samples cannot be made.
bool RGBSamples(const TRowReader& Row, int32_t W, int32_t H, bool Deflate, std::string& Data) {
  // Writes row Y to To, which needs room for W * 3 bytes, swapping blue and red on the way.
  auto Line = [&](int32_t Y, char* To) {
    const uint8_t* In = Row(Y);
    for (int32_t X = 0; X < W; ++X) {
      To[size_t(X) * 3] = char(In[size_t(X) * 3 + 2]);
      To[size_t(X) * 3 + 1] = char(In[size_t(X) * 3 + 1]);
      To[size_t(X) * 3 + 2] = char(In[size_t(X) * 3]);
    }
  };
  if (Deflate) {
    // Row by row into the compressor: the bitmap and its compressed samples are all that is held.
    std::string Deflated;
    pdfbase::TFlateWriter Deflater(-1, [&Deflated](const char* Bytes, size_t Count) { Deflated.append(Bytes, Count); });
    std::string Samples(size_t(W) * 3, '\0');
    for (int32_t Y = 0; Y < H; ++Y) {
      Line(Y, Samples.data());
      Deflater.Write(Samples);
    }
    // Finish comes before the checks because the compressor may hold back output until then.
    // LoadFromBitmap has refused empty bitmaps, so empty output means failure, and Data is then
    // left as it was.
    Deflater.Finish();
    if (!Deflater.Good() || Deflated.empty()) return false;
    Data = std::move(Deflated);
    return true;
  }
  auto Out = ZeroedSamples(W * 3, H);
  if (!Out) return false;
  Data = std::move(*Out);
  for (int32_t Y = 0; Y < H; ++Y) Line(Y, Data.data() + size_t(Y) * size_t(W) * 3);
  return true;
}

}  // namespace

// ============================================================================ bitmaps

bool TPDFImage::LoadFromBitmap(platform::TBitmap& Bitmap, const TTIFFPage* Page, bool GreyPalette, bool BottomUp) {
  using platform::TPixelFormat;
  // Picks a colour space, a sample layout and a filter, then writes one stream. The caller's
  // Bitmap may be converted to 24-bit in place, and Kind, Width and Height are set even when false
  // is returned.
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  Kind = Page != nullptr ? 3 : 2;
  Width = W;
  Height = H;
  if (W <= 0 || H <= 0) return false;
  int32_t Bits = 8;
  std::string ColorSpace = "/DeviceRGB";
  std::string Decode;

  std::vector<uint32_t> Colors;
  bool Counted = false;
  TPixelFormat Format = Bitmap.PixelFormat();
  // Counting looks at the format before any conversion. An 8-bit colour bitmap turned into 24-bit
  // below is therefore not counted, and takes the JPEG or RGB route instead of Indexed.
  if (GetMaskKind() == 0 && (Format == TPixelFormat::pf24bit || Format == TPixelFormat::pf32bit)) {
    Colors = CountColors(Bitmap);
    Counted = true;
    if (Colors.size() == 1 || Colors.size() == 2) {
      ColorSpace = IndexedText(Colors);
      UseJPEG = false;
    }
  }
  // A true from the caller is taken without looking at the palette; a false has it checked. For
  // other formats the flag is cleared.
  if (Format == TPixelFormat::pf8bit && !GreyPalette) GreyPalette = HasGreyPalette(Bitmap);
  if (Format != TPixelFormat::pf8bit) GreyPalette = false;
  const bool Separated = Page != nullptr && Page->Photometric == 5;
  // These formats are not written directly, so they become 24-bit. A 32-bit separated page keeps
  // its four bytes for CMYKSamples, and a 32-bit bitmap without a page is converted further down.
  if ((Format == TPixelFormat::pf8bit && !GreyPalette) || Format == TPixelFormat::pf15bit ||
      Format == TPixelFormat::pf16bit || Format == TPixelFormat::pf4bit || Format == TPixelFormat::pfCustom ||
      Format == TPixelFormat::pfDevice || (Format == TPixelFormat::pf32bit && Page != nullptr && !Separated)) {
    Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    Format = TPixelFormat::pf24bit;
  }

  const TRowReader Row{Bitmap, H, BottomUp};
  std::string Data;
  bool Handled = true, IsJPEG = false;
  if (Format == TPixelFormat::pf32bit && Separated) {
    auto Samples = CMYKSamples(Row, W, H);
    if (!Samples) return false;
    Data = std::move(*Samples);
    ColorSpace = "/DeviceCMYK";
  } else if (Format == TPixelFormat::pf1bit) {
    // DeviceGray takes 0 as black, so [ 0 1 ] suits bitmaps whose 0 bits are dark and [ 1 0 ]
    // flips the others. Without a page, the red of palette entry 0 decides, and an empty palette
    // gives [ 1 0 ].
    if (Page != nullptr)
      Decode = Page->BlackIsZero ? "[ 0 1 ]" : "[ 1 0 ]";
    else
      Decode = !Bitmap.Palette().empty() && Bitmap.Palette()[0].rgbRed == 0 ? "[ 0 1 ]" : "[ 1 0 ]";
    // Rounds up to whole bytes: 10 pixels need (10 + 7) / 8 = 2.
    Data = PackedRows(Row, size_t((W + 7) / 8), H);
    ColorSpace = "/DeviceGray";
    Bits = 1;
  } else if (Format == TPixelFormat::pf8bit) {
    Data = PackedRows(Row, size_t(W), H);
    ColorSpace = "/DeviceGray";
  } else {
    // IndexedSamples and RGBSamples step three bytes a pixel, so a bitmap still at 32 bits has to
    // be converted before either runs.
    if (Format != TPixelFormat::pf24bit) {
      Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
      Format = TPixelFormat::pf24bit;
    }
    // Up to 256 colours win over JPEG, since indexes are exact and take one byte a pixel instead
    // of three. The list is complete here, as counting ends early only past 256.
    if (Counted && Colors.size() <= kMaxIndexedColors) {
      ColorSpace = IndexedText(Colors);
      UseJPEG = false;
      Data = IndexedSamples(Row, W, H, Colors);
    } else if (UseJPEG && W > 64 && H > 64) {
      Data = JPEGSamples(Bitmap);
      if (Data.empty()) return false;
      IsJPEG = true;
    } else {
      Handled = false;
    }
  }
  bool Deflated = false;
  if (!Handled) {
    // With Compression 1 the samples come back already deflated. Deflated records this so that the
    // next block does not compress them a second time.
    if (!RGBSamples(Row, W, H, Compression == 1, Data)) return false;
    Deflated = Compression == 1;
    ColorSpace = "/DeviceRGB";
    Bits = 8;
  }
  const bool Flate = Compression == 1 && !IsJPEG;
  if (Flate && !Deflated) {
    std::string Packed = pdfbase::FlateCompress(Data);
    // Empty output from samples that were not empty counts as a failed compression.
    if (Packed.empty() && !Data.empty()) return false;
    Data = std::move(Packed);
  }

  TPDFStream* Stream = NewStream(Data);
  TPDFDictionary* D = Stream->Dict.get();
  D->SetValue("Type", Structure->NewName("XObject"));
  D->SetValue("Subtype", Structure->NewName("Image"));
  D->SetValue("Width", Structure->NewNumeric(W));
  D->SetValue("Height", Structure->NewNumeric(H));
  D->SetValue("Name", Structure->NewName(ResourceName));
  D->SetValue("ColorSpace", Structure->ParseObject(ColorSpace));
  D->SetValue("BitsPerComponent", Structure->NewNumeric(Bits));
  // When neither filter applies the samples are stored raw, and a Filter entry would make them
  // unreadable.
  if (IsJPEG || Flate) D->SetValue("Filter", Structure->NewName(IsJPEG ? "DCTDecode" : "FlateDecode"));
  if (!Decode.empty()) D->SetValue("Decode", Structure->ParseObject(Decode));
  Register(Stream);
  return true;
}

// ============================================================================ JPEG

bool TPDFImage::LoadFromJPEG(platform::TStream& Stream, bool KeepResolution) {
  Stream.SetPosition(0);
  return LoadFromJPEGData(Stream.ReadRemaining(), KeepResolution);
}

// The JPEG bytes go into the stream undecoded, and Info supplies the size and component count for
// the dictionary. KeepResolution leaves the three resolution fields as they were.
bool TPDFImage::LoadFromJPEGData(const std::string& Bytes, bool KeepResolution) {
  Kind = 1;
  TJPEGInfo Info;
  ReadJPEGInfo(Bytes, Info);
  if (!KeepResolution) {
    // JFIF numbers its units from 0, with 1 for dots per inch. Adding one turns that into 2, the
    // value LoadFromPNG stores beside its DPI figures.
    ResolutionUnit = Info.DensityUnit + 1;
    XResolution = Info.XDensity;
    YResolution = Info.YDensity;
  }
  Width = Info.Width;
  Height = Info.Height;
  // A file cut short inside its scan ends with a marker of its own: strict readers (libjpeg under
  // qpdf) refuse data that runs out, while an end-of-image marker lets them keep what was read.
  const bool Ends = Bytes.size() >= 2 && Bytes[Bytes.size() - 2] == '\xFF' && Bytes.back() == '\xD9';
  TPDFStream* Stream = NewStream(Ends ? Bytes : Bytes + "\xFF\xD9");
  TPDFDictionary* D = Stream->Dict.get();
  D->SetValue("Type", Structure->NewName("XObject"));
  D->SetValue("Subtype", Structure->NewName("Image"));
  D->SetValue("Width", Structure->NewNumeric(Info.Width));
  D->SetValue("Height", Structure->NewNumeric(Info.Height));
  D->SetValue("ColorSpace", Structure->NewName(Info.Components == 1   ? "DeviceGray"
                                               : Info.Components == 4 ? "DeviceCMYK"
                                                                      : "DeviceRGB"));
  // Four-component files with this marker hold inverted ink values, so each range is reversed: a
  // stored 255 then means no ink.
  if (Info.Components == 4 && JPEGHasAdobeMarker(Bytes))
    D->SetValue("Decode", Structure->ParseObject("[ 1 0 1 0 1 0 1 0 ]"));
  D->SetValue("BitsPerComponent", Structure->NewNumeric(8));
  D->SetValue("Filter", Structure->NewName("DCTDecode"));
  Register(Stream);
  return true;
}

// ============================================================================ PNG

bool TPDFImage::LoadFromPNG(TPNGReader& Reader, int32_t Mode) {
  // Modes 0, 3 and 7 write colour only, 1 and 4 write only the alpha samples as a grey image, and
  // 2, 5 and 6 write colour with any alpha as its soft mask. Mode 7 also attaches an ICC profile.
  // Other values are refused before a field changes.
  if (Mode < 0 || Mode > 7) return false;
  Kind = 4;
  Width = int32_t(Reader.Width);
  Height = int32_t(Reader.Height);
  XResolution = int32_t(Reader.DPIX);
  YResolution = int32_t(Reader.DPIY);
  ResolutionUnit = 2;
  const bool ColorModes = Mode == 0 || Mode == 2 || Mode == 3 || Mode == 5 || Mode == 6 || Mode == 7;
  // Samples of 16 bits per component entered the format with PDF 1.5.
  if (((Mode == 0 || Mode == 2 || Mode == 6 || Mode == 7) && Reader.ColorBits == 16) ||
      ((Mode == 1 || Mode == 6) && Reader.AlphaBits == 16 && !Reader.AlphaData.empty()))
    NeedsPDF15 = true;

  TPDFStream* Mask = nullptr;
  if ((Mode == 1 || Mode == 2 || Mode == 4 || Mode == 5 || Mode == 6) && !Reader.AlphaData.empty()) {
    // The reader's bytes are stored unchanged under FlateDecode, so they must already be deflated.
    // The same holds for ICCProfile and ColorData below.
    Mask = NewStream(Reader.AlphaData.Bytes());
    TPDFDictionary* D = Mask->Dict.get();
    D->SetValue("Type", Structure->NewName("XObject"));
    D->SetValue("Subtype", Structure->NewName("Image"));
    D->SetValue("Width", Structure->NewNumeric(Width));
    D->SetValue("Height", Structure->NewNumeric(Height));
    D->SetValue("ColorSpace", Structure->NewName("DeviceGray"));
    D->SetValue("BitsPerComponent", Structure->NewNumeric(Reader.AlphaBits));
    D->SetValue("Filter", Structure->NewName("FlateDecode"));
    Register(Mask);
    if (Mode == 1 || Mode == 4) return true;
  }
  // Only modes 1 and 4 stop here, and only without alpha data, so Mask is null and the result is
  // false.
  if (!ColorModes) return Mask != nullptr;

  std::string ColorSpace;
  switch (Reader.ColorType) {
    case 0:
    case 4:
      ColorSpace = "/DeviceGray";
      break;
    case 3:
      ColorSpace = "[ /Indexed " + Reader.GetPaletteLookup() + " ]";
      break;
    default:
      ColorSpace = "/DeviceRGB";
      break;
  }
  if (Mode == 7 && !Reader.ICCProfile.empty()) {
    TPDFStream* Profile = NewStream(Reader.ICCProfile);
    // An Indexed image is not grey here: its palette entries are RGB, so its profile gets N = 3.
    const bool Grey = ColorSpace == "/DeviceGray";
    Profile->Dict->SetValue("N", Structure->NewNumeric(Grey ? 1 : 3));
    Profile->Dict->SetValue("Filter", Structure->NewName("FlateDecode"));
    int32_t Number = 0, Generation = 0;
    // Number and Generation are filled in by this call, so the profile has to be added before the
    // text that refers to it is built.
    Structure->OnAddObject(this, Number, Generation, Profile);
    const std::string ICC = "[ /ICCBased " + IntToText(Number) + " " + IntToText(Generation) + " R]";
    // An Indexed space keeps its palette and swaps only its base. If the profile is object 12, "[
    // /Indexed /DeviceRGB 3 <...> ]" becomes "[ /Indexed [ /ICCBased 12 0 R] 3 <...> ]". Any other
    // space is replaced whole.
    if (ColorSpace.rfind("[ /Indexed /DeviceRGB", 0) == 0)
      ColorSpace = "[ /Indexed " + ICC + ColorSpace.substr(std::strlen("[ /Indexed /DeviceRGB"));
    else
      ColorSpace = ICC;
  }
  TPDFStream* Stream = NewStream(Reader.ColorData.Bytes());
  TPDFDictionary* D = Stream->Dict.get();
  D->SetValue("Type", Structure->NewName("XObject"));
  D->SetValue("Subtype", Structure->NewName("Image"));
  D->SetValue("Width", Structure->NewNumeric(Width));
  D->SetValue("Height", Structure->NewNumeric(Height));
  D->SetValue("ColorSpace", Structure->ParseObject(ColorSpace));
  D->SetValue("BitsPerComponent", Structure->NewNumeric(Reader.ColorBits));
  D->SetValue("Filter", Structure->NewName("FlateDecode"));
  // Pass-through rows still start with PNG's filter byte, which predictor 15 tells the PDF reader
  // to undo. A palette image leaves out /Colors, whose default of 1 fits one index a pixel.
  if (Reader.PassThrough) {
    const std::string Colors = Reader.ColorType == 0 ? "/Colors 1 " : Reader.ColorType == 2 ? "/Colors 3 " : "";
    D->SetValue("DecodeParms",
                Structure->ParseObject("<< /Predictor 15 " + Colors + "/BitsPerComponent " +
                                       IntToText(Reader.ColorBits) + " /Columns " + IntToText(Width) + " >>"));
  }
  // Reference still belongs to the mask, the stream registered last, so this must come before
  // Register(Stream).
  if (Mask != nullptr) D->SetValue("SMask", Structure->NewIndRef(Reference->RefNumber, Reference->RefGeneration));
  Register(Stream);
  return true;
}

}  // namespace engine
