// The glyph rasterizer of embedded Type 1, CFF (Type1C, CIDFontType0C) and OpenType-CFF programs.
// Font dictionaries are rewritten as PDF dictionary text and parsed by the engine's parser; glyph
// outlines are turned by the two charstring interpreters into a glyph program, a list of short text
// operations such as "rmoveto(10,20)", which RenderGlyph replays onto the device's path.
//
// The class is split over files after what they hold: Type1Program.cpp (PFB and FontFile parts,
// PostScript tokenizer, eexec, private part), CFFProgram.cpp (bare and OpenType CFF),
// Type1Charstrings.cpp, Type2Charstrings.cpp and GlyphRendering.cpp (lookup, caches, replay).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/objects/Matrix.h"
#include "engine/core/objects/Structure.h"
#include "engine/render/devices/state/GenericCanvas.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/GlyphRasterizer.h"
#include "platform/rtl/Classes.h"

namespace engine {

class TPDFType1Decoder : public TPDFFontRasterizer {
 public:
  // Subroutine and accented-component nesting, shared by both charstring interpreters: charstrings
  // run only while the depth counter stays below this.
  static constexpr int32_t MaxCallDepth = 20;
  // Steps one glyph may take (operators and numbers executed, glyph program entries written); a
  // glyph that reaches it ends as it stands, so self-calling subroutines stay cheap.
  static constexpr int32_t MaxGlyphOperations = 50000;
  // What an accented endchar's two component runs cost the budget besides its operator.
  static constexpr int32_t AccentComponentCost = 500;
  // What a decoder keeps between glyphs for reuse: program entries and their replay entries.
  static constexpr size_t MaxSpareEntries = 512;
  static constexpr size_t MaxKeptReplayEntries = 4096;
  static constexpr size_t MaxHandedEntryLength = 256;
  // A CFF program in a PDF or OpenType file holds one font; Top DICT entries past this many are not
  // read, so that thousands of entries naming one large CharStrings INDEX cost no more than a few.
  static constexpr size_t MaxTopDicts = 16;
  // FDSelect names a Font DICT in one byte, so no glyph can use a Font DICT past the 256th.
  static constexpr size_t MaxFontDicts = 256;
  // Local subroutines read for all Font DICTs together, in entries: Font DICTs that name one large
  // Subrs INDEX would otherwise copy it once each. Those past the budget get empty lists.
  static constexpr size_t MaxFontDictSubrs = 4 * 65536;

  // Type 1: the Subrs entries, still encrypted, with their numbers in SubrNumbers (lookups go by
  // number). CFF: the local subroutines of the top-level Private DICT in INDEX order.
  std::vector<std::string> Subrs;
  std::vector<int32_t> SubrNumbers;
  std::vector<std::string> GlobalSubrs;
  std::vector<std::vector<std::string>> FDSubrs;  // per Font DICT of a CID-keyed CFF font
  std::vector<int32_t> FDSelect;                  // Font DICT of each glyph
  std::unique_ptr<TPDFStructure> Structure;
  TPDFDictionary* FontDict = nullptr;
  std::string ClearText, EncryptedText, TrailerText;
  std::vector<std::string> GlyphProgram;  // of the glyph decoded last
  // Parallel: the name and charstring of each glyph (Type 1: still encrypted; CFF: Type 2 bytes).
  std::vector<std::string> GlyphNames;
  std::vector<std::string> CharStrings;
  int32_t CurrentFD = -1;
  std::string RDName = "RD", NDName = "ND", NPName = "NP";
  int32_t CharstringType = 1;
  TGlyphNames Encoding;
  TPDFArray* FontBBox = nullptr;
  double UnitScale = 1.0;
  // The whole FontMatrix x 1000, used in place of UnitScale when it is more than a uniform scale
  // (an oblique or condensed face): GlyphMatrixSet tells.
  TPDFMatrix GlyphMatrix{1, 0, 0, 1, 0, 0};
  bool GlyphMatrixSet = false;
  // Glyph key to a copy of its glyph program, the entries each ended by a NUL byte in one string
  // (one block a glyph, not one a entry); like the shape cache it stops growing at the engine's
  // glyph cache limit, past which keys are decoded again on each use.
  std::unordered_map<std::string, std::string> GlyphProgramCache;
  bool IsCIDFont = false;
  int32_t LenIV = 0;          // -1: charstrings are not encrypted
  TPDFGlyphCache ShapeCache;  // glyph key to its outline in glyph space

  TPDFType1Decoder();
  ~TPDFType1Decoder() override;
  TPDFType1Decoder(const TPDFType1Decoder&) = delete;
  TPDFType1Decoder& operator=(const TPDFType1Decoder&) = delete;

  // ---- Type 1 programs
  bool LoadFromPFB(const std::string& Data);
  bool LoadFromFontFile(TPDFStream* Stream);
  // The three parts of a FontFile stream's decoded data by its Length1, Length2 and Length3.
  bool SplitFontFile(const std::string& Data, int64_t Length1, int64_t Length2, int64_t Length3);
  bool ParseFontDictionary();
  bool ParsePrivateDictionary();
  void GetEncoding(TGlyphNames& Names) const { Names = Encoding; }
  TPDFObject* ResolveObject(TPDFObject* Obj) const;
  static void Decrypt(uint16_t Key, int32_t Skip, std::string& Plain, const std::string& Cipher);
  static bool IsRDToken(const std::string& Token, const std::string& Alt);
  static bool IsNDToken(const std::string& Token, const std::string& Alt);
  // The PostScript tokens of Text; with Private, the private-part bookkeeping (Subrs, procedure
  // names, charstring bytes) runs too.
  void Tokenize(const std::string& Text, bool Private, std::vector<std::string>& Tokens);

  // An embedded program loaded as the font collection loads it for its descriptor entry: FontFile
  // (three parts), FontFile2 (a PFB program when "!PS-AdobeFont" is within its first 100 bytes,
  // else OpenType with a CFF table) or FontFile3. True when glyphs can be looked up.
  bool LoadEmbeddedProgram(TPDFStream* Stream, const std::string& Entry);
  // The same from the stream's decoded data and, for FontFile, its three lengths.
  bool LoadEmbeddedData(const std::string& Data, const std::string& Entry, int64_t Length1, int64_t Length2,
                        int64_t Length3);
  // A length entry of a font file stream's dictionary; 0 when absent or not a number.
  int64_t StreamLength(TPDFStream* Stream, const char* Key) const;
  // A font file as it lies on disk: PFB, PFA (clear text and hexadecimal eexec part), bare CFF or
  // OpenType with CFF outlines.
  bool LoadFontFileData(const std::string& Data);
  // Clear text up to the word eexec and the white space after it, the rest as encrypted part.
  bool SplitAtEexec(const std::string& Data);

  // ---- CFF programs
  bool LoadFontFile3(TPDFStream* Stream);
  bool LoadCFF(platform::TStream& Stream);
  bool LoadCFFData(const std::string& Data);
  void GetGlobalSubr(int32_t Index, std::string& Data) const;

  // ---- charstrings
  bool DecodeType1Glyph(const std::string& Key);
  void ExecuteType1Charstring(const std::string& Data);
  void GetSubr(int32_t Number, std::string& Data) const;
  bool DecodeType2Glyph(const std::string& Key);
  void ExecuteType2Charstring(const std::string& Data, bool IsSubroutine);
  void GetLocalSubr(int32_t Index, std::string& Data) const;

  // ---- lookup and drawing
  // Appends the glyph's outline to Device's current path at (X, Y) through Matrix; neither starts
  // nor paints the path. True when the glyph program held "endchar", and for any cached key.
  bool RenderGlyph(double& X, double& Y, TPDFGenericCanvas& Device, const TPDFMatrix& Matrix,
                   const std::string& GlyphKey, bool Flag = false) override;
  double GetUnitScale() override { return UnitScale; }
  bool DecodeGlyph(const std::string& Key);
  void GetCharstring(const std::string& Key, std::string& Data);
  // The charstring GetCharstring copies, in place; nullptr when the key finds none.
  const std::string* FindCharstring(const std::string& Key);
  // The glyph index of a glyph name, -1 when none.
  int32_t FindGlyphName(const std::string& Name);

 private:
  struct THintState {
    bool WidthPending = true;
    int32_t StemCount = 0;
  };
  // State of one glyph decoding, shared by its nested calls.
  int32_t depth_ = 0;
  int32_t budget_ = 0;
  bool ended_ = false;     // endchar met: the current top-level charstring is done
  bool returned_ = false;  // return met: the current subroutine is done
  bool inFlex_ = false;
  int32_t flexIndex_ = 0;
  std::array<std::string, 7> flexX_, flexY_;
  std::vector<std::string> psStack_;
  // An operand as the glyph program writes it: decimal text of at most 18 characters, and the
  // value that text reads as, so that neither arithmetic nor replay parses it again.
  struct TOperand {
    uint8_t Len = 0;
    char Text[23];
    double Value = 0;
    std::string_view View() const { return {Text, Len}; }
  };
  // A glyph program entry as the replay reads it: the operation and up to 14 numbers, missing
  // ones 0. Kept beside GlyphProgram while a Type 2 glyph decodes, so that drawing a freshly decoded
  // glyph reads no text; its own kinds are private to the replay.
  struct TReplayEntry {
    int32_t Kind = 0;
    double Numbers[14];
  };
  std::vector<TReplayEntry> replay_;
  // Room a decoder hands to the next one of its thread when it ends: spare program entries and
  // replay room, so that a font of few glyphs does not allocate them all anew.
  struct TSpareRoom {
    std::vector<std::string> Entries;
    std::vector<TReplayEntry> Replay;
  };
  static TSpareRoom& ThreadSpareRoom();
  bool replayActive_ = false;  // replay_ follows GlyphProgram entry for entry
  // The numbers of the operation being written in op_, when all of them were written through
  // Arg and Zero; pending once EmitOp hands op_ to Append.
  double opNumbers_[14];
  int32_t opNumberCount_ = 0;
  bool opNumbersPending_ = false;
  // Starts op_ with the operation's name and opening parenthesis.
  void Begin(const char* Head) {
    op_ = Head;
    opNumberCount_ = 0;
  }
  // op_ += "0", then Separator, a number the replay reads as 0.
  void Zero(char Separator);
  // The replay entry of a glyph program entry: with Numbers, those are its numbers (Count of them);
  // without, they are read from its text.
  static void ReplayEntryOf(std::string_view Entry, const double* Numbers, int32_t Count, TReplayEntry& R);
  // The glyph program in replay_ is the one GlyphProgram holds.
  bool ReplayReady() const { return replayActive_ && replay_.size() == GlyphProgram.size(); }
  // Type 2 operands: those from stackHead_ on; shifting from the bottom moves the head.
  std::vector<TOperand> stack_;
  size_t stackHead_ = 0;
  std::string op_;                  // the operation being written
  std::string plainGlyph_;          // the decrypted charstring of the Type 1 glyph decoding
  std::vector<std::string> spare_;  // entries of the previous glyph program, for reuse
  std::array<TOperand, 33> transient_;
  std::vector<THintState> hints_;
  uint32_t random_ = 0;
  std::unordered_map<std::string, int32_t> glyphIndex_;
  size_t glyphIndexCount_ = SIZE_MAX;
  // Type 1 subroutines decrypted on first use, by position in Subrs, found by number.
  std::vector<std::string> plainSubrs_;
  std::vector<bool> plainSubrReady_;
  std::unordered_map<int32_t, int32_t> subrIndex_;
  size_t subrIndexCount_ = SIZE_MAX;
  const std::string* PlainSubr(int32_t Number);

  void StartGlyph(const std::string& Key);
  bool Spend();  // one step of the budget; False once it is used up
  // Adds an entry to GlyphProgram.
  void Append(std::string_view Entry);
  void Emit(std::string_view Operation);
  // The operation in op_, when the budget allows.
  void EmitOp();
  // The operation made of Parts, when the budget allows.
  void EmitParts(std::initializer_list<std::string_view> Parts);
  // Type 1 operand list (the end of GlyphProgram): the last operand, empty when none is left.
  std::string PopType1();
  void Type1Operator(int32_t Op, const std::string& Data, size_t& Pos);
  void Type1Escape(int32_t Op);
  void Type1MoveTo(const std::string& Dx, const std::string& Dy);
  void Type1Seac();
  std::string DecryptCharstring(const std::string& Cipher) const;
  // Type 2 operand stack: from the bottom (shift) and from the top (pop); a missing operand is empty.
  size_t StackSize() const { return stack_.size() - stackHead_; }
  void ClearStack() {
    stack_.clear();
    stackHead_ = 0;
  }
  TOperand Shift();
  TOperand Pop();
  void Push(std::string_view Text);
  void PushNumber(double Value);
  // op_ += an operand's text, then Separator.
  void Arg(const TOperand& Operand, char Separator);
  const std::vector<std::string>* LocalSubrs() const;
  void TakeWidth(bool Odd);
  void Type2Operator(int32_t Op, const std::string& Data, size_t& Pos);
  void Type2Escape(int32_t Op);
  void Type2MoveTo(int32_t Op);
  void Type2Lines(int32_t Op);
  void Type2CurvesAndLines(int32_t Op);
  void Type2AlignedCurves(int32_t Op);
  void Type2CallSubr(int32_t Op);
  void Type2Stems(const char* Name);
  void Type2Mask(const char* Name, bool SkipWithoutStems, const std::string& Data, size_t& Pos);
  void Type2Curves(bool StartVertical, const char* Tag);
  void Type2Flex(int32_t Op);
  void Type2EndChar();
  void IndexGlyphNames();

 public:
  // Reads a FontMatrix array: UnitScale from its first number (ZeroScale when that is 0) and
  // GlyphMatrix when the matrix is more than a uniform scale.
  void ReadFontMatrix(TPDFObject* Matrix, double ZeroScale);
  // A FontMatrix array of six numbers x 1000.
  static bool MatrixOf(TPDFObject* Matrix, TPDFMatrix& M);
  void SetGlyphMatrix(const TPDFMatrix& M, double ZeroScale);
};

// Number text of the interpreters: at most 6 decimals. Its bound, kPDFNumberLimit, also keeps
// arithmetic on hostile operands finite; the text fits TOperand's 23 characters.
std::string CharstringNumberText(double Value);
// The value of a number text as ParseDecimal reads it, without copies for the texts the
// interpreters write.
double CharstringNumberValue(std::string_view Text);
// The number that charstring byte B (read at Pos - 1) starts, as text into Text (at least 24 bytes),
// its length in Len: 1 when one was read, 0 when B is an operator, -1 when the data ends inside the
// number. Byte 255 is a 32-bit integer in Type 1 and a 16.16 fixed value in Type 2, where 28 is a
// 16-bit integer.
// With Value, the value of the text as CharstringNumberValue reads it.
int32_t ReadCharstringNumber(uint8_t B, const std::string& Data, size_t& Pos, bool Type2, char* Text, size_t& Len,
                             double* Value = nullptr);
// The glyph name of a code of the Adobe StandardEncoding given as text; empty when unencoded.
std::string StandardEncodingGlyph(const std::string& Code);

}  // namespace engine
