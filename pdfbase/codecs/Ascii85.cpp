#include "pdfbase/codecs/Ascii85.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pdfbase {

namespace {

// Appends the bytes of one group of five base-85 digits (values 0..84, "~" gives 93);
// a value past 32 bits gives zero bytes.
void EmitGroup(const uint32_t (&digits)[5], int bytes, std::string& out) {
  uint64_t v = 0;
  for (int i = 0; i < 5; ++i) v = v * 85 + digits[i];
  if (v > 0xFFFFFFFFull) v = 0;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (24 - 8 * i)) & 0xFF));
}

// Appends the ASCII85 text of one chunk of Count (1..4) bytes.
void EncodeChunk(const uint8_t* chunk, int count, std::string& line) {
  uint8_t b[4] = {0, 0, 0, 0};
  std::memcpy(b, chunk, size_t(count));
  const uint32_t v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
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

std::string DecodeASCII85(const std::string& Data) { return DecodeASCII85(Data, TASCII85Rules()); }

std::string DecodeASCII85(const std::string& Data, const TASCII85Rules& Rules) {
  // The data ends at the first "~>"; without one there is nothing to decode.
  size_t end = Rules.EndOptional ? Data.find('~') : Data.find("~>");
  if (end == std::string::npos) {
    if (!Rules.EndOptional) return {};
    end = Data.size();
  }
  if (Rules.StrayCharactersCount) {
    std::string out;
    out.reserve(end / 5 * 4 + 4);
    int64_t group[5];
    int count = 0;
    auto emit = [&](int bytes) {
      int64_t v = 0;
      for (int i = 0; i < 5; ++i) v = v * 85 + group[i];
      const auto u = static_cast<uint32_t>(static_cast<uint64_t>(v));
      for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((u >> (24 - 8 * i)) & 0xFF));
    };
    for (size_t i = 0; i < end; ++i) {
      const auto c = static_cast<uint8_t>(Data[i]);
      if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32) continue;
      if (c == 'z' && count == 0) {
        out.append(4, '\0');
        continue;
      }
      group[count++] = int64_t(c) - 33;
      if (count == 5) {
        emit(4);
        count = 0;
      }
    }
    if (count > 0) {
      const int bytes = count - 1;
      for (; count < 5; ++count) group[count] = 84;
      emit(bytes);
    }
    return out;
  }
  std::string out;
  out.reserve(end / 5 * 4 + 4);
  uint32_t digits[5];
  int count = 0;
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<uint8_t>(Data[i]);
    if (c == 'z') {
      // Four zero bytes, only where a group starts; inside a group it is a stray character.
      if (count == 0) out.append(4, '\0');
      continue;
    }
    if ((c < '!' || c > 'u') && c != '~') continue;
    digits[count++] = uint32_t(c) - 33;
    if (count == 5) {
      EmitGroup(digits, 4, out);
      count = 0;
    }
  }
  if (count > 1) {
    const int bytes = count - 1;
    for (; count < 5; ++count) digits[count] = 84;  // completed with "u"
    EmitGroup(digits, bytes, out);
  }
  return out;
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
      const int32_t n = Input.Read(block.data() + got, kBlock - got);
      if (n <= 0) break;
      got += n;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(block.data());
    for (int32_t i = 0; i < got; i += 4) enc.Chunk(p + i, std::min(4, got - i));
    if (got < kBlock) break;
    Output.WriteString(text);
    text.clear();
  }
  enc.Finish();
  Output.WriteString(text);
}

}  // namespace pdfbase
