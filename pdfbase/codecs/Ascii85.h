// ASCII85 decoding and encoding of PDF stream data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdfbase/codecs/BlockInput.h"
#include "platform/rtl/Classes.h"

namespace pdfbase {

// Decoded bytes of ASCII85 text ending in "~>"; empty when there is no "~>". Never fails.
std::string DecodeASCII85(const std::string& Data);

// How far a decode bends the format for readers with rules of their own.
struct TASCII85Rules {
  // A "~" ends the data, and data without one decodes to its end (a partial group padded with "u").
  bool EndOptional = false;
  // Characters outside "!".."u" other than white space (and "z" inside a group) enter the group
  // with their code minus 33 instead of being dropped; a group's value wraps at 32 bits.
  bool StrayCharactersCount = false;
};
std::string DecodeASCII85(const std::string& Data, const TASCII85Rules& Rules);

// The groups of ASCII85 text by one set of rules: each character goes to Feed, which answers how
// many bytes (0 or 4) it completed; Finish completes a last group of fewer than five characters.
class TASCII85Groups {
 public:
  explicit TASCII85Groups(const TASCII85Rules& Rules) : stray_(Rules.StrayCharactersCount) {}
  int Feed(uint8_t C, uint8_t (&Out)[4]);
  int Finish(uint8_t (&Out)[4]);

 private:
  int Emit(int Bytes, uint8_t (&Out)[4]);

  bool stray_;
  int64_t group_[5] = {0, 0, 0, 0, 0};
  int count_ = 0;
};

// Where ASCII85 data ends by the rules without EndOptional: the offset of the first "~>" of data
// handed over a piece at a time, -1 while none was seen.
class TASCII85EndFinder {
 public:
  void Add(const char* Bytes, size_t Count);
  int64_t End() const { return end_; }

 private:
  int64_t seen_ = 0;
  int64_t end_ = -1;
  bool tilde_ = false;  // the last byte seen was "~"
};

// ASCII85 decoding a piece at a time: the text is read from the input as the bytes are asked for.
// The bytes stop at Limit. The input ends after Length bytes when Length is not negative; with
// EndOptional it ends at its first "~" too. Without EndOptional the caller gives the offset of the
// first "~>" as Length (TASCII85EndFinder), and decodes nothing when there is none.
class TASCII85Reader {
 public:
  TASCII85Reader(TByteSource Source, const TASCII85Rules& Rules, size_t Limit, int64_t Length = -1);

  // Up to Count bytes into Buffer; 0 only once the data has ended.
  size_t Read(uint8_t* Buffer, size_t Count);
  // The data goes on past the limit.
  bool AtLimit() const { return atLimit_; }
  int64_t Produced() const { return int64_t(produced_); }

 private:
  // Refills the bytes of the next group (up to four); false at the end of the data.
  bool NextGroup();

  TBlockInput in_;
  TASCII85Rules rules_;
  TASCII85Groups groups_;
  size_t limit_;
  int64_t length_;
  size_t produced_ = 0;
  uint8_t bytes_[4] = {0, 0, 0, 0};
  int have_ = 0, at_ = 0;  // bytes of the last group made, and how many of them went out
  bool ended_ = false, atLimit_ = false;
};
// ASCII85 text of Data: "z" for four zero bytes, CR LF after lines of 71 to 75 characters, "~>" last.
std::string EncodeASCII85(const std::string& Data);
// Writes the ASCII85 text of the whole Input (read from its start) to Output; passes on the
// streams' exceptions.
void EncodeASCII85Stream(platform::TStream& Input, platform::TStream& Output);

}  // namespace pdfbase
