// Small Type 1 and CFF programs built byte by byte for the decoder's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace type1test {

// The Type 1 encryption (the inverse of the decoder's Decrypt), with Skip leading bytes of zeros.
inline std::string Encrypt(uint16_t Key, const std::string& Plain, int Skip = 4) {
  std::string in(static_cast<size_t>(Skip), '\0');
  in += Plain;
  std::string out;
  uint16_t r = Key;
  for (unsigned char p : in) {
    const uint8_t c = p ^ (r >> 8);
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    out += static_cast<char>(c);
  }
  return out;
}

// A charstring number (Type 1 and Type 2 share the one- to three-byte forms).
inline std::string Num(int32_t V) {
  std::string s;
  if (V >= -107 && V <= 107) {
    s += static_cast<char>(V + 139);
  } else if (V >= 108 && V <= 1131) {
    V -= 108;
    s += static_cast<char>(V / 256 + 247);
    s += static_cast<char>(V % 256);
  } else if (V >= -1131 && V <= -108) {
    V = -V - 108;
    s += static_cast<char>(V / 256 + 251);
    s += static_cast<char>(V % 256);
  } else {
    s += static_cast<char>(255);
    for (int i = 3; i >= 0; --i) s += static_cast<char>((static_cast<uint32_t>(V) >> (8 * i)) & 0xFF);
  }
  return s;
}

// Charstring bytes from numbers and operators: values 0..31 are operators, 1200 + n is escape n,
// and anything else (written as N(v)) a number.
struct N {
  int32_t v;
};
struct Op {
  int32_t v;
};
inline std::string CS(std::initializer_list<std::string> Parts) {
  std::string s;
  for (const std::string& p : Parts) s += p;
  return s;
}
inline std::string O(int32_t Code) {
  if (Code >= 1200) return std::string(1, char(12)) + static_cast<char>(Code - 1200);
  return std::string(1, static_cast<char>(Code));
}
inline std::string Nums(std::initializer_list<int32_t> Values) {
  std::string s;
  for (int32_t v : Values) s += Num(v);
  return s;
}

// A PFB segment.
inline std::string Segment(int Type, const std::string& Data) {
  std::string s;
  s += static_cast<char>(128);
  s += static_cast<char>(Type);
  if (Type == 3) return s;
  const uint32_t n = static_cast<uint32_t>(Data.size());
  for (int i = 0; i < 4; ++i) s += static_cast<char>((n >> (8 * i)) & 0xFF);
  return s + Data;
}

// A Type 1 program's clear text and private part (before encryption) around charstrings given
// plain; they are encrypted with lenIV bytes (none for a negative lenIV, which is then written).
struct TType1Font {
  std::string FontMatrix = "[0.001 0 0 0.001 0 0]";
  std::string EncodingText = "StandardEncoding";
  std::string RD = "RD", ND = "ND", NP = "NP";
  int LenIV = 4;
  bool WriteLenIV = false;
  std::vector<std::pair<int, std::string>> Subrs;           // number, plain bytes
  std::vector<std::pair<std::string, std::string>> Glyphs;  // name, plain bytes

  std::string Clear() const {
    return "%!PS-AdobeFont-1.0: Test 001\n12 dict begin\n/FontName /Test def\n/PaintType 0 def\n"
           "/FontType 1 def\n/FontMatrix " +
           FontMatrix + " readonly def\n/Encoding " + EncodingText +
           " def\n/FontBBox {-10 -20 900 800} readonly def\ncurrentdict end\ncurrentfile eexec\n";
  }
  std::string Charstring(const std::string& Plain) const { return LenIV < 0 ? Plain : Encrypt(4330, Plain, LenIV); }
  std::string Private() const {
    std::string s = "dup /Private 8 dict dup begin\n/" + RD +
                    "{string currentfile exch readstring pop}executeonly def\n/" + ND +
                    "{noaccess def}executeonly def\n/" + NP + "{noaccess put}executeonly def\n";
    if (WriteLenIV) s += "/lenIV " + std::to_string(LenIV) + " def\n";
    s += "/BlueValues [-20 0 700 720] def\n/Subrs " + std::to_string(Subrs.size()) + " array\n";
    for (const auto& [n, bytes] : Subrs) {
      const std::string c = Charstring(bytes);
      s += "dup " + std::to_string(n) + " " + std::to_string(c.size()) + " " + RD + " " + c + " " + NP + "\n";
    }
    s += ND + "\n2 index /CharStrings " + std::to_string(Glyphs.size()) + " dict dup begin\n";
    for (const auto& [name, bytes] : Glyphs) {
      const std::string c = Charstring(bytes);
      s += "/" + name + " " + std::to_string(c.size()) + " " + RD + " " + c + " " + ND + "\n";
    }
    return s +
           "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
  }
  std::string Encrypted() const { return Encrypt(55665, Private()); }
  std::string Trailer() const {
    std::string s;
    for (int i = 0; i < 8; ++i) s += std::string(64, '0') + "\n";
    return s + "cleartomark\n";
  }
  std::string PFB() const {
    return Segment(1, Clear()) + Segment(2, Encrypted()) + Segment(1, Trailer()) + Segment(3, "");
  }
};

// ---------------------------------------------------------------------------------------- CFF

inline std::string Card16(uint32_t V) { return {static_cast<char>(V >> 8), static_cast<char>(V & 0xFF)}; }

inline std::string Index(const std::vector<std::string>& Items, int OffSize = 4) {
  if (Items.empty()) return Card16(0);
  std::string s = Card16(static_cast<uint32_t>(Items.size()));
  s += static_cast<char>(OffSize);
  uint32_t offset = 1;
  const auto put = [&](uint32_t o) {
    for (int i = OffSize - 1; i >= 0; --i) s += static_cast<char>((o >> (8 * i)) & 0xFF);
  };
  put(offset);
  for (const std::string& item : Items) put(offset += static_cast<uint32_t>(item.size()));
  for (const std::string& item : Items) s += item;
  return s;
}

// A DICT integer in its five-byte form (so sizes do not depend on values).
inline std::string DictInt(int32_t V) {
  std::string s(1, char(29));
  for (int i = 3; i >= 0; --i) s += static_cast<char>((static_cast<uint32_t>(V) >> (8 * i)) & 0xFF);
  return s;
}
inline std::string DictOp(int32_t Op) { return O(Op); }

// A CFF font: Top DICT extras, charset, encoding and private data placed at offsets worked out
// from the pieces' sizes.
struct TCFFFont {
  std::vector<std::string> CharStrings;
  std::vector<std::string> Strings;
  std::vector<std::string> GlobalSubrs;
  std::vector<std::string> LocalSubrs;
  std::string TopExtra;  // more Top DICT bytes (FontMatrix, ROS, ...)
  std::string Charset;   // custom charset bytes, empty: predefined CharsetId
  int32_t CharsetId = 0;
  std::string EncodingData;  // custom encoding bytes, empty: predefined EncodingId
  int32_t EncodingId = 0;
  std::string FDSelectData;                            // CID-keyed: FDSelect bytes
  std::vector<std::vector<std::string>> FDLocalSubrs;  // CID-keyed: one Font DICT each
  size_t PrivateGap = 0;                               // bytes between the Private DICT's start and its Subrs
  std::string PrivateDict;  // the top Private DICT's bytes as they stand; empty: Subrs 6 + PrivateGap

  std::string Build() const {
    // Layout: header, Name, Top, String, GSubr INDEXes, then CharStrings, charset, encoding,
    // FDSelect, FDArray, the Font DICTs' private data, the top Private DICT and its Subrs.
    std::string top = TopExtra;
    std::string tail;
    const auto topDict = [&](size_t base) {
      // Fixed-size operands: the Top DICT's size does not change when the offsets do.
      std::string t = TopExtra;
      size_t at = base;
      t += DictInt(static_cast<int32_t>(at)) + DictOp(17);
      at += Index(CharStrings).size();
      if (!Charset.empty()) {
        t += DictInt(static_cast<int32_t>(at)) + DictOp(15);
        at += Charset.size();
      } else {
        t += DictInt(CharsetId) + DictOp(15);
      }
      if (!EncodingData.empty()) {
        t += DictInt(static_cast<int32_t>(at)) + DictOp(16);
        at += EncodingData.size();
      } else {
        t += DictInt(EncodingId) + DictOp(16);
      }
      std::string fdArrayData;
      if (!FDSelectData.empty()) {
        t += DictInt(static_cast<int32_t>(at)) + DictOp(1237);
        at += FDSelectData.size();
        // Font DICTs: each a Private DICT of Subrs 2 bytes after its start... built after the array.
        const size_t fdCount = FDLocalSubrs.size();
        std::vector<std::string> fds(fdCount, std::string(5 + 5 + 1, 'x'));  // sizes only
        const size_t arrayAt = at;
        at += Index(fds).size();
        std::vector<std::string> realFds;
        std::string privates;
        for (size_t i = 0; i < fdCount; ++i) {
          const std::string priv = DictInt(6) + DictOp(19);  // Subrs right after the 6-byte DICT
          const size_t privAt = at + privates.size();
          realFds.push_back(DictInt(static_cast<int32_t>(priv.size())) + DictInt(static_cast<int32_t>(privAt)) +
                            DictOp(18));
          privates += priv + Index(FDLocalSubrs[i]);
        }
        (void)arrayAt;
        fdArrayData = Index(realFds);
        at += privates.size();
        t += DictInt(static_cast<int32_t>(arrayAt)) + DictOp(1236);
        fdArrayData += privates;
      }
      std::string priv = PrivateDict.empty() ? DictInt(static_cast<int32_t>(6 + PrivateGap)) + DictOp(19) : PrivateDict;
      t += DictInt(static_cast<int32_t>(priv.size())) + DictInt(static_cast<int32_t>(at)) + DictOp(18);
      std::string body = Index(CharStrings) + Charset + EncodingData + FDSelectData + fdArrayData + priv +
                         std::string(PrivateGap, '\0') + Index(LocalSubrs);
      return std::make_pair(t, body);
    };
    const std::string header = {1, 0, 4, 4};
    const std::string name = Index({"Test"});
    // Two passes: the Top DICT's size is fixed, so the first pass gives the base of the body.
    auto [t0, b0] = topDict(0);
    const size_t base =
        header.size() + name.size() + Index({t0}).size() + Index(Strings).size() + Index(GlobalSubrs).size();
    auto [t1, b1] = topDict(base);
    (void)b0;
    (void)top;
    (void)tail;
    return header + name + Index({t1}) + Index(Strings) + Index(GlobalSubrs) + b1;
  }
};

// An OpenType wrapper whose only table is "CFF " at Offset.
inline std::string OpenType(const std::string& CFF, uint32_t Offset, const char* Tag = "CFF ") {
  std::string s = "OTTO";
  s += Card16(1) + Card16(16) + Card16(0) + Card16(0);
  s += std::string(Tag, 4);
  s += std::string(4, '\0');  // checksum
  for (uint32_t v : {Offset, static_cast<uint32_t>(CFF.size())})
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  s.resize(Offset, '\0');
  return s + CFF;
}

}  // namespace type1test
