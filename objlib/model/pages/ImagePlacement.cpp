// Pictures placed by the content stream writer: a bitmap, JPEG, PNG or TIFF picture made into an
// image XObject (or an inline image) and the lines that put it on the page.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/filters/FlateStream.h"
#include "objlib/images/TIFFImage.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/pages/ContentText.h"
#include "objlib/model/pages/Contents.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "pdfbase/CheckedMath.h"
#include "platform/graphics/BitmapFile.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/JPEGImage.h"
#include "platform/graphics/PNGObject.h"
#include "platform/memory/Prefault.h"
#include "platform/rtl/Classes.h"

namespace objlib {

namespace {

using content_text::F3;
using content_text::kEol;
// A picture file larger than this is refused before it is read.
constexpr int64_t kMaxPictureBytes = int64_t(512) << 20;

std::string F4(double V) { return FloatToStrFixed4(V); }

// One picture made ready for the page: its data, what the image dictionary says of it, and the
// alpha rows of a soft mask when it has one. Nothing of it is in the document yet.
struct TImageParts {
  int32_t Width = 0, Height = 0;
  std::string Data;
  // The picture file's own bytes as its caller holds them, shared instead of Data: written as they
  // lie, never copied; the image's data is HeldLength bytes of them from HeldStart.
  std::shared_ptr<const std::string> Held;
  size_t HeldStart = 0;
  size_t HeldLength = std::string::npos;
  std::string_view HeldData() const { return std::string_view(*Held).substr(HeldStart, HeldLength); }
  bool PreEncoded = false;
  int32_t Bits = 8;
  std::string ColorSpace = "DeviceRGB";
  std::string Filter;  // empty: none; "CCITTFaxDecode" a name; others a one-element array
  bool FilterAsArray = false;
  // DecodeParms entries in order (key, value as written); empty when none.
  std::vector<std::pair<std::string, std::string>> Parms;
  bool InvertedCMYK = false;
  bool InvertedGray = false;  // samples of 0 are white (a min-is-white TIFF)
  std::string AlphaRows;      // predictor rows of the soft mask, empty when none
  bool AlphaEncoded = false;  // AlphaRows compressed already (FlateDecode)
  int32_t AlphaBits = 8;
  bool PredictorRows = false;      // Data in PNG predictor form, each row led by filter byte 0
  std::string Palette;             // red, green, blue per entry of an indexed picture
  std::vector<uint16_t> ColorKey;  // sample ranges drawn transparent, as a Mask array holds them
};

void CheckPictureSize(platform::TStream& Data) {
  const int64_t Size = Data.Size();
  if (Size <= 0) throw EFolioplex("Empty picture data.");
  if (Size > kMaxPictureBytes) throw EFolioplex("Picture data too large.");
}

void CheckPixels(int64_t W, int64_t H) {
  const std::optional<int64_t> Pixels = pdfbase::CheckedMul<int64_t>(W, H);
  if (W <= 0 || H <= 0 || !Pixels || *Pixels > platform::GraphicLimits().MaxPixels)
    throw EFolioplex("Picture size out of bounds.");
}

// Compressed: the samples go into the image compressed as they are made, never whole (an inline
// image takes them plain).
void BitmapParts(platform::TStream& Data, TImageParts& P, bool Compressed) {
  // The samples are made a row at a time from where each row lies in the file; a file whose rows
  // cannot be read so (RLE) is read whole into a bitmap first, and both count in the budget.
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  platform::TBitmapFileReader Reader(Data);
  platform::TBitmap B;
  if (!Reader.Rows()) {
    Data.Seek(0, platform::TSeekOrigin::soBeginning);
    B.LoadFromStream(Data);
  }
  platform::TBitmapRowSource Whole(B);
  platform::TRowSource& Rows = Reader.Rows() ? static_cast<platform::TRowSource&>(Reader) : Whole;
  const platform::TRowLayout& Layout = Rows.Layout();
  CheckPixels(Layout.Width, Layout.Height);
  P.Width = Layout.Width;
  P.Height = Layout.Height;
  // Samples made whole, or compressed ones counted as they grow.
  const int64_t Samples = int64_t(P.Width) * P.Height * 3, Held = int64_t(B.RowBytes()) * B.Height();
  const size_t Line = size_t(P.Width) * 3;
  platform::CheckImageBudget(P.Width, P.Height, Held + (Compressed ? int64_t(Line) : Samples));
  const platform::TColourRows Colours(Layout, true);
  if (!Compressed) {
    P.Data.reserve(size_t(Samples));
    platform::PrefaultForWrite(P.Data.data(), size_t(Samples));
    P.Data.resize(size_t(Samples));
    uint8_t* Out = reinterpret_cast<uint8_t*>(P.Data.data());
    for (int32_t Y = 0; Y < P.Height; ++Y, Out += Line) Colours.Convert(Rows.Row(Y), Out);
    return;
  }
  TFastFlateWriter Writer{size_t(Samples)};
  std::string Row(Line, '\0');
  for (int32_t Y = 0; Y < P.Height; ++Y) {
    Colours.Convert(Rows.Row(Y), reinterpret_cast<uint8_t*>(Row.data()));
    Writer.Write(Row);
    platform::CheckImageBudget(P.Width, P.Height, Held + int64_t(Line + Writer.Held()));
  }
  P.Data = Writer.Finish();
  P.PreEncoded = true;
  P.Filter = "FlateDecode";
}

void JPEGParts(platform::TStream& Data, TImageParts& P) {
  platform::TJPEGImage J;
  CheckPictureSize(Data);
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  auto* Held = dynamic_cast<platform::TSharedBytesStream*>(&Data);
  try {
    if (Held != nullptr)
      J.LoadHeader(Held->Held());
    else
      J.LoadFromStream(Data);
  } catch (const platform::EGraphicLimit& E) {
    throw EFolioplex("Picture size out of bounds: " + E.Message() + ".");
  } catch (const platform::EInvalidGraphic& E) {
    throw EFolioplex(J.Error().empty() ? std::string(E.what()) + "." : "Invalid JPEG data: " + J.Error());
  }
  P.Width = J.Width();
  P.Height = J.Height();
  P.PreEncoded = true;
  P.Filter = "DCTDecode";
  P.ColorSpace = J.Grayscale() ? "DeviceGray" : J.Components() == 4 ? "DeviceCMYK" : "DeviceRGB";
  P.InvertedCMYK = J.InvertedCMYK();
  if (Held != nullptr)
    P.Held = Held->Bytes();
  else
    P.Data = J.TakeBytes();
}

// The colour and alpha rows of a picture with an alpha channel compressed as they are read, so that
// neither is held whole: what is held, the file and the two compressed so far, is counted in the
// image budget as it grows.
class TCompressedAlphaRows : public platform::TPNGObject::TAlphaRowSink {
 public:
  explicit TCompressedAlphaRows(int64_t FileBytes) : file_(FileBytes) {}
  void Start(int32_t Width, int32_t Height, size_t ColorRowBytes, size_t AlphaRowBytes) override {
    width_ = Width;
    height_ = Height;
    color_.emplace(ColorRowBytes * size_t(Height));
    alpha_.emplace(AlphaRowBytes * size_t(Height));
  }
  void Row(std::string_view ColorRow, std::string_view AlphaRow) override {
    color_->Write(ColorRow);
    alpha_->Write(AlphaRow);
    platform::CheckImageBudget(width_, height_,
                               file_ + int64_t(ColorRow.size() + AlphaRow.size() + color_->Held() + alpha_->Held()));
  }
  bool Started() const { return color_.has_value(); }
  void Finish(std::string& Color, std::string& Alpha) {
    Color = color_->Finish();
    Alpha = alpha_->Finish();
  }

 private:
  int64_t file_;
  int32_t width_ = 0, height_ = 0;
  std::optional<TFastFlateWriter> color_, alpha_;
};

// Stored: the file's own image data where it can go as it is (not for inline images, whose rows go
// as plain samples).
void PNGParts(platform::TStream& Data, TImageParts& P, bool Stored) {
  platform::TPNGObject Png;
  CheckPictureSize(Data);
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  TCompressedAlphaRows Compressed(Data.Size());
  if (Stored) Png.SetAlphaRowSink(&Compressed);
  try {
    Png.LoadFromStream(Data);
  } catch (const platform::EGraphicLimit& E) {
    throw EFolioplex("Picture size out of bounds: " + E.Message() + ".");
  } catch (const platform::EInvalidGraphic&) {
    throw EFolioplex("Empty png data.");
  }
  if (Png.Empty()) throw EFolioplex("Empty png data.");
  P.Width = Png.Width();
  P.Height = Png.Height();
  P.Bits = Png.BitDepth();
  switch (Png.ColorType()) {
    case 0:
    case 4:
      P.ColorSpace = "DeviceGray";
      break;
    case 2:
    case 6:
      P.ColorSpace = "DeviceRGB";
      break;
    case 3:
      if (Png.Palette().empty()) throw EFolioplex("Error parsing png palette.");
      P.ColorSpace = "Indexed";
      P.Palette.assign(Png.Palette().begin(), Png.Palette().end());
      break;
    default:
      throw EFolioplex("Unsupported png color type.");
  }
  if (Png.TransparentColor())
    for (const uint16_t V : *Png.TransparentColor()) P.ColorKey.insert(P.ColorKey.end(), {V, V});
  if (Stored && !Png.StoredData().empty()) {
    // The file's own image data: its rows under their own PNG filters.
    P.Data = Png.TakeStoredData();
    P.PreEncoded = true;
    P.Filter = "FlateDecode";
  } else if (Compressed.Started()) {
    Compressed.Finish(P.Data, P.AlphaRows);
    P.PreEncoded = true;
    P.Filter = "FlateDecode";
    P.AlphaEncoded = true;
    P.AlphaBits = Png.AlphaBitDepth();
  } else {
    P.Data = Png.TakeColorRows();
    P.AlphaRows = Png.TakeAlphaRows();
    P.AlphaBits = Png.AlphaBitDepth();
    P.PredictorRows = true;
  }
  P.Parms = {{"Predictor", "15"},
             {"Colors", std::to_string(Png.Colors())},
             {"BitsPerComponent", std::to_string(P.Bits)},
             {"Columns", std::to_string(P.Width)}};
}

void TIFFParts(platform::TStream& Data, TImageParts& P) {
  TTIFFImage T;
  Data.Seek(0, platform::TSeekOrigin::soBeginning);
  T.LoadFromStream(Data);
  if (T.GetEmpty()) throw EFolioplex("Can not insert an empty TIFF.");
  TTIFFImage::TPDFPiece Made = T.CreatePDFPiece();
  if (!T.PDFDataReady()) throw EFolioplex("Invalid TIFF data.");
  RTIFFPDF I;
  T.GetImageInfo(I);
  CheckPixels(I.Width, I.Height);
  P.Width = I.Width;
  P.Height = I.Height;
  P.Held = std::move(Made.Bytes);
  P.HeldStart = Made.Start;
  P.HeldLength = Made.Length;
  P.PreEncoded = true;
  P.Bits = I.BitsPerComponent;
  P.ColorSpace = I.ColorSpace.empty() ? "DeviceGray" : I.ColorSpace;
  auto Same = [](const std::string& A, const char* B) {
    return A.size() == std::strlen(B) && std::equal(A.begin(), A.end(), B, [](char X, char Y) {
             return std::tolower(uint8_t(X)) == std::tolower(uint8_t(Y));
           });
  };
  if (I.Compression == 2 || I.Compression == 3 || I.Compression == 4) {
    if (I.Compression == 2) {
      P.Parms = {{"K", "0"}, {"EncodedByteAlign", "true"}, {"EndOfBlock", "true"}};
    } else if (I.Compression == 3) {
      P.Parms = {{"EndOfBlock", "true"}};
      if (I.T4Options & 1) {
        P.Parms.push_back({"EndOfLine", "true"});
        P.Parms.push_back({"K", "1"});
        if (I.T4Options & 4) P.Parms.push_back({"EncodedByteAlign", "true"});
      } else {
        P.Parms.push_back({"K", "0"});
      }
    } else {
      P.Parms = {{"K", "-1"}};
    }
    // The codes are white and black runs; a min-is-black page stores white runs as black samples.
    if (I.Photometric == 1) P.Parms.push_back({"BlackIs1", "true"});
    P.Parms.push_back({"Columns", std::to_string(I.Width)});
    P.Parms.push_back({"Rows", std::to_string(I.Height)});
  }
  // Deflate or LZW data as the TIFF stored it, its horizontal differences undone by the filter.
  if (I.Predictor == 2 && (I.FilterName == "FlateDecode" || I.FilterName == "LZWDecode"))
    P.Parms = {{"Predictor", "2"},
               {"Colors", std::to_string(I.SamplesPerPixel)},
               {"BitsPerComponent", std::to_string(I.BitsPerComponent)},
               {"Columns", std::to_string(I.Width)}};
  P.InvertedGray = I.WhiteIsZero && P.ColorSpace == "DeviceGray" &&
                   !(I.Compression == 2 || I.Compression == 3 || I.Compression == 4);
  // The page's alpha becomes a soft mask, as a PNG's does: rows in predictor form, each led by
  // filter byte 0.
  if (const std::string& Alpha = T.GetAlphaSamples();
      !Alpha.empty() && Alpha.size() == size_t(I.Width) * size_t(I.Height)) {
    P.AlphaRows.reserve(Alpha.size() + size_t(I.Height));
    for (size_t At = 0; At < Alpha.size(); At += size_t(I.Width)) {
      P.AlphaRows += '\0';
      P.AlphaRows.append(Alpha, At, size_t(I.Width));
    }
    P.AlphaBits = 8;
  }
  if (Same(I.FilterName, "None") || I.FilterName.empty()) {
    P.Filter.clear();
  } else if (Same(I.FilterName, "CCITTFaxDecode")) {
    P.Filter = "CCITTFaxDecode";
  } else {
    P.Filter = I.FilterName;
    // A filter with parameters is a name, as its DecodeParms is a dictionary.
    P.FilterAsArray = P.Parms.empty();
  }
}

std::string ParmsText(const TImageParts& P) {
  std::string T = "<<";
  for (const auto& [K, V] : P.Parms) T += " /" + K + " " + V;
  return T + " >>";
}

TvnPDObjectPtr ParsedValue(TvnPDBaseDoc* Base, const std::string& V) {
  if (V == "true" || V == "false") return std::make_unique<TvnPDBoolean>(V == "true");
  (void)Base;
  return std::make_unique<TvnPDInteger>(StrToIntSafe(V));
}

std::shared_ptr<TvnPDDictionary> ImageDict(TvnPDBaseDoc* Base, const std::string& Name, int32_t W, int32_t H,
                                           int64_t Length) {
  auto D = std::make_shared<TvnPDDictionary>(Base);
  D->Add("Type", std::make_unique<TvnPDName>("XObject"));
  D->Add("Subtype", std::make_unique<TvnPDName>("Image"));
  D->Add("Name", std::make_unique<TvnPDName>(Name));
  D->Add("Width", std::make_unique<TvnPDInteger>(W));
  D->Add("Height", std::make_unique<TvnPDInteger>(H));
  D->Add("Length", std::make_unique<TvnPDInteger>(int32_t(std::min<int64_t>(Length, INT32_MAX))));
  return D;
}

// The stream holds Data itself: handed over, not copied; Length bytes of it from Start.
std::unique_ptr<TvnPDStream> StreamOf(std::shared_ptr<const std::string> Data, std::shared_ptr<TvnPDDictionary> Dict,
                                      int32_t Num, bool PreEncoded, size_t Start = 0,
                                      size_t Length = std::string::npos) {
  const bool Window = Start != 0 || Length < Data->size();
  auto* Bytes = new TvnMemoryStream(new platform::TSharedBytesStream(std::move(Data)), int64_t(Start),
                                    Window ? int64_t(Length) : 0, Window, true);
  return TvnPDStream::Create(TvnStreamRef::Adopt(Bytes), std::move(Dict), Num, 0, PreEncoded);
}

std::unique_ptr<TvnPDStream> StreamOf(std::string Data, std::shared_ptr<TvnPDDictionary> Dict, int32_t Num,
                                      bool PreEncoded) {
  return StreamOf(std::make_shared<const std::string>(std::move(Data)), std::move(Dict), Num, PreEncoded);
}

const char* InlineAbbreviation(const std::string& Name) {
  static const std::pair<const char*, const char*> Names[] = {
      {"DeviceGray", "G"},       {"DeviceRGB", "RGB"},    {"DeviceCMYK", "CMYK"}, {"CCITTFaxDecode", "CCF"},
      {"DCTDecode", "DCT"},      {"LZWDecode", "LZW"},    {"FlateDecode", "Fl"},  {"RunLengthDecode", "RL"},
      {"ASCIIHexDecode", "AHx"}, {"ASCII85Decode", "A85"}};
  for (const auto& [Long, Short] : Names)
    if (Name == Long) return Short;
  return nullptr;
}

// The picture read into its parts by its kind (0 bitmap, 3 JPEG, 4 PNG, 5 TIFF); a PNG kept as its
// file's rows only when it goes into an image object.
void ReadImageParts(platform::TStream& Data, uint8_t Kind, bool Inline, TImageParts& Parts) {
  switch (Kind) {
    case 0:
      BitmapParts(Data, Parts, !Inline);
      break;
    case 3:
      JPEGParts(Data, Parts);
      break;
    case 4:
      PNGParts(Data, Parts, !Inline);
      break;
    case 5:
      TIFFParts(Data, Parts);
      break;
    default:
      throw EFolioplex("Unsupported image kind.");
  }
}

// The turn of a page shown turned by R (90, 180 or 270) degrees, its corner at (Left, Bottom).
std::string PageTurnText(int32_t R, double PW, double PH, double Left, double Bottom) {
  const double Tx = Left + (R == 270 ? 0 : PW), Ty = Bottom + (R == 90 ? 0 : PH);
  const double Rad = R * std::numbers::pi / 180;
  std::string Text = "1 0 0 1 " + F4(Tx) + " " + F4(Ty) + " cm" + kEol;
  Text += F3(std::cos(Rad)) + " " + F3(std::sin(Rad)) + " " + F3(-std::sin(Rad)) + " " + F3(std::cos(Rad)) + " 0 0 cm" +
          kEol;
  return Text;
}

// The unit square made the picture's W x H box with its top-left corner at (X, Y), turned by Angle
// degrees about that corner.
std::string PictureMatrixText(double X, double Y, double W, double H, int32_t Angle) {
  const double AW = std::fabs(W), AH = std::fabs(H);
  if (Angle == 0 || Angle == 360)
    return F3(AW) + " 0.000 0.000 " + F3(AH) + " " + F3(X) + " " + F3(std::fabs(Y - AH)) + " cm" + kEol;
  const double A = Angle * std::numbers::pi / 180;
  // The bottom-left corner turned about the top-left one (X, Y).
  const double Tx = X + AH * std::sin(A), Ty = Y - AH * std::cos(A);
  std::string Text = "1 0 0 1 " + F3(Tx) + " " + F3(Ty) + " cm" + kEol;
  Text += F3(std::cos(A)) + " " + F3(std::sin(A)) + " " + F3(-std::sin(A)) + " " + F3(std::cos(A)) + " 0 0 cm" + kEol;
  Text += F3(AW) + " 0.000 0.000 " + F3(AH) + " 0 0 cm" + kEol;
  return Text;
}

// The picture as an inline image, from BI to EI. Inline images carry no mask; predictor rows go as
// plain samples (a predictor needs a filter).
std::string InlineImageText(TImageParts& Parts) {
  std::string Samples;
  if (Parts.PredictorRows) {
    const size_t Line = Parts.Data.size() / size_t(Parts.Height);
    Samples.reserve(Parts.Data.size() - size_t(Parts.Height));
    for (size_t At = 0; At + Line <= Parts.Data.size(); At += Line) Samples.append(Parts.Data, At + 1, Line - 1);
  } else {
    Samples = Parts.Held ? std::string(Parts.HeldData()) : std::move(Parts.Data);
  }
  std::string Head = "BI" + std::string(kEol);
  Head += "/W " + std::to_string(Parts.Width) + kEol + "/H " + std::to_string(Parts.Height) + kEol;
  if (!Parts.Palette.empty()) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string Lookup;
    for (const char C : Parts.Palette) Lookup.append({Hex[uint8_t(C) >> 4], Hex[uint8_t(C) & 15]});
    Head += "/CS [/I /RGB " + std::to_string(Parts.Palette.size() / 3 - 1) + " <" + Lookup + ">]" + kEol;
  } else {
    const char* Cs = InlineAbbreviation(Parts.ColorSpace);
    Head += "/CS /" + std::string(Cs != nullptr ? Cs : Parts.ColorSpace.c_str()) + kEol;
  }
  Head += "/BPC " + std::to_string(Parts.Bits) + kEol;
  if (Parts.InvertedCMYK) Head += std::string("/D [1 0 1 0 1 0 1 0]") + kEol;
  if (Parts.InvertedGray) Head += std::string("/D [1 0]") + kEol;
  if (!Parts.Filter.empty()) {
    const char* F = InlineAbbreviation(Parts.Filter);
    const std::string FName = "/" + std::string(F != nullptr ? F : Parts.Filter.c_str());
    Head += "/F " + (Parts.FilterAsArray ? "[" + FName + "]" : FName) + kEol;
    if (!Parts.Parms.empty()) Head += "/DP " + ParmsText(Parts) + kEol;
  }
  // One white-space byte ends ID; the data follows it directly.
  return Head + "ID " + Samples + kEol + "EI" + kEol;
}

// The soft mask of a picture with alpha: its rows in PNG predictor form, a gray image of its own.
std::unique_ptr<TvnPDStream> SoftMaskStream(TvnPDBaseDoc* Base, const std::string& Name, TImageParts& Parts,
                                            int32_t Num) {
  auto D = ImageDict(Base, Name, Parts.Width, Parts.Height, int64_t(Parts.AlphaRows.size()));
  D->Add("BitsPerComponent", std::make_unique<TvnPDInteger>(Parts.AlphaBits));
  D->Add("ColorSpace", std::make_unique<TvnPDName>("DeviceGray"));
  if (Parts.AlphaEncoded) D->Add("Filter", std::make_unique<TvnPDName>("FlateDecode"));
  auto Parms = std::make_unique<TvnPDDictionary>(Base);
  Parms->Add("Colors", std::make_unique<TvnPDInteger>(1));
  Parms->Add("Columns", std::make_unique<TvnPDInteger>(Parts.Width));
  Parms->Add("BitsPerComponent", std::make_unique<TvnPDInteger>(Parts.AlphaBits));
  Parms->Add("Predictor", std::make_unique<TvnPDInteger>(15));
  D->Add("DecodeParms", std::move(Parms));
  return StreamOf(std::move(Parts.AlphaRows), std::move(D), Num, Parts.AlphaEncoded);
}

// The image's colour space: its own name, or for an indexed picture the palette stream PaletteNum
// (-1: none) with its highest index.
TvnPDObjectPtr ImageColorSpace(TvnPDBaseDoc* Base, const TImageParts& Parts, int32_t PaletteNum) {
  if (PaletteNum < 0) return std::make_unique<TvnPDName>(Parts.ColorSpace);
  auto Cs = std::make_unique<TvnPDArray>(Base);
  Cs->Add(std::make_unique<TvnPDName>("Indexed"));
  Cs->Add(std::make_unique<TvnPDName>("DeviceRGB"));
  Cs->Add(std::make_unique<TvnPDInteger>(int32_t(Parts.Palette.size() / 3 - 1)));
  Cs->Add(std::make_unique<TvnPDIndirectRef>(PaletteNum, 0));
  return Cs;
}

// What the image dictionary says of the picture's samples past its size: inverted decoding, filter,
// its parameters and the colour-key mask.
void AddSampleEntries(TvnPDBaseDoc* Base, const TImageParts& Parts, TvnPDDictionary& D) {
  if (Parts.InvertedCMYK) {
    auto Decode = std::make_unique<TvnPDArray>(Base);
    for (int I = 0; I < 8; ++I) Decode->Add(std::make_unique<TvnPDInteger>(I % 2 == 0 ? 1 : 0));
    D.Add("Decode", std::move(Decode));
  }
  if (Parts.InvertedGray) {
    auto Decode = std::make_unique<TvnPDArray>(Base);
    Decode->Add(std::make_unique<TvnPDInteger>(1));
    Decode->Add(std::make_unique<TvnPDInteger>(0));
    D.Add("Decode", std::move(Decode));
  }
  if (!Parts.Filter.empty()) {
    if (Parts.FilterAsArray) {
      auto A = std::make_unique<TvnPDArray>(Base);
      A->Add(std::make_unique<TvnPDName>(Parts.Filter));
      D.Add("Filter", std::move(A));
    } else {
      D.Add("Filter", std::make_unique<TvnPDName>(Parts.Filter));
    }
  }
  if (!Parts.Parms.empty()) {
    auto Parms = std::make_unique<TvnPDDictionary>(Base);
    for (const auto& [K, V] : Parts.Parms) Parms->Add(K, ParsedValue(Base, V));
    D.Add("DecodeParms", std::move(Parms));
  }
  if (!Parts.ColorKey.empty()) {
    auto Key = std::make_unique<TvnPDArray>(Base);
    for (const uint16_t V : Parts.ColorKey) Key->Add(std::make_unique<TvnPDInteger>(V));
    D.Add("Mask", std::move(Key));
  }
}

// The picture as an image XObject, its palette and soft mask objects of their own, added to the
// document and named in the page's resources; the image's resource name.
std::string AddImageXObject(TvnPDPage& P, TvnPDBaseDoc* Base, TImageParts& Parts) {
  TvnPDResource* Res = P.GetResources();
  const std::string Name = Res->NewUnusedResourceName(rkXObject);
  std::string MaskName;
  if (!Parts.AlphaRows.empty()) do
      MaskName = Res->NewUnusedResourceName(rkXObject);
    while (MaskName == Name);

  int32_t MaskNum = -1;
  std::unique_ptr<TvnPDStream> Mask;
  if (!MaskName.empty()) {
    MaskNum = Base->NewObjectNumber();
    Mask = SoftMaskStream(Base, MaskName, Parts, MaskNum);
  }
  // An indexed picture's palette: a stream of its own that the image's colour space names.
  int32_t PaletteNum = -1;
  std::unique_ptr<TvnPDStream> Palette;
  if (!Parts.Palette.empty()) {
    PaletteNum = Base->NewObjectNumber();
    auto D = std::make_shared<TvnPDDictionary>(Base);
    D->Add("Length", std::make_unique<TvnPDInteger>(int32_t(Parts.Palette.size())));
    Palette = StreamOf(Parts.Palette, std::move(D), PaletteNum, false);
  }
  const int32_t Num = Base->NewObjectNumber();
  auto D = ImageDict(Base, Name, Parts.Width, Parts.Height,
                     int64_t(Parts.Held ? Parts.HeldData().size() : Parts.Data.size()));
  D->Add("BitsPerComponent", std::make_unique<TvnPDInteger>(Parts.Bits));
  D->Add("ColorSpace", ImageColorSpace(Base, Parts, PaletteNum));
  AddSampleEntries(Base, Parts, *D);
  if (Mask) D->Add("SMask", std::make_unique<TvnPDIndirectRef>(MaskNum, 0));
  auto Image = Parts.Held ? StreamOf(std::move(Parts.Held), std::move(D), Num, Parts.PreEncoded, Parts.HeldStart,
                                     Parts.HeldLength)
                          : StreamOf(std::move(Parts.Data), std::move(D), Num, Parts.PreEncoded);

  // Built: now registered, palette and mask first.
  if (Palette) Base->AddNewObject(std::move(Palette));
  if (Mask) {
    TvnPDStream* M = Mask.get();
    Base->AddNewObject(std::move(Mask));
    P.AddResource(rkXObject, MaskName, M);
  }
  TvnPDStream* I = Image.get();
  Base->AddNewObject(std::move(Image));
  P.AddResource(rkXObject, Name, I);
  return Name;
}

}  // namespace

void TvnPDContentStream::DrawImage(platform::TStream& Data, uint8_t Kind, double X, double Y, bool Inline, double W,
                                   double H, int32_t Angle) {
  TvnPDPage* P = Page();
  if (P == nullptr) return;
  // Everything is read and built before anything reaches the document, so a picture that fails
  // leaves neither objects nor resource entries behind.
  TImageParts Parts;
  ReadImageParts(Data, Kind, Inline, Parts);

  // Placement. On a page turned by 90, 180 or 270 degrees the picture is placed in the frame the
  // page is shown in: the turn and its own translation open a q/Q of their own.
  const int32_t R = P->GetRotate();
  std::string Text = "q" + std::string(kEol);
  if (R == 90 || R == 180 || R == 270) {
    const double PW = P->GetWidth(), PH = P->GetHeight();
    double Left = 0, Bottom = 0;
    OffsetPoint(Left, Bottom);
    Text += PageTurnText(R, PW, PH, Left, Bottom);
  } else {
    OffsetPoint(X, Y);
  }
  Text += std::string("0 g 0 G") + kEol;
  Text += PictureMatrixText(X, Y, W, H, Angle);

  if (Inline) {
    Append(Text + InlineImageText(Parts) + "Q" + kEol);
    return;
  }
  const std::string Name = AddImageXObject(*P, Document->GetBaseDoc(), Parts);
  Append(Text + "/" + Name + " Do" + kEol + "Q" + kEol);
}

}  // namespace objlib
