#include "pdfbase/syntax/EncryptionDictionary.h"

#include <algorithm>
#include <limits>

#include "pdfbase/text/CharClasses.h"

namespace pdfbase {

namespace {

bool IsRegular(char C) {
  const auto U = static_cast<uint8_t>(C);
  return !IsPDFWhite(U) && !IsPDFDelimiter(U);
}

// A stream's filter, or its abbreviation in an inline image: a Filter naming one is a stream's,
// whatever else its dictionary gives. Every filter the format defines but Crypt ends in "Decode", and
// so do the private ones writers add.
bool IsStreamFilterName(std::string_view Name) {
  constexpr std::string_view kDecode = "Decode";
  if (Name.size() >= kDecode.size() && Name.substr(Name.size() - kDecode.size()) == kDecode) return true;
  return Name == "Crypt" || Name == "AHx" || Name == "A85" || Name == "LZW" || Name == "Fl" || Name == "RL" ||
         Name == "CCF" || Name == "DCT";
}

// A Type only the dictionaries of signatures give: the signature, the time stamp, the seed values and
// their certificate, the reference to what a signature covers, its transform's parameters, the lock
// of a signature's fields. An encryption dictionary gives no Type.
bool IsSignatureTypeName(std::string_view Name) {
  return Name == "Sig" || Name == "DocTimeStamp" || Name == "SV" || Name == "SVCert" || Name == "SigRef" ||
         Name == "TransformParams" || Name == "SigFieldLock";
}

// A SubFilter naming the format of a signature's contents; an encryption dictionary's names how its
// recipients are written (adbe.pkcs7.s3, s4, s5) or a handler's own format.
bool IsSignatureFormatName(std::string_view Name) {
  return Name == "adbe.pkcs7.detached" || Name == "adbe.pkcs7.sha1" || Name == "adbe.x509.rsa_sha1" ||
         Name == "ETSI.CAdES.detached" || Name == "ETSI.RFC3161";
}

// A key length in bits as an encryption dictionary gives it: a multiple of 8 from 40 to 256. A
// stream's Length, which may be any number and is often a reference, is seldom one.
bool IsKeyLength(int64_t Bits) { return Bits >= 40 && Bits <= 256 && Bits % 8 == 0; }

// A number as written: a sign, digits and a point.
bool IsNumberWord(std::string_view Word) {
  size_t At = Word.empty() || (Word[0] != '+' && Word[0] != '-') ? 0 : 1;
  bool Digits = false, Point = false;
  for (; At < Word.size(); ++At) {
    if (IsPDFDigit(static_cast<uint8_t>(Word[At]))) {
      Digits = true;
    } else if (Word[At] == '.' && !Point) {
      Point = true;
    } else {
      return false;
    }
  }
  return Digits;
}

// The value of a word of digits alone, capped past the 32 bits a reference's numbers have; -1 for
// any other word.
int64_t WholeWord(std::string_view Word) {
  if (Word.empty()) return -1;
  int64_t Value = 0;
  for (const char C : Word) {
    if (!IsPDFDigit(static_cast<uint8_t>(C))) return -1;
    Value = std::min<int64_t>(Value * 10 + (C - '0'), int64_t(std::numeric_limits<int32_t>::max()) + 1);
  }
  return Value;
}

// The names of a Filter's value as written (a name, or an array of names; white space and comments
// may come first), up to the first token that is none.
TFilterNames ReadFilterNames(std::string_view Value) {
  TFilterNames Names;
  size_t At = SkipBlanks(Value, 0);
  const bool Array = At < Value.size() && Value[At] == '[';
  if (Array) ++At;
  for (;;) {
    At = SkipBlanks(Value, At);
    if (At >= Value.size() || Value[At] != '/') break;
    size_t End = At + 1;
    while (End < Value.size() && IsRegular(Value[End])) ++End;
    Names.Take(NameFromWritten(Value.substr(At + 1, End - At - 1)));
    if (!Array) break;
    At = End;
  }
  return Names;
}

}  // namespace

bool IsSecurityHandlerName(std::string_view Name) {
  return Name == "Standard" || Name == "Adobe.PubSec" || Name == "Adobe.APS";
}

void TFilterNames::Take(const std::string& Name) {
  if (IsSecurityHandlerName(Name)) {
    if (!Security) Handler = Name;
    Security = true;
  } else if (IsStreamFilterName(Name)) {
    Stream = true;
  } else if (!Name.empty() && std::all_of(Name.begin(), Name.end(), [](char C) { return C > ' ' && C < 127; })) {
    Other = true;
  }
  if (Handler.empty()) Handler = Name;
}

bool NamesSecurityHandler(std::string_view Value, std::string& Handler) {
  const TFilterNames Names = ReadFilterNames(Value);
  Handler = Names.Handler;
  return Names.Security;
}

bool ReferencedFilterTells(const TEncryptionMarks& Marks, std::string_view Value, std::string& Handler) {
  const TFilterNames Names = ReadFilterNames(Value);
  Handler = Names.Handler;
  return Names.Tell(Marks.AnyHandler);
}

// The tokens are those TDictionaryEntryScan reads, with the same rules for what is a key, so that
// the reader closes the dictionary where the scans that find it do.
void TEncryptionMarksReader::Feed(const char* Bytes, size_t Count) {
  for (size_t I = 0; I < Count && !closed_; ++I) {
    const auto C = static_cast<uint8_t>(Bytes[I]);
    if (fed_ < 2) {
      ++fed_;
      if (C != '<') closed_ = true;
      if (fed_ == 2 && !closed_) depth_ = 1;
      continue;
    }
    Byte(C);
  }
}

void TEncryptionMarksReader::Byte(uint8_t C) {
  if (skip_.Take(C)) return;
  if (mode_ != TMode::Normal) {
    if (!IsPDFWhite(C) && !IsPDFDelimiter(C)) {
      if (token_.size() <= TDictionaryEntryScan::kLongestKey) token_.push_back(static_cast<char>(C));
      return;
    }
    TokenEnds();  // the byte that ended the token starts the next one
  }
  if (lt_) {
    lt_ = false;
    if (ltIsValue_) ValueToken(C == '<' ? TKind::Dictionary : TKind::String, -1);
    if (C == '<') {
      ++depth_;
      return;
    }
    if (C != '>') skip_.OpenHex();
    return;
  }
  if (gt_) {
    gt_ = false;
    if (C == '>') {
      if (--depth_ == 0) EntryEnds();
      if (depth_ <= 0) closed_ = true;
      return;
    }
  }
  if (IsPDFWhite(C)) return;
  const bool Level = depth_ == 1 && arrays_ == 0 && C != '>' && C != ']' && C != '%';
  const bool Key = Level && C == '/' && (!inEntry_ || valueStarted_);
  if (Key) {
    EntryEnds();
    inEntry_ = true;
    valueStarted_ = false;
    key_ = TKey::Other;
    kind_ = TKind::None;
    tokens_ = 0;
  } else if (Level && inEntry_) {
    valueStarted_ = true;
  }
  const bool InValue = Level && inEntry_ && !Key;
  switch (C) {
    case '(':
      if (InValue) ValueToken(TKind::String, -1);
      skip_.OpenLiteral();
      return;
    case '%':
      skip_.OpenComment();
      return;
    case '<':
      lt_ = true;
      ltIsValue_ = InValue;
      return;
    case '>':
      gt_ = true;
      return;
    case '[':
      if (InValue) ValueToken(TKind::Array, -1);
      ++arrays_;
      return;
    case ']':
      if (arrays_ > 0) --arrays_;
      return;
    case '/':
      mode_ = TMode::Name;
      token_.clear();
      break;
    default:
      mode_ = TMode::Word;
      token_.assign(1, static_cast<char>(C));
      break;
  }
  tokenIsKey_ = Key;
  tokenIsValue_ = InValue;
}

void TEncryptionMarksReader::TokenEnds() {
  const bool IsName = mode_ == TMode::Name;
  mode_ = TMode::Normal;
  if (!IsName) {
    if (depth_ == 1 && arrays_ == 0 && token_ == "stream") stream_ = true;
    if (tokenIsValue_) ValueToken(IsNumberWord(token_) ? TKind::Number : TKind::Word, WholeWord(token_));
    return;
  }
  const std::string Name = NameFromWritten(token_);
  if (tokenIsKey_) {
    static const struct {
      std::string_view Name;
      TKey Key;
    } kKeys[] = {{"Filter", TKey::Filter},
                 {"CF", TKey::CF},
                 {"StmF", TKey::StmF},
                 {"StrF", TKey::StmF},
                 {"V", TKey::V},
                 {"O", TKey::O},
                 {"U", TKey::U},
                 {"R", TKey::R},
                 {"P", TKey::P},
                 {"Length", TKey::Length},
                 {"Type", TKey::Type},
                 {"SubFilter", TKey::SubFilter},
                 {"Recipients", TKey::Recipients},
                 // A signature's, its seed values', its reference's and its lock's own keys, and a
                 // stream's: no encryption dictionary gives them.
                 {"ByteRange", TKey::Plain},
                 {"Contents", TKey::Plain},
                 {"Reference", TKey::Plain},
                 {"Changes", TKey::Plain},
                 {"M", TKey::Plain},
                 {"Reason", TKey::Plain},
                 {"Location", TKey::Plain},
                 {"ContactInfo", TKey::Plain},
                 {"Prop_Build", TKey::Plain},
                 {"Prop_AuthTime", TKey::Plain},
                 {"Prop_AuthType", TKey::Plain},
                 {"Ff", TKey::Plain},
                 {"Reasons", TKey::Plain},
                 {"DigestMethod", TKey::Plain},
                 {"MDP", TKey::Plain},
                 {"TimeStamp", TKey::Plain},
                 {"LegalAttestation", TKey::Plain},
                 {"AddRevInfo", TKey::Plain},
                 {"AppearanceFilter", TKey::Plain},
                 {"LockDocument", TKey::Plain},
                 {"TransformMethod", TKey::Plain},
                 {"TransformParams", TKey::Plain},
                 {"DigestLocation", TKey::Plain},
                 {"DigestValue", TKey::Plain},
                 {"DecodeParms", TKey::Plain},
                 {"DL", TKey::Plain},
                 {"FFilter", TKey::Plain},
                 {"FDecodeParms", TKey::Plain}};
    key_ = TKey::Other;
    for (const auto& K : kKeys)
      if (Name == K.Name) key_ = K.Key;
    return;
  }
  if (tokenIsValue_) {
    ValueToken(TKind::Name, -1);
    if (tokens_ != 1) return;
    if (key_ == TKey::Filter) filter_.Take(Name);
    if ((key_ == TKey::Type && IsSignatureTypeName(Name)) || (key_ == TKey::SubFilter && IsSignatureFormatName(Name)))
      plain_ = true;
    if (key_ == TKey::StmF) namesCryptFilter_ = true;
    return;
  }
  if (!inEntry_) return;
  // The names of a Filter's array; the keys and names of the crypt filters CF holds.
  if (key_ == TKey::Filter && kind_ == TKind::Array && depth_ == 1) filter_.Take(Name);
  if (key_ == TKey::CF && kind_ == TKind::Dictionary && depth_ >= 3 &&
      (Name == "CFM" || Name == "AuthEvent" || Name == "CryptFilter"))
    cryptFilter_ = true;
}

// A token of the value at the dictionary's level: the first tells the value's kind, and the next two
// may make it a reference. Whole: the word's value when it is digits alone, else -1.
void TEncryptionMarksReader::ValueToken(TKind Kind, int64_t Whole) {
  if (tokens_ < 4) ++tokens_;
  if (tokens_ == 1) {
    kind_ = Kind;
    number_ = Whole;
  } else if (tokens_ == 2) {
    generation_ = Whole;
  } else if (tokens_ == 3 && kind_ == TKind::Number && number_ >= 0 && generation_ >= 0 && Kind == TKind::Word &&
             token_ == "R") {
    kind_ = TKind::Reference;
  }
}

void TEncryptionMarksReader::EntryEnds() {
  const bool Whole = inEntry_ && valueStarted_;
  inEntry_ = false;
  if (!Whole) return;
  const bool Number = kind_ == TKind::Number, Reference = kind_ == TKind::Reference;
  switch (key_) {
    case TKey::Filter:
      if (Reference && number_ <= std::numeric_limits<int32_t>::max() &&
          generation_ <= std::numeric_limits<int32_t>::max()) {
        filterNumber_ = static_cast<int32_t>(number_);
        filterGeneration_ = static_cast<int32_t>(generation_);
      }
      break;
    case TKey::CF:
      // A reference, a name: what the value names is not at hand to tell.
      if (kind_ != TKind::Dictionary) cryptFiltersUntold_ = true;
      break;
    case TKey::V:
      v_ = Number || Reference;
      break;
    case TKey::O:
      o_ = kind_ == TKind::String || Reference;
      break;
    case TKey::U:
      u_ = kind_ == TKind::String || Reference;
      break;
    case TKey::R:
      r_ = Number;
      break;
    case TKey::P:
      p_ = Number;
      break;
    case TKey::Length:
      length_ = Number || Reference;
      keyLength_ = Number && IsKeyLength(number_);
      break;
    case TKey::SubFilter:
      // Seed values list the formats a signature may take.
      if (kind_ == TKind::Array) plain_ = true;
      break;
    case TKey::Recipients:
      recipients_ = kind_ == TKind::Array || kind_ == TKind::String || Reference;
      break;
    case TKey::Plain:
      plain_ = true;
      break;
    default:
      break;
  }
}

void TEncryptionMarksReader::End() {
  if (closed_) return;
  if (mode_ != TMode::Normal) TokenEnds();
  if (lt_ && ltIsValue_) ValueToken(TKind::String, -1);
  lt_ = false;
  // The damage ended the text inside CF's value, or right after its key: all that could tell its
  // crypt filters is lost. A CF whose value closed holds none, or it would have been told.
  if (inEntry_ && key_ == TKey::CF && !(valueStarted_ && kind_ == TKind::Dictionary && depth_ == 1 && arrays_ == 0))
    cryptFiltersUntold_ = true;
  EntryEnds();
}

TEncryptionMarks TEncryptionMarksReader::Marks() const {
  TEncryptionMarksReader Ended = *this;
  Ended.End();
  TEncryptionMarks Marks;
  const bool Plain = Ended.plain_ || Ended.stream_;
  // A whole dictionary's Length marks a handler's only as a key length; one the damage cut short
  // keeps any Length as a mark, as it did before: a stream's dictionary cut inside its Filter's
  // name ("/Length 442 /Filter /F") looks as a cut encryption dictionary does, and an encrypted
  // file read as plain costs more than a damaged plain one refused.
  const bool Length = Ended.keyLength_ || (Ended.length_ && !closed_);
  Marks.AnyHandler = (Ended.v_ || Length || Ended.recipients_) && !Plain;
  Marks.Handler = Ended.filter_.Handler;
  Marks.Encryption = Ended.filter_.Tell(Marks.AnyHandler) || Ended.cryptFilter_ ||
                     (Ended.cryptFiltersUntold_ && !closed_ && !Plain) ||
                     ((Ended.r_ || Ended.p_) && ((Ended.v_ && Ended.o_ && Ended.u_) || Ended.namesCryptFilter_));
  if (!Marks.Encryption && Ended.filterNumber_ >= 0) {
    Marks.FilterNumber = Ended.filterNumber_;
    Marks.FilterGeneration = Ended.filterGeneration_;
  }
  return Marks;
}

TEncryptionMarks ReadEncryptionMarks(std::string_view Dictionary) {
  TEncryptionMarksReader Reader;
  Reader.Feed(Dictionary.data(), Dictionary.size());
  return Reader.Marks();
}

bool IsEncryptionDictionary(std::string_view Dictionary,
                            const std::function<std::string(int32_t Number, int32_t Generation)>& ObjectValue) {
  const TEncryptionMarks Marks = ReadEncryptionMarks(Dictionary);
  if (Marks.Encryption) return true;
  if (Marks.FilterNumber < 0 || !ObjectValue) return false;
  std::string Handler;
  return ReferencedFilterTells(Marks, ObjectValue(Marks.FilterNumber, Marks.FilterGeneration), Handler);
}

std::string UnusableEncryptEntryMessage(int32_t RefNumber) {
  return RefNumber >= 0 ? "the Encrypt entry refers to object " + std::to_string(RefNumber) + ", which is no dictionary"
                        : std::string("the Encrypt entry is no dictionary");
}

}  // namespace pdfbase
