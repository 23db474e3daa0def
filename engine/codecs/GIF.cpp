/*
 * Reads a whole GIF stream for the platform's reader, and turns a bitmap into a GIF file in two
 * calls: LoadFromBitmap first, then SaveToStream. Loading feeds the pixels to an octree that is
 * folded until few enough leaves remain; the leaves give the palette, and a cached lookup maps the
 * pixels to indexes. Saving writes the headers and palette, then runs the indexes through the LZW
 * encoder, whose codes pass from a bit buffer into length-prefixed sub-blocks. The encoder's code
 * width and next free code must change in step with what a reader derives from the same codes, so
 * the order of emitting and counting matters.
 */
#include "engine/codecs/GIF.h"

#include <algorithm>
#include <cstring>

#include "engine/core/EngineLimits.h"

namespace engine {

using platform::TBitmap;
using platform::TPixelFormat;
using platform::TRGBQuad;
using platform::TStream;

// ---------------------------------------------------------------- reading

void TPDFGIFDecoder::LoadFromStream(TStream& Source) {
  std::string data;
  char buffer[65536];
  for (int32_t got; (got = Source.Read(buffer, int32_t(sizeof buffer))) > 0;) data.append(buffer, size_t(got));
  Load(data);
}

bool TPDFGIFDecoder::DrawToBitmap(TBitmap& Bitmap) {
  // A failed draw may have any cause, so the bitmap is reset here to the one empty state the
  // caller can expect.
  if (DrawFirstImage(Bitmap, EngineLimits().MaxImagePixels) == platform::TGIFDrawResult::gdDrawn) return true;
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  Bitmap.SetSize(0, 0);
  return false;
}

// ---------------------------------------------------------------- quantising

TColorQuantizer::TColorQuantizer(int32_t MaxColors, int32_t ColorBits)
    : maxColors_(MaxColors), colorBits_(std::clamp(ColorBits, 1, 8)) {}

// Walks down one level per bit, highest first, taking one bit of each channel as the child number.
// For red 200, green 100, blue 50 the top bits 1, 0, 0 give child 4 and the next bits 1, 1, 0 give
// child 6. The walk ends early at a node that Reduce made a leaf, so later pixels of that region
// join its sums.
void TColorQuantizer::AddColor(uint8_t R, uint8_t G, uint8_t B) {
  if (!root_) {
    root_ = std::make_unique<TOctreeNode>();
    root_->Next = reducible_[0];
    reducible_[0] = root_.get();
  }
  TOctreeNode* node = root_.get();
  for (int level = 0; !node->IsLeaf && level < colorBits_; ++level) {
    int shift = 7 - level;
    int i = ((R >> shift) & 1) << 2 | ((G >> shift) & 1) << 1 | ((B >> shift) & 1);
    auto& child = node->Children[size_t(i)];
    if (!child) {
      child = std::make_unique<TOctreeNode>();
      if (level + 1 == colorBits_) {
        child->IsLeaf = true;
        ++LeafCount;
      } else {
        // Inner nodes are chained per level for Reduce to find. The links are plain pointers; the
        // parent owns the node.
        child->Next = reducible_[size_t(level + 1)];
        reducible_[size_t(level + 1)] = child.get();
      }
    }
    node = child.get();
  }
  node->PixelCount++;
  node->RedSum += R;
  node->GreenSum += G;
  node->BlueSum += B;
}

// Folds one inner node of the deepest level that has any. No inner node lies below it, so its
// children are all leaves.
void TColorQuantizer::Reduce() {
  int level = colorBits_ - 1;
  while (level > 0 && !reducible_[size_t(level)]) --level;
  TOctreeNode* node = reducible_[size_t(level)];
  if (!node) return;
  reducible_[size_t(level)] = node->Next;
  int children = 0;
  for (auto& c : node->Children) {
    if (!c) continue;
    node->PixelCount += c->PixelCount;
    node->RedSum += c->RedSum;
    node->GreenSum += c->GreenSum;
    node->BlueSum += c->BlueSum;
    // Leaves are on no reducible list, so freeing one leaves no dangling link behind.
    c.reset();
    ++children;
  }
  node->IsLeaf = true;
  // The children go and the node itself becomes a leaf: three children lower the count by two, a
  // single child leaves it unchanged.
  LeafCount -= children - 1;
}

void TColorQuantizer::BuildPalette(TOctreeNode* Node, std::vector<TRGBQuad>& Palette) {
  if (!Node) return;
  if (Node->IsLeaf) {
    // Indexes must fit the 8-bit pixels of the output.
    if (Palette.size() >= 256) return;
    Node->Index = static_cast<int32_t>(Palette.size());
    uint32_t n = std::max<uint32_t>(Node->PixelCount, 1);
    Palette.push_back(TRGBQuad{static_cast<uint8_t>(Node->BlueSum / n), static_cast<uint8_t>(Node->GreenSum / n),
                               static_cast<uint8_t>(Node->RedSum / n), 0});
    return;
  }
  for (auto& c : Node->Children) BuildPalette(c.get(), Palette);
}

// Two passes over Source: the first builds the tree and folds it after each row, so the count may
// exceed the limit only within a row; the second maps each pixel to the palette. The tree outlives
// the call, so use a new quantizer for each image.
std::unique_ptr<TBitmap> TColorQuantizer::Quantize(const TBitmap& Source) {
  const int32_t w = Source.Width(), h = Source.Height();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Source.ScanLine(y);
    for (int32_t x = 0; x < w; ++x, s += 3) AddColor(s[2], s[1], s[0]);
    while (LeafCount > maxColors_) Reduce();
  }
  std::vector<TRGBQuad> palette;
  BuildPalette(root_.get(), palette);
  // Unused entries become black; the writer's colour table has a fixed length.
  palette.resize(256);
  auto out = std::make_unique<TBitmap>();
  out->SetPixelFormat(TPixelFormat::pf8bit);
  out->SetPalette(palette);
  out->SetSize(w, h);
  TFastColorLookup lookup(palette);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Source.ScanLine(y);
    uint8_t* d = out->ScanLine(y);
    for (int32_t x = 0; x < w; ++x, s += 3) d[x] = lookup.Lookup(s[2], s[1], s[0]);
  }
  return out;
}

TFastColorLookup::TFastColorLookup(const std::vector<TRGBQuad>& Palette)
    : palette_(Palette.begin(), Palette.begin() + std::min<ptrdiff_t>(256, std::ssize(Palette))),
      cache_(32768, 0xFFFF) {
  for (size_t i = 0; i < palette_.size(); ++i) {
    const TRGBQuad& q = palette_[i];
    size_t key = size_t(q.rgbRed >> 3) | size_t(q.rgbGreen >> 3) << 5 | size_t(q.rgbBlue >> 3) << 10;
    // The cache has one cell per 5-bit red, green and blue: 200, 100, 50 falls in 25 + 12 * 32 + 6
    // * 1024 = 6553. When several palette colours share a cell, the first keeps it.
    if (cache_[key] == 0xFFFF) cache_[key] = static_cast<uint16_t>(i);
  }
}

// An unknown cell is filled by a search for the smallest sum of channel differences, the lower
// index winning a tie. The colour that asks first decides for its whole cell, so the result can
// depend on the order of calls.
uint8_t TFastColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue) {
  if (palette_.empty()) return 0;
  size_t key = size_t(Red >> 3) | size_t(Green >> 3) << 5 | size_t(Blue >> 3) << 10;
  if (cache_[key] != 0xFFFF) return static_cast<uint8_t>(cache_[key]);
  int best = 0, bestD = 0x30000;
  for (size_t i = 0; i < palette_.size(); ++i) {
    int d = std::abs(int(palette_[i].rgbRed) - Red) + std::abs(int(palette_[i].rgbGreen) - Green) +
            std::abs(int(palette_[i].rgbBlue) - Blue);
    if (d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
    }
  }
  cache_[key] = static_cast<uint16_t>(best);
  return static_cast<uint8_t>(best);
}

// ---------------------------------------------------------------- LZW encoding

void THashTable::Clear() { slots_.fill(0xFFFFFFFFu); }

// A slot packs a 20-bit key above a 12-bit code. Compress hands out codes up to 4094 only, so no
// key can equal the empty mark 0xFFFFF, which would need prefix 4095.
void THashTable::Insert(uint32_t Key, uint16_t Code) {
  int32_t h = Hash(Key);
  for (int probes = 0; (slots_[size_t(h)] >> 12) != 0xFFFFF; ++probes) {
    if (probes == 8009) {
      // The probe cycle held no free slot; any free slot serves, since Lookup scans the same way.
      h = static_cast<int32_t>(
          std::find_if(slots_.begin(), slots_.end(), [](uint32_t s) { return (s >> 12) == 0xFFFFF; }) - slots_.begin());
      if (h == 8009) return;
      break;
    }
    // The next slot is twice this one modulo 8009: 3000 leads to 6000, and 5000 to 1991. Zero
    // would lead to itself, so it goes to 8008 instead. Lookup must take the same steps.
    h = h == 0 ? -1 : h - (8009 - h);
    if (h < 0) h += 8009;
  }
  slots_[size_t(h)] = Key << 12 | (Code & 0xFFFu);
}

int32_t THashTable::Lookup(uint32_t Key) const {
  int32_t h = Hash(Key);
  for (int probes = 0; probes < 8009; ++probes) {
    uint32_t s = slots_[size_t(h)];
    if ((s >> 12) == 0xFFFFF) return -1;
    if ((s >> 12) == Key) return static_cast<int32_t>(s & 0xFFF);
    h = h == 0 ? -1 : h - (8009 - h);
    if (h < 0) h += 8009;
  }
  return -1;
}

void TGIFStream::Put(uint8_t B) {
  buffer_[size_t(count_++)] = B;
  if (count_ == 255) Flush();
}

void TGIFStream::Flush() {
  // A sub-block of length 0 would end the image data, so an empty buffer writes nothing.
  if (count_ == 0) return;
  uint8_t len = static_cast<uint8_t>(count_);
  out_.WriteBuffer(&len, 1);
  out_.WriteBuffer(buffer_.data(), count_);
  count_ = 0;
}

void TAbstractGIFEncoder::Encode(TStream& Out, int32_t BitsPerPixel, const uint8_t* Data, int32_t Width,
                                 int32_t Height) {
  if (BitsPerPixel < 2) BitsPerPixel = 2;
  uint8_t min = static_cast<uint8_t>(BitsPerPixel);
  Out.WriteBuffer(&min, 1);
  initialCodeSize_ = codeSize_ = BitsPerPixel + 1;
  maxCode_ = (1 << codeSize_) - 1;
  // With 8 bits, 0 to 255 are pixels, 256 clears, 257 ends, and 258 is the first code for a pair;
  // codes start 9 bits wide.
  clearCode_ = 1 << BitsPerPixel;
  endCode_ = clearCode_ + 1;
  nextCode_ = clearCode_ + 2;
  data_ = Data;
  width_ = Width;
  height_ = Height;
  bitBuffer_ = 0;
  bitCount_ = 0;
  clearPending_ = false;
  stream_ = std::make_unique<TGIFStream>(Out);
  if (Data && Width > 0 && Height > 0) {
    pixel_ = Data;
    pixelsLeft_ = int64_t(Width) * Height;
    Compress();
  }
  // The end code pushes out the last partial byte, so it must come before the flush. Without
  // pixels it is the only code.
  EmitCode(endCode_);
  stream_->Flush();
  stream_.reset();
  uint8_t zero = 0;
  Out.WriteBuffer(&zero, 1);
}

// Packs codes lowest bit first. At 9 bits, code 256 gives byte 0x00 and leaves one bit set; code 5
// then joins above it and gives 0x0B, leaving two bits. At most 7 bits wait, so a 12-bit code
// always fits.
void TAbstractGIFEncoder::EmitCode(int32_t Code) {
  bitBuffer_ |= uint32_t(Code) << bitCount_;
  bitCount_ += codeSize_;
  while (bitCount_ >= 8) {
    stream_->Put(static_cast<uint8_t>(bitBuffer_));
    bitBuffer_ >>= 8;
    bitCount_ -= 8;
  }
  if (Code == endCode_) {
    if (bitCount_ > 0) stream_->Put(static_cast<uint8_t>(bitBuffer_));
    bitBuffer_ = 0;
    bitCount_ = 0;
    return;
  }
  if (clearPending_) {
    // The clear code itself went out at the old width; only the codes after it are short again.
    codeSize_ = initialCodeSize_;
    maxCode_ = (1 << codeSize_) - 1;
    clearPending_ = false;
  } else if (nextCode_ > maxCode_) {
    // Compress counts a new pair after emitting, so at 9 bits the code sent once nextCode_ is 512
    // is still 9 bits wide and the next has 10. A reader, which learns each pair one code later,
    // widens at the same point.
    ++codeSize_;
    // At 12 bits the limit is out of nextCode_'s reach, so the width never becomes 13.
    maxCode_ = codeSize_ == 12 ? 4096 : (1 << codeSize_) - 1;
  }
}

void TGIFEncoder::ResetTable() {
  clearPending_ = true;
  table_.Clear();
  nextCode_ = clearCode_ + 2;
  EmitCode(clearCode_);
}

// Grows prefix while the table knows it with the next pixel added; otherwise emits it, stores the
// longer string under a new code and restarts from that pixel. When the codes run out, the pair is
// dropped and the table cleared.
void TGIFEncoder::Compress() {
  table_.Clear();
  ResetTable();
  int32_t prefix = *pixel_++;
  --pixelsLeft_;
  while (pixelsLeft_ > 0) {
    uint8_t c = *pixel_++;
    --pixelsLeft_;
    uint32_t key = uint32_t(prefix) << 8 | c;
    int32_t code = table_.Lookup(key);
    if (code >= 0) {
      prefix = code;
      continue;
    }
    EmitCode(prefix);
    prefix = c;
    if (nextCode_ < 4095)
      table_.Insert(key, static_cast<uint16_t>(nextCode_++));
    else
      ResetTable();
  }
  EmitCode(prefix);
}

// ---------------------------------------------------------------- writing

void TPDFGIFWriter::LoadFromBitmap(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  TColorQuantizer q(256, 8);
  image_ = q.Quantize(Bitmap);
  Width = Bitmap.Width();
  Height = Bitmap.Height();
  palette_ = image_->Palette();
  palette_.resize(256);
}

void TPDFGIFWriter::SaveToStream(TStream& Stream) {
  // The screen and image sizes are 16-bit fields: a larger image has no GIF form.
  if (Width < 0 || Height < 0 || Width > 65535 || Height > 65535)
    throw EGIFError("GIF image too large: " + std::to_string(Width) + " x " + std::to_string(Height) +
                    " pixels (at most 65535 in each direction)");
  std::string h = "GIF87a";
  // Low byte first: 300 is written as 0x2C, 0x01.
  auto word = [&](int32_t v) {
    h.push_back(static_cast<char>(v & 0xFF));
    h.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  word(Width);
  word(Height);
  // Built from single characters, as a plain literal would end at its first zero byte.
  h += std::string{'\x70', '\0', '\0', '\x2C'};
  word(0);
  word(0);
  word(Width);
  word(Height);
  h.push_back('\x87');
  for (size_t i = 0; i < 256; ++i) {
    const TRGBQuad q = i < palette_.size() ? palette_[i] : TRGBQuad{};
    h.push_back(static_cast<char>(q.rgbRed));
    h.push_back(static_cast<char>(q.rgbGreen));
    h.push_back(static_cast<char>(q.rgbBlue));
  }
  Stream.WriteBuffer(h.data(), static_cast<int64_t>(h.size()));
  // The encoder reads the pixels as one run, so the rows are copied together without gaps.
  std::vector<uint8_t> pixels(size_t(Width) * size_t(Height));
  for (int32_t y = 0; y < Height && image_; ++y)
    std::memcpy(pixels.data() + size_t(y) * size_t(Width), image_->ScanLine(y), size_t(Width));
  TGIFEncoder enc;
  enc.Encode(Stream, 8, pixels.empty() ? nullptr : pixels.data(), Width, Height);
  uint8_t trailer = 0x3B;
  Stream.WriteBuffer(&trailer, 1);
}

}  // namespace engine
