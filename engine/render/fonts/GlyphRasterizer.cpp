/*
 * Turns glyphs into shapes or painted marks, starting from text keys that say how a glyph is
 * named. Small helpers build and parse those keys, and a bounded cache keeps finished outlines
 * under them. A shared base resolves references and decodes streams through optional callbacks.
 * The Type 3 part indexes a font's glyph procedures on Load, decodes each on first use, and runs
 * it as a small stack machine that sends mapped points, fills and inline images to a canvas. Load
 * must come before rendering, since without its name table no glyph is found.
 */
#include "engine/render/fonts/GlyphRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

#include "engine/core/CharClasses.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "engine/render/images/ImageDecoder.h"
#include "engine/render/images/InlineImage.h"

namespace engine {

// ====================================================================== glyph keys

namespace {

// With position 0, rfind can match only at the start, so a long key is not searched through.
bool NameStartsWith(const std::string& S, const char* Prefix) { return S.rfind(Prefix, 0) == 0; }

}  // namespace

// The prefixes start with different characters, so the order of the tests does not matter. Case
// counts: "uni" and "U+" are separate kinds, and whatever matches nothing is a plain glyph name.
TPDFGlyphKeyKind GlyphKeyKind(const std::string& Key) {
  if (NameStartsWith(Key, "GID:")) return TPDFGlyphKeyKind::gkGID;
  if (NameStartsWith(Key, "CID:")) return TPDFGlyphKeyKind::gkCID;
  if (NameStartsWith(Key, "U+")) return TPDFGlyphKeyKind::gkUnicode;
  if (NameStartsWith(Key, "PS:")) return TPDFGlyphKeyKind::gkPost;
  if (NameStartsWith(Key, "uni")) return TPDFGlyphKeyKind::gkUni;
  return TPDFGlyphKeyKind::gkName;
}

std::string GIDKey(uint32_t Glyph) { return "GID:" + std::to_string(Glyph); }
std::string CIDKey(uint32_t CID) { return "CID:" + std::to_string(CID); }

// The longest result is six characters and the terminator, which fits in the 8 bytes; 65 gives
// "U+0041".
std::string UnicodeKey(uint16_t Unicode) {
  char text[8];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(Unicode));
  return text;
}

// Reads the signed decimal after a four-character prefix: "GID:37" gives 37 and "CID:-5" gives -5.
// An empty, malformed or out-of-range number gives 0, which a caller cannot tell from a real 0.
int32_t GlyphKeyNumber(const std::string& Key) {
  if (Key.size() <= 4) return 0;
  size_t i = 4;
  bool negative = false;
  if (Key[i] == '+' || Key[i] == '-') negative = Key[i++] == '-';
  if (i == Key.size()) return 0;
  int64_t value = 0;
  for (; i < Key.size(); ++i) {
    const char ch = Key[i];
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + (ch - '0');
    // One past INT32_MAX is let through because the sign is applied later: "-2147483648" is valid,
    // while the same digits without the minus are refused by the range check below. Stopping here
    // also keeps value from overflowing on long digit runs.
    if (value > int64_t(INT32_MAX) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

// Reads hex digits of either case from First; a negative Count means up to the end of the key, and
// a Count past the end is cut short. "U+0041" from 2 gives 65. A bad digit gives 0 for the whole
// number.
uint32_t GlyphKeyHex(const std::string& Key, size_t First, int32_t Count) {
  if (First >= Key.size()) return 0;
  const size_t end = Count < 0 ? Key.size() : std::min(Key.size(), First + static_cast<size_t>(Count));
  // Eight hex digits fill 32 bits; a ninth would push the top ones out.
  if (end - First > 8) return 0;
  uint32_t value = 0;
  for (size_t i = First; i < end; ++i) {
    const char ch = Key[i];
    uint32_t digit;
    if (ch >= '0' && ch <= '9')
      digit = uint32_t(ch - '0');
    else if (ch >= 'A' && ch <= 'F')
      digit = uint32_t(ch - 'A' + 10);
    else if (ch >= 'a' && ch <= 'f')
      digit = uint32_t(ch - 'a' + 10);
    else
      return 0;
    value = value * 16 + digit;
  }
  return value;
}

// ====================================================================== glyph cache

const TPDFGenericShape* TPDFGlyphCache::Find(const std::string& Key) const {
  auto it = shapes_.find(Key);
  return it == shapes_.end() ? nullptr : it->second.get();
}

// Returns an empty shape for the caller to fill, owned by the cache. Adding a key again replaces
// its shape, so earlier pointers to that shape end.
TPDFGenericShape& TPDFGlyphCache::Add(const std::string& Key) {
  // At the limit nothing more is stored, not even for a key already present. The caller gets the
  // single spare shape instead, valid only until the next Add that overflows or Clear. A negative
  // limit counts as 0.
  if (shapes_.size() >= static_cast<size_t>(std::max<int64_t>(EngineLimits().MaxGlyphCacheEntries, 0))) {
    overflow_ = std::make_unique<TPDFGenericShape>();
    return *overflow_;
  }
  auto& slot = shapes_[Key];
  slot = std::make_unique<TPDFGenericShape>();
  return *slot;
}

void TPDFGlyphCache::Clear() {
  shapes_.clear();
  overflow_.reset();
}

// ====================================================================== rasterizer base

TPDFObject* TPDFFontRasterizer::Resolve(TPDFObject* Object) const {
  // The rasterizer's own resolver type is the interface's; it is asked only for references.
  if (OnResolve && Object != nullptr && Object->IsIndRef()) return OnResolve(Object);
  return Dereference(Object);
}

// The two callbacks run around the decoding only when the stream's reference is known, and the
// output limit is the one for content streams.
void TPDFFontRasterizer::DecodeStream(TPDFStream& Stream, TPDFObject* Ref, std::string& Data) const {
  const bool hooks = Ref != nullptr;
  if (hooks && OnBeforeDecode) OnBeforeDecode(&Stream, Ref);
  TPDFRefResolver resolver;
  if (OnResolve) resolver = [this](TPDFIndRef* R) { return OnResolve(R); };
  Stream.DecodeWith(Data, resolver, EngineLimits().ContentStreamLimit());
  if (hooks && OnAfterDecode) OnAfterDecode(&Stream, Ref);
}

TPDFMatrix GlyphPlacement(double X, double Y, const TPDFMatrix& Matrix) {
  TPDFMatrix m;
  MatrixMultiply(m, TPDFMatrix{1, 0, 0, 1, X, Y}, Matrix);
  return m;
}

// ====================================================================== Type 3 fonts

TPDFType3Rasterizer::TPDFType3Rasterizer() = default;
TPDFType3Rasterizer::~TPDFType3Rasterizer() = default;

void TPDFType3Rasterizer::Load(TPDFDictionary* AFontDict) {
  FontDict = AFontDict;
  FontMatrix = TPDFMatrix{1, 0, 0, 1, 0, 0};
  GlyphNames.clear();
  procs_.clear();
  texts_.clear();
  textOf_.clear();
  if (FontDict == nullptr) return;

  if (TPDFObject* m = Resolve(FontDict->GetValue("FontMatrix")); m && m->IsArray()) {
    TPDFArray* a = m->AsArray();
    if (a->GetCount() == 6) {
      // An entry that is not numeric keeps its identity value, so one bad element does not discard
      // the other five.
      double* entries[6] = {&FontMatrix.a, &FontMatrix.b, &FontMatrix.c, &FontMatrix.d, &FontMatrix.e, &FontMatrix.f};
      for (int32_t i = 0; i < 6; ++i)
        if (TPDFObject* v = Resolve(a->GetItem(i)); v && v->IsNumeric()) *entries[i] = v->AsNumeric()->GetValue();
    }
  }

  TPDFObject* procs = Resolve(FontDict->GetValue("CharProcs"));
  // GlyphNames is empty at this point, so GetCharProc will answer false for every name.
  if (procs == nullptr || !procs->IsDictionary()) return;
  TPDFDictionary* dict = procs->AsDictionary();
  const int32_t n = dict->GetCount();
  procs_.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const TPDFDictEntry entry = dict->GetEntry(i);
    TCharProc proc;
    if (entry.Value && entry.Value->IsIndRef()) {
      if (TPDFObject* target = Resolve(entry.Value); target && target->IsStream()) {
        proc.Stream = target->AsStream();
        proc.Ref = entry.Value;
      }
    }
    // Entries without a usable stream are pushed too, so that the dictionary index stored in
    // GlyphNames stays the index into procs_.
    procs_.push_back(proc);
    // A name met twice keeps its first procedure, as a sorted list without duplicates would.
    if (entry.Key) GlyphNames.emplace(entry.Key->Text, i);
  }
}

// False means the name is unknown. A known name whose entry is no reference to a stream gives true
// with empty Content: a glyph that paints nothing.
bool TPDFType3Rasterizer::GetCharProc(const std::string& Name, std::string& Content) {
  Content.clear();
  auto it = GlyphNames.find(Name);
  if (it == GlyphNames.end()) return false;
  TCharProc& proc = procs_[static_cast<size_t>(it->second)];
  if (proc.Stream == nullptr) return true;
  if (proc.Text < 0) {
    // Names that point to the same stream share one decoded text, so it is decoded once however
    // many names use it.
    auto shared = textOf_.find(proc.Stream);
    if (shared != textOf_.end()) {
      proc.Text = shared->second;
    } else {
      std::string data;
      DecodeStream(*proc.Stream, proc.Ref, data);
      proc.Text = static_cast<int32_t>(texts_.size());
      texts_.push_back(std::move(data));
      textOf_.emplace(proc.Stream, proc.Text);
    }
  }
  Content = texts_[static_cast<size_t>(proc.Text)];
  return true;
}

bool TPDFType3Rasterizer::IsUsable() const {
  const TPDFMatrix& m = FontMatrix;
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f})
    if (!std::isfinite(v)) return false;
  const double det = m.a * m.d - m.b * m.c;
  // The reciprocal is tested as well because a tiny determinant such as 1e-310 is finite and
  // non-zero, yet 1 / det overflows to infinity.
  return m.a != 0 && det != 0 && std::isfinite(det) && std::isfinite(1 / det);
}

// Guards against a procedure that comes back to its own glyph: false means Name is already
// running. After true, the caller must call EndCharProc with the same name, or that glyph stays
// blocked.
bool TPDFType3Rasterizer::BeginCharProc(const std::string& Name) {
  if (std::find(running_.begin(), running_.end(), Name) != running_.end()) return false;
  running_.push_back(Name);
  return true;
}

void TPDFType3Rasterizer::EndCharProc(const std::string& Name) {
  auto it = std::find(running_.begin(), running_.end(), Name);
  if (it != running_.end()) running_.erase(it);
}

namespace {

// The next token of a glyph procedure from Position; empty at the end.
std::string NextProcToken(const std::string& S, int32_t& Position) {
  const int32_t n = static_cast<int32_t>(S.size());
  int32_t p = Position;
  while (p < n && IsPDFWhite(S[size_t(p)])) ++p;
  if (p >= n) {
    Position = n;
    return {};
  }
  const int32_t start = p;
  const char first = S[size_t(p)];
  // A string is one token, nested parentheses included: in "(a(b)c)" depth goes 1, 2, 1, 0. A
  // backslash skips the next character, so an escaped parenthesis does not count.
  if (first == '(') {
    int32_t depth = 0;
    for (; p < n; ++p) {
      const char ch = S[size_t(p)];
      if (ch == '\\') {
        ++p;
      } else if (ch == '(') {
        ++depth;
      } else if (ch == ')' && --depth == 0) {
        ++p;
        break;
      }
    }
  } else if (first == '<') {
    while (p < n && S[size_t(p)] != '>') ++p;
    if (p < n) ++p;
  } else if (first == '[' || first == ']' || first == '\'') {
    ++p;
  } else {
    // The first character is taken unchecked. Otherwise a token starting with '/' would stop at
    // once and come back empty, which RenderGlyph takes for the end of the procedure.
    ++p;
    while (p < n) {
      const char ch = S[size_t(p)];
      if (IsPDFWhite(ch) || ch == '(' || ch == '/' || ch == '<' || ch == '[' || ch == ']') break;
      ++p;
    }
  }
  // A backslash as the last character of an open string leaves p at n + 1.
  p = std::min(p, n);
  Position = p;
  return S.substr(size_t(start), size_t(p - start));
}

}  // namespace

// Returns false when the font matrix is unusable or the glyph unknown, and true once the procedure
// has run, even if it painted nothing. X and Y are only read.
bool TPDFType3Rasterizer::RenderGlyph(double& X, double& Y, TPDFGenericCanvas& Device, const TPDFMatrix& Matrix,
                                      const std::string& GlyphKey, bool Flag) {
  (void)Flag;
  if (!IsUsable()) return false;
  std::string content;
  if (!GetCharProc(GlyphKey, content)) return false;
  TPDFMatrix m = GlyphPlacement(X, Y, Matrix);
  Device.NewPath();

  // The stack is never cleared between operators; an operator takes what it needs from its end.
  // A procedure cannot make it grow past its own token count, and it is bounded like content.
  std::deque<std::string> stack;
  // A missing or non-finite operand counts as 0, so a malformed procedure still runs to its end.
  auto pop = [&stack]() -> double {
    if (stack.empty()) return 0;
    const double v = StrToDecimal(stack.back());
    stack.pop_back();
    return std::isfinite(v) ? v : 0;
  };
  // Points are mapped before they reach the device. With m = {2, 0, 0, 2, 10, 5}, the point (3, 4)
  // becomes (16, 13).
  auto tx = [&m](double x, double y) { return m.a * x + m.c * y + m.e; };
  auto ty = [&m](double x, double y) { return m.b * x + m.d * y + m.f; };

  int32_t pos = 0;
  for (;;) {
    const std::string token = NextProcToken(content, pos);
    if (token.empty()) break;
    if (token == "m" || token == "l") {
      // Operands come off in reverse: for "10 20 m", y takes 20 first and x then 10. Separate
      // declarators fix that order, which function arguments would not.
      const double y = pop(), x = pop();
      if (token == "m")
        Device.MoveTo(tx(x, y), ty(x, y));
      else
        Device.LineTo(tx(x, y), ty(x, y));
    } else if (token == "c") {
      const double y3 = pop(), x3 = pop(), y2 = pop(), x2 = pop(), y1 = pop(), x1 = pop();
      Device.CurveTo(tx(x1, y1), ty(x1, y1), tx(x2, y2), ty(x2, y2), tx(x3, y3), ty(x3, y3));
    } else if (token == "h") {
      Device.ClosePath();
    } else if (token == "f") {
      Device.Fill();
    } else if (token == "cm") {
      const double f = pop(), e = pop(), d = pop(), c = pop(), b = pop(), a = pop();
      // The new matrix is the left operand and m is both right operand and result, so
      // MatrixMultiply must allow that overlap. Points already sent keep their old mapping.
      MatrixMultiply(m, TPDFMatrix{a, b, c, d, e, f}, m);
    } else if (token == "BI") {
      // pos is passed by reference so that reading goes on after the image data, which must not be
      // split into tokens.
      DrawInlineImage(GlyphKey, content, pos, Device, m);
    } else {
      // Operators not handled above land here like operands. After "500 0 d0 10 20 m", m takes 20
      // and 10, and the rest stays below unused. When the stack is full the oldest item goes,
      // since operators read from the other end.
      if (stack.size() >= static_cast<size_t>(std::max(EngineLimits().MaxContentOperands, 1))) stack.pop_front();
      stack.push_back(token);
    }
  }
  return true;
}

void TPDFType3Rasterizer::DrawInlineImage(const std::string& Name, const std::string& Content, int32_t& Position,
                                          TPDFGenericCanvas& Device, const TPDFMatrix& M) {
  auto draw = [&](TPDFImageDecoder& decoder) {
    if (!decoder.Bitmap) return;
    // The unit square of image space: top-left (0, 1), top-right (1, 1), bottom-left (0, 0).
    double a = M.c + M.e, b = M.d + M.f, c = M.a + M.c + M.e, d = M.b + M.d + M.f, e = M.e, f = M.f;
    // With M = {20, 0, 0, 10, 100, 50} the corners are (100, 60), (120, 60) and (100, 50); the
    // fourth follows from these three.
    Device.DrawImage(decoder.Bitmap.get(), a, b, c, d, e, f);
  };
  // Moves past EI only if it is the next token; left there, it would end up on RenderGlyph's stack
  // as an operand.
  auto skipEI = [&Content](int32_t& P) {
    int32_t q = P;
    if (NextProcToken(Content, q) == "EI") P = q;
  };
  auto cached = images_.find(Name);
  if (cached != images_.end()) {
    draw(*cached->second.Decoder);
    Position = cached->second.End;
    return;
  }
  TPDFInlineImage image;
  // Parsing works on a copy, so Position changes only once the outcome is known; after a failure
  // it can move forward but not back.
  int32_t p = Position;
  TPDFDictionary* resources = nullptr;
  if (FontDict) {
    if (TPDFObject* r = Resolve(FontDict->GetValue("Resources")); r && r->IsDictionary()) resources = r->AsDictionary();
  }
  TPDFRefResolver resolver;
  if (OnResolve) resolver = [this](TPDFIndRef* R) { return OnResolve(R); };
  if (!ParseInlineImage(Content, p, image, resources, resolver)) {
    // Nothing to draw and nothing cached; the tokens after what the parser read go on as content.
    Position = std::max(Position, p);
    return;
  }
  skipEI(p);
  TCachedImage entry;
  entry.Decoder = std::make_unique<TPDFImageDecoder>();
  // The glyph draws its image again at every use: the pixels stay, not only their compressed copy.
  entry.Decoder->KeepBitmap = true;
  entry.Decoder->LoadInlineImage(image, FontDict ? FontDict->Owner : nullptr);
  entry.End = p;
  draw(*entry.Decoder);
  Position = p;
  images_.emplace(Name, std::move(entry));
}

}  // namespace engine
