#include "engine/core/xref/XRef.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <unordered_map>

#include "engine/core/CharClasses.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/objects/Structure.h"
#include "pdfbase/syntax/SectionStart.h"

namespace engine {

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

int64_t SaturatingAdd(int64_t A, int64_t B) {
  if (B > 0 && A > kInt64Max - B) return kInt64Max;
  if (B < 0 && A < std::numeric_limits<int64_t>::min() - B) return std::numeric_limits<int64_t>::min();
  return A + B;
}

// A file position from a number object: rounded, and held inside a range that no position
// arithmetic can overflow (such positions lie beyond any file and read nothing).
int64_t PositionOf(const TPDFNumeric* N) {
  const double v = std::nearbyint(N->Value);
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  if (v >= kLimit) return int64_t(1) << 62;
  if (v <= -kLimit) return -(int64_t(1) << 62);
  return static_cast<int64_t>(v);
}

TPDFNumeric* NumberValue(TPDFDictionary* D, const std::string& Key) {
  TPDFObject* o = D->GetValue(Key);
  return o ? o->AsNumeric() : nullptr;
}

// Field of a cross-reference stream row: big-endian, unsigned; widths 1 to 8 consume their bytes
// and keep the low 32 bits, other widths consume nothing and give 0.
uint32_t ReadField(const std::string& Data, size_t& Pos, int32_t Width) {
  if (Width < 1 || Width > 8) return 0;
  uint64_t v = 0;
  for (int32_t i = 0; i < Width; ++i) v = (v << 8) | static_cast<uint8_t>(Data[Pos + static_cast<size_t>(i)]);
  Pos += static_cast<size_t>(Width);
  return static_cast<uint32_t>(v);
}

int32_t ConsumedWidth(int32_t Width) { return Width >= 1 && Width <= 8 ? Width : 0; }

// Bytes of a table's rows read at a time.
constexpr size_t kRowWindow = 256 * 1024;

// A fixed-width number of a cross-reference table row. Rows are digits nearly always, read here
// at a few instructions a byte: a big table has a row per object of the file. Any other bytes
// take the general reading, which decides what they mean.
int64_t RowNumber(const char* Rows, size_t At, size_t Width, int64_t (*General)(const std::string&)) {
  int64_t v = 0;
  for (size_t i = At; i < At + Width; ++i) {
    const auto d = static_cast<unsigned>(static_cast<unsigned char>(Rows[i]) - '0');
    if (d > 9) return General(std::string(Rows + At, Width));
    v = v * 10 + static_cast<int64_t>(d);
  }
  return v;
}

}  // namespace

// ================================================================================== reading

int64_t TPDFXRefReader::DataSize() { return Stream->Size() - BaseOffset; }

int64_t TPDFXRefReader::Claim(int64_t Count, int64_t Offset, int64_t& Position) {
  int64_t pos = SaturatingAdd(BaseOffset, Offset);
  if (pos < 0) pos = 0;
  Position = pos;
  const int64_t size = Stream->Size();
  if (Count <= 0 || pos >= size) return 0;
  const int64_t n = std::min(Count, size - pos);
  if (budgetActive_) {
    if (n > budget_) {
      budgetExhausted_ = true;
      budget_ = 0;
      return 0;
    }
    budget_ -= n;
  }
  return n;
}

size_t TPDFXRefReader::ReadRaw(int64_t Position, char* Out, size_t Count) {
  Stream->Seek(Position, platform::TSeekOrigin::soBeginning);
  size_t got = 0;
  while (got < Count) {
    const int32_t want = static_cast<int32_t>(std::min<size_t>(Count - got, size_t(1) << 30));
    const int32_t r = Stream->Read(Out + got, want);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

std::string TPDFXRefReader::ReadAt(int64_t Count, int64_t Offset) {
  int64_t pos = 0;
  const int64_t n = Claim(Count, Offset, pos);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  s.resize(ReadRaw(pos, s.data(), static_cast<size_t>(n)));
  return s;
}

// First occurrence of Needle at or after From, searched in blocks that start small (the needle is
// usually close) and grow; -1 when the data ends first.
int64_t TPDFXRefReader::FindForward(const std::string& Needle, int64_t From) {
  const int64_t overlap = static_cast<int64_t>(Needle.size()) - 1;
  int64_t pos = std::max<int64_t>(From, 0);
  for (int64_t block = 256;; block = std::min<int64_t>(block * 2, 64 * 1024)) {
    const std::string w = ReadAt(block, pos);
    if (w.size() < Needle.size()) return -1;
    const size_t at = w.find(Needle);
    if (at != std::string::npos) return pos + static_cast<int64_t>(at);
    if (static_cast<int64_t>(w.size()) < block) return -1;
    pos += block - overlap;
  }
}

int64_t TPDFXRefReader::FindStartXRef() {
  return pdfbase::FindStartXRef(DataSize(),
                                [this](int64_t At, size_t Count) { return ReadAt(static_cast<int64_t>(Count), At); });
}

// ============================================================================ section chain

bool TPDFXRefReader::ReadSection(int64_t Offset) {
  // Sections form a chain through Prev (and a hybrid table names its stream through XRefStm). The
  // chain is walked with an explicit stack and each offset is read at most once: a Prev back to a
  // section whose chain is still being read is a loop and fails; a Prev to a section read before
  // (an XRefStm stream and its table often name the same older section) takes that section's
  // result without reading it again. The bytes read for the whole walk are bounded too, so no file
  // can make it recurse deeply, loop, or read its data over and over.
  const bool outer = !budgetActive_;
  if (outer) {
    budgetActive_ = true;
    budgetExhausted_ = false;
    budget_ =
        SaturatingAdd(std::min<int64_t>(std::max<int64_t>(DataSize(), 0), int64_t(1) << 58) * 8, int64_t(64) << 20);
  }
  // The budget belongs to this walk, also when a handler's exception ends it early.
  struct TBudgetScope {
    TPDFXRefReader* Reader;
    bool Outer;
    ~TBudgetScope() {
      if (Outer) Reader->budgetActive_ = false;
    }
  } budgetScope{this, outer};
  enum : uint8_t { kReading, kRead, kFailed };
  struct TFrame {
    int64_t Offset;
    int32_t Parent;
    bool IsPrev;  // the parent's result depends on this section
    bool PrevOK;  // the Prev chain after this section was read
  };
  struct TTask {
    bool Finish;
    int32_t Frame;  // Finish: the frame to finish
    int64_t Offset;
    int32_t Parent;
    bool IsPrev;
  };
  std::vector<TFrame> frames;
  std::vector<TTask> tasks;
  std::unordered_map<int64_t, uint8_t> state;
  bool result = false;
  auto report = [&](int32_t Parent, bool IsPrev, bool OK) {
    if (!IsPrev) return;
    if (Parent < 0)
      result = OK;
    else
      frames[static_cast<size_t>(Parent)].PrevOK = OK;
  };
  auto section = [&](int64_t Value) {
    if (OnSection) OnSection(Value);
  };

  tasks.push_back({false, -1, Offset, -1, true});
  while (!tasks.empty()) {
    const TTask t = tasks.back();
    tasks.pop_back();
    if (t.Finish) {
      const TFrame& f = frames[static_cast<size_t>(t.Frame)];
      state[f.Offset] = f.PrevOK ? kRead : kFailed;
      if (!f.PrevOK) section(-f.Offset);
      report(f.Parent, f.IsPrev, f.PrevOK);
      continue;
    }
    if (auto it = state.find(t.Offset); it != state.end()) {
      if (it->second == kReading && Diagnostics != nullptr)
        Diagnostics->Add(TPDFDiagnosticKind::LoopCut, 0, 0, BaseOffset + t.Offset,
                         "the cross-reference chain (Prev or XRefStm) comes back to this section; the chain fails "
                         "there");
      report(t.Parent, t.IsPrev, it->second == kRead);
      continue;
    }
    state[t.Offset] = kReading;
    if (t.IsPrev && t.Parent >= 0 && OnOlderUpdate) OnOlderUpdate();
    section(t.Offset);
    TNext next;
    if (!ReadOneSection(t.Offset, next)) {
      state[t.Offset] = kFailed;
      section(-t.Offset);
      report(t.Parent, t.IsPrev, false);
      continue;
    }
    if (!next.HasPrev && !next.HasXRefStm) {
      state[t.Offset] = kRead;
      report(t.Parent, t.IsPrev, true);
      continue;
    }
    const int32_t fi = static_cast<int32_t>(frames.size());
    frames.push_back({t.Offset, t.Parent, t.IsPrev, true});
    tasks.push_back({true, fi, 0, -1, false});
    // The XRefStm section (and whatever it names) comes before the Prev chain; its result is not
    // used.
    if (next.HasPrev) tasks.push_back({false, -1, next.Prev, fi, true});
    if (next.HasXRefStm) tasks.push_back({false, -1, next.XRefStm, fi, false});
  }
  return result;
}

bool TPDFXRefReader::ReadOneSection(int64_t Offset, TNext& Next) {
  const int64_t start = Offset < pdfbase::kSectionLookBefore ? 0 : Offset - pdfbase::kSectionLookBefore;
  const std::string head = ReadAt(static_cast<int64_t>(pdfbase::kSectionLook), start);
  const pdfbase::TSectionStart Found = pdfbase::FindSectionStart(head);
  if (Found.Kind == pdfbase::TSectionStart::TKind::Stream)
    return ReadXRefStream(start + static_cast<int64_t>(Found.At), Next);
  if (Found.Kind == pdfbase::TSectionStart::TKind::Table)
    return ReadTable(start + static_cast<int64_t>(Found.At), Next);
  return false;
}

// ========================================================================= classic tables

bool TPDFXRefReader::ReadTable(int64_t P, TNext& Next) {
  while (true) {
    // Subsection header "First Count".
    const std::string h = ReadAt(20, P);
    const size_t pct = h.find('%');
    if (pct != std::string::npos && pct < 3) break;
    if (h.find("trailer") != std::string::npos) break;
    size_t j = 0;
    while (j < h.size() && !IsPDFDigit(h[j])) ++j;
    const size_t firstAt = j;
    while (j < h.size() && IsPDFDigit(h[j])) ++j;
    const int32_t first = TextToIntDef(h.substr(firstAt, j - firstAt), -1);
    j = std::min(j + 1, h.size());
    while (j < h.size() && !IsPDFDigit(h[j])) ++j;
    const size_t countAt = j;
    while (j < h.size() && IsPDFDigit(h[j])) ++j;
    const int32_t count = TextToIntDef(h.substr(countAt, j - countAt), 0);
    while (j < h.size() && !IsPDFDigit(h[j])) ++j;
    // An invalid header leaves P where it was, so the search for "trailer" sees every byte.
    if (first < 0 || count <= 0) break;
    P += static_cast<int64_t>(j);

    // Rows: 10-digit offset, 5-digit generation, kind byte, then any spaces and line ends. Only
    // rows that lie wholly inside the data are delivered, so a Count written in the file cannot
    // deliver more rows than the bytes hold.
    // The rows' bytes are claimed from the budget at once but pass through a window of fixed size:
    // a big table is megabytes, and a copy of it would be fresh memory touched once.
    int64_t rowsAt = 0;
    const auto claimed = static_cast<size_t>(Claim(static_cast<int64_t>(count) * 20, P, rowsAt));
    if (OnRowsAhead) OnRowsAhead(std::min<int64_t>(count, static_cast<int64_t>(claimed / 18)));
    std::string rows;    // bytes [base, end) of the claimed ones
    size_t base = 0;     // i and every position below count from the claimed bytes' start
    size_t end = 0;      // claimed bytes delivered so far (fewer than claimed when the data ends)
    bool ended = false;  // the data delivered no more
    // Reads on so that bytes [base, End) are in the window, keeping those from Keep on; false when
    // the claimed bytes end first.
    const auto readOn = [&](size_t End, size_t Keep) {
      if (ended || end >= claimed) return false;
      rows.erase(0, Keep - base);
      base = Keep;
      const size_t kept = rows.size();
      const size_t more = std::min(claimed - end, std::max<size_t>(kRowWindow, End - end));
      rows.resize(kept + more);
      const size_t got = ReadRaw(rowsAt + static_cast<int64_t>(end), rows.data() + kept, more);
      rows.resize(kept + got);
      end += got;
      ended = got < more;
      return End <= end;
    };
    size_t i = 0;
    const char* w = rows.data();  // the window's bytes, taken again whenever it reads on
    try {
      for (int64_t k = 0; k < count; ++k) {
        if (i + 18 > end) {
          if (!readOn(i + 18, i)) break;
          w = rows.data();
        }
        const int64_t number = static_cast<int64_t>(first) + k;
        if (number > kInt32Max) break;
        const size_t r = i - base;
        const int64_t offset = RowNumber(w, r, 10, [](const std::string& T) { return TextToInt64Def(T, 0); });
        const auto generation = static_cast<int32_t>(
            RowNumber(w, r + 11, 5, [](const std::string& T) { return int64_t(TextToIntDef(T, 0)); }));
        const char kind = w[r + 17];
        if (OnEntry) OnEntry(static_cast<int32_t>(number), generation, offset, kind);
        for (i += 18;; ++i) {
          if (i >= end) {
            if (!readOn(i + 1, i)) break;
            w = rows.data();
          }
          const char c = w[i - base];
          if (c != ' ' && c != '\r' && c != '\n') break;
        }
      }
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return false;
    }
    P += static_cast<int64_t>(i);
    if (budgetExhausted_) return false;
  }
  const int64_t trailer = FindForward("trailer", P);
  if (trailer < 0) return false;
  return ReadTrailer(trailer, Next);
}

bool TPDFXRefReader::ReadTrailer(int64_t P, TNext& Next) {
  for (int64_t k = 1; k <= 5; ++k) {
    const int64_t want = 2048 * k;
    const std::string text = ReadAt(want, P);
    const bool wholeRest = static_cast<int64_t>(text.size()) < want;  // a larger read adds nothing
    const size_t at = text.find("trailer");
    if (at == std::string::npos || text.find("<<") == std::string::npos || text.find(">>") == std::string::npos) {
      if (wholeRest || budgetExhausted_) return false;
      continue;
    }
    TPDFStructure arena;
    TPDFObject* value = arena.ParseObject(text.substr(at + 7));
    TPDFDictionary* dict = value->AsDictionary();
    if (!dict) {
      if (wholeRest || budgetExhausted_) return false;
      continue;
    }
    if (OnTrailer) OnTrailer(dict->WriteToString());
    if (TPDFNumeric* x = NumberValue(dict, "XRefStm")) {
      Next.HasXRefStm = true;
      Next.XRefStm = PositionOf(x);
    }
    // A Prev that repeats the one followed last is a loop; the walk in ReadSection catches that
    // and every longer loop, without refusing an older section that two newer ones both name.
    if (TPDFNumeric* prev = NumberValue(dict, "Prev")) {
      LastPrev = PositionOf(prev);
      Next.HasPrev = true;
      Next.Prev = LastPrev;
    }
    return true;
  }
  return false;
}

// ===================================================================== cross-reference streams

namespace {

// The window holds the whole dictionary up to its "stream" keyword.
bool DictionaryComplete(const std::string& W) {
  const size_t index = W.find("/Index");
  const size_t open = W.find("<<");
  if (index == std::string::npos) return open != std::string::npos && W.find("stream") != std::string::npos;
  if (open == std::string::npos || open > index) return false;
  const size_t lb = W.find('[', index);
  if (lb == std::string::npos) return false;
  const size_t rb = W.find(']', lb);
  if (rb == std::string::npos) return false;
  return W.find("stream", rb) != std::string::npos;
}

// The stream's own object number from the text before its "obj": the digits before the
// generation "0".
int32_t OwnObjectNumber(std::string T) {
  auto cutUntil = [&T](const std::string& Suffix) {
    while (!T.empty() && !TextEndsWith(T, Suffix)) T.pop_back();
  };
  cutUntil("obj");
  cutUntil("0");
  cutUntil(" ");
  while (!T.empty() && T.back() == ' ') T.pop_back();
  size_t s = T.size();
  while (s > 0 && IsPDFDigit(T[s - 1])) --s;
  return TextToIntDef(T.substr(s), 0);
}

}  // namespace

bool TPDFXRefReader::ReadXRefStream(int64_t P, TNext& Next) {
  IsXRefStream = true;
  // The dictionary window grows geometrically up to the end of the data (the chain's byte budget
  // bounds it).
  std::string win;
  for (int64_t want = 20480;; want *= 2) {
    win = ReadAt(want, P);
    if (budgetExhausted_) return false;
    if (DictionaryComplete(win) || static_cast<int64_t>(win.size()) < want) break;
    if (want > kInt32Max / 4) break;  // the parser takes 32-bit positions
  }
  TPDFStructure arena;
  int32_t consumed = 0;
  TPDFObject* value = arena.ParseObjectAt(win, consumed, 1);
  TPDFDictionary* dict = value->AsDictionary();
  if (!dict || dict->GetTypeName() != "XRef") return false;

  const int32_t own = OwnObjectNumber(ReadAt(21, P - 20));

  TPDFNumeric* sizeNum = NumberValue(dict, "Size");
  if (!sizeNum) return false;
  std::vector<std::pair<int32_t, int32_t>> pairs;
  if (TPDFObject* io = dict->GetValue("Index"); io && io->AsArray()) {
    TPDFArray* index = io->AsArray();
    auto item = [index](int32_t I) {
      TPDFObject* o = index->GetItem(I);
      return o && o->AsNumeric() ? o->AsNumeric()->GetInteger() : 0;
    };
    for (int32_t i = 0; i + 1 < index->GetCount(); i += 2) pairs.emplace_back(item(i), item(i + 1));
  } else {
    pairs.emplace_back(0, sizeNum->GetInteger());
  }
  int64_t prev = 0;
  if (TPDFNumeric* p = NumberValue(dict, "Prev")) prev = PositionOf(p);
  bool haveWidths = false;
  int32_t w1 = 0, w2 = 0, w3 = 0;
  if (TPDFObject* wo = dict->GetValue("W"); wo && wo->AsArray() && wo->AsArray()->GetCount() >= 3) {
    TPDFArray* w = wo->AsArray();
    auto item = [w](int32_t I) {
      TPDFObject* o = w->GetItem(I);
      return o && o->AsNumeric() ? o->AsNumeric()->GetInteger() : 0;
    };
    haveWidths = true;
    w1 = item(0);
    w2 = item(1);
    w3 = item(2);
  }

  // Data start: after the first "stream" behind the dictionary, any NUL, TAB, FF and spaces, and
  // one end of line.
  int64_t dataStart = -1;
  const size_t from = static_cast<size_t>(std::clamp<int32_t>(consumed, 0, static_cast<int32_t>(win.size())));
  const size_t kw = win.find("stream", from);
  if (kw != std::string::npos) {
    size_t i = kw + 6;
    while (i < win.size() && (win[i] == 0 || win[i] == 9 || win[i] == 12 || win[i] == ' ')) ++i;
    if (i + 1 < win.size() && win[i] == '\r' && win[i + 1] == '\n')
      dataStart = static_cast<int64_t>(i + 2);
    else if (i < win.size() && (win[i] == '\r' || win[i] == '\n'))
      dataStart = static_cast<int64_t>(i + 1);
  }

  if (haveWidths && dataStart >= 0) {
    TPDFNumeric* lengthNum = NumberValue(dict, "Length");
    const int64_t length = lengthNum ? PositionOf(lengthNum) : 0;
    const int64_t dataPos = P + dataStart;
    const std::string raw = length > 0 ? ReadAt(length, dataPos) : std::string();
    if (budgetExhausted_) return false;
    if (!raw.empty()) {
      std::string decoded;
      // Damaged data fails the section (the document then rebuilds the index by scanning) instead
      // of failing the whole load.
      try {
        arena.NewStreamWith(raw, dict)->GetDecodedData(decoded);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        return false;
      }
      if (static_cast<int64_t>(decoded.size()) > budget_) {
        budgetExhausted_ = true;
        return false;
      }
      budget_ -= static_cast<int64_t>(decoded.size());
      const size_t rowSize = static_cast<size_t>(ConsumedWidth(w1) + ConsumedWidth(w2) + ConsumedWidth(w3));
      if (rowSize > 0 && OnRowsAhead) {
        int64_t listed = 0;
        for (const auto& [first, count] : pairs) listed += std::max(0, count);
        OnRowsAhead(std::min<int64_t>(listed, static_cast<int64_t>(decoded.size() / rowSize)));
      }
      size_t pos = 0;
      // Rows carry their data: a row that would run past the decoded bytes ends the rows, and
      // rows of no bytes at all (every width 0) say nothing, so none are delivered.
      bool more = rowSize > 0;
      for (size_t pi = 0; more && pi < pairs.size(); ++pi) {
        const int64_t first = pairs[pi].first;
        const int64_t count = pairs[pi].second;
        for (int64_t k = 0; k < count; ++k) {
          const int64_t n = first + k;
          if (n > kInt32Max) break;
          if (pos + rowSize > decoded.size()) {
            more = false;
            break;
          }
          const uint32_t type = w1 == 0 ? 1 : ReadField(decoded, pos, w1);
          const uint32_t f2 = ReadField(decoded, pos, w2);
          const uint32_t f3 = ReadField(decoded, pos, w3);
          int64_t offset = 0;
          int32_t generation = 0;
          char kind = ' ';
          switch (type) {
            case 0:
              kind = 'f';
              offset = f2;
              generation = static_cast<int32_t>(f3);
              break;
            case 1:
              kind = 'n';
              offset = f2;
              generation = static_cast<int32_t>(f3);
              // Some writers give the stream's own row its object number as offset; unless the
              // number really stands there, point the row at this stream's data.
              if (own > 0 && n == own && offset == n) {
                const std::string digits = std::to_string(n);
                if (ReadAt(static_cast<int64_t>(digits.size()), offset) != digits) offset = dataPos;
              }
              break;
            case 2:
              kind = 'c';
              offset = f2;
              generation = static_cast<int32_t>(f3);
              break;
            default:
              break;
          }
          if (OnEntry) OnEntry(static_cast<int32_t>(n), generation, offset, kind);
        }
      }
    }
  }
  if (OnTrailer) OnTrailer(dict->WriteToString());
  if (prev > 0) {
    Next.HasPrev = true;
    Next.Prev = prev;
  }
  return true;
}

// ============================================================================ row selection

bool TPDFXRefRowRule::Take(int32_t ObjectNumber, char Kind) {
  if (ObjectNumber <= 0) return false;  // object 0 heads the free list
  if (Kind == 'f') {
    if (!decided_.Contains(ObjectNumber)) freed_.push_back(ObjectNumber);
    return false;
  }
  if (Kind != 'n' && Kind != 'c') return false;
  if (decided_.Add(ObjectNumber)) return true;
  return false;
}

void TPDFXRefRowRule::BeginOlderUpdate() {
  for (int32_t N : freed_)
    if (decided_.Add(N)) ++hidden_;
  std::vector<int32_t>().swap(freed_);
}

void TPDFXRefCollector::AddRow(int32_t ObjectNumber, int32_t Generation, int64_t Offset, char Kind) {
  if (!Rule.Take(ObjectNumber, Kind)) return;
  TPDFXRefEntry e;
  e.ObjectNumber = ObjectNumber;
  e.InUse = true;
  if (Kind == 'n') {
    e.Generation = Generation;
    e.Offset = Offset;
  } else {
    e.Compressed = true;
    e.StreamObjectNumber = static_cast<int32_t>(std::clamp<int64_t>(Offset, -kInt32Max - 1, kInt32Max));
    e.StreamIndex = Generation;
  }
  Entries.push_back(e);
}

void TPDFXRefCollector::Attach(TPDFXRefReader& Reader) {
  Reader.OnEntry = [this](int32_t N, int32_t G, int64_t O, char K) { AddRow(N, G, O, K); };
  Reader.OnRowsAhead = [this](int64_t Rows) { MakeRoomForRows(Entries, Rows); };
  Reader.OnOlderUpdate = [this] { Rule.BeginOlderUpdate(); };
}

}  // namespace engine
