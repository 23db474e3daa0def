// TIFF pages as image XObjects: compressed strips and tiles copied into streams whose filters undo
// the TIFF compression, several pieces placed by one Form (small ones as inline images); pages that
// cannot be copied are decoded into a bitmap.
#include <algorithm>
#include <optional>

#include "engine/api/images/Image.h"
#include "engine/codecs/TIFF.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/CheckedMath.h"
#include "pdfbase/codecs/Flate.h"
#include "pdfbase/codecs/LZW.h"
#include "pdfbase/codecs/TIFFSamples.h"
#include "pdfbase/text/NumberText.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace engine {

namespace {

enum : uint8_t {
  tkG4 = 1,
  tkNone = 2,
  tkLZW = 3,
  tkG31D = 4,
  tkG32D = 5,
  tkPackBits = 6,
  tkJPEG = 7,
  tkDeflate = 8,
};

// Inline pieces hold at most this many bytes (pixels for JPEG pieces), and only pages of more
// than kInlineFromPieces - 1 pieces use them.
constexpr int64_t kInlinePieceLimit = 4096;
constexpr size_t kInlineFromPieces = 5;

std::string Number(double V) { return pdfbase::PDFNumberToText(V, 6); }

// The page's geometry and colour, checked once for every writer; empty when the page cannot be
// written (a zero size, tile or strip count, an image over the limit, an unknown colour model).
struct TPieceLayout {
  int64_t W = 0, H = 0;
  int64_t PieceW = 0, PieceH = 0;
  size_t Pieces = 0;
};

std::optional<TPieceLayout> Layout(const TTIFFPage& P) {
  TPieceLayout L;
  L.W = P.Width;
  L.H = P.Height;
  L.Pieces = P.Strips.size();
  if (L.W <= 0 || L.H <= 0 || L.Pieces == 0) return std::nullopt;
  const auto Pixels = pdfbase::CheckedMul<int64_t>(L.W, L.H);
  if (!Pixels || *Pixels > EngineLimits().MaxImagePixels) return std::nullopt;
  if (P.Tiled) {
    if (P.TileWidth <= 0 || P.TileLength <= 0) return std::nullopt;
    L.PieceW = P.TileWidth;
    L.PieceH = P.TileLength;
  } else {
    L.PieceW = L.W;
    L.PieceH = P.RowsPerStrip > 0 ? std::min<int64_t>(P.RowsPerStrip, L.H) : L.H / int64_t(L.Pieces);
    if (L.PieceH <= 0) return std::nullopt;
  }
  const auto PiecePixels = pdfbase::CheckedMul<int64_t>(L.PieceW, L.PieceH);
  if (!PiecePixels || *PiecePixels > EngineLimits().MaxImagePixels) return std::nullopt;
  return L;
}

// The colour space of a page (XObject form, or the inline abbreviation) and its Decode; false for
// photometric interpretations that have no PDF colour space here.
bool ColorModel(const TTIFFPage& P, bool Inline, std::string& Space, std::string& Decode) {
  Decode.clear();
  switch (P.Photometric) {
    case 0:
      Space = Inline ? "/G" : "/DeviceGray";
      Decode = "[ 1 0 ]";
      return true;
    case 1:
      Space = Inline ? "/G" : "/DeviceGray";
      return true;
    case 2:
      Space = Inline ? "/RGB" : "/DeviceRGB";
      return true;
    case 3: {
      if (P.BitsPerSample < 1 || P.BitsPerSample > 8) return false;
      const size_t Entries = size_t(1) << P.BitsPerSample;
      const size_t Stored = P.ColorMap.size() / 3;
      std::string Hex;
      Hex.reserve(Entries * 6);
      for (size_t i = 0; i < Entries && i < Stored; ++i)
        for (size_t Plane = 0; Plane < 3; ++Plane)
          Hex += IntToHexText(int32_t((uint32_t(P.ColorMap[Plane * Stored + i]) >> 8) & 0xFF), 2);
      Hex.resize(Entries * 6, '0');
      Space = std::string(Inline ? "[ /Indexed /RGB " : "[ /Indexed /DeviceRGB ") + IntToText(int64_t(Entries) - 1) +
              " <" + Hex + "> ]";
      return true;
    }
    case 5:
      Space = Inline ? "/CMYK" : "/DeviceCMYK";
      return true;
    default:
      return false;
  }
}

// The bytes of one piece: bits per sample x width x height x samples / 8.
std::optional<int64_t> PieceBytes(const TTIFFPage& P, const TPieceLayout& L) {
  const auto Bits =
      pdfbase::CheckedMul<int64_t>(std::max(P.BitsPerSample, 1), L.PieceW, L.PieceH, std::max(P.SamplesPerPixel, 1));
  if (!Bits) return std::nullopt;
  return *Bits / 8;
}

// Files of the first LZW writers pack codes from the low bit and widen them one code late; their
// first code, a clear code (256), shows as 00 followed by an odd byte. No PDF filter reads them.
bool OldStyleLZW(const std::string& Strip) {
  return Strip.size() >= 2 && Strip[0] == '\0' && (uint8_t(Strip[1]) & 1) != 0;
}

// An old-style LZW strip decoded (its predictor kept for the reader to undo) and stored with Flate,
// cut at the bytes its rows hold; empty when those bytes cannot be counted.
std::optional<std::string> OldStyleLZWAsFlate(const std::string& Strip, const TTIFFPage& P, int64_t Width,
                                              int64_t Rows) {
  const auto RowBits =
      pdfbase::CheckedMul<int64_t>(std::max(P.BitsPerSample, 1), std::max(P.SamplesPerPixel, 1), Width);
  if (!RowBits) return std::nullopt;
  const auto Bytes = pdfbase::CheckedMul<int64_t>((*RowBits + 7) / 8, Rows);
  if (!Bytes || *Bytes > EngineLimits().MaxDecodedStreamSize) return std::nullopt;
  pdfbase::TPDFLZWDecompressor LZW;
  LZW.MSBFirst = false;
  LZW.EarlyChange = false;
  LZW.InitialCodeWidth = 9;
  LZW.Limit = *Bytes;
  return pdfbase::FlateCompress(LZW.Decode(Strip));
}

// The samples a page's colour space takes per pixel: grey and palette 1, RGB 3, CMYK 4; 0 for
// photometric interpretations without one.
int32_t ColourSamples(const TTIFFPage& P) {
  switch (P.Photometric) {
    case 0:
    case 1:
    case 3:
      return 1;
    case 2:
      return 3;
    case 5:
      return 4;
    default:
      return 0;
  }
}

// Pages whose pixels carry more samples than their colour space (an alpha or other extra sample)
// cannot be copied: a PDF image has exactly its colour space's components.
bool HasExtraSamples(const TTIFFPage& P) {
  const int32_t Colours = ColourSamples(P);
  return Colours > 0 && P.SamplesPerPixel > Colours;
}

// Samples of 16 bits in a little-endian file: PDF reads them most significant byte first, so they
// cannot be copied and go through the decoded road.
bool LittleEndianWide(const TTIFFPage& P) { return P.BitsPerSample == 16 && !P.BigEndian; }

// One 8- or 16-bit strip or tile of Width x Rows pixels decoded (uncompressed, LZW of either style
// or Deflate), its horizontal predictor undone on samples in the file's byte order, 16-bit samples
// then made big-endian; rows the data lack read as zero. Empty for other compressions and
// predictors.
std::optional<std::string> DecodedPiece(const TTIFFPage& P, const std::string& Data, int64_t Width, int64_t Rows) {
  if (P.BitsPerSample != 8 && P.BitsPerSample != 16) return std::nullopt;
  const int64_t Samples = std::max(P.SamplesPerPixel, 1);
  const int64_t SampleBytes = P.BitsPerSample / 8;
  const auto RowSamples = pdfbase::CheckedMul<int64_t>(Width, Samples);
  const auto RowBytes = RowSamples ? pdfbase::CheckedMul<int64_t>(*RowSamples, SampleBytes) : std::nullopt;
  const auto Bytes = RowBytes ? pdfbase::CheckedMul<int64_t>(*RowBytes, Rows) : std::nullopt;
  if (!Bytes || *Bytes > EngineLimits().MaxDecodedStreamSize) return std::nullopt;
  std::string Out;
  if (P.Kind == tkNone) {
    Out = Data.substr(0, size_t(*Bytes));
  } else if (P.Kind == tkLZW) {
    pdfbase::TPDFLZWDecompressor LZW;
    LZW.MSBFirst = LZW.EarlyChange = !OldStyleLZW(Data);
    LZW.Limit = *Bytes;
    Out = LZW.Decode(Data);
  } else if (P.Kind == tkDeflate) {
    Out = pdfbase::FlateDecompress(Data, *Bytes);
  } else {
    return std::nullopt;
  }
  Out.resize(size_t(*Bytes), '\0');
  if (P.Predictor > 2) return std::nullopt;
  const bool Swap = SampleBytes == 2 && !P.BigEndian;
  if (SampleBytes == 1) {
    if (P.Predictor == 2) {
      for (int64_t Row = 0; Row < Rows; ++Row) {
        char* R = Out.data() + Row * *RowBytes;
        for (int64_t i = Samples; i < *RowBytes; ++i) R[i] = char(uint8_t(R[i]) + uint8_t(R[i - Samples]));
      }
    }
    return Out;
  }
  const size_t Hi = P.BigEndian ? 0 : 1, Lo = 1 - Hi;
  for (int64_t Row = 0; Row < Rows; ++Row) {
    char* R = Out.data() + Row * *RowBytes;
    if (P.Predictor == 2) {
      for (int64_t i = Samples; i < *RowSamples; ++i) {
        char* S = R + i * 2;
        const char* Left = S - Samples * 2;
        const uint16_t V =
            uint16_t((uint8_t(S[Hi]) << 8 | uint8_t(S[Lo])) + (uint8_t(Left[Hi]) << 8 | uint8_t(Left[Lo])));
        S[Hi] = char(V >> 8);
        S[Lo] = char(V & 0xFF);
      }
    }
    if (Swap)
      for (int64_t i = 0; i < *RowSamples; ++i) std::swap(R[i * 2], R[i * 2 + 1]);
  }
  return Out;
}

// True when some uncompressed strip or tile holds fewer bytes than its rows take.
bool ShortOfRows(const TTIFFPage& P, const TPieceLayout& L) {
  const auto RowBits =
      pdfbase::CheckedMul<int64_t>(std::max(P.BitsPerSample, 1), std::max(P.SamplesPerPixel, 1), L.PieceW);
  if (!RowBits) return true;
  const int64_t RowBytes = (*RowBits + 7) / 8;
  for (size_t i = 0; i < L.Pieces; ++i) {
    const int64_t Rows = P.Tiled ? L.PieceH : std::min(L.PieceH, L.H - int64_t(i) * L.PieceH);
    if (Rows <= 0) break;
    const auto Need = pdfbase::CheckedMul<int64_t>(RowBytes, Rows);
    if (!Need || int64_t(P.Strips[i].size()) < *Need) return true;
  }
  return false;
}

// Page PageNumber (from 1) of Reader where it lies, strips and all (a copy would hold the page's
// data twice); an empty page when there is none.
const TTIFFPage& ReaderPage(const TPDFTIFF& Reader, int32_t PageNumber) {
  static const TTIFFPage None;
  if (PageNumber < 1 || PageNumber > Reader.PageCount || size_t(PageNumber) > Reader.Pages.size()) return None;
  return Reader.Pages[size_t(PageNumber - 1)];
}

// The row bookkeeping shared by the strip and JPEG writers: where each piece stands in the unit
// square and how tall it is.
class TPiecePlacer {
 public:
  TPiecePlacer(const TTIFFPage& P, const TPieceLayout& L) : page_(P), layout_(L) {}
  // Advances to piece I; false for strips below the page's last row (nothing left to show).
  bool Next(size_t I) {
    if (!page_.Tiled || newRow_) {
      remaining_ = layout_.W;
      if (page_.Tiled) {
        Height = layout_.PieceH;
      } else {
        const int64_t Left = layout_.H - int64_t(I) * layout_.PieceH;
        if (Left <= 0) return false;
        Height = std::min(Left, layout_.PieceH);
      }
      X = 0;
      Y -= double(Height) / double(layout_.H);
      newRow_ = false;
    }
    if (page_.Tiled) {
      if (remaining_ <= layout_.PieceW)
        newRow_ = true;
      else
        remaining_ -= layout_.PieceW;
    }
    Width = layout_.PieceW;
    return true;
  }
  void Done() { X += double(Width) / double(layout_.W); }
  // "q sx 0 0 sy x y cm"
  std::string Placement() const {
    return "q " + Number(double(Width) / double(layout_.W)) + " 0 0 " + Number(double(Height) / double(layout_.H)) +
           " " + Number(X) + " " + Number(Y) + " cm";
  }

  double X = 0, Y = 1;
  int64_t Width = 0, Height = 0;

 private:
  const TTIFFPage& page_;
  const TPieceLayout& layout_;
  int64_t remaining_ = 0;
  bool newRow_ = true;
};

}  // namespace

bool TPDFImage::LoadFromTIFFPage(TPDFTIFF& Reader, int32_t PageNumber) {
  const TTIFFPage& P = ReaderPage(Reader, PageNumber);
  if (P.Width == 0 || P.Height == 0) return false;
  // Pages without a geometry or colour space the copying writers take (JPEG data carries its own),
  // and pages of a compression without a page kind (fax data of modified Huffman runs, or no
  // compression tag at all), go to the shared sample reader, which decodes them or tells they
  // cannot be.
  const bool NoColourSpace = ColourSamples(P) == 0 && P.Kind != tkJPEG && P.PhotometricTag == P.Photometric;
  if (!Layout(P) || NoColourSpace || P.Kind == 0) return WriteTIFFSamples(P);
  // A PDF image has 1, 2, 4, 8 or 16 bits a component, and no Lab or other model past the reader's
  // photometric range (such a page would show as grey of its samples): the sample reader widens
  // what it can and refuses the rest.
  const bool PDFDepth = P.BitsPerSample == 1 || P.BitsPerSample == 2 || P.BitsPerSample == 4 || P.BitsPerSample == 8 ||
                        P.BitsPerSample == 16;
  if (P.Kind != tkJPEG && (!PDFDepth || P.PhotometricTag > 7)) return WriteTIFFSamples(P);
  // Uncompressed strips short of their rows would be copied as a shorter image: damage, as the
  // sample reader tells.
  if (P.Kind == tkNone && ShortOfRows(P, *Layout(P))) return WriteTIFFSamples(P);
  // Extra samples are dropped from decoded pieces; an alpha sample becomes each piece's soft mask.
  const bool Decodable = P.Kind == tkNone || P.Kind == tkLZW || P.Kind == tkDeflate;
  if (LittleEndianWide(P)) return Decodable && WriteTIFFDecodedPieces(P);
  if (HasExtraSamples(P) && P.BitsPerSample == 8 && Decodable) return WriteTIFFDecodedPieces(P);
  switch (P.Kind) {
    case tkG4:
    case tkG31D:
    case tkG32D:
    case tkDeflate:
      return WriteTIFFStrips(Reader, PageNumber);
    case tkNone:
      if (P.SamplesPerPixel <= 4) return WriteTIFFStrips(Reader, PageNumber);
      if (!Reader.ReadUncompressedPage(PageNumber)) return WriteTIFFSamples(P);
      break;
    case tkLZW:
      if (P.ExtraSamples == 0) return WriteTIFFStrips(Reader, PageNumber);
      if (!Reader.ReadLZWPage(PageNumber)) return WriteTIFFSamples(P);
      break;
    case tkPackBits:
      return WriteTIFFPackBitsColumns(P);
    case tkJPEG:
      // A PDF DCT image of four components is CMYK: RGB with alpha would show as such.
      if (HasExtraSamples(P)) return WriteTIFFSamples(P);
      return WriteTIFFJPEGStrips(P);
    default:
      return false;  // a compression the reader does not know: nothing to copy or draw
  }
  if (!Reader.Bitmap || Reader.Bitmap->Empty()) return WriteTIFFSamples(P);
  return LoadFromBitmap(*Reader.Bitmap, &P, P.SamplesPerPixel == 1 && P.BitsPerSample == 8, false);
}

bool TPDFImage::WriteTIFFStrips(TPDFTIFF& Reader, int32_t PageNumber) {
  const TTIFFPage& P = ReaderPage(Reader, PageNumber);
  const auto L = Layout(P);
  if (!L) return false;
  const auto Bytes = PieceBytes(P, *L);
  if (!Bytes) return false;
  const bool Inline = *Bytes <= kInlinePieceLimit && L->Pieces >= kInlineFromPieces && P.Kind != tkNone;
  const bool AsForm = L->Pieces > 1 || Inline;
  std::string Space, Decode;
  if (!ColorModel(P, Inline, Space, Decode)) return false;
  Kind = 3;
  Width = int32_t(L->W);
  Height = int32_t(L->H);

  TPDFStream* Top = NewStream("");
  TPDFDictionary* XObjects = nullptr;
  if (AsForm) {
    Top->Dict->SetValue("Subtype", Structure->GetKeyName("Form"));
    Top->Dict->SetValue("BBox", Structure->NewIntegerArray({0, 0, 1, 1}));
    if (!Inline) {
      TPDFDictionary* Resources = Structure->NewDictionary();
      XObjects = Structure->NewDictionary();
      Resources->SetValue("XObject", XObjects);
      Top->Dict->SetValue("Resources", Resources);
    }
  }
  const bool Predicted = P.Predictor >= 2 && (P.Kind == tkLZW || P.Kind == tkDeflate);
  const char* FilterName = P.Kind == tkLZW       ? "LZWDecode"
                           : P.Kind == tkDeflate ? "FlateDecode"
                           : P.Kind == tkNone    ? ""
                                                 : "CCITTFaxDecode";
  const int32_t K = P.Kind == tkG4 ? -1 : P.Kind == tkG31D ? 0 : 1;

  std::string Content;
  TPiecePlacer Placer(P, *L);
  // The reader's strips are handed on to the streams, not copied: a big page is held once.
  std::vector<std::string>& Strips = Reader.Pages[size_t(PageNumber - 1)].Strips;
  for (size_t i = 0; i < L->Pieces; ++i) {
    if (!Placer.Next(i)) break;
    std::string Data = P.FillOrder == 2 ? pdfbase::ReversedBits(Strips[i]) : std::move(Strips[i]);
    // Each piece says its own filter: a page may mix old-style LZW strips (re-encoded) with others.
    uint8_t PieceKind = P.Kind;
    if (P.Kind == tkLZW && OldStyleLZW(Data)) {
      auto Flate = OldStyleLZWAsFlate(Data, P, Placer.Width, Placer.Height);
      if (!Flate) return false;
      Data = std::move(*Flate);
      PieceKind = tkDeflate;
    }
    const char* PieceFilter = PieceKind == tkDeflate ? "FlateDecode" : FilterName;
    if (Inline) {
      std::string Dict = "/W " + IntToText(Placer.Width) + " /H " + IntToText(Placer.Height) + " /CS " + Space +
                         " /BPC " + IntToText(P.BitsPerSample);
      if (!Decode.empty()) Dict += " /D " + Decode;
      const std::string Parms = "/Predictor " + IntToText(P.Predictor) + " /Colors " + IntToText(P.SamplesPerPixel) +
                                " /Columns " + IntToText(Placer.Width) +
                                (P.BitsPerSample != 8 ? " /BitsPerComponent " + IntToText(P.BitsPerSample) : "");
      if (PieceKind == tkLZW) {
        Dict += " /F [ /Fl /LZW ]";
        if (Predicted) Dict += " /DP [ null << " + Parms + " >> ]";
      } else if (PieceKind == tkDeflate) {
        Dict += " /F /Fl";
        if (Predicted) Dict += " /DP << " + Parms + " >>";
      } else {
        Dict += " /F /CCF /DP << /K " + IntToText(K) + " /Columns " + IntToText(Placer.Width) + " /Rows " +
                IntToText(Placer.Height) + " /BlackIs1 true";
        if (P.EncodedByteAlign) Dict += " /EncodedByteAlign true /EndOfLine true";
        Dict += " >>";
      }
      Content += Placer.Placement() + "\nBI\n" + Dict + "\nID\n" +
                 (PieceKind == tkLZW ? pdfbase::FlateStore(Data) : Data) + "\nEI\nQ\n";
    } else {
      TPDFStream* Piece = AsForm ? NewStream(std::move(Data)) : Top;
      TPDFDictionary* D = Piece->Dict.get();
      D->SetValue("Subtype", Structure->NewName("Image"));
      D->SetValue("Width", Structure->NewNumeric(double(Placer.Width)));
      D->SetValue("Height", Structure->NewNumeric(double(Placer.Height)));
      D->SetValue("ColorSpace", Structure->ParseObject(Space));
      D->SetValue("BitsPerComponent", Structure->NewNumeric(P.BitsPerSample));
      if (!Decode.empty()) D->SetValue("Decode", Structure->ParseObject(Decode));
      if (*PieceFilter) D->SetValue("Filter", Structure->NewName(PieceFilter));
      if (Predicted) {
        TPDFDictionary* Parms = Structure->NewDictionary();
        Parms->SetValue("Predictor", Structure->NewNumeric(P.Predictor));
        Parms->SetValue("Colors", Structure->NewNumeric(P.SamplesPerPixel));
        Parms->SetValue("Columns", Structure->NewNumeric(double(Placer.Width)));
        if (P.BitsPerSample != 8) Parms->SetValue("BitsPerComponent", Structure->NewNumeric(P.BitsPerSample));
        D->SetValue("DecodeParms", Parms);
      } else if (P.Kind == tkG4 || P.Kind == tkG31D || P.Kind == tkG32D) {
        {
          TPDFDictionary* Parms = Structure->NewDictionary();
          Parms->SetValue("K", Structure->NewNumeric(K));
          Parms->SetValue("Columns", Structure->NewNumeric(double(Placer.Width)));
          Parms->SetValue("Rows", Structure->NewNumeric(double(Placer.Height)));
          Parms->SetValue("BlackIs1", Structure->NewBoolean(true));
          if (P.EncodedByteAlign) {
            Parms->SetValue("EncodedByteAlign", Structure->NewBoolean(true));
            Parms->SetValue("EndOfLine", Structure->NewBoolean(true));
          }
          D->SetValue("DecodeParms", Parms);
        }
      }
      if (AsForm) {
        Register(Piece);
        const std::string Name = "BriskPDFIm" + NewRandomName();
        XObjects->SetValue(Name, Reference);
        Content += Placer.Placement() + " /" + Name + " Do Q\n";
      } else {
        Top->SetData(std::move(Data));
        Top->Dict->DeleteKey("Filter");
        if (*PieceFilter) D->SetValue("Filter", Structure->NewName(PieceFilter));
      }
    }
    Placer.Done();
  }
  if (AsForm) Top->SetContent(Content, true);
  Register(Top);
  return true;
}

bool TPDFImage::WriteTIFFDecodedPieces(const TTIFFPage& P) {
  const auto L = Layout(P);
  if (!L) return false;
  std::string Space, Decode;
  if (!ColorModel(P, false, Space, Decode)) return false;
  const int64_t SampleBytes = P.BitsPerSample / 8;
  const int64_t Samples = P.SamplesPerPixel, Colours = ColourSamples(P);
  if (Colours <= 0 || Samples < Colours) return false;
  // 1: alpha premultiplied, 2: alpha as it is; 0 (unspecified) is no alpha.
  const bool Alpha = (P.ExtraSamples == 1 || P.ExtraSamples == 2) && Samples > Colours;
  // The soft mask takes colours without their alpha.
  const bool Premultiplied = Alpha && P.ExtraSamples == 1 && SampleBytes == 1;
  Kind = 3;
  Width = int32_t(L->W);
  Height = int32_t(L->H);

  const bool AsForm = L->Pieces > 1;
  TPDFStream* Top = nullptr;
  TPDFDictionary* XObjects = nullptr;
  if (AsForm) {
    Top = NewStream("");
    Top->Dict->SetValue("Subtype", Structure->GetKeyName("Form"));
    Top->Dict->SetValue("BBox", Structure->NewIntegerArray({0, 0, 1, 1}));
    TPDFDictionary* Resources = Structure->NewDictionary();
    XObjects = Structure->NewDictionary();
    Resources->SetValue("XObject", XObjects);
    Top->Dict->SetValue("Resources", Resources);
  }
  std::string Content;
  TPiecePlacer Placer(P, *L);
  for (size_t i = 0; i < L->Pieces; ++i) {
    if (!Placer.Next(i)) break;
    const auto Pixels = DecodedPiece(P, P.Strips[i], Placer.Width, Placer.Height);
    if (!Pixels) return false;
    const size_t PixelBytes = size_t(Samples * SampleBytes), ColourBytes = size_t(Colours * SampleBytes);
    const size_t Count = Pixels->size() / PixelBytes;
    std::string Colour, Mask;
    Colour.reserve(Count * ColourBytes);
    if (Alpha) Mask.reserve(Count * size_t(SampleBytes));
    for (size_t At = 0; At + PixelBytes <= Pixels->size(); At += PixelBytes) {
      Colour.append(*Pixels, At, ColourBytes);
      if (Alpha) Mask.append(*Pixels, At + ColourBytes, size_t(SampleBytes));
      if (Premultiplied)
        pdfbase::UnpremultiplyColours(reinterpret_cast<uint8_t*>(Colour.data() + Colour.size() - ColourBytes),
                                      ColourBytes, uint8_t((*Pixels)[At + ColourBytes]));
    }
    TPDFStream* Piece = NewImageStream(Colour, Placer.Width, Placer.Height, Space, P.BitsPerSample, Decode);
    if (Alpha)
      SetSoftMask(Piece, NewImageStream(Mask, Placer.Width, Placer.Height, "/DeviceGray", P.BitsPerSample, ""));
    if (!AsForm) {
      Top = Piece;
      break;
    }
    Register(Piece);
    const std::string Name = "BriskPDFIm" + NewRandomName();
    XObjects->SetValue(Name, Reference);
    Content += Placer.Placement() + " /" + Name + " Do Q\n";
    Placer.Done();
  }
  if (AsForm) Top->SetContent(Content, true);
  Register(Top);
  return true;
}

TPDFStream* TPDFImage::NewImageStream(const std::string& Samples, int64_t Width, int64_t Height,
                                      const std::string& ColorSpace, int32_t Bits, const std::string& Decode) {
  TPDFStream* S = NewStream("");
  S->SetContent(Samples, true);
  TPDFDictionary* D = S->Dict.get();
  D->SetValue("Type", Structure->NewName("XObject"));
  D->SetValue("Subtype", Structure->NewName("Image"));
  D->SetValue("Width", Structure->NewNumeric(double(Width)));
  D->SetValue("Height", Structure->NewNumeric(double(Height)));
  D->SetValue("ColorSpace", Structure->ParseObject(ColorSpace));
  D->SetValue("BitsPerComponent", Structure->NewNumeric(Bits));
  if (!Decode.empty()) D->SetValue("Decode", Structure->ParseObject(Decode));
  return S;
}

void TPDFImage::SetSoftMask(TPDFStream* Image, TPDFStream* Mask) {
  int32_t Number = 0, Generation = 0;
  Structure->OnAddObject(this, Number, Generation, Mask);
  Image->Dict->SetValue("SMask", Structure->NewIndRef(Number, Generation));
}

bool TPDFImage::WriteTIFFSamples(const TTIFFPage& P) {
  pdfbase::TTIFFSamples Samples;
  std::string Reason;
  if (pdfbase::DecodeTIFFSamples(P, EngineTIFFLimits(), Samples, Reason) != pdfbase::TTIFFDecodeStatus::Ok)
    return false;
  Kind = 3;
  Width = int32_t(Samples.Width);
  Height = int32_t(Samples.Height);
  TPDFStream* Image = NewImageStream(Samples.Rows, Samples.Width, Samples.Height,
                                     Samples.Photometric == 5   ? "/DeviceCMYK"
                                     : Samples.Photometric == 2 ? "/DeviceRGB"
                                                                : "/DeviceGray",
                                     Samples.BitsPerSample, Samples.Photometric == 0 ? "[ 1 0 ]" : "");
  // The samples compressed go before the soft mask's are.
  std::string().swap(Samples.Rows);
  // The pixels' alpha is their soft mask; their colours are as stored.
  if (!Samples.Alpha.empty())
    SetSoftMask(Image, NewImageStream(Samples.Alpha, Samples.Width, Samples.Height, "/DeviceGray", 8, ""));
  Register(Image);
  return true;
}

bool TPDFImage::WriteTIFFPackBitsColumns(const TTIFFPage& P) {
  const auto L = Layout(P);
  if (!L) return false;
  int64_t Columns = 1, Rows = int64_t(L->Pieces), Tall = L->H, ColumnW = L->W;
  if (P.Tiled) {
    Columns = (L->W + P.TileWidth - 1) / P.TileWidth;
    Rows = (L->H + P.TileLength - 1) / P.TileLength;
    Tall = int64_t(P.TileLength) * Rows;
    ColumnW = P.TileWidth;
    const auto Pixels = pdfbase::CheckedMul<int64_t>(ColumnW, Tall);
    if (!Pixels || *Pixels > EngineLimits().MaxImagePixels) return false;
  }
  const bool Inline = Columns > 4;
  std::string Space, Decode;
  if (P.Photometric == 4 || P.Photometric > 5) return false;
  if (P.Photometric == 3 || P.Photometric == 5 || P.Photometric == 2 || P.Photometric == 0) {
    if (!ColorModel(P, Inline, Space, Decode)) return false;
  } else {
    Space = Inline ? "/G" : "/DeviceGray";
  }
  Kind = 3;
  Width = int32_t(L->W);
  Height = int32_t(L->H);
  XResolution = P.DPIX;
  YResolution = P.DPIY;
  ResolutionUnit = 2;

  TPDFStream* Top = nullptr;
  TPDFDictionary* XObjects = nullptr;
  if (Columns > 1) {
    Top = NewStream("");
    Top->Dict->SetValue("Subtype", Structure->GetKeyName("Form"));
    Top->Dict->SetValue("BBox", Structure->NewIntegerArray({0, 0, 1, 1}));
    if (!Inline) {
      TPDFDictionary* Resources = Structure->NewDictionary();
      XObjects = Structure->NewDictionary();
      Resources->SetValue("XObject", XObjects);
      Top->Dict->SetValue("Resources", Resources);
    }
  }
  std::string Content;
  for (int64_t C = 0; C < Columns; ++C) {
    std::string Data;
    for (int64_t R = 0; R < Rows; ++R) {
      const auto At = pdfbase::CheckedAdd<size_t>(R * Columns, C);
      if (At && *At < P.Strips.size()) Data += P.Strips[*At];
    }
    if (P.FillOrder == 2) Data = pdfbase::ReversedBits(std::move(Data));
    const std::string Place = "q " + Number(double(ColumnW) / double(L->W)) + " 0 0 " +
                              Number(double(Tall) / double(L->H)) + " " + Number(double(ColumnW * C) / double(L->W)) +
                              " " + Number(1 - double(Tall) / double(L->H)) + " cm";
    if (Inline) {
      std::string Dict = "/W " + IntToText(ColumnW) + " /H " + IntToText(Tall) + " /CS " + Space + " /BPC " +
                         IntToText(P.BitsPerSample);
      if (!Decode.empty()) Dict += " /D " + Decode;
      Dict += " /F [ /Fl /RL ]";
      Content += Place + "\nBI\n" + Dict + "\nID\n" + pdfbase::FlateCompress(Data) + "\nEI\nQ\n";
      continue;
    }
    TPDFStream* Column = NewStream("");
    Column->SetContent(Data, true);
    TPDFDictionary* D = Column->Dict.get();
    D->SetValue("Type", Structure->NewName("XObject"));
    D->SetValue("Subtype", Structure->NewName("Image"));
    D->SetValue("Width", Structure->NewNumeric(double(ColumnW)));
    D->SetValue("Height", Structure->NewNumeric(double(Tall)));
    D->SetValue("ColorSpace", Structure->ParseObject(Space));
    if (!Decode.empty()) D->SetValue("Decode", Structure->ParseObject(Decode));
    D->SetValue("BitsPerComponent", Structure->NewNumeric(P.BitsPerSample));
    D->SetValue("Filter", Structure->ParseObject("[ /FlateDecode /RunLengthDecode ]"));
    if (Columns == 1) {
      Top = Column;
      break;
    }
    Register(Column);
    const std::string Name = "BriskPDFIm" + NewRandomName();
    XObjects->SetValue(Name, Reference);
    Content += Place + " /" + Name + " Do Q\n";
  }
  if (Columns > 1) Top->SetContent(Content, false);
  Register(Top);
  return true;
}

bool TPDFImage::WriteTIFFJPEGStrips(const TTIFFPage& P) {
  const auto L = Layout(P);
  if (!L) return false;
  const auto PiecePixels = pdfbase::CheckedMul<int64_t>(L->PieceW, L->PieceH);
  const bool Inline = PiecePixels && *PiecePixels <= kInlinePieceLimit && L->Pieces >= kInlineFromPieces;
  if (L->Pieces == 1 && !Inline) {
    const bool Done = LoadFromJPEGData(P.Strips[0], true);
    return Done;
  }
  TPDFStream* Top = NewStream("");
  Top->Dict->SetValue("Subtype", Structure->GetKeyName("Form"));
  Top->Dict->SetValue("BBox", Structure->NewIntegerArray({0, 0, 1, 1}));
  TPDFDictionary* XObjects = nullptr;
  if (!Inline) {
    TPDFDictionary* Resources = Structure->NewDictionary();
    XObjects = Structure->NewDictionary();
    Resources->SetValue("XObject", XObjects);
    Top->Dict->SetValue("Resources", Resources);
  }
  std::string Content;
  TPiecePlacer Placer(P, *L);
  for (size_t i = 0; i < L->Pieces; ++i) {
    if (!Placer.Next(i)) break;
    const std::string& Strip = P.Strips[i];
    Content += Placer.Placement();
    if (Inline) {
      TJPEGInfo Info;
      ReadJPEGInfo(Strip, Info);
      Content += "\nBI\n/W " + IntToText(Info.Width) + " /H " + IntToText(Info.Height);
      Content += Info.Components == 1 ? " /CS /G"
                 : Info.Components == 4
                     ? (JPEGHasAdobeMarker(Strip) ? " /CS /CMYK /D [ 1 0 1 0 1 0 1 0 ]" : " /CS /CMYK")
                     : " /CS /RGB";
      Content += " /BPC 8 /F /DCT\nID\n" + Strip + "\nEI\nQ\n";
    } else {
      LoadFromJPEGData(Strip, true);
      const std::string Name = "BriskPDFIm" + NewRandomName();
      XObjects->SetValue(Name, Reference);
      Content += " /" + Name + " Do Q\n";
    }
    Placer.Done();
  }
  Width = int32_t(L->W);
  Height = int32_t(L->H);
  Top->SetContent(Content, false);
  Register(Top);
  return true;
}

}  // namespace engine
