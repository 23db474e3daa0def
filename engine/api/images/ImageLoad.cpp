// The image resource: format detection, the dispatch per format, rasterising through GDI+, masks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/api/images/Image.h"
#include "engine/codecs/GIF.h"
#include "engine/codecs/PNG.h"
#include "engine/codecs/TIFF.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/document/PatternObject.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/devices/Vantrel.h"
#include "engine/render/devices/state/RenderSettings.h"
#include "pdfbase/CheckedMath.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace {

// Up to Count bytes from the stream's start; the stream is left at its start.
std::string Head(platform::TStream& Stream, int32_t Count) {
  // The buffer starts at full size and is cut to what arrived, so a short stream gives a short
  // string and callers must check its size before indexing.
  std::string Bytes(size_t(Count), '\0');
  Stream.SetPosition(0);
  int32_t Got = 0;
  // A single Read may deliver less than was asked, so it is repeated until Count is reached or
  // nothing more comes.
  while (Got < Count) {
    const int32_t N = Stream.Read(Bytes.data() + Got, Count - Got);
    if (N <= 0) break;
    Got += N;
  }
  Bytes.resize(size_t(Got));
  Stream.SetPosition(0);
  return Bytes;
}

// The casts to uint8_t keep bytes of 0x80 and above from being sign-extended; bytes 34 12 give
// 0x1234. None of these readers checks bounds, so the caller must.
uint32_t LE16(const std::string& B, size_t At) { return uint8_t(B[At]) | uint32_t(uint8_t(B[At + 1])) << 8; }
uint32_t LE32(const std::string& B, size_t At) { return LE16(B, At) | LE16(B, At + 2) << 16; }
uint32_t BE16(const std::string& B, size_t At) { return uint32_t(uint8_t(B[At])) << 8 | uint8_t(B[At + 1]); }

// Whether W x H pixels fit the engine's image limit.
bool WithinImageLimit(int64_t W, int64_t H) {
  if (W <= 0 || H <= 0) return false;
  // CheckedMul gives no value on overflow, so sizes whose product cannot be held count as too
  // large instead of wrapping to a small number.
  const auto Pixels = pdfbase::CheckedMul<int64_t>(W, H);
  return Pixels && *Pixels <= EngineLimits().MaxImagePixels;
}

}  // namespace

// ============================================================================ detection

int32_t DetectImageType(platform::TStream& Stream) {
  const std::string B = Head(Stream, 100);
  // The ten 16-bit words before offset 20 must XOR to the word stored there. On a mismatch the
  // later tests fail too, as none accepts this first byte, and the result is itNone.
  if (B.size() >= 22 && LE32(B, 0) == 0x9AC6CDD7u) {
    uint32_t Sum = 0;
    for (size_t i = 0; i < 20; i += 2) Sum ^= LE16(B, i);
    if (Sum == LE16(B, 20)) return itWMF;
  }
  // A leading 1 is too common to identify a format, so the second signature at offset 40 is
  // required as well, hence the 44 bytes.
  if (B.size() >= 44 && LE32(B, 0) == 1 && LE32(B, 40) == 0x464D4520u) return itEMF;
  if (B.size() >= 14 && B[0] == 'B' && B[1] == 'M' && LE16(B, 6) == 0 && LE16(B, 8) == 0) return itBMP;
  if (B.size() >= 2 && uint8_t(B[0]) == 0xFF && uint8_t(B[1]) == 0xD8) return itJPEG;
  // Only the byte-order letters are tested, so BigTIFF files pass here as well; LoadTIFF lets the
  // reader decide whether the rest is valid.
  if (B.size() >= 2 && ((B[0] == 'I' && B[1] == 'I') || (B[0] == 'M' && B[1] == 'M'))) return itTIFF;
  if (B.size() >= 8 && B.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) return itPNG;
  if (B.size() >= 6 && (B.compare(0, 6, "GIF87a") == 0 || B.compare(0, 6, "GIF89a") == 0)) return itGIF;
  return itNone;
}

// ============================================================================ JPEG headers

bool JPEGHasAdobeMarker(const std::string& D) {
  // Walks the header segments one by one instead of searching for the text, so "Adobe" inside
  // another segment's data does not count. WriteTIFFJPEGStrips uses the answer to choose an
  // inverted Decode for four-component strips.
  if (D.size() < 4 || uint8_t(D[0]) != 0xFF || uint8_t(D[1]) != 0xD8) return false;
  size_t At = 2;
  while (At + 4 <= D.size() && uint8_t(D[At]) == 0xFF) {
    const uint8_t Marker = uint8_t(D[At + 1]);
    if (Marker == 0xFF) {  // fill
      // Moves one byte only, so the last FF of a run becomes the marker's prefix: in FF FF EE the
      // second FF pairs with EE.
      ++At;
      continue;
    }
    if (Marker == 0xDA || Marker == 0xD9) return false;  // the scan begins: no more headers
    // These markers stand alone, with no length field to read or skip.
    if (Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7)) {
      At += 2;
      continue;
    }
    // The length is big-endian and counts its own two bytes but not the marker's. A segment at
    // offset 2 with length 16 is therefore followed by the next marker at 2 + 2 + 16 = 20.
    const size_t Length = size_t(uint8_t(D[At + 2])) << 8 | uint8_t(D[At + 3]);
    if (Length < 2) return false;
    // Seven is the two length bytes plus the five letters, so a match lies within the segment's
    // stated length.
    if (Marker == 0xEE && Length >= 7 && D.compare(At + 4, 5, "Adobe") == 0) return true;
    At += 2 + Length;
  }
  return false;
}

// Info is reset first and filled as segments are met, so an early return leaves defaults in
// whatever was not reached. There is no error result: callers must check the fields.
void ReadJPEGInfo(const std::string& D, TJPEGInfo& Info) {
  Info = TJPEGInfo();
  if (D.size() < 2 || uint8_t(D[0]) != 0xFF || uint8_t(D[1]) != 0xD8) return;
  size_t At = 2;
  auto Byte = [&](uint8_t& Out) {
    if (At >= D.size()) return false;
    Out = uint8_t(D[At++]);
    return true;
  };
  uint8_t Prefix = 0;
  if (!Byte(Prefix)) return;
  // At the top of each round Prefix is the byte just before At; anything but FF means the segment
  // chain is broken and the walk ends.
  while (Prefix == 0xFF) {
    uint8_t Code = 0;
    if (!Byte(Code)) return;
    while (Code == 0xFF)
      if (!Byte(Code)) return;
    // Markers without a length: the next byte is the following marker's code.
    if (Code == 0x01 || (Code >= 0xD0 && Code <= 0xD7)) {
      // The next round then reads the following marker's own FF as Code, and the fill loop steps
      // over it.
      Prefix = 0xFF;
      continue;
    }
    if (At + 2 > D.size()) return;
    const uint32_t Length = BE16(D, At);
    // From At the frame header holds length (2 bytes), precision (1), height (2), width (2) and
    // component count (1), which makes the 8 bytes checked. The walk stops here, so density
    // segments count only when they come before the frame.
    if (Code >= 0xC0 && Code <= 0xC3) {
      if (At + 8 > D.size()) return;
      Info.Precision = uint8_t(D[At + 2]);
      Info.Height = int32_t(BE16(D, At + 3));
      Info.Width = int32_t(BE16(D, At + 5));
      Info.Components = uint8_t(D[At + 7]);
      return;
    }
    // A length below 2 would point back into the segment's own length field.
    if (Length < 2) return;
    const size_t Body = At + 2;
    if ((Code == 0xE0 || Code == 0xE1) && Body + 5 <= D.size()) {
      // The density fields end at Body + 12, so a truncated JFIF segment is passed over rather
      // than read in part.
      if (Code == 0xE0 && D.compare(Body, 5, std::string("JFIF\0", 5)) == 0 && Body + 12 <= D.size()) {
        Info.DensityUnit = uint8_t(D[Body + 7]);
        Info.XDensity = int32_t(BE16(D, Body + 8));
        Info.YDensity = int32_t(BE16(D, Body + 10));
      } else if (Code == 0xE1 && D.compare(Body, 5, std::string("Exif\0", 5)) == 0) {
        const size_t From = Body + 6;
        const size_t Count = std::min<size_t>(Length - 2, From < D.size() ? D.size() - From : 0);
        TPDFTIFF Exif;
        // From can lie one byte past the end when the data stop right after the five-byte tag;
        // substr would throw for such a start, so it is clamped.
        Exif.LoadFromString(D.substr(std::min(From, D.size()), Count), 0);
        // A JFIF unit other than 0 that was read earlier wins. With unit 0 the JFIF figures are
        // only an aspect ratio, so the Exif resolution replaces them, as dots per inch.
        if (Info.DensityUnit == 0 && !Exif.Pages.empty()) {
          Info.DensityUnit = 1;
          Info.XDensity = Exif.Pages[0].DPIX;
          Info.YDensity = Exif.Pages[0].DPIY;
        }
      }
    }
    // If the length points past the data, the Byte call that follows fails and the walk ends.
    At += Length;  // past the length field and the segment body
    if (!Byte(Prefix)) return;
  }
}

void ReadJPEGInfo(platform::TStream& Stream, TJPEGInfo& Info) {
  Stream.SetPosition(0);
  ReadJPEGInfo(Stream.ReadRemaining(), Info);
}

// ============================================================================ the image

TPDFImage::TPDFImage(TPDFStructure* AStructure, std::vector<TPDFFont*>* AFontList, const std::string& AResourceName)
    : Structure(AStructure), ResourceName(AResourceName), FontList(AFontList) {}

TPDFImage::~TPDFImage() = default;

void TPDFImage::SetRenderSettings(const TGDIPlusSettings& Settings) {
  // Keeps a separate copy, which Rasterise prefers to the defaults of InitGDIPlusSettings.
  RenderSettings = std::make_unique<TGDIPlusSettings>(Settings);
}

void TPDFImage::Register(TPDFStream* Stream) {
  int32_t Number = 0, Generation = 0;
  // The callback fills in Number and Generation. Reference and Dictionary then describe the stream
  // registered last, so writers of several pieces must use Reference straight after each call and
  // register the enclosing Form at the end.
  Structure->OnAddObject(this, Number, Generation, Stream);
  Reference = Structure->NewIndRef(Number, Generation);
  Dictionary = Stream->Dict.get();
}

TPDFStream* TPDFImage::NewStream(std::string Data) {
  // The stream has no object number yet; it can be referred to only after Register or SetSoftMask
  // has passed it to OnAddObject.
  TPDFStream* Stream = Structure->NewStreamWith("", Structure->NewDictionary());
  Stream->SetData(std::move(Data));
  return Stream;
}

bool TPDFImage::LoadFromStream(platform::TStream& Stream, int32_t Options) {
  // Register calls OnAddObject without testing it, so a missing callback is refused here before
  // any decoding.
  if (Structure == nullptr || !Structure->OnAddObject) return false;
  switch (DetectImageType(Stream)) {
    case itJPEG: {
      Stream.SetPosition(0);
      const std::string Data = Stream.ReadRemaining();
      TJPEGInfo Info;
      ReadJPEGInfo(Data, Info);
      // Size and precision come from the headers alone, so an oversized or 12-bit JPEG is turned
      // away before its data are handed on.
      if (!WithinImageLimit(Info.Width, Info.Height) || Info.Precision != 8) return false;
      return LoadFromJPEGData(Data, false);
    }
    case itBMP:
      return LoadBMP(Stream, Options);
    case itGIF:
      return LoadGIF(Stream);
    case itTIFF:
      return LoadTIFF(Stream, Options);
    case itPNG:
      return LoadPNG(Stream, Options);
    case itWMF:
    case itEMF:
      return LoadFromMetafile(Stream, Options);
    default:
      return false;
  }
}

bool TPDFImage::WriteBitmapCompressed(platform::TBitmap& Bitmap, bool GreyPalette) {
  // Compression is a member the caller may have set, so it is changed for this one call only and
  // put back on the exception path too.
  const int32_t Saved = Compression;
  Compression = 1;
  bool Done = false;
  try {
    Done = LoadFromBitmap(Bitmap, nullptr, GreyPalette, false);
  } catch (...) {
    Compression = Saved;
    throw;
  }
  Compression = Saved;
  return Done;
}

bool TPDFImage::LoadBMP(platform::TStream& Stream, int32_t Options) {
  // 54 bytes are the 14-byte file header and a 40-byte info header; 26 are enough for the 12-byte
  // core header.
  const std::string H = Head(Stream, 54);
  if (H.size() < 26) return false;
  const uint32_t HeaderSize = LE32(H, 14);
  int64_t W = 0, Ht = 0;
  if (HeaderSize == 12) {  // the OS/2 core header: 16-bit fields, no resolution
    W = LE16(H, 18);
    Ht = LE16(H, 20);
  } else if (H.size() >= 54) {
    W = int32_t(LE32(H, 18));
    // A negative height marks rows stored top first. The absolute value is taken in 64 bits
    // because -2147483648 has no positive 32-bit counterpart.
    Ht = std::abs(int64_t(int32_t(LE32(H, 22))));
    // Converts pixels per metre to pixels per inch: 3780 / 1000 * 25.4 = 96.012, stored as 96.
    XResolution = int32_t(std::lround(double(int32_t(LE32(H, 38))) / 1000 * 25.4));
    YResolution = int32_t(std::lround(double(int32_t(LE32(H, 42))) / 1000 * 25.4));
  } else {
    return false;
  }
  // The header's size is checked before the bitmap is loaded, so a huge claimed size is refused
  // without decoding the pixels.
  if (!WithinImageLimit(W, Ht)) return false;
  // A negative option asks for drawing through GDI+, and its absolute value is the frame: -1 draws
  // frame 1.
  if (Options < 0) return Rasterise(Stream, -Options, int32_t(W), int32_t(Ht));
  platform::TBitmap Bitmap;
  try {
    Stream.SetPosition(0);
    Bitmap.LoadFromStream(Stream);
  } catch (const std::bad_alloc&) {
    // Running out of memory must reach the caller; the catch-all below would report it as an
    // unreadable picture.
    throw;
  } catch (const platform::EGraphicLimit&) {
    throw;  // a picture past the byte budget is refused with the budget's message, as PNG and JPEG are
  } catch (...) {
    return false;
  }
  if (!WithinImageLimit(Bitmap.Width(), Bitmap.Height())) return false;
  // The bitmap class gives rows top first whatever order the file stores them in.
  return LoadFromBitmap(Bitmap, nullptr, false, false);
}

bool TPDFImage::LoadGIF(platform::TStream& Stream) {
  TPDFGIFDecoder Decoder;
  Stream.SetPosition(0);
  Decoder.LoadFromStream(Stream);
  platform::TBitmap Bitmap;
  if (!Decoder.DrawToBitmap(Bitmap) || !WithinImageLimit(Bitmap.Width(), Bitmap.Height())) return false;
  return WriteBitmapCompressed(Bitmap, false);
}

bool TPDFImage::LoadTIFF(platform::TStream& Stream, int32_t Options) {
  TPDFTIFF Reader;
  // BigTIFF files are read as the object layer reads them: one reader, one answer.
  Reader.AcceptBigTIFF = true;
  Stream.SetPosition(0);
  Reader.LoadFromStream(Stream, -1);
  if (!Reader.Valid || Reader.PageCount < 1 || Reader.Pages.empty()) return false;
  // The smaller of the two counts bounds the page index, since the reader's page total and its
  // loaded pages may differ.
  const int32_t Count = std::min<int32_t>(Reader.PageCount, int32_t(Reader.Pages.size()));
  if (Options < 0) {
    // Negated in 64 bits because the lowest int32_t has no positive counterpart; once past this
    // check, -Options is a valid page number.
    if (-int64_t(Options) > Count) return false;
    const TTIFFPage& P = Reader.Pages[size_t(-Options - 1)];
    if (!WithinImageLimit(P.Width, P.Height)) return false;
    return Rasterise(Stream, -Options, int32_t(P.Width), int32_t(P.Height));
  }
  // Page numbers out of range are clamped, not refused: with 3 pages, 0 selects page 1 and 9
  // selects page 3. Negative options past the last page fail above instead.
  const int32_t Number = std::clamp(Options, 1, Count);
  const TTIFFPage& P = Reader.Pages[size_t(Number - 1)];
  XResolution = P.DPIX;
  YResolution = P.DPIY;
  ResolutionUnit = 2;
  // Encodings no PDF filter reproduces (YCbCr and the like) and colour planes stored apart cannot be
  // copied: their samples are decoded, as the object layer decodes them.
  if (Reader.UnsupportedJPEG || (P.PlanarSeparate && P.SamplesPerPixel != 1)) return WriteTIFFSamples(P);
  return LoadFromTIFFPage(Reader, Number);
}

bool TPDFImage::LoadPNG(platform::TStream& Stream, int32_t Options) {
  // Negative options do not rasterise a PNG as they do a BMP or TIFF; they act as mode 0.
  const int32_t Mode = std::max(Options, 0);
  if (Mode > 7) return false;
  TPNGReader Reader;
  // Both reduction flags must be set before LoadFromStream, which does the decoding. Mode 5
  // reduces colour and alpha, 3 colour only, 2 and 4 alpha only.
  Reader.ReduceColor16 = Mode == 3 || Mode == 5;
  Reader.ReduceAlpha16 = Mode == 2 || Mode == 4 || Mode == 5;
  Stream.SetPosition(0);
  Reader.LoadFromStream(Stream);
  if (!WithinImageLimit(Reader.Width, Reader.Height) || Reader.ColorData.empty()) return false;
  if ((Mode == 1 || Mode == 4) && Reader.AlphaData.empty()) return false;
  return LoadFromPNG(Reader, Mode);
}

bool TPDFImage::Rasterise(platform::TStream& Stream, int32_t Frame, int32_t W, int32_t H) {
  // GDI+ draws on 32-bit device contexts only: a bitmap of another depth gave it no surface, and
  // every picture came out as the bitmap's black.
  platform::TBitmap Bitmap;
  Bitmap.Recreate(W, H, platform::TPixelFormat::pf32bit, 0xFF);
  {
    // The block's end destroys the device and then the canvas lock, so neither is still held when
    // the bitmap changes its pixel format below.
    TGDIPlusSettings Settings;
    if (RenderSettings)
      Settings = *RenderSettings;
    else
      InitGDIPlusSettings(Settings);
    // These fields are forced whatever the caller chose; Settings is a local copy, so the stored
    // RenderSettings stay as they were.
    Settings.UseGDIPlus = Settings.AntiAliasing = Settings.Reserved = true;
    Settings.SmoothImageScaling = Settings.ApplyClipping = true;
    Settings.MonoThreshold = 0;
    platform::TCanvasLock Lock(Bitmap.Canvas());
    TPDFVantrel Device;
    Device.BeginGDIPlus(&Bitmap.Canvas(), Settings);
    // BeginGDIPlus returns no result here, so the back end it left in place tells whether GDI+ is
    // in use.
    if (Device.BackEnd != TPDFVantrel::BackEndGDIPlus) return false;  // nothing would be drawn
    Stream.SetPosition(0);
    // Data GDI+ cannot decode is refused, as the bitmap road refuses it, not written as a blank picture.
    if (!Device.DrawImageStream(Stream, Frame, 0, 0, W, H, false)) return false;
  }
  Bitmap.SetPixelFormat(platform::TPixelFormat::pf24bit);
  return WriteBitmapCompressed(Bitmap, false);
}

// ============================================================================ masks

bool TPDFImage::SetMaskReference(int32_t ObjectNumber, int32_t Generation, uint8_t MaskType) {
  // Dictionary is set by Register, so an image must have been loaded before it can be given a
  // mask.
  if (Dictionary == nullptr || (MaskType != 1 && MaskType != 2)) return false;
  Dictionary->SetValue(MaskType == 1 ? "Mask" : "SMask", Structure->NewIndRef(ObjectNumber, Generation));
  return true;
}

void TPDFImage::SetColorKeyMask(double R1, double G1, double B1, double R2, double G2, double B2) {
  if (Dictionary == nullptr) return;
  // NaN is caught first because clamp would let it through, and rounding it to an integer gives no
  // defined value.
  auto Unit = [](double V) { return std::isnan(V) ? 0.0 : std::clamp(V, 0.0, 1.0); };
  R1 = Unit(R1), G1 = Unit(G1), B1 = Unit(B1), R2 = Unit(R2), G2 = Unit(G2), B2 = Unit(B2);
  TPDFObject* BitsValue = Dictionary->GetValue("BitsPerComponent", true);
  // A missing or non-numeric depth becomes 0, which matches no branch below, so no mask is
  // written.
  const int32_t Bits = BitsValue != nullptr && BitsValue->IsNumeric() ? int32_t(BitsValue->AsNumeric()->Value) : 0;
  std::string Space;
  TPDFObject* CS = Dictionary->GetValue("ColorSpace", true);
  if (CS != nullptr && CS->IsName()) {
    Space = CS->AsName()->Text;
  } else if (CS != nullptr && CS->IsArray() && CS->AsArray()->GetCount() >= 2) {
    TPDFObject* Second = CS->AsArray()->GetItem(1);
    if (Second != nullptr && Second->IsName()) Space = Second->AsName()->Text;
  }
  std::vector<int32_t> Values;
  // The Mask array takes a lowest and highest value per component, not two whole colours: keying
  // out pure red alone in 8-bit RGB gives 255 255 0 0 0 0. A level of 0.5 is 127.5 and rounds to
  // 128.
  auto Byte = [](double V) { return int32_t(std::lround(V * 255)); };
  if (Bits == 1)
    Values = {int32_t(std::lround(R1)), int32_t(std::lround(R2))};
  else if (Bits == 8 && Space == "DeviceGray")
    Values = {Byte(R1), Byte(R2)};
  else if (Bits == 8 && Space == "DeviceRGB")
    Values = {Byte(R1), Byte(R2), Byte(G1), Byte(G2), Byte(B1), Byte(B2)};
  // Depths and colour spaces not handled above leave any existing Mask entry untouched.
  if (!Values.empty()) Dictionary->SetValue("Mask", Structure->NewIntegerArray(Values));
}

int32_t TPDFImage::GetMaskKind() const {
  // The result uses the numbering of SetMaskReference: 1 for an image fit to be a stencil under
  // Mask, 2 for one fit to be a soft mask under SMask, 0 for neither.
  if (Dictionary == nullptr) return 0;
  TPDFObject* ImageMask = Dictionary->GetValue("ImageMask", true);
  const bool IsMask = ImageMask != nullptr && ImageMask->IsBoolean() && ImageMask->AsBoolean()->Value;
  // An image that carries a mask of its own cannot serve as a mask for another, so this rules out
  // both kinds.
  const bool Masked = Dictionary->GetValue("Mask") != nullptr || Dictionary->GetValue("SMask") != nullptr;
  TPDFObject* CS = Dictionary->GetValue("ColorSpace", true);
  const bool NamedSpace = CS != nullptr && CS->IsName();
  if (IsMask && !Masked) {
    TPDFObject* Bits = Dictionary->GetValue("BitsPerComponent", true);
    // A stencil mask may omit its depth, which PDF then takes as 1.
    const bool OneBit = Bits == nullptr || (Bits->IsNumeric() && Bits->AsNumeric()->Value == 1);
    TPDFObject* Decode = Dictionary->GetValue("Decode", true);
    std::string DecodeText;
    if (Decode != nullptr) Decode->AppendText(DecodeText);
    // The array is compared as text, so both spacings of the brackets are listed; either polarity
    // is accepted.
    const bool PlainDecode = Decode == nullptr || DecodeText == "[ 0 1 ]" || DecodeText == "[ 1 0 ]" ||
                             DecodeText == "[0 1]" || DecodeText == "[1 0]";
    if (OneBit && PlainDecode && !NamedSpace) return 1;
  }
  // The space must be the plain name DeviceGray; one given as an array, even a grey one, yields 0.
  if (!IsMask && !Masked && NamedSpace && CS->AsName()->Text == "DeviceGray") return 2;
  return 0;
}

}  // namespace engine
