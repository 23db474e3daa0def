// Which dictionaries are encryption dictionaries, judged from their text alone, and what a reader
// says when it cannot use one. A damaged file whose trailer is lost keeps its encryption dictionary
// as an object; both readers refuse such a file rather than take its encrypted strings and streams
// as plain, so the judgement must catch every way a writer or the damage can write one: another
// security handler than the standard one, a name written with escapes, a Filter given in an array
// or by reference, entries missing or cut off, a Filter behind megabytes of certificates. It must
// not take for one the plain dictionaries that share some of its keys: a form field's V, O and U,
// a private dictionary's CF, a signature's seed values with their Filter and V, a stream's private
// Filter with its Length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pdfbase/syntax/DictionaryEntries.h"

namespace pdfbase {

// A Filter naming one of these is an encryption dictionary's: the standard handler, the handler by
// certificates, and the handler of a rights-management server.
bool IsSecurityHandlerName(std::string_view Name);

// The names a Filter gives, judged one by one.
struct TFilterNames {
  bool Security = false;  // a security handler's name among them (IsSecurityHandlerName)
  bool Stream = false;    // a stream filter's name among them
  bool Other = false;     // a name that is neither, written in printable ASCII as handlers' names are
  std::string Handler;    // the security handler's name, else the first name
  void Take(const std::string& Name);
  // They make a dictionary an encryption dictionary; AnyHandler: TEncryptionMarks::AnyHandler.
  bool Tell(bool AnyHandler) const { return Security || (AnyHandler && Other && !Stream); }
};

// What a dictionary's own entries say.
struct TEncryptionMarks {
  bool Encryption = false;  // an encryption dictionary
  std::string Handler;      // the name Filter gives (a handler's when an array names one), unescaped
  // Filter is this reference and the entries decide nothing else: the object it names tells.
  int32_t FilterNumber = -1;
  int32_t FilterGeneration = 0;
  // The entries make any handler Filter names an encryption dictionary's (V, a key length, any
  // Length where the dictionary is cut short, or Recipients given; no entry of a signature's, its
  // seed values' or a stream's, no "stream" keyword of a stream's dictionary the damage left open),
  // not only the handlers IsSecurityHandlerName knows.
  bool AnyHandler = false;
};

// The judgement of one dictionary read in one pass as its bytes come, from its "<<" on, however
// long it runs: of its text it keeps no more than a name. An encryption dictionary is one
//  - whose Filter names a security handler (directly, or among the names of an array);
//  - whose Filter names another handler than a stream filter, where it gives V (a number or a
//    reference), Length as a key length (a number of bits, a multiple of 8 from 40 to 256; any
//    Length where the damage cut the dictionary short) or Recipients, and is none of the plain
//    dictionaries that give a handler: no signature's, time stamp's or seed values' (no Type of
//    theirs, no key only they give: ByteRange, Contents, Reference, Ff, Reasons, DigestMethod,
//    TransformMethod ..., no SubFilter that lists formats or names a signature's) and no stream's
//    (no DecodeParms or DL, no "stream" keyword at its level, where the damage took its ">>");
//  - whose CF holds a crypt filter's dictionary (one that gives CFM, AuthEvent or the type
//    CryptFilter), or, where the damage cut the dictionary short, whose CF tells nothing of its
//    crypt filters (a value left open or missing, a reference, a name), where it is none of
//    those plain dictionaries;
//  - that gives V (a number or a reference), O and U (strings or references) and R or P (numbers);
//  - or that names its crypt filters (StmF or StrF) and gives R or P (numbers).
// A plain dictionary may share any one of these keys: a form field's V, O and U, a private CF, a
// seed value's Filter and V, a stream's private Filter and Length.
// Names are read with their "#" escapes undone; strings and comments are stepped over, and nested
// dictionaries and arrays are not looked into beyond the Filter's array and the CF's crypt filters.
class TEncryptionMarksReader {
 public:
  // The next bytes of the dictionary; those after the ">>" that closes it are not taken.
  void Feed(const char* Bytes, size_t Count);
  // The ">>" that closes the dictionary was met (or the text did not start with "<<").
  bool Closed() const { return closed_; }
  // The dictionary is a stream's, though no "stream" keyword stands at its level: the damage
  // garbled the one after its ">>", and its data end in "endstream".
  void StreamFollows() { stream_ = true; }
  // The marks of the entries read: a text that ended before the ">>" that closes it is a
  // dictionary the damage cut short, judged by the entries it holds.
  TEncryptionMarks Marks() const;

 private:
  // Plain: a key only plain dictionaries give (a signature's, its seed values', a stream's).
  enum class TKey : uint8_t { Other, Filter, CF, StmF, V, O, U, R, P, Length, Type, SubFilter, Recipients, Plain };
  enum class TKind : uint8_t { None, Name, Number, Word, String, Dictionary, Array, Reference };
  enum class TMode : uint8_t { Normal, Name, Word };

  void Byte(uint8_t C);
  void TokenEnds();
  void ValueToken(TKind Kind, int64_t Whole);
  void EntryEnds();
  void End();

  size_t fed_ = 0;  // bytes fed, up to 2: the text must start with "<<"
  bool closed_ = false;
  TStringsAndComments skip_;
  TMode mode_ = TMode::Normal;
  std::string token_;          // the name or word being read, as written, up to kLongestKey + 1 bytes
  bool tokenIsKey_ = false;    // the name being read is a key of the dictionary
  bool tokenIsValue_ = false;  // the token being read is a token of the value at the dictionary's level
  bool lt_ = false, gt_ = false, ltIsValue_ = false;
  int64_t depth_ = 0;   // dictionaries open
  int64_t arrays_ = 0;  // arrays open

  // The entry being read.
  bool inEntry_ = false, valueStarted_ = false;
  TKey key_ = TKey::Other;
  TKind kind_ = TKind::None;  // of the value's first token; Reference for "N G R"
  int32_t tokens_ = 0;        // the value's tokens at the dictionary's level, up to 4
  int64_t number_ = 0, generation_ = 0;

  // What the entries read so far say.
  TFilterNames filter_;
  int32_t filterNumber_ = -1, filterGeneration_ = 0;
  bool cryptFilter_ = false, cryptFiltersUntold_ = false, namesCryptFilter_ = false, plain_ = false, stream_ = false;
  bool v_ = false, o_ = false, u_ = false, r_ = false, p_ = false, length_ = false, keyLength_ = false,
       recipients_ = false;
};

// The marks of the dictionary whose text starts with its "<<" at Dictionary[0] (TEncryptionMarksReader).
TEncryptionMarks ReadEncryptionMarks(std::string_view Dictionary);

// The value a Filter gives (a name, or an array of names; white space and comments may come
// first) names a security handler; Handler takes that name, else the first name given.
bool NamesSecurityHandler(std::string_view Value, std::string& Handler);

// Value, the text of the object a Filter given by reference names, makes the dictionary whose
// marks are Marks an encryption dictionary: it names a security handler, or another handler than a
// stream filter where Marks.AnyHandler. Handler takes the name, as NamesSecurityHandler.
bool ReferencedFilterTells(const TEncryptionMarks& Marks, std::string_view Value, std::string& Handler);

// The judgement both readers make of a dictionary: ReadEncryptionMarks, and a Filter given by
// reference followed through ObjectValue (the text of that object's value, empty when it cannot be
// had; nil: not followed) and judged by ReferencedFilterTells.
bool IsEncryptionDictionary(
    std::string_view Dictionary,
    const std::function<std::string(int32_t Number, int32_t Generation)>& ObjectValue = nullptr);

// Why a file whose trailer names Encrypt is refused when the entry leads to no dictionary:
// RefNumber is the object the reference names, -1 when the entry is a direct value.
std::string UnusableEncryptEntryMessage(int32_t RefNumber);

}  // namespace pdfbase
