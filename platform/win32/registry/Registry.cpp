/*
 * Provides the registry calls over one text file per root, with key lines in brackets and
 * name=value lines beneath them. Calls that need the settings lock the shared state, resolve the
 * handle to a root and a path, and parse the file afresh, so no content is cached between calls. A
 * change edits the parsed copy, keeps a file that did not read whole under another name, and then
 * puts a complete new file in place. An open handle holds just a root, a path and access rights.
 * The machine root can be read but not changed.
 */
#include "platform/win32/registry/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/rtl/StrUtils.h"

namespace platform::win32 {

namespace {

bool SameText(const std::string& A, const std::string& B) { return platform::CompareTextAscii(A, B) == 0; }

// "\\Software\\X\\" and "software\\x" name one key.
std::string NormalKeyPath(const std::string& Path) {
  std::string Out;
  for (char C : Path) {
    // Skips leading and doubled backslashes. Case is left as given, because the key comparisons
    // ignore it.
    if (C == '\\' && (Out.empty() || Out.back() == '\\')) continue;
    Out += C;
  }
  while (!Out.empty() && Out.back() == '\\') Out.pop_back();
  return Out;
}

std::string Escape(const std::string& S) {
  std::string Out;
  if (S.rfind("dword:", 0) == 0) Out += '\\';  // "\\dword:" keeps a text a text
  // Parse splits the file at line ends, so those inside a text must be written as two characters.
  // The backslash is doubled so that a text holding a backslash and an n is not read back as a
  // line end.
  for (char C : S) {
    if (C == '\\')
      Out += "\\\\";
    else if (C == '\r')
      Out += "\\r";
    else if (C == '\n')
      Out += "\\n";
    else
      Out += C;
  }
  return Out;
}

bool Unescape(const std::string& S, std::string& Out) {
  Out.clear();
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\\') {
      Out += S[i];
      continue;
    }
    if (++i == S.size()) return false;
    if (S[i] == '\\')
      Out += '\\';
    else if (S[i] == 'r')
      Out += '\r';
    else if (S[i] == 'n')
      Out += '\n';
    else
      return false;
  }
  return true;
}

bool ParseHex32(const std::string& S, DWORD& Value) {
  // Eight digits fill the 32 bits, so a longer number is refused instead of losing its top digits.
  // "1F" gives 1 * 16 + 15 = 31.
  if (S.empty() || S.size() > 8) return false;
  DWORD V = 0;
  for (char C : S) {
    int D;
    if (C >= '0' && C <= '9')
      D = C - '0';
    else if (C >= 'a' && C <= 'f')
      D = C - 'a' + 10;
    else if (C >= 'A' && C <= 'F')
      D = C - 'A' + 10;
    else
      return false;
    V = V << 4 | DWORD(D);
  }
  Value = V;
  return true;
}

// A value name that the file's line form can hold.
bool ValidName(const std::string& Name) {
  // Reading cuts a line at its first '=' and takes a leading '[' or ';' for a key line or a
  // comment, so such names would not come back. The empty name is allowed: it is the key's default
  // value, written as "@".
  return Name.find_first_of("=\r\n") == std::string::npos && (Name.empty() || (Name[0] != '[' && Name[0] != ';'));
}

// A line end inside a path would break its bracket line in two.
bool ValidKeyPath(const std::string& Path) { return Path.find_first_of("\r\n") == std::string::npos; }

// The file's text as UTF-8: a UTF-8 mark is dropped, UTF-16 is read by its mark or, without one, by
// its content (an editor may save the file so).
std::string RegistryText(const std::string& Bytes) {
  if (Bytes.rfind("\xEF\xBB\xBF", 0) == 0) return Bytes.substr(3);
  if (Bytes.rfind("\xFF\xFE", 0) == 0) return platform::Utf16BytesToUtf8(Bytes.substr(2), false);
  if (Bytes.rfind("\xFE\xFF", 0) == 0) return platform::Utf16BytesToUtf8(Bytes.substr(2), true);
  // An Order of 2 selects the same reading as the big-endian mark above; 0 means the content does
  // not look like UTF-16.
  if (const int32_t Order = platform::Utf16OrderByContent(Bytes); Order != 0)
    return platform::Utf16BytesToUtf8(Bytes, Order == 2);
  return Bytes;
}

// Where the text holds a byte no settings text has (a control character other than tab and line
// ends, or a byte outside well-formed UTF-8); npos when none.
size_t FirstNonText(const std::string& Text) {
  // Read as unsigned, so that bytes from 0x80 up do not compare as negative numbers.
  const auto* P = reinterpret_cast<const unsigned char*>(Text.data());
  const size_t N = Text.size();
  for (size_t i = 0; i < N;) {
    const unsigned char B = P[i];
    if (B < 0x80) {
      if (B < 0x20 && B != '\t' && B != '\r' && B != '\n') return i;
      if (B == 0x7F) return i;
      ++i;
      continue;
    }
    size_t Len;
    // Min is the smallest code point that needs a sequence of this length. A result below it is an
    // overlong form: C0 AF decodes to 0x2F, which is under 0x80, and is refused.
    uint32_t Cp, Min;
    if ((B & 0xE0) == 0xC0)
      Len = 2, Cp = B & 0x1F, Min = 0x80;
    else if ((B & 0xF0) == 0xE0)
      Len = 3, Cp = B & 0x0F, Min = 0x800;
    else if ((B & 0xF8) == 0xF0)
      Len = 4, Cp = B & 0x07, Min = 0x10000;
    else
      return i;
    // A sequence cut off by the end of the text is reported at its first byte, before any byte
    // past the end is read.
    if (i + Len > N) return i;
    for (size_t k = 1; k < Len; ++k) {
      if ((P[i + k] & 0xC0) != 0x80) return i;
      Cp = Cp << 6 | (P[i + k] & 0x3F);
    }
    // Surrogates and values above 0x10FFFF have no well-formed UTF-8 form, even when the bit
    // pattern fits.
    if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return i;
    i += Len;
  }
  return std::string::npos;
}

}  // namespace

struct TRegistryFileContent::TData {
  struct TSection {
    std::string Key;
    std::vector<std::pair<std::string, TRegistryValue>> Values;
  };
  // Sections in file order. Adding one may move the others, so a pointer from FindSection holds
  // just until the next section is added.
  std::vector<TSection> Sections;
  // Empty when the content was read whole; otherwise the reason, which is what makes KeepAside
  // act.
  std::string Problem;

  TSection* FindSection(const std::string& Key) {
    for (TSection& S : Sections)
      if (SameText(S.Key, Key)) return &S;
    return nullptr;
  }
};

TRegistryFileContent::TRegistryFileContent() : data_(std::make_unique<TData>()) {}
TRegistryFileContent::~TRegistryFileContent() = default;

// Replaces the content with what can be read from the bytes. A line that does not fit is skipped
// and the rest still counts, with Problem keeping the first such reason. Input that is too large
// or is not text leaves no sections at all.
void TRegistryFileContent::Parse(const std::string& FileBytes) {
  data_->Sections.clear();
  data_->Problem.clear();
  if (FileBytes.size() > size_t(kRegistryFileLimit)) {
    data_->Problem = "it is larger than " + std::to_string(kRegistryFileLimit) + " bytes";
    return;
  }
  const std::string Bytes = RegistryText(FileBytes);
  if (const size_t Bad = FirstNonText(Bytes); Bad != std::string::npos) {
    data_->Problem = "it holds bytes that are not text (at offset " + std::to_string(Bad) + ")";
    return;
  }
  TData::TSection* Current = nullptr;
  size_t Start = 0;
  int32_t LineNumber = 0;
  const auto Skipped = [this, &LineNumber](const char* What) {
    if (data_->Problem.empty()) data_->Problem = "line " + std::to_string(LineNumber) + " " + What;
  };
  while (Start < Bytes.size()) {
    ++LineNumber;
    size_t End = Bytes.find('\n', Start);
    if (End == std::string::npos) End = Bytes.size();
    std::string Line = Bytes.substr(Start, End - Start);
    Start = End + 1;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.empty() || Line[0] == ';') continue;
    if (Line[0] == '[') {
      // The last ']' has to end the line, so a key may hold that character: "[a]b]" names the key
      // "a]b".
      const size_t Close = Line.rfind(']');
      // Cleared before the checks, so that values under a broken key line are skipped too and do
      // not land in the key before it.
      Current = nullptr;
      if (Close == std::string::npos || Close + 1 != Line.size()) {
        Skipped("is not a whole key line");
        continue;
      }
      const std::string Key = NormalKeyPath(Line.substr(1, Close - 1));
      AddKey(Key);
      // Looked up after AddKey, which may have moved the sections. A key that appears twice goes
      // on in its first section.
      Current = data_->FindSection(Key);
      continue;
    }
    if (!Current) {
      Skipped("lies outside any key");
      continue;
    }
    // Splits at the first '=', so a text may contain further ones.
    const size_t Eq = Line.find('=');
    if (Eq == std::string::npos) {
      Skipped("is neither a key nor a value");
      continue;
    }
    std::string Name = Line.substr(0, Eq);
    if (Name == "@") {
      Name.clear();
    } else if (Name.empty()) {
      Skipped("names no value");
      continue;
    }
    const std::string Rest = Line.substr(Eq + 1);
    TRegistryValue Value;
    if (Rest.rfind("dword:", 0) == 0) {
      if (!ParseHex32(Rest.substr(6), Value.Number)) {
        Skipped("holds a malformed number");
        continue;
      }
      Value.Type = REG_DWORD;
    } else {
      if (!Unescape(Rest, Value.Text)) {
        Skipped("holds a malformed escape");
        continue;
      }
      Value.Type = REG_SZ;
    }
    bool Known = false;
    for (auto& [N, V] : Current->Values)
      if (SameText(N, Name)) Known = true;  // the first line of a name wins
    if (!Known) Current->Values.emplace_back(Name, Value);
  }
}

// Writes sections and values in the order they are held. Comments and blank lines are not part of
// the parsed content, so they do not come back when a file is saved.
std::string TRegistryFileContent::Serialise() const {
  std::string Out;
  for (const TData::TSection& S : data_->Sections) {
    Out += "[" + S.Key + "]\n";
    for (const auto& [Name, Value] : S.Values) {
      Out += Name.empty() ? std::string("@") : Name;
      Out += '=';
      if (Value.Type == REG_DWORD) {
        // "dword:" with eight digits takes 14 characters and the NUL, which fits the 16.
        char Hex[16];
        snprintf(Hex, sizeof Hex, "dword:%08x", Value.Number);
        Out += Hex;
      } else {
        Out += Escape(Value.Text);
      }
      Out += '\n';
    }
  }
  return Out;
}

bool TRegistryFileContent::HasKey(const std::string& Key) const {
  const std::string K = NormalKeyPath(Key);
  // The empty path is the root itself, which exists even without a file.
  if (K.empty()) return true;
  for (const TData::TSection& S : data_->Sections) {
    if (SameText(S.Key, K)) return true;
    // A key also exists through its subkeys: with "[software\a\b]" in the file, "software\a" is
    // found though it has no section of its own. The test for the backslash keeps "soft" from
    // matching "software".
    if (S.Key.size() > K.size() && S.Key[K.size()] == '\\' && SameText(S.Key.substr(0, K.size()), K)) return true;
  }
  return false;
}

void TRegistryFileContent::AddKey(const std::string& Key) {
  const std::string K = NormalKeyPath(Key);
  if (!data_->FindSection(K)) data_->Sections.push_back({K, {}});
}

bool TRegistryFileContent::Find(const std::string& Key, const std::string& Name, TRegistryValue& Value) const {
  const TData::TSection* S = data_->FindSection(NormalKeyPath(Key));
  if (!S) return false;
  for (const auto& [N, V] : S->Values)
    if (SameText(N, Name)) {
      Value = V;
      return true;
    }
  return false;
}

void TRegistryFileContent::Set(const std::string& Key, const std::string& Name, const TRegistryValue& Value) {
  // HasKey can hold for a parent without a section, so one is made here; the look-up below then
  // cannot give null.
  AddKey(Key);
  TData::TSection* S = data_->FindSection(NormalKeyPath(Key));
  // A known value keeps its place and the spelling of its name; just its content changes.
  for (auto& [N, V] : S->Values)
    if (SameText(N, Name)) {
      V = Value;
      return;
    }
  S->Values.emplace_back(Name, Value);
}

bool TRegistryFileContent::Remove(const std::string& Key, const std::string& Name) {
  TData::TSection* S = data_->FindSection(NormalKeyPath(Key));
  if (!S) return false;
  for (auto It = S->Values.begin(); It != S->Values.end(); ++It)
    if (SameText(It->first, Name)) {
      // The section stays when its last value goes, so the key still exists.
      S->Values.erase(It);
      return true;
    }
  return false;
}

size_t TRegistryFileContent::KeyCount() const { return data_->Sections.size(); }

const std::string& TRegistryFileContent::Problem() const { return data_->Problem; }

// Marks content that could not be read. A missing file and an unread one both leave no sections,
// and the non-empty Why is what tells them apart.
void TRegistryFileContent::SetUnread(const std::string& Why) {
  data_->Sections.clear();
  data_->Problem = Why;
}

namespace {

// What an open handle stands for. Access is the mask asked for at opening, which reading and
// changing values check later.
struct TOpenKey {
  HKEY Root;
  std::string Path;
  REGSAM Access;
};

struct TRegistryState {
  std::mutex Lock;
  std::map<HKEY, TOpenKey> Keys;
  // Counted up by AddHandle, so the number of a closed handle does not come back to name another
  // key.
  HKEY Next = 0x1000;
  // Empty means the default place, which FileOf works out anew at each call.
  std::string UserFile, MachineFile;
  TRegistryNotice Notice;  // what the last keeping aside did, until it is taken
};

TRegistryState& State() {
  static TRegistryState S;
  return S;
}

// The user's file follows XDG_CONFIG_HOME when that is an absolute path, else ".config" under
// HOME. With neither set the result is empty, which Load takes as no settings and Save refuses.
std::string DefaultFile(HKEY Root) {
  if (Root == HKEY_LOCAL_MACHINE) return "/etc/quillmark/registry.ini";
  const char* Config = getenv("XDG_CONFIG_HOME");
  std::string Base;
  if (Config && Config[0] == '/')
    Base = Config;
  else if (const char* Home = getenv("HOME"); Home && Home[0])
    Base = std::string(Home) + "/.config";
  else
    return std::string();
  return Base + "/quillmark/registry.ini";
}

std::string FileOf(TRegistryState& S, HKEY Root) {
  const std::string& Set = Root == HKEY_LOCAL_MACHINE ? S.MachineFile : S.UserFile;
  return Set.empty() ? DefaultFile(Root) : Set;
}

void Load(const std::string& Path, TRegistryFileContent& Content) {
  // Starts from empty content without a problem, which is what a path with no file keeps.
  Content.Parse(std::string());
  if (Path.empty()) return;
  // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) {
    // No file is no settings yet; a file there that this user may not open (its mode, a link to
    // another user's file) still holds settings that a write must not replace unseen.
    if (errno != ENOENT) Content.SetUnread(std::string("it cannot be opened: ") + std::strerror(errno));
    return;
  }
  struct stat St;
  std::string Bytes;
  int ReadError = 0;
  const bool Stated = fstat(Fd, &St) == 0;
  if (Stated && !S_ISREG(St.st_mode) && !S_ISFIFO(St.st_mode)) {
    close(Fd);
    Content.SetUnread(S_ISDIR(St.st_mode) ? "it is a folder" : "it is not a regular file");
    return;
  }
  if (Stated && S_ISREG(St.st_mode)) {
    // One byte past the limit is enough to know the file is over it.
    char Buffer[65536];
    while (Bytes.size() <= size_t(kRegistryFileLimit)) {
      const ssize_t N = read(Fd, Buffer, sizeof Buffer);
      if (N < 0 && errno == EINTR) continue;
      if (N < 0) ReadError = errno;
      if (N <= 0) break;
      Bytes.append(Buffer, size_t(N));
    }
  }
  close(Fd);
  // Bytes read before an error are not parsed, since settings missing from the tail would look as
  // if they had not been set.
  if (ReadError != 0)
    Content.SetUnread(std::string("it cannot be read: ") + std::strerror(ReadError));
  else
    Content.Parse(Bytes);
}

// A file that did not read whole is kept under a new name before a write replaces it, so that the
// settings it may hold are not lost: "registry.ini.unreadable", or with a number after it when that
// name is taken. False when it cannot be kept (then nothing may be written over it, and the user is
// told that too).
bool KeepAside(TRegistryState& S, const std::string& Path, const TRegistryFileContent& Content) {
  struct stat St;
  // Content that read whole needs no second name. lstat does not follow a link, so a link that
  // leads nowhere still counts as something to keep.
  if (Content.Problem().empty() || lstat(Path.c_str(), &St) != 0) return true;
  // Settings are kept in a file: a folder, a socket or a device there, or where a link there leads, is
  // not the program's to move or replace.
  if (stat(Path.c_str(), &St) == 0 && !S_ISREG(St.st_mode)) {
    S.Notice = {Content.Problem(), std::string()};
    return false;
  }
  // The first try ends in ".unreadable", the second in ".unreadable.2", and so on up to
  // ".unreadable.1000"; after that the file counts as not kept.
  for (int32_t Number = 1; Number <= 1000; ++Number) {
    const std::string Aside = Path + ".unreadable" + (Number == 1 ? std::string() : "." + std::to_string(Number));
    // A second name for the same file (for a link, of the link): it never replaces a file already there.
    if (link(Path.c_str(), Aside.c_str()) == 0) {
      S.Notice = {Content.Problem(), Aside};
      return true;
    }
    // A taken name leads on to the next number. Any other error, such as a file system without
    // hard links, would meet the next names as well.
    if (errno != EEXIST) break;
  }
  S.Notice = {Content.Problem(), std::string()};
  return false;
}

// Makes missing folders from the top down by calling itself for the parent first: with just "/a"
// there, "/a/b/c" makes "/a/b" and then "/a/b/c". Something at the path that is not a folder gives
// false.
bool MakeParents(const std::string& Folder) {
  if (Folder.empty()) return true;
  struct stat St;
  if (stat(Folder.c_str(), &St) == 0) return S_ISDIR(St.st_mode);
  const size_t Slash = Folder.rfind('/');
  if (Slash != std::string::npos && Slash > 0 && !MakeParents(Folder.substr(0, Slash))) return false;
  // EEXIST counts as success because another process may make the folder between the stat and this
  // call.
  return mkdir(Folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// The new content replaces the file whole or not at all.
bool Save(const std::string& Path, const TRegistryFileContent& Content) {
  if (Path.empty()) return false;
  const size_t Slash = Path.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string(".") : Path.substr(0, Slash);
  if (!MakeParents(Folder)) return false;
  const std::string Bytes = Content.Serialise();
  // Parse refuses a larger file, so writing one would make all its settings unreadable at the next
  // load.
  if (Bytes.size() > size_t(kRegistryFileLimit)) return false;
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  // mkstemp fills in the X's to get a name that is not taken.
  std::string Temp = Folder + "/.registry.ini.XXXXXX";
  const int Fd = mkstemp(Temp.data());  // mode 0600
  if (Fd < 0) return false;
  bool Ok = true;
  // write may take fewer bytes than it is given, so Done advances by what it took. An interrupted
  // call is repeated; a result of 0 ends the loop as a failure.
  for (size_t Done = 0; Ok && Done < Bytes.size();) {
    const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    Ok = N > 0;
    if (Ok) Done += size_t(N);
  }
  // The bytes must reach the disk before the rename, or a crash could leave the file's name on
  // incomplete content.
  Ok = Ok && fsync(Fd) == 0;
  // close stands first so that the descriptor is released even when Ok is already false.
  Ok = close(Fd) == 0 && Ok;
  if (Ok) Ok = rename(Temp.c_str(), Path.c_str()) == 0;
  if (!Ok) {
    unlink(Temp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself last through a crash. The new file is in place by
  // now, so a failure here does not turn the result into false.
  const int Dir = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir >= 0) {
    fsync(Dir);
    close(Dir);
  }
  return true;
}

// The rights that RegOpenKeyExW refuses under the machine root.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Resolves Key (a root or an open key) and SubKey into a root and a full path.
LONG Resolve(TRegistryState& S, HKEY Key, const WCHAR* SubKey, HKEY& Root, std::string& Path) {
  std::string Base;
  if (Key == HKEY_CURRENT_USER || Key == HKEY_LOCAL_MACHINE) {
    Root = Key;
  } else {
    auto It = S.Keys.find(Key);
    if (It == S.Keys.end()) return ERROR_INVALID_HANDLE;
    Root = It->second.Root;
    Base = It->second.Path;
  }
  const std::string Sub = SubKey ? platform::Utf16ToUtf8(SubKey) : std::string();
  if (!ValidKeyPath(Sub)) return ERROR_INVALID_PARAMETER;
  // Base is empty for a root, and NormalKeyPath drops the backslash this leaves in front:
  // "\Software\X\" becomes "Software\X". A null or empty SubKey gives the key itself.
  Path = NormalKeyPath(Base + "\\" + Sub);
  return ERROR_SUCCESS;
}

HKEY AddHandle(TRegistryState& S, HKEY Root, const std::string& Path, REGSAM Access) {
  const HKEY H = S.Next++;
  S.Keys[H] = {Root, Path, Access};
  return H;
}

}  // namespace

// Takes effect for handles that are already open too, since they hold a root and not a file. An
// empty Path brings the default back.
void SetRegistryFile(HKEY Root, const std::string& Path) {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> Guard(S.Lock);
  (Root == HKEY_LOCAL_MACHINE ? S.MachineFile : S.UserFile) = Path;
}

std::string RegistryFile(HKEY Root) {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> Guard(S.Lock);
  return FileOf(S, Root);
}

TRegistryNotice TakeRegistryNotice() {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> Guard(S.Lock);
  // Leaves an empty notice behind, so each one is handed out once.
  return std::exchange(S.Notice, TRegistryNotice());
}

LONG RegOpenKeyExW(HKEY Key, const WCHAR* SubKey, DWORD, REGSAM Desired, HKEY* Result) {
  if (!Result) return ERROR_INVALID_PARAMETER;
  *Result = 0;
  TRegistryState& S = State();
  std::lock_guard<std::mutex> Guard(S.Lock);
  HKEY Root;
  std::string Path;
  if (LONG R = Resolve(S, Key, SubKey, Root, Path); R != ERROR_SUCCESS) return R;
  // Write rights are refused at opening, before the file is read, so the caller learns of it
  // whether or not the key exists.
  if (Root == HKEY_LOCAL_MACHINE && (Desired & kWriteRights)) return ERROR_ACCESS_DENIED;
  TRegistryFileContent Content;
  Load(FileOf(S, Root), Content);
  if (!Content.HasKey(Path)) return ERROR_FILE_NOT_FOUND;
  *Result = AddHandle(S, Root, Path, Desired);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY Key, const WCHAR* SubKey, DWORD, WCHAR*, DWORD, REGSAM Desired, void*, HKEY* Result,
                     DWORD* Disposition) {
  if (!Result) return ERROR_INVALID_PARAMETER;
  *Result = 0;
  TRegistryState& S = State();
  std::lock_guard<std::mutex> Guard(S.Lock);
  HKEY Root;
  std::string Path;
  if (LONG R = Resolve(S, Key, SubKey, Root, Path); R != ERROR_SUCCESS) return R;
  if (Root == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
  const std::string File = FileOf(S, Root);
  TRegistryFileContent Content;
  Load(File, Content);
  const bool Existed = Content.HasKey(Path);
  // A key that is already there is opened without writing the file.
  if (!Existed) {
    // This has to come before Save, which replaces the file: content that was read in part must
    // not overwrite the original until that has a second name.
    if (!KeepAside(S, File, Content)) return ERROR_ACCESS_DENIED;
    Content.AddKey(Path);
    if (!Save(File, Content)) return ERROR_ACCESS_DENIED;
  }
  if (Disposition) *Disposition = Existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *Result = AddHandle(S, Root, Path, Desired);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY Key) {
  // The roots are constants without an entry in Keys, so closing one succeeds and leaves it
  // usable.
  if (Key == HKEY_CURRENT_USER || Key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  TRegistryState& S = State();
  std::lock_guard<std::mutex> Guard(S.Lock);
  return S.Keys.erase(Key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExW(HKEY Key, const WCHAR* ValueName, DWORD*, DWORD* Type, uint8_t* Data, DWORD* DataSize) {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> Guard(S.Lock);
  HKEY Root;
  std::string Path;
  if (LONG R = Resolve(S, Key, nullptr, Root, Path); R != ERROR_SUCCESS) return R;
  // A root has no entry in Keys, so its values are read without a check of rights.
  if (auto It = S.Keys.find(Key); It != S.Keys.end() && !(It->second.Access & KEY_QUERY_VALUE))
    return ERROR_ACCESS_DENIED;
  TRegistryFileContent Content;
  Load(FileOf(S, Root), Content);
  TRegistryValue Value;
  if (!Content.Find(Path, ValueName ? platform::Utf16ToUtf8(ValueName) : std::string(), Value))
    return ERROR_FILE_NOT_FOUND;
  std::string Bytes;
  if (Value.Type == REG_DWORD) {
    Bytes.assign(reinterpret_cast<const char*>(&Value.Number), 4);
  } else {
    // The size counts the terminating NUL, as on Windows: "ab" takes (2 + 1) * 2 = 6 bytes.
    const std::u16string Wide = platform::Utf8ToUtf16(Value.Text) + u'\0';
    Bytes.assign(reinterpret_cast<const char*>(Wide.data()), Wide.size() * 2);
  }
  if (Type) *Type = Value.Type;
  // Type is set by this point, so a caller may ask for it alone by passing neither Data nor
  // DataSize.
  if (!DataSize) return Data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const DWORD Needed = DWORD(Bytes.size());
  // A null Data skips this test and gets the size with success, so a caller can ask first and then
  // allocate.
  if (Data && *DataSize < Needed) {
    *DataSize = Needed;
    return ERROR_MORE_DATA;
  }
  if (Data) memcpy(Data, Bytes.data(), Needed);
  *DataSize = Needed;
  return ERROR_SUCCESS;
}

namespace {

// Sets the value or, when Value is null, removes it. Loading, editing and saving happen under one
// hold of the lock, so changes made by two threads at once are both kept.
LONG Change(HKEY Key, const WCHAR* ValueName, const TRegistryValue* Value) {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> Guard(S.Lock);
  HKEY Root;
  std::string Path;
  if (LONG R = Resolve(S, Key, nullptr, Root, Path); R != ERROR_SUCCESS) return R;
  if (Root == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
  if (auto It = S.Keys.find(Key); It != S.Keys.end() && !(It->second.Access & KEY_SET_VALUE))
    return ERROR_ACCESS_DENIED;
  const std::string Name = ValueName ? platform::Utf16ToUtf8(ValueName) : std::string();
  if (!ValidName(Name)) return ERROR_INVALID_PARAMETER;
  const std::string File = FileOf(S, Root);
  TRegistryFileContent Content;
  Load(File, Content);
  // The file is read anew at each call, so a key may have gone from it since its handle was
  // opened.
  if (!Content.HasKey(Path)) return ERROR_BADKEY;
  if (Value) {
    Content.Set(Path, Name, *Value);
  } else if (!Content.Remove(Path, Name)) {
    return ERROR_FILE_NOT_FOUND;
  }
  // Done after the edit, so that a delete which finds no value leaves neither a second file nor a
  // notice.
  if (!KeepAside(S, File, Content)) return ERROR_ACCESS_DENIED;
  return Save(File, Content) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

LONG RegSetValueExW(HKEY Key, const WCHAR* ValueName, DWORD, DWORD Type, const uint8_t* Data, DWORD DataSize) {
  TRegistryValue Value;
  Value.Type = Type;
  if (Type == REG_DWORD) {
    if (!Data || DataSize != 4) return ERROR_INVALID_PARAMETER;
    // Copied bytewise, because Data need not be aligned for a DWORD.
    memcpy(&Value.Number, Data, 4);
  } else if (Type == REG_SZ) {
    if (!Data && DataSize) return ERROR_INVALID_PARAMETER;
    // An odd last byte is dropped: 7 bytes give 3 units, and the copy below takes 6.
    std::u16string Wide(DataSize / 2, u'\0');
    if (DataSize) memcpy(Wide.data(), Data, Wide.size() * 2);
    // Cuts at the first NUL, so the stored text is the same whether or not DataSize counts a
    // terminator.
    const size_t Nul = Wide.find(u'\0');
    if (Nul != std::u16string::npos) Wide.resize(Nul);
    Value.Text = platform::Utf16ToUtf8(Wide);
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  return Change(Key, ValueName, &Value);
}

LONG RegDeleteValueW(HKEY Key, const WCHAR* ValueName) { return Change(Key, ValueName, nullptr); }

}  // namespace platform::win32
