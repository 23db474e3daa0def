/*
 * Turns scalar objects into PDF text, gives indirect objects their numbers during a save, and
 * converts names between their escaped and plain forms. An indirect scalar first takes a number
 * from the cross-reference table, then has its header registered and written, then its value and
 * the closing keyword. The tree writer uses the same two numbering helpers for containers, so both
 * draw on one running count held in the table. Names are kept decoded in memory and are escaped
 * again when their text is appended.
 */
#include "objlib/cos/objects/Objects.h"

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/TextRoutines.h"

namespace objlib {

namespace {

int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Tells EncodeEscapes which bytes to write as #xx: the PDF delimiters, the number sign that starts
// an escape, and some of the control and blank bytes.
bool NameSpecial(unsigned char C) {
  switch (C) {
    case 7:
    case 9:
    case 10:
    case 12:
    case 13:
    case 32:
    case '#':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- base ----

bool TvnPDBaseObject::IsNameOf(std::string_view Text) const {
  if (!IsName()) return false;
  const std::string& V = static_cast<const TvnPDName*>(this)->GetValue();
  // Without a number sign there is nothing to decode, so the common comparison builds no temporary
  // string.
  if (Text.find('#') == std::string_view::npos) return V == Text;
  return V == TvnPDName::DecodeEscapes(Text);
}

bool TvnPDBaseObject::IsCommandOf(std::string_view Text) const {
  return IsCommand() && static_cast<const TvnPDCommand*>(this)->GetValue() == Text;
}

// Written and Modified stay as they are on the target; only the identity is taken over.
void TvnPDBaseObject::Assign(const TvnPDBaseObject& Source) {
  ObjNum = Source.ObjNum;
  GenNum = Source.GenNum;
}

int64_t TvnPDBaseObject::WriteTo(TvnStream*, bool, TvnPDXRef*) { return 0; }

bool IntValue(TvnPDBaseObject* V, int32_t& Out) {
  if (V == nullptr || !V->IsInteger()) return false;
  Out = static_cast<TvnPDInteger*>(V)->GetValue();
  return true;
}

void TakeObjectNumber(TvnPDBaseObject& Obj, TvnPDXRef& XRef) {
  // Tested before the table grows, so a refusal leaves both table and object unchanged. With a
  // limit of 100, a size of 99 still yields number 100, and the next call throws.
  if (XRef.GetSize() >= ObjlibLimits().MaxObjectNumber)
    throw ExLimitReached("the document has more objects than the highest object number allows");
  XRef.SetSize(XRef.GetSize() + 1);
  // The old number is lost here; a caller that may still give up the write must save it first, as
  // the tree writer does.
  Obj.ObjNum = XRef.GetSize();
  Obj.GenNum = 0;
}

int64_t WriteObjectHeader(TvnPDBaseObject& Obj, TvnStream& Stream, TvnPDXRef& XRef) {
  // The position is read before the header goes out, so the entry points at the first digit of the
  // object number.
  XRef.AddEntry(Obj.ObjNum, TvnPDXRefEntry(Stream.GetPos(), 0, 1));
  return Stream.WriteString(IntToStrSafe(Obj.ObjNum) + " 0 obj\r\n");
}

// ---- scalars ----

int64_t TvnPDScalar::WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) {
  if (Stream == nullptr) throw ExInvalidStream("Invalid Stream");
  if (OnlyModified && !Modified) return 0;
  int64_t Count = 0;
  const bool Indirect = IsIndirect() && XRef != nullptr;
  if (Indirect) {
    // Must come before the header, which prints and registers the new number.
    TakeObjectNumber(*this, *XRef);
    Count += WriteObjectHeader(*this, *Stream, *XRef);
  }
  Written = true;
  std::string Text;
  AppendValue(Text);
  if (Indirect) Text += "\r\nendobj\r\n";
  return Count + Stream->WriteString(Text);
}

void TvnPDBoolean::Assign(const TvnPDBaseObject& Source) {
  if (Source.IsBoolean()) value_ = static_cast<const TvnPDBoolean&>(Source).value_;
}

void TvnPDInteger::Assign(const TvnPDBaseObject& Source) {
  TvnPDBaseObject::Assign(Source);
  // A source of another kind passes on its numbers only, and the value here stays.
  if (Source.IsInteger()) {
    value_ = static_cast<const TvnPDInteger&>(Source).value_;
    wide_ = static_cast<const TvnPDInteger&>(Source).wide_;
  }
}

// Writes the wide value, so a number beyond 32 bits keeps all its digits.
void TvnPDInteger::AppendValue(std::string& Out) const { Out += IntToStrSafe(wide_); }

void TvnPDReal::Assign(const TvnPDBaseObject& Source) {
  TvnPDBaseObject::Assign(Source);
  if (Source.IsReal()) value_ = static_cast<const TvnPDReal&>(Source).value_;
}

void TvnPDReal::AppendValue(std::string& Out) const { Out += FloatToPDFStr(value_); }

TvnPDName::TvnPDName(std::string_view Text, int32_t AObjNum, int32_t AGenNum)
    : TvnPDScalar(TvnPDObjectKind::Name, AObjNum, AGenNum), value_(DecodeEscapes(Text)) {}

TvnPDObjectPtr TvnPDName::Clone() const {
  auto Copy = std::make_unique<TvnPDName>(value_, ObjNum, GenNum);
  Copy->Modified = Modified;
  return Copy;
}

void TvnPDName::Assign(const TvnPDBaseObject& Source) {
  TvnPDBaseObject::Assign(Source);
  if (Source.IsName()) value_ = static_cast<const TvnPDName&>(Source).value_;
}

void TvnPDName::AppendValue(std::string& Out) const {
  Out += '/';
  Out += EncodeEscapes(value_);
}

std::string TvnPDName::DecodeEscapes(std::string_view Text) {
  size_t Hash = Text.find('#');
  if (Hash == std::string_view::npos) return std::string(Text);
  std::string Out(Text.substr(0, Hash));
  Out.reserve(Text.size());
  size_t I = Hash;
  while (I < Text.size()) {
    if (Text[I] != '#') {
      Out += Text[I++];
      continue;
    }
    // For "A#4" the rest after the sign is kept, giving "A4".
    if (I + 2 >= Text.size()) {  // "#" last or second-last: the "#" alone goes
      Out.append(Text.substr(I + 1));
      break;
    }
    const int Hi = HexDigitValue(Text[I + 1]), Lo = HexDigitValue(Text[I + 2]);
    // A pair that is not hexadecimal vanishes with its sign: "A#20B" gives "A B", but "A#GZB"
    // gives "AB".
    if (Hi >= 0 && Lo >= 0) Out += static_cast<char>(Hi * 16 + Lo);
    I += 3;
  }
  return Out;
}

std::string TvnPDName::EncodeEscapes(std::string_view Text) {
  size_t B = 0, E = Text.size();
  while (B < E && static_cast<unsigned char>(Text[B]) < 33) ++B;
  while (E > B && static_cast<unsigned char>(Text[E - 1]) < 33) --E;
  // The two bounds serve this test alone; the loop below encodes the whole text, so " A" becomes
  // "#20A" and is not trimmed.
  if (B == E) return std::string(Text);
  static const char Digits[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(Text.size() + 8);
  for (unsigned char C : Text) {
    if (NameSpecial(C)) {
      Out += '#';
      // High digit first: "(" is 40, hexadecimal 28, and comes out as "#28".
      Out += Digits[C >> 4];
      Out += Digits[C & 15];
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

void TvnPDIndirectRef::AppendValue(std::string& Out) const {
  Out += IntToStrSafe(ObjNum);
  Out += " 0 R";
}

// Replaces the scalar version because ObjNum here names the target: the inherited code would take
// the reference for an indirect object and give it a new number.
int64_t TvnPDIndirectRef::WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef*) {
  if (Stream == nullptr) throw ExInvalidStream("Invalid Stream");
  if (OnlyModified && !Modified) return 0;
  GenNum = 0;
  std::string Text;
  AppendValue(Text);
  return Stream->WriteString(Text);
}

}  // namespace objlib
