// Glyph lookup by key, the glyph program and shape caches, and the replay of glyph programs onto
// the device's path.
#include <string_view>

#include "engine/core/EngineLimits.h"
#include "engine/core/text/Extra.h"
#include "engine/render/fonts/type1/Type1Decoder.h"

namespace engine {

namespace {

bool IsDecimalDigits(const std::string& S) {
  if (S.empty() || S.size() > 9) return false;
  for (char c : S)
    if (c < '0' || c > '9') return false;
  return true;
}

// Up to Max numbers of a glyph program entry whose "(" is at Open; empty numbers read as 0. An
// entry without numbers leaves them as they were.
void ReadNumbers(std::string_view Entry, size_t Open, double* Numbers, int32_t Max) {
  if (Open == std::string_view::npos) return;
  int32_t count = 0;
  size_t pos = Open + 1;
  while (pos <= Entry.size() && count < Max) {
    size_t end = pos;
    while (end < Entry.size() && Entry[end] != ',' && Entry[end] != ')') ++end;
    Numbers[count++] = CharstringNumberValue(Entry.substr(pos, end - pos));
    if (end >= Entry.size() || Entry[end] == ')') break;
    pos = end + 1;
  }
  for (int32_t i = count; i < Max; ++i) Numbers[i] = 0;
}

enum class TOperation {
  Other,
  Hsbw,
  Sbw,
  RMoveTo,
  HMoveTo,
  VMoveTo,
  SetCurrentPoint,
  RLineTo,
  RRCurveTo,
  Flex,
  T2Flex,
  ClosePath,
  EndChar,
  Seac
};

// The replayed operation a glyph program entry names.
TOperation OperationOf(std::string_view Name) {
  switch (Name.empty() ? 0 : Name[0]) {
    case 'c':
      return Name == "closepath" ? TOperation::ClosePath : TOperation::Other;
    case 'e':
      return Name == "endchar" ? TOperation::EndChar : TOperation::Other;
    case 'f':
      return Name == "flex" ? TOperation::Flex : TOperation::Other;
    case 'h':
      return Name == "hsbw" ? TOperation::Hsbw : Name == "hmoveto" ? TOperation::HMoveTo : TOperation::Other;
    case 'r':
      if (Name == "rrcurveto") return TOperation::RRCurveTo;
      if (Name == "rlineto") return TOperation::RLineTo;
      return Name == "rmoveto" ? TOperation::RMoveTo : TOperation::Other;
    case 's':
      if (Name == "sbw") return TOperation::Sbw;
      if (Name == "seac") return TOperation::Seac;
      return Name == "setcurrentpoint" ? TOperation::SetCurrentPoint : TOperation::Other;
    case 't':
      return Name == "t2flex" ? TOperation::T2Flex : TOperation::Other;
    case 'v':
      return Name == "vmoveto" ? TOperation::VMoveTo : TOperation::Other;
    default:
      return TOperation::Other;
  }
}

// The outline elements the replay adds for an operation: a move closes the subpath before it, a
// curve ends in a line to its end point, a flex is two curves.
size_t ReplayElements(int32_t Kind) {
  switch (static_cast<TOperation>(Kind)) {
    case TOperation::RMoveTo:
    case TOperation::HMoveTo:
    case TOperation::VMoveTo:
    case TOperation::RRCurveTo:
    case TOperation::Flex:
    case TOperation::T2Flex:
      return 2;
    case TOperation::RLineTo:
    case TOperation::ClosePath:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

bool TPDFType1Decoder::MatrixOf(TPDFObject* Matrix, TPDFMatrix& M) {
  if (Matrix == nullptr || !Matrix->IsArray() || Matrix->AsArray()->GetCount() != 6 ||
      !Matrix->AsArray()->IsAllNumeric())
    return false;
  double v[6];
  for (int32_t i = 0; i < 6; ++i) v[i] = 1000 * Matrix->AsArray()->GetItem(i)->AsNumeric()->GetValue();
  M = TPDFMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

void TPDFType1Decoder::SetGlyphMatrix(const TPDFMatrix& M, double ZeroScale) {
  UnitScale = M.a == 0 ? ZeroScale : M.a;
  GlyphMatrixSet = !(M.b == 0 && M.c == 0 && M.d == M.a && M.e == 0 && M.f == 0) && M.a != 0;
  if (GlyphMatrixSet) GlyphMatrix = M;
}

void TPDFType1Decoder::ReadFontMatrix(TPDFObject* Matrix, double ZeroScale) {
  if (Matrix == nullptr || !Matrix->IsArray() || Matrix->AsArray()->GetCount() == 0) return;
  TPDFObject* first = Matrix->AsArray()->GetItem(0);
  if (first == nullptr || !first->IsNumeric()) return;
  TPDFMatrix m;
  if (MatrixOf(Matrix, m)) {
    SetGlyphMatrix(m, ZeroScale);
  } else {
    UnitScale = 1000 * first->AsNumeric()->GetValue();
    if (UnitScale == 0) UnitScale = ZeroScale;
  }
}

void TPDFType1Decoder::IndexGlyphNames() {
  glyphIndex_.clear();
  glyphIndex_.reserve(GlyphNames.size());
  for (size_t i = 0; i < GlyphNames.size(); ++i) glyphIndex_.emplace(GlyphNames[i], static_cast<int32_t>(i));
  glyphIndexCount_ = GlyphNames.size();
}

int32_t TPDFType1Decoder::FindGlyphName(const std::string& Name) {
  if (glyphIndexCount_ != GlyphNames.size()) IndexGlyphNames();
  const auto it = glyphIndex_.find(Name);
  return it == glyphIndex_.end() ? -1 : it->second;
}

void TPDFType1Decoder::GetCharstring(const std::string& Key, std::string& Data) {
  const std::string* found = FindCharstring(Key);
  if (found != nullptr)
    Data = *found;
  else
    Data.clear();
}

const std::string* TPDFType1Decoder::FindCharstring(const std::string& Key) {
  CurrentFD = -1;
  int64_t index = FindGlyphName(Key);
  if (index < 0 && Key.compare(0, 4, "GID:") == 0) {
    const std::string rest = Key.substr(4);
    index = FindGlyphName("CID:" + rest);
    // A key whose rest is no number finds no glyph.
    if (index < 0 && IsDecimalDigits(rest)) index = TextToInt64Def(rest, -1);
  }
  if (index < 0 && Key.size() == 6 && Key.compare(0, 2, "U+") == 0) {
    // A Unicode key that names no glyph: the glyph name of its value (the installed Symbol face).
    const int64_t unicode = std::strtol(Key.c_str() + 2, nullptr, 16);
    std::string name;
    GlyphNameOfUnicode(static_cast<uint16_t>(unicode), name);
    if (!name.empty()) index = FindGlyphName(name);
  }
  if (index < 0 || index >= static_cast<int64_t>(CharStrings.size())) return nullptr;
  if (index < static_cast<int64_t>(FDSelect.size())) CurrentFD = FDSelect[index];
  return &CharStrings[index];
}

bool TPDFType1Decoder::DecodeGlyph(const std::string& Key) {
  const auto cached = GlyphProgramCache.find(Key);
  if (cached != GlyphProgramCache.end()) {
    replayActive_ = false;
    GlyphProgram.clear();
    const std::string& block = cached->second;
    for (size_t pos = 0; pos < block.size();) {
      const size_t end = block.find('\0', pos);
      GlyphProgram.emplace_back(block, pos, end - pos);
      pos = end + 1;
    }
    return true;
  }
  const bool result = CharstringType != 2 ? DecodeType1Glyph(Key) : DecodeType2Glyph(Key);
  if (static_cast<int64_t>(GlyphProgramCache.size()) < EngineLimits().MaxGlyphCacheEntries) {
    size_t size = 0;
    for (const std::string& entry : GlyphProgram) size += entry.size() + 1;
    std::string block;
    block.reserve(size);
    for (const std::string& entry : GlyphProgram) {
      block += entry;
      block += '\0';
    }
    GlyphProgramCache[Key] = std::move(block);
  }
  return result;
}

void TPDFType1Decoder::ReplayEntryOf(std::string_view Entry, const double* Numbers, int32_t Count, TReplayEntry& R) {
  // Bare operands and operations that are not replayed (hints and the like) draw nothing.
  R.Kind = static_cast<int32_t>(TOperation::Other);
  if (Entry.empty() || Entry[0] < 'a' || Entry[0] > 'z') return;
  const size_t open = Entry.find('(');
  const TOperation op = OperationOf(Entry.substr(0, open));
  R.Kind = static_cast<int32_t>(op);
  if (op == TOperation::Other) return;
  if (Numbers != nullptr) {
    std::copy(Numbers, Numbers + Count, R.Numbers);
    std::fill(R.Numbers + Count, R.Numbers + 14, 0.0);
  } else if (open == std::string_view::npos) {
    std::fill(R.Numbers, R.Numbers + 14, 0.0);  // closepath and endchar: no numbers to read
  } else {
    ReadNumbers(Entry, open, R.Numbers, 14);
  }
}

bool TPDFType1Decoder::RenderGlyph(double& X, double& Y, TPDFGenericCanvas& Device, const TPDFMatrix& Matrix,
                                   const std::string& GlyphKey, bool Flag) {
  (void)Flag;
  TPDFMatrix m = Matrix;
  if (GlyphMatrixSet) {
    MatrixMultiply(m, GlyphMatrix, Matrix);
  } else if (UnitScale != 1) {
    const TPDFMatrix scale{UnitScale, 0, 0, UnitScale, 0, 0};
    MatrixMultiply(m, scale, Matrix);
  }
  bool result = true;
  const TPDFGenericShape* cached = ShapeCache.Find(GlyphKey);
  const TPDFGenericShape* drawn = cached;
  if (cached == nullptr) {
    TPDFGenericShape* shape = &ShapeCache.Add(GlyphKey);
    drawn = shape;
    DecodeGlyph(GlyphKey);
    // A glyph decoded just now brings its numbers along; one from the program cache (or a Type 1
    // glyph) is read from its text first.
    if (!ReplayReady()) {
      replay_.resize(GlyphProgram.size());
      for (size_t i = 0; i < GlyphProgram.size(); ++i) ReplayEntryOf(GlyphProgram[i], nullptr, 0, replay_[i]);
    }
    // The outline's elements counted first, so that the cached shape gets its room at once and
    // keeps no more: growing it step by step costs time in the square of a long program.
    size_t count = 0;
    for (const TReplayEntry& entry : replay_) count += ReplayElements(entry.Kind);
    if (shape->Elements.size() < count + 1) {
      shape->Elements.reserve(count + 1);
      shape->Elements.resize(count + 1);
    }
    shape->Capacity = static_cast<int32_t>(count + 1);
    result = false;
    double x = 0, y = 0, sbx = 0, sby = 0;
    bool seacMode = false;
    for (const TReplayEntry& entry : replay_) {
      const TOperation op = static_cast<TOperation>(entry.Kind);
      const double* v = entry.Numbers;
      switch (op) {
        case TOperation::Hsbw:
          sbx = v[0];
          if (!seacMode) x = sbx, y = 0;
          break;
        case TOperation::Sbw:
          sbx = v[0], sby = v[1];
          if (!seacMode) x = sbx, y = sby;
          break;
        case TOperation::RMoveTo:
        case TOperation::HMoveTo:
        case TOperation::VMoveTo: {
          shape->AddClosePath();
          if (op == TOperation::RMoveTo)
            x += v[0], y += v[1];
          else if (op == TOperation::HMoveTo)
            x += v[0];
          else
            y += v[0];
          shape->AddMoveTo(x, y);
          break;
        }
        case TOperation::SetCurrentPoint:
          x = v[0], y = v[1];
          break;
        case TOperation::RLineTo:
          x += v[0], y += v[1];
          shape->AddLineTo(x, y);
          break;
        case TOperation::RRCurveTo: {
          const double x1 = x + v[0], y1 = y + v[1], x2 = x1 + v[2], y2 = y1 + v[3];
          x = x2 + v[4], y = y2 + v[5];
          shape->AddCurveTo(x1, y1, x2, y2, x, y);
          shape->AddLineTo(x, y);
          break;
        }
        case TOperation::Flex: {
          const double x1 = x + v[0] + v[2], y1 = y + v[1] + v[3], x2 = x1 + v[4], y2 = y1 + v[5];
          x = x2 + v[6], y = y2 + v[7];
          shape->AddCurveTo(x1, y1, x2, y2, x, y);
          const double x4 = x + v[8], y4 = y + v[9], x5 = x4 + v[10], y5 = y4 + v[11];
          x = x5 + v[12], y = y5 + v[13];
          shape->AddCurveTo(x4, y4, x5, y5, x, y);
          break;
        }
        case TOperation::T2Flex:
          for (int c = 0; c < 2; ++c) {
            const double* d = v + 6 * c;
            const double x1 = x + d[0], y1 = y + d[1], x2 = x1 + d[2], y2 = y1 + d[3];
            x = x2 + d[4], y = y2 + d[5];
            shape->AddCurveTo(x1, y1, x2, y2, x, y);
          }
          break;
        case TOperation::ClosePath:
          shape->AddClosePath();
          break;
        case TOperation::EndChar:
          result = true;
          break;
        case TOperation::Seac:
          seacMode = true;
          x = sbx + v[1], y = sby + v[2];
          break;
        case TOperation::Other:
          break;
      }
    }
    // A decoder lives as long as its font: room for a hostile glyph's numbers is not kept.
    if (replay_.capacity() > MaxKeptReplayEntries) std::vector<TReplayEntry>().swap(replay_);
  }
  drawn->Draw(Device, GlyphPlacement(X, Y, m));
  return result;
}

}  // namespace engine
