#include "objlib/images/TIFFImage.h"

#include <tiff.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "objlib/cos/ObjlibLimits.h"
#include "pdfbase/codecs/LZW.h"
#include "pdfbase/codecs/TIFFDirectory.h"
#include "platform/crypto/Random.h"
#include "platform/rtl/SysUtils.h"

namespace objlib {

namespace {

constexpr const char* kColorType = "TIFF has unknown or unsupported ColorType.";
constexpr const char* kInvalidData = "Invalid TIFF Stream data.";

[[noreturn]] void Raise(const std::string& Message) { throw platform::Exception(Message); }

int32_t Whole(double V) { return std::isfinite(V) && V > 0 && V < 2147483647.0 ? int32_t(std::lround(V)) : 0; }

// The compression the page is saved with: its own where PDF has a filter for it and the samples
// allow it; LZW otherwise (bilevel pages: Group 4).
uint16_t SavedCompression(uint16_t Own, bool Bilevel) {
  switch (Own) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
      return Own;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return Bilevel ? Own : COMPRESSION_LZW;
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG:
      return Bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_JPEG;
    default:
      return Bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
  }
}

}  // namespace

TTIFFImage::TTIFFImage() { ResetImage(); }

void TTIFFImage::ResetImage() {
  reader_.reset();
  index_ = -1;
  count_ = 0;
  empty_ = true;
  ready_ = false;
  info_ = pdfbase::TTIFFPage();
  pixels_ = platform::TTIFFPixels();
  pixels_.Width = pixels_.Height = 0;
  decoded_ = pdfbase::TTIFFDecodeStatus::Ok;
  pdf_ = RTIFFPDF();
}

void TTIFFImage::Assign(const TTIFFImage& Source) {
  if (&Source == this) return;
  *this = Source;
  ready_ = false;
}

void TTIFFImage::SetTransparent(bool) { Raise("Can not use tranparency for a TIFF"); }

void TTIFFImage::LoadFromFile(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  if (!In) Raise("Cannot open file \"" + FileName + "\"");
  std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  LoadBytes(std::move(Bytes));
}

void TTIFFImage::LoadFromStream(platform::TStream& Stream) { LoadBytes(Stream.ReadRemaining()); }

void TTIFFImage::LoadBytes(std::string Bytes) {
  ResetImage();
  auto Reader = std::make_shared<pdfbase::TPDFTIFF>();
  Reader->AcceptBigTIFF = true;
  Reader->LoadFromString(Bytes, -1, Limits());
  if (!Reader->Valid || Reader->PageCount == 0 || Reader->Pages.empty()) Raise("Invalid image.");
  count_ = int32_t(std::min<size_t>(Reader->PageCount, Reader->Pages.size()));
  reader_ = std::move(Reader);
  index_ = 0;
  empty_ = false;
  ReadPage();
}

pdfbase::TTIFFLimits TTIFFImage::Limits() {
  pdfbase::TTIFFLimits L;
  L.MaxDecodedSize = ObjlibLimits().MaxDecodedStreamSize;
  L.MaxImagePixels = ObjlibLimits().MaxImagePixels;
  return L;
}

void TTIFFImage::ReadPage() {
  if (!reader_ || index_ < 0 || size_t(index_) >= reader_->Pages.size()) Raise("Invalid image.");
  const pdfbase::TTIFFPage& Page = reader_->Pages[size_t(index_)];
  info_ = Page;
  info_.Strips.clear();
  pdfbase::TTIFFSamples Samples;
  std::string Reason;
  decoded_ = pdfbase::DecodeTIFFSamples(Page, Limits(), Samples, Reason);
  pixels_ = platform::TTIFFPixels();
  pixels_.Width = Page.Width;
  pixels_.Height = Page.Height;
  pixels_.BitsPerSample = uint16_t(std::clamp(Page.BitsPerSample, 0, 0xFFFF));
  // The size stays known when there are no samples; CreatePDFStream tells why.
  if (decoded_ == pdfbase::TTIFFDecodeStatus::Ok) {
    pixels_.BitsPerSample = Samples.BitsPerSample;
    pixels_.SamplesPerPixel = Samples.SamplesPerPixel;
    pixels_.Photometric = Samples.Photometric;
    pixels_.Rows = std::move(Samples.Rows);
  }
  ready_ = false;
}

void TTIFFImage::SelectImage(int32_t Index) {
  if (Index < 0 || Index >= count_) Raise("Image index is out of bounds.");
  if (!reader_) Raise("Invalid image.");
  index_ = Index;
  ReadPage();
}

int32_t TTIFFImage::GetDpiX() const { return Whole(info_.XResolution) & 0xFFFF; }

int32_t TTIFFImage::GetDpiY() const {
  const int32_t Y = Whole(info_.YResolution) & 0xFFFF;
  return Y != 0 ? Y : GetDpiX();
}

std::string TTIFFImage::SavedPage() const {
  if (empty_) Raise("Invalid image.");
  if (decoded_ == pdfbase::TTIFFDecodeStatus::ColorType) Raise(kColorType);
  if (decoded_ == pdfbase::TTIFFDecodeStatus::Compression) Raise("TIFF Compression not supported.");
  if (pixels_.Rows.empty()) Raise(kInvalidData);
  platform::TTIFFWriteOptions O;
  O.Compression = SavedCompression(uint16_t(info_.Compression), pixels_.BitsPerSample == 1);
  O.T4Options = uint32_t(info_.T4Options) & ~uint32_t(GROUP3OPT_UNCOMPRESSED);
  O.JPEGQuality = 100;
  O.XResolution = info_.XResolution > 0 ? info_.XResolution : 72;
  O.YResolution = info_.YResolution > 0 ? info_.YResolution : O.XResolution;
  O.ResolutionUnit = info_.XResolution > 0 ? uint16_t(info_.ResolutionUnit) : uint16_t(RESUNIT_INCH);
  std::string Out, Error;
  if (!platform::WriteTIFFPage(pixels_, O, Out, Error)) Raise("Invalid TIFF Stream data (" + Error + ").");
  return Out;
}

void TTIFFImage::SaveToStream(platform::TStream& Stream) {
  const std::string Tiff = SavedPage();
  Stream.SetPosition(0);
  Stream.SetSize(0);
  Stream.WriteString(Tiff);
}

void TTIFFImage::SaveToFile(const std::string& FileName) {
  const std::string Tiff = SavedPage();
  namespace fs = std::filesystem;
  const fs::path Target(FileName);
  uint8_t R[8] = {};
  platform::crypto::RandomBytes(R, sizeof R);
  char Suffix[40];
  std::snprintf(Suffix, sizeof Suffix, ".%d.%02x%02x%02x%02x.tmp", int(getpid()), R[0], R[1], R[2], R[3]);
  const fs::path Temp = Target.string() + Suffix;
  {
    std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
    Out.write(Tiff.data(), std::streamsize(Tiff.size()));
    Out.flush();
    if (!Out) {
      std::error_code Ec;
      fs::remove(Temp, Ec);
      Raise("Cannot write file \"" + FileName + "\"");
    }
  }
  std::error_code Ec;
  fs::rename(Temp, Target, Ec);
  if (Ec) {
    fs::remove(Temp, Ec);
    Raise("Cannot replace file \"" + FileName + "\"");
  }
}

void TTIFFImage::CreatePDFStream(platform::TStream& Stream) {
  ready_ = false;
  const std::string Tiff = SavedPage();
  if (Tiff.size() < 8) Raise("Invalid TIFF Stream size.");
  if (Tiff[0] == 'M' && Tiff[1] == 'M') Raise("Invalid TIFF Stream format (BE not supported).");
  const pdfbase::TTIFFReader R(Tiff, false);
  pdf_ = RTIFFPDF();
  pdf_.Constant = 1;
  if (R.U16(2) != 42) Raise("Invalid TIFF Stream version.");
  pdf_.TIFFDataSize = int32_t(Tiff.size());
  const uint32_t Ifd = R.U32(4);
  if (uint64_t(Ifd) + 2 >= Tiff.size()) Raise("TIFF Stream is corrupted.");
  const uint16_t Count = R.U16(Ifd);
  if (!R.Has(uint64_t(Ifd) + 2, uint64_t(Count) * 12 + 4)) Raise("Invalid TIFF Stream size.");
  int32_t RowsPerStrip = -1;
  bool HaveOffsets = false, HaveCounts = false;
  for (uint16_t I = 0; I < Count; ++I) {
    const pdfbase::TTIFFEntry E = pdfbase::ReadTIFFEntry(R, uint64_t(Ifd) + 2 + uint64_t(I) * 12);
    const int32_t V = E.Integers.empty() ? int32_t(E.Value) : E.Integers.back();
    switch (E.Tag) {
      case 256:
        pdf_.Width = V;
        break;
      case 257:
        pdf_.Height = V;
        break;
      case 258:
        pdf_.BitsPerComponent = V;
        break;
      case 259:
        pdf_.Compression = V;
        switch (V) {
          case 1:
            pdf_.FilterName = "None";
            break;
          case 2:
          case 3:
          case 4:
            pdf_.FilterName = "CCITTFaxDecode";
            break;
          case 5:
            pdf_.FilterName = "LZWDecode";
            break;
          case 7:
            pdf_.FilterName = "DCTDecode";
            break;
          case 8:
          case 32946:
            pdf_.FilterName = "FlateDecode";
            break;
          case 32773:
            pdf_.FilterName = "RunLengthDecode";
            break;
          default:
            Raise("TIFF Compression not supported.");
        }
        break;
      case 262:
        pdf_.Photometric = V;
        switch (V) {
          case 0:
            pdf_.ColorSpace = "DeviceGray";
            pdf_.WhiteIsZero = true;
            break;
          case 1:
            pdf_.ColorSpace = "DeviceGray";
            break;
          case 2:
          case 6:
            pdf_.ColorSpace = "DeviceRGB";
            break;
          case 3:
            pdf_.ColorSpace = "Indexed";
            break;
          case 5:
            pdf_.ColorSpace = "DeviceCMYK";
            break;
          case 8:
            pdf_.ColorSpace = "Lab";
            break;
          default:
            Raise(kColorType);
        }
        break;
      case 266:
        pdf_.FillOrder = V;
        break;
      case 273:
      case 279: {
        std::vector<uint32_t> Values;
        for (int32_t X : E.Integers) Values.push_back(uint32_t(X));
        if (Values.empty()) Values.push_back(E.Value);
        (E.Tag == 273 ? pdf_.StripOffsets : pdf_.StripByteCounts) = Values;
        (E.Tag == 273 ? HaveOffsets : HaveCounts) = true;
        break;
      }
      case 277:
        pdf_.SamplesPerPixel = V;
        break;
      case 278:
        RowsPerStrip = V;
        break;
      case 282:
      case 283: {
        const uint32_t Num = R.U32(E.Value), Den = R.U32(uint64_t(E.Value) + 4);
        const int32_t Res = Den != 0 ? int32_t(std::lround(double(Num) / Den)) : 72;
        (E.Tag == 282 ? pdf_.XResolution : pdf_.YResolution) = Res;
        break;
      }
      case 292:
        pdf_.T4Options = V;
        break;
      case 317:
        pdf_.Predictor = V;
        break;
      default:
        break;
    }
  }
  (void)RowsPerStrip;
  if (R.U32(uint64_t(Ifd) + 2 + uint64_t(Count) * 12) > 0) Raise("Can not process multipage TIFF.");
  if (!HaveOffsets || !HaveCounts || pdf_.StripOffsets.size() != pdf_.StripByteCounts.size()) Raise(kInvalidData);
  if (pdf_.Compression == 7) pdf_.BitsPerComponent = 8;
  std::string Data;
  for (size_t I = 0; I < pdf_.StripOffsets.size(); ++I) {
    if (!R.Has(pdf_.StripOffsets[I], pdf_.StripByteCounts[I])) Raise("Invalid TIFF Stream size reading data.");
    Data += R.Bytes(pdf_.StripOffsets[I], pdf_.StripByteCounts[I]);
  }
  if (pdf_.Compression == 5) {
    // TIFF's LZW is PDF's with EarlyChange 1; encoded again as one stream without predictor.
    pdfbase::TPDFLZWDecompressor Decoder;
    Decoder.EarlyChange = true;
    Decoder.Limit = ObjlibLimits().MaxDecodedStreamSize;
    Data = pdfbase::EncodeLZW(Decoder.Decode(Data), true);
    pdf_.Predictor = 0;
  }
  Stream.WriteString(Data);
  pdf_.PDFDataSize = int32_t(Stream.Size());
  if (pdf_.PDFDataSize == 0) Raise(kInvalidData);
  ready_ = true;
}

void TTIFFImage::GetImageInfo(RTIFFPDF& Info) const {
  const int32_t Fill = Info.FillOrder;
  Info = pdf_;
  Info.FillOrder = Fill;
}

}  // namespace objlib
