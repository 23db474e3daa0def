/*
 * Converts between bytes and ASCII85 text, either whole in memory or a piece at a time. Both
 * decoders push characters through TASCII85Groups, which keeps a partial group between calls, so
 * its Finish has to follow the last Feed. The incremental reader pulls text by blocks and hands
 * out one decoded group at a time. Both encoders share TEncoder, which carries the line length
 * from chunk to chunk.
 */
#include "pdfbase/codecs/Ascii85.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pdfbase {

namespace {

// Appends the ASCII85 text of one chunk of Count (1..4) bytes.
void EncodeChunk(const uint8_t* chunk, int count, std::string& line) {
  uint8_t b[4] = {0, 0, 0, 0};
  std::memcpy(b, chunk, size_t(count));
  const uint32_t v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  // Only a full chunk may become "z", which decodes to four bytes; a single zero byte is written
  // "!!" instead.
  if (count == 4 && v == 0) {
    line.push_back('z');
    return;
  }
  char d[5];
  uint32_t rest = v;
  for (int i = 4; i >= 0; --i) {
    d[i] = static_cast<char>(rest % 85 + 33);
    rest /= 85;
  }
  // Count bytes need count + 1 digits. The byte 0x41 is padded to 0x41000000, whose leading digits
  // 20 and 75 give "5l".
  line.append(d, size_t(count) + 1);
}

// Builds the text a chunk at a time; a line longer than 70 characters ends with CR LF.
class TEncoder {
 public:
  explicit TEncoder(std::string& out) : out_(out) {}
  void Chunk(const uint8_t* chunk, int count) {
    const size_t before = out_.size();
    EncodeChunk(chunk, count, out_);
    line_ += out_.size() - before;
    // Tested after a whole chunk of at most five characters, so a group is not split across lines.
    if (line_ > 70) {
      out_.append("\r\n");
      line_ = 0;
    }
  }
  void Finish() { out_.append("~>"); }

 private:
  std::string& out_;
  size_t line_ = 0;
};

}  // namespace

// A group's value: past 32 bits it gives zero bytes, or (stray characters counting, whose values
// may lie outside 0..84) wraps.
int TASCII85Groups::Emit(int Bytes, uint8_t (&Out)[4]) {
  uint32_t U;
  if (stray_) {
    int64_t V = 0;
    for (int I = 0; I < 5; ++I) V = V * 85 + group_[I];
    U = static_cast<uint32_t>(static_cast<uint64_t>(V));
  } else {
    uint64_t V = 0;
    for (int I = 0; I < 5; ++I) V = V * 85 + uint64_t(group_[I]);
    // "uuuuu" comes to 4437053124, above 4294967295, and so gives four zero bytes.
    U = V > 0xFFFFFFFFull ? 0 : uint32_t(V);
  }
  for (int I = 0; I < Bytes; ++I) Out[I] = static_cast<uint8_t>((U >> (24 - 8 * I)) & 0xFF);
  return Bytes;
}

int TASCII85Groups::Feed(uint8_t C, uint8_t (&Out)[4]) {
  if (stray_) {
    if (C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32) return 0;
  } else if ((C < '!' || C > 'u') && C != '~' && C != 'z') {
    return 0;
  }
  if (C == 'z') {
    // Four zero bytes, only where a group starts; inside a group it is a stray character.
    if (count_ == 0) {
      Out[0] = Out[1] = Out[2] = Out[3] = 0;
      return 4;
    }
    // Without stray counting an inner "z" is dropped; with it, the "z" enters the group as 122 -
    // 33 = 89.
    if (!stray_) return 0;
  }
  // Widened before subtracting, so a stray code below 33 becomes negative: code 1 gives -32.
  group_[count_++] = int64_t(C) - 33;
  if (count_ < 5) return 0;
  count_ = 0;
  return Emit(4, Out);
}

int TASCII85Groups::Finish(uint8_t (&Out)[4]) {
  if (count_ == 0 || (!stray_ && count_ == 1)) return 0;
  const int Bytes = count_ - 1;
  // The highest digit makes up for the digits the encoder cut off: "5l" padded to "5luuu" still
  // has 0x41 as its top byte, while zeros would fall below it.
  for (; count_ < 5; ++count_) group_[count_] = 84;  // completed with "u"
  count_ = 0;
  return Emit(Bytes, Out);
}

std::string DecodeASCII85(const std::string& Data) { return DecodeASCII85(Data, TASCII85Rules()); }

std::string DecodeASCII85(const std::string& Data, const TASCII85Rules& Rules) {
  // The data ends at the first "~>"; without one there is nothing to decode.
  size_t end = Rules.EndOptional ? Data.find('~') : Data.find("~>");
  if (end == std::string::npos) {
    if (!Rules.EndOptional) return {};
    end = Data.size();
  }
  std::string out;
  out.reserve(end / 5 * 4 + 4);
  TASCII85Groups groups(Rules);
  uint8_t bytes[4];
  for (size_t i = 0; i < end; ++i) {
    const int made = groups.Feed(static_cast<uint8_t>(Data[i]), bytes);
    out.append(reinterpret_cast<const char*>(bytes), size_t(made));
  }
  const int made = groups.Finish(bytes);
  out.append(reinterpret_cast<const char*>(bytes), size_t(made));
  return out;
}

void TASCII85EndFinder::Add(const char* Bytes, size_t Count) {
  for (size_t I = 0; I < Count && end_ < 0; ++I) {
    // tilde_ outlives the call, so a marker split between pieces is found: after "ab~", a piece
    // starting with ">" gives 3 + 0 - 1 = 2.
    if (tilde_ && Bytes[I] == '>') end_ = seen_ + int64_t(I) - 1;
    tilde_ = Bytes[I] == '~';
  }
  seen_ += int64_t(Count);
}

TASCII85Reader::TASCII85Reader(TByteSource Source, const TASCII85Rules& Rules, size_t Limit, int64_t Length)
    : in_(std::move(Source), size_t(64) << 10), rules_(Rules), groups_(Rules), limit_(Limit), length_(Length) {}

bool TASCII85Reader::NextGroup() {
  have_ = at_ = 0;
  while (!ended_) {
    const uint8_t* Text = nullptr;
    size_t N = in_.Peek(Text);
    // Text past length_ is hidden from the loop; reaching it makes N zero, which ends the data
    // just as exhausted input does.
    if (length_ >= 0) N = size_t(std::min<int64_t>(int64_t(N), length_ - in_.Offset()));
    if (N == 0) {
      ended_ = true;
      have_ = groups_.Finish(bytes_);
      break;
    }
    size_t I = 0;
    for (; I < N && have_ == 0; ++I) {
      if (rules_.EndOptional && Text[I] == '~') {
        ended_ = true;
        have_ = groups_.Finish(bytes_);
        break;
      }
      have_ = groups_.Feed(Text[I], bytes_);
    }
    // Takes only the characters used, so the rest of the block waits for the next group. An ending
    // "~" is not taken.
    in_.Skip(I);
    if (have_ > 0) break;
  }
  return have_ > 0;
}

size_t TASCII85Reader::Read(uint8_t* Buffer, size_t Count) {
  size_t Out = 0;
  while (Out < Count && !atLimit_) {
    if (at_ == have_ && !NextGroup()) break;
    // Checked only once another byte is at hand, so data that ends exactly at the limit does not
    // set atLimit_.
    if (produced_ >= limit_) {
      atLimit_ = true;
      break;
    }
    const size_t Take = std::min({Count - Out, size_t(have_ - at_), limit_ - produced_});
    std::memcpy(Buffer + Out, bytes_ + at_, Take);
    at_ += int(Take);
    Out += Take;
    produced_ += Take;
  }
  return Out;
}

std::string EncodeASCII85(const std::string& Data) {
  std::string out;
  out.reserve(Data.size() / 4 * 5 + Data.size() / 35 + 8);
  TEncoder enc(out);
  const auto* p = reinterpret_cast<const uint8_t*>(Data.data());
  for (size_t i = 0; i < Data.size(); i += 4) enc.Chunk(p + i, static_cast<int>(std::min<size_t>(4, Data.size() - i)));
  enc.Finish();
  return out;
}

void EncodeASCII85Stream(platform::TStream& Input, platform::TStream& Output) {
  Input.SetPosition(0);
  constexpr int32_t kBlock = 64 * 1024;  // a multiple of four
  std::string block(kBlock, '\0');
  std::string text;
  TEncoder enc(text);
  for (;;) {
    // Fill the whole block so that only the very end of the input makes a partial chunk.
    int32_t got = 0;
    while (got < kBlock) {
      // A read may return less than asked; stopping there could leave a partial chunk in
      // mid-stream, which would decode wrongly.
      const int32_t n = Input.Read(block.data() + got, kBlock - got);
      if (n <= 0) break;
      got += n;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(block.data());
    for (int32_t i = 0; i < got; i += 4) enc.Chunk(p + i, std::min(4, got - i));
    if (got < kBlock) break;
    Output.WriteString(text);
    // The encoder refers to this same string and counts its line separately, so emptying the text
    // does not disturb the line breaks.
    text.clear();
  }
  enc.Finish();
  Output.WriteString(text);
}

}  // namespace pdfbase
