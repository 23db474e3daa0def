#include "platform/graphics/PNGObject.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/PNGCodec.h"
#include "platform/memory/Prefault.h"

namespace platform {

namespace {

// A picture file larger than this is refused before it is read.
constexpr int64_t kMaxPNGFileBytes = int64_t(512) << 20;

// The data of a PNG's IDAT chunks joined (the chunks were checked when its rows were read).
std::string ImageData(const std::string& File) {
  std::string Out;
  for (size_t At = 8; At + 12 <= File.size();) {
    const uint32_t Length = uint32_t(uint8_t(File[At])) << 24 | uint32_t(uint8_t(File[At + 1])) << 16 |
                            uint32_t(uint8_t(File[At + 2])) << 8 | uint8_t(File[At + 3]);
    if (Length > File.size() - At - 12) break;
    if (File.compare(At + 4, 4, "IDAT") == 0) Out.append(File, At + 8, Length);
    if (File.compare(At + 4, 4, "IEND") == 0) break;
    At += size_t(Length) + 12;
  }
  return Out;
}

// The tRNS colour of a grey or RGB picture, each sample cut to the picture's depth.
std::vector<uint16_t> TransparentColour(const TPNGReader& R) {
  const uint16_t Top = uint16_t((1u << R.BitDepth) - 1);
  if (R.ColorType == 0) return {uint16_t(R.TransparentGrey & Top)};
  return {uint16_t(R.TransparentRed & Top), uint16_t(R.TransparentGreen & Top), uint16_t(R.TransparentBlue & Top)};
}

// One row of W pixels with an alpha channel into a colour row and an alpha row in predictor form
// (filter byte 0 first).
void SplitAlpha(const uint8_t* In, size_t W, size_t ColorBytes, char* Color, char* Alpha) {
  Color[0] = Alpha[0] = 0;
  SplitAlphaSamples(In, W, ColorBytes, reinterpret_cast<uint8_t*>(Color + 1), reinterpret_cast<uint8_t*>(Alpha + 1));
}

}  // namespace

void TPNGObject::Clear() {
  file_.clear();
  stored_.clear();
  colorRows_.clear();
  alphaRows_.clear();
  palette_.clear();
  transparent_.reset();
  width_ = height_ = bitDepth_ = colorType_ = 0;
  interlaced_ = false;
  dpiX_ = dpiY_ = 0;
}

void TPNGObject::LoadFromStream(TStream& Stream) {
  Clear();
  const int64_t Left = Stream.Size() - Stream.Position();
  if (Left > kMaxPNGFileBytes) throw EGraphicLimit("PNG file too large");
  std::string File = Stream.ReadRemaining();
  TPNGReader R(File);
  if (R.OutOfMemory()) throw EGraphicLimit("Out of memory for PNG");
  if (!R.ReadHeader(GraphicLimits().MaxPixels)) {
    if (R.Width > 0 && R.Height > 0 && int64_t(R.Width) * int64_t(R.Height) > GraphicLimits().MaxPixels)
      throw EGraphicLimit("PNG image too large");
    throw EInvalidGraphic("Invalid PNG data");
  }
  // Held whole on every road but that of an alpha channel handed to a sink, counted below: past
  // the budget, refused first.
  const bool AlphaChannel = R.ColorType == 4 || R.ColorType == 6;
  if (!(AlphaChannel && alphaSink_)) CheckPictureSize(R.Width, R.Height);
  if (R.ColorType == 3 && R.Palette.empty()) throw EInvalidGraphic("PNG palette missing");
  if (!R.Start(0) || R.RowBytes == 0) throw EInvalidGraphic("Invalid PNG data");
  const size_t Line = R.RowBytes + 1, H = R.Height;
  if (Line > SIZE_MAX / H) throw EGraphicLimit("PNG image too large");

  // A palette whose only transparency is one fully transparent entry is a colour key.
  const std::vector<uint8_t>& PA = R.PaletteAlpha;
  const size_t NotOpaque = size_t(std::count_if(PA.begin(), PA.end(), [](uint8_t V) { return V != 255; }));
  const auto First = std::find_if(PA.begin(), PA.end(), [](uint8_t V) { return V != 255; });
  const bool KeyOnly = NotOpaque == 0 || (NotOpaque == 1 && *First == 0);
  if (!R.Interlaced && (R.ColorType == 0 || R.ColorType == 2 || (R.ColorType == 3 && KeyOnly))) {
    // The rows are checked through one row buffer; the data goes as the file holds it.
    std::string Row(Line, '\0');
    std::vector<uint8_t*> Pointers(H, reinterpret_cast<uint8_t*>(Row.data()) + 1);
    if (!R.ReadImage(Pointers.data())) throw EInvalidGraphic("Invalid PNG data");
    stored_ = ImageData(File);
    if (stored_.empty()) throw EInvalidGraphic("Invalid PNG data");
    if (R.ColorType == 3 && NotOpaque == 1) {
      transparent_ = std::vector<uint16_t>{uint16_t(First - PA.begin())};
    } else if (R.HasTransparentColor) {
      transparent_ = TransparentColour(R);
    }
    TakeHeader(R);
    file_ = std::move(File);
    return;
  }

  const size_t W = R.Width;
  const size_t Sample = size_t(R.BitDepth) / 8, Colors = R.ColorType == 6 ? 3 : 1;
  const size_t Pixel = (Colors + 1) * Sample, ColorLine = 1 + W * Colors * Sample, AlphaLine = 1 + W * Sample;
  // What the rows take while they are read and split, beside the file: an alpha channel read a row
  // at a time goes straight into its two planes; otherwise all rows are read into one buffer, and
  // an alpha channel is moved out of it into a plane of its own and the colour rows copied to their
  // size, or a palette's transparency adds a plane of 8-bit alpha.
  // Rows handed to a sink are held a row at a time.
  const bool ByRow = AlphaChannel && !R.Interlaced;
  TAlphaRowSink* const Sink = AlphaChannel ? alphaSink_ : nullptr;
  const int64_t Kept = Sink ? 1 : int64_t(H);
  const int64_t Planes = ByRow          ? Kept * int64_t(ColorLine + AlphaLine) + int64_t(Line)
                         : AlphaChannel ? int64_t(H) * int64_t(Line) + Kept * int64_t(AlphaLine + ColorLine)
                                        : int64_t(H) * int64_t(Line + (R.ColorType == 3 ? 1 + W : 0));
  CheckImageBudget(R.Width, R.Height, Planes + int64_t(File.size()));
  if (Sink) Sink->Start(int32_t(W), int32_t(H), ColorLine, AlphaLine);

  std::string Rows;
  // Planes written from end to end: their pages are made present at once.
  const auto Plane = [](std::string& Bytes, size_t Size) {
    Bytes.reserve(Size);
    PrefaultForWrite(Bytes.data(), Size);
    Bytes.assign(Size, '\0');
  };
  if (ByRow) {
    // Into the planes, or a row at a time to the sink through two rows of their own.
    std::string Alpha;
    Plane(Rows, Sink ? ColorLine : H * ColorLine);
    Plane(Alpha, Sink ? AlphaLine : H * AlphaLine);
    std::vector<uint8_t> Row(Line);
    uint8_t* const Into = Row.data();
    for (size_t Y = 0; Y < H; ++Y) {
      if (!R.ReadRows(&Into, 1)) throw EInvalidGraphic("Invalid PNG data");
      char* const ColorRow = Rows.data() + (Sink ? 0 : Y * ColorLine);
      char* const AlphaRow = Alpha.data() + (Sink ? 0 : Y * AlphaLine);
      SplitAlpha(Into, W, Colors * Sample, ColorRow, AlphaRow);
      if (Sink) Sink->Row(std::string_view(ColorRow, ColorLine), std::string_view(AlphaRow, AlphaLine));
    }
    if (Sink) {
      std::string().swap(Rows);
      std::string().swap(Alpha);
    }
    alphaRows_ = std::move(Alpha);
  } else {
    // All rows land in predictor form in one buffer.
    Plane(Rows, Line * H);
    std::vector<uint8_t*> Pointers(H);
    for (size_t Y = 0; Y < H; ++Y) Pointers[Y] = reinterpret_cast<uint8_t*>(Rows.data()) + Y * Line + 1;
    if (!R.ReadImage(Pointers.data())) throw EInvalidGraphic("Invalid PNG data");
  }

  if (AlphaChannel && !ByRow && Sink) {
    std::string ColorRow(ColorLine, '\0'), AlphaRow(AlphaLine, '\0');
    for (size_t Y = 0; Y < H; ++Y) {
      SplitAlpha(reinterpret_cast<const uint8_t*>(Rows.data()) + Y * Line + 1, W, Colors * Sample, ColorRow.data(),
                 AlphaRow.data());
      Sink->Row(ColorRow, AlphaRow);
    }
    std::string().swap(Rows);
  } else if (AlphaChannel && !ByRow) {
    std::string Alpha(H * AlphaLine, '\0');
    char* Out = Rows.data();
    char* A = Alpha.data();
    for (size_t Y = 0; Y < H; ++Y) {
      const char* In = Rows.data() + Y * Line + 1;
      *Out++ = 0;
      *A++ = 0;
      for (size_t X = 0; X < W; ++X, In += Pixel) {
        std::memmove(Out, In, Colors * Sample);  // never ahead of In
        Out += Colors * Sample;
        std::memcpy(A, In + Colors * Sample, Sample);
        A += Sample;
      }
    }
    Rows.resize(H * ColorLine);
    Rows.shrink_to_fit();
    alphaRows_ = std::move(Alpha);
  } else if (R.ColorType == 3 && !R.PaletteAlpha.empty()) {
    if (NotOpaque == 1 && *First == 0) {
      transparent_ = std::vector<uint16_t>{uint16_t(First - PA.begin())};
    } else if (NotOpaque > 0) {
      // Entries partly transparent, or more than one: an alpha per pixel from its index.
      uint8_t Of[256];
      for (int I = 0; I < 256; ++I) Of[I] = size_t(I) < PA.size() ? PA[size_t(I)] : 255;
      std::string Alpha(H * (1 + W), '\0');
      const int Bits = R.BitDepth, Mask = (1 << Bits) - 1;
      for (size_t Y = 0; Y < H; ++Y) {
        const uint8_t* In = reinterpret_cast<const uint8_t*>(Rows.data()) + Y * Line + 1;
        char* A = Alpha.data() + Y * (1 + W) + 1;
        for (size_t X = 0; X < W; ++X) {
          const size_t Bit = X * size_t(Bits);
          const int Index = (In[Bit / 8] >> (8 - Bits - int(Bit % 8))) & Mask;
          A[X] = char(Of[Index]);
        }
      }
      alphaRows_ = std::move(Alpha);
    }
  } else if (R.HasTransparentColor) {
    transparent_ = TransparentColour(R);
  }
  colorRows_ = std::move(Rows);
  TakeHeader(R);
  file_ = std::move(File);
}

void TPNGObject::TakeHeader(const TPNGReader& R) {
  width_ = int32_t(R.Width);
  height_ = int32_t(R.Height);
  bitDepth_ = R.BitDepth;
  colorType_ = R.ColorType;
  interlaced_ = R.Interlaced;
  palette_ = R.Palette;
  dpiX_ = R.DpiX;
  dpiY_ = R.DpiY;
}

const std::string& TPNGObject::ColorRows() const {
  if (!colorRows_.empty() || stored_.empty()) return colorRows_;
  // Read once already: the file is known good.
  TPNGReader R(file_);
  if (R.OutOfMemory() || !R.ReadHeader(GraphicLimits().MaxPixels) || !R.Start(0)) return colorRows_;
  const size_t Line = R.RowBytes + 1, H = R.Height;
  std::string Rows(Line * H, '\0');
  std::vector<uint8_t*> Pointers(H);
  for (size_t Y = 0; Y < H; ++Y) Pointers[Y] = reinterpret_cast<uint8_t*>(Rows.data()) + Y * Line + 1;
  if (R.ReadImage(Pointers.data())) colorRows_ = std::move(Rows);
  return colorRows_;
}

std::string TPNGObject::TakeColorRows() {
  ColorRows();
  return std::move(colorRows_);
}

void TPNGObject::SaveToStream(TStream& Stream) { Stream.WriteString(file_); }

void TPNGObject::AssignTo(TBitmap& Dest) const {
  TBitmap B;
  TPNGInfo Info;
  if (ReadPNG(file_, GraphicLimits().MaxPixels, B, Info) != TPNGResult::Ok) throw EInvalidGraphic("Invalid PNG data");
  if (!Info.Alpha) B.SetPixelFormat(TPixelFormat::pf24bit);
  Dest = std::move(B);
}

}  // namespace platform
