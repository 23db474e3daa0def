/*
 * Converts page objects to favorites files and back. Saving runs from SaveToFile through
 * SaveToBytes, where TWriter lays the fields out, into a replacing file; loading reads the whole
 * file into memory and TReader takes it apart field by field. The variant record_ chosen by the
 * constructor decides which fields a kind has. The file carries no field names or lengths, so the
 * order of calls in SaveToBytes and LoadDataPropertiesFromBytes is the format, and both must
 * change together.
 */
#include "app/workspace/objects/DataProperties.h"

#include <cstring>
#include <fstream>

#include "app/shell/core/ProgramState.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/Messages.h"
#include "platform/files/ReplacingFile.h"

namespace app {

namespace {

// Indexed by Kind, so the order must follow dkMark (0) to dkStamp (5); users first turn away kinds
// above dkStamp. Each entry has two dots, which is why NameOfFile strips two extensions.
const char* const kKindExtensions[] = {".Mark.pconfig", ".Sign.pconfig", ".Rect.pconfig",
                                       ".Text.pconfig", ".Note.pconfig", ".Stamp.pconfig"};

// Little-endian fields and zero-ended texts, as the file lays them out.
class TWriter {
 public:
  void Byte(uint8_t V) { out_ += static_cast<char>(V); }
  // Low byte first: the format word 256 (0x0100) becomes the bytes 00 01. Long and Float build on
  // this, so their order follows from it.
  void Word(uint16_t V) {
    Byte(static_cast<uint8_t>(V));
    Byte(static_cast<uint8_t>(V >> 8));
  }
  void Long(uint32_t V) {
    Word(static_cast<uint16_t>(V));
    Word(static_cast<uint16_t>(V >> 16));
  }
  // The bits are copied unchanged, so a ratio comes back exactly as it was. 1.0
  // (0x3FF0000000000000) becomes six zero bytes, then F0 3F.
  void Float(double V) {
    uint64_t Bits;
    std::memcpy(&Bits, &V, sizeof Bits);
    Long(static_cast<uint32_t>(Bits));
    Long(static_cast<uint32_t>(Bits >> 32));
  }
  // A text ends at its first zero byte: what follows one could not be read back.
  void Text(const std::string& S) {
    out_.append(S, 0, S.find('\0'));
    Byte(0);
  }
  void Font(const TPropFont& F) {
    Text(F.Name);
    Word(F.Size);
    Byte(F.Bold);
    Byte(F.Italic);
    Long(F.Color);
  }
  // A reference, not a copy, so that SaveToBytes can move the finished string out; the writer is
  // not to be used after that.
  std::string& Bytes() { return out_; }

 private:
  std::string out_;
};

// Reads the fields in the order TWriter put them. It holds references to both strings, so they
// must outlive the reader. at_ never passes the end of in_, because every step forward follows a
// check.
class TReader {
 public:
  TReader(const std::string& File, const std::string& Bytes) : file_(File), in_(Bytes) {}
  uint8_t Byte() {
    Need(1, 3091, "the file ends inside a byte");
    return static_cast<uint8_t>(in_[at_++]);
  }
  uint16_t Word() {
    Need(2, 3092, "the file ends inside a 16-bit field");
    // The cast to uint8_t comes first because a plain char may be signed: 0x80 would otherwise
    // widen to a negative number and set the high byte.
    const uint16_t V = static_cast<uint16_t>(static_cast<uint8_t>(in_[at_]) | static_cast<uint8_t>(in_[at_ + 1]) << 8);
    at_ += 2;
    return V;
  }
  uint32_t Long() {
    Need(4, 3093, "the file ends inside a 32-bit field");
    uint32_t V = 0;
    // Starts at the highest byte, the last one in the file, and shifts it up as lower ones join:
    // 01 02 00 00 gives 0x0201 = 513.
    for (int I = 3; I >= 0; --I) V = V << 8 | static_cast<uint8_t>(in_[at_ + static_cast<size_t>(I)]);
    at_ += 4;
    return V;
  }
  double Float() {
    Need(8, 3094, "the file ends inside a floating-point field");
    uint64_t Bits = 0;
    for (int I = 7; I >= 0; --I) Bits = Bits << 8 | static_cast<uint8_t>(in_[at_ + static_cast<size_t>(I)]);
    at_ += 8;
    double V;
    std::memcpy(&V, &Bits, sizeof V);
    return V;
  }
  std::string Text() {
    // The ending zero is the only mark of a text's length, so an empty text is a single zero byte.
    // If none is left, at_ has not moved and the error gives the offset where the text starts.
    const size_t End = in_.find('\0', at_);
    if (End == std::string::npos) Fail(LanguageText(3095, "a text without its ending zero"));
    std::string S = in_.substr(at_, End - at_);
    at_ = End + 1;
    return S;
  }
  void Font(TPropFont& F) {
    F.Name = Text();
    F.Size = Word();
    F.Bold = Byte();
    F.Italic = Byte();
    F.Color = Long();
  }
  // Reports at_ as it stands: for a cut field that is the field's first byte, for an unknown kind
  // it is 3, just past the format word and the kind byte.
  [[noreturn]] void Fail(const std::string& What) const {
    throw EFavoritesFileError(LanguageFormat(3090, "The favorites file \"%1\" is damaged: %2 at offset %3",
                                             {file_, What, std::to_string(at_)}));
  }

 private:
  void Need(size_t Count, int32_t Id, const char* Cut) {
    // Subtracting cannot wrap below zero, since at_ is at most the size.
    if (in_.size() - at_ < Count) Fail(LanguageText(Id, Cut));
  }
  const std::string& file_;
  const std::string& in_;
  size_t at_ = 0;
};

// An empty name stays empty; otherwise a signature without a picture would get the bare folder as
// its picture path.
std::string StoredPicture(const std::string& Name) {
  const std::string File = PictureFileName(Name);
  return File.empty() ? std::string() : ObjectsFolder + File;
}

// The file's name without its folder and its last two extensions.
std::string NameOfFile(const std::string& FileName) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  std::string Name = FileName.substr(FileName.find_last_of('/') + 1);
  for (int I = 0; I < 2; ++I) {
    // Cuts from the right, so dots in the favorite's own name survive: "A.b.Mark.pconfig" becomes
    // "A.b.Mark", then "A.b".
    const size_t Dot = Name.find_last_of('.');
    if (Dot != std::string::npos) Name.resize(Dot);
  }
  return Name;
}

}  // namespace

// Both separators count on every platform: "a/b\c.png" gives "c.png". A path ending in a separator
// gives an empty name.
std::string PictureFileName(const std::string& Path) {
  const size_t Slash = Path.find_last_of("/\\");
  std::string File = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  return File == "." || File == ".." ? std::string() : File;
}

TDataProperties::TDataProperties(uint8_t DataKind) : Kind(DataKind) {
  switch (Kind) {
    case dkMark:
      record_ = TPropMark();
      break;
    case dkSign:
      record_ = TPropSign();
      break;
    case dkRect:
      record_ = TPropRect();
      break;
    case dkText:
      record_ = TPropText();
      break;
    case dkNote:
      record_ = TPropNote();
      break;
    case dkStamp:
      record_ = TPropStamp();
      break;
    case dkCard:
      record_ = TPropCard();
      break;
    // Kind 6 and kinds above 7 keep the monostate, so all the As... methods return nullptr for
    // them.
    default:
      break;
  }
  Resizable = Kind == dkMark || Kind == dkRect || Kind == dkCard ? 1 : 0;
}

std::unique_ptr<TDataProperties> TDataProperties::Clone() const {
  if (std::holds_alternative<std::monostate>(record_)) return nullptr;
  auto Copy = std::make_unique<TDataProperties>(Kind);
  Copy->Origin = Origin;
  // Resizable is a public field and may have been changed since the constructor set it.
  Copy->Resizable = Resizable;
  Copy->record_ = record_;
  return Copy;
}

std::string TDataProperties::GetFileName() const {
  if (Kind > dkStamp) return {};
  return ObjectsFolder + Name + kKindExtensions[Kind];
}

std::string TDataProperties::SaveToBytes() const {
  if (Kind > dkStamp) return {};
  TWriter W;
  W.Word(kFavoritesFormat);
  W.Byte(Kind);
  if (const TPropMark* M = AsMark()) {
    // Only the file name is stored; loading puts the current ObjectsFolder in front again.
    W.Text(PictureFileName(M->Picture));
    W.Float(M->AspectRatio);
    W.Byte(M->Transparency);
    W.Word(M->WidthRatio);
  } else if (const TPropSign* S = AsSign()) {
    W.Font(S->Font);
    W.Text(S->Text);
    W.Text(PictureFileName(S->Picture));
    W.Float(S->AspectRatio);
    W.Byte(S->Transparency);
    W.Word(S->WidthRatio);
  } else if (const TPropRect* R = AsRect()) {
    // The file has 16 bits here and the loader reads them unsigned, so values from 0 to 65535 come
    // back unchanged.
    W.Word(static_cast<uint16_t>(R->OutlineWidth));
    W.Word(static_cast<uint16_t>(R->Reserved));
    W.Long(R->BorderColor);
    W.Long(R->FillColor);
    W.Byte(R->Transparency);
  } else if (const TPropText* T = AsText()) {
    W.Font(T->Font);
    W.Text(T->Text);
    W.Byte(T->Transparency);
  } else if (const TPropNote* N = AsNote()) {
    W.Byte(N->NoteType);
    W.Byte(N->ShowDate);
    W.Byte(N->Open);
    W.Long(N->Color);
    W.Text(N->Title);
    W.Text(N->Content);
  } else if (const TPropStamp* P = AsStamp()) {
    W.Font(P->Font);
    W.Long(P->BackColor);
    W.Text(P->Title);
    W.Text(P->Content);
    W.Byte(P->Transparency);
  }
  // Bytes() returns an lvalue reference, so without the move the string would be copied.
  return std::move(W.Bytes());
}

void TDataProperties::SaveToFile() {
  if (Kind > dkStamp) return;
  // The name becomes a file name in the Objects folder: it may not lead anywhere else.
  if (Name.empty() || Name == "." || Name == ".." || Name.find_first_of("/\\") != std::string::npos ||
      Name.find('\0') != std::string::npos)
    throw platform::EFCreateError(
        LanguageFormat(3097, "Cannot create file \"%1\": not a plain file name", {GetFileName()}));
  const std::string Bytes = SaveToBytes();
  platform::TPDFReplacingFile File(GetFileName());
  File.Stream().WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  std::string Error;
  if (!File.Commit(Error)) throw platform::EFCreateError(FileNotWrittenText(Error));
  // Reached only after a successful commit, so a failed save leaves Origin as it was.
  Origin = 1;
}

// For kinds without a font the caller's Font keeps its old contents, so it should hold something
// sensible beforehand.
void TDataProperties::GetFont(TPropFont& Font) const {
  if (const TPropSign* S = AsSign())
    Font = S->Font;
  else if (const TPropText* T = AsText())
    Font = T->Font;
  else if (const TPropStamp* P = AsStamp())
    Font = P->Font;
}

void TDataProperties::SetFont(const TPropFont& Font) {
  if (TPropSign* S = AsSign())
    S->Font = Font;
  else if (TPropText* T = AsText())
    T->Font = Font;
  else if (TPropStamp* P = AsStamp())
    P->Font = Font;
}

std::unique_ptr<TDataProperties> LoadDataPropertiesFromBytes(const std::string& FileName, const std::string& Bytes) {
  TReader R(FileName, Bytes);
  R.Word();  // the format word, not tested
  const uint8_t Kind = R.Byte();
  // Tested before the object is made: a Card (7) has a record but no file layout, and is refused
  // like 6.
  if (Kind > dkStamp) R.Fail(LanguageFormat(3096, "unknown object kind %1", {std::to_string(Kind)}));
  auto P = std::make_unique<TDataProperties>(Kind);
  // The name is not stored inside the file, so renaming the file renames the favorite.
  P->Name = NameOfFile(FileName);
  P->Origin = 1;
  if (TPropMark* M = P->AsMark()) {
    M->Picture = StoredPicture(R.Text());
    M->AspectRatio = R.Float();
    M->Transparency = R.Byte();
    M->WidthRatio = R.Word();
  } else if (TPropSign* S = P->AsSign()) {
    R.Font(S->Font);
    S->Text = R.Text();
    S->Picture = StoredPicture(R.Text());
    S->AspectRatio = R.Float();
    S->Transparency = R.Byte();
    S->WidthRatio = R.Word();
  } else if (TPropRect* Rc = P->AsRect()) {
    Rc->OutlineWidth = R.Word();
    Rc->Reserved = R.Word();
    Rc->BorderColor = R.Long();
    Rc->FillColor = R.Long();
    Rc->Transparency = R.Byte();
  } else if (TPropText* T = P->AsText()) {
    R.Font(T->Font);
    T->Text = R.Text();
    T->Transparency = R.Byte();
  } else if (TPropNote* N = P->AsNote()) {
    N->NoteType = R.Byte();
    N->ShowDate = R.Byte();
    N->Open = R.Byte();
    N->Color = R.Long();
    N->Title = R.Text();
    N->Content = R.Text();
  } else if (TPropStamp* St = P->AsStamp()) {
    R.Font(St->Font);
    St->BackColor = R.Long();
    St->Title = R.Text();
    St->Content = R.Text();
    St->Transparency = R.Byte();
  }
  return P;
}

std::unique_ptr<TDataProperties> LoadDataProperties(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  if (!In) throw platform::EFOpenError(LanguageFormat(3098, "Cannot open file \"%1\"", {FileName}));
  // One byte more than allowed, so a file of exactly 1048576 bytes passes while a longer one fills
  // the extra byte and is refused without reading the rest.
  std::string Bytes(kMaxFavoritesFileBytes + 1, '\0');
  In.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // A file shorter than the buffer sets the fail and end-of-file bits, which is the normal case;
  // only bad() means a read error. gcount then gives the true length.
  if (In.bad()) throw platform::EFOpenError(LanguageFormat(3099, "Cannot read file \"%1\"", {FileName}));
  Bytes.resize(static_cast<size_t>(In.gcount()));
  if (Bytes.size() > kMaxFavoritesFileBytes)
    throw EFavoritesFileError(LanguageFormat(3089, "The favorites file \"%1\" is larger than 1 MiB", {FileName}));
  return LoadDataPropertiesFromBytes(FileName, Bytes);
}

}  // namespace app
