// Glyph rasterizers: the contract every drawable font's rasterizer honours (glyph keys in, outlines
// added to a canvas's path out, painting left to the caller), the glyph keys text showing builds,
// the per-font cache of converted outlines, and the rasterizer of Type 3 fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/objects/Matrix.h"
#include "engine/render/devices/state/GenericCanvas.h"

namespace engine {

class TPDFObject;
class TPDFDictionary;
class TPDFStream;
class TPDFImageDecoder;

// ====================================================================== glyph keys

// Text showing names a glyph by a byte string: a glyph name, or one of these prefixed forms.
enum class TPDFGlyphKeyKind : uint8_t {
  gkName,     // a glyph name ("A", "a20", ".notdef")
  gkGID,      // "GID:" + decimal glyph index
  gkCID,      // "CID:" + decimal code or CID
  gkUnicode,  // "U+" + four upper-case hexadecimal digits
  gkPost,     // "PS:" + a post-table glyph name
  gkUni       // "uni" + hexadecimal digits
};

TPDFGlyphKeyKind GlyphKeyKind(const std::string& Key);
std::string GIDKey(uint32_t Glyph);
std::string CIDKey(uint32_t CID);
std::string UnicodeKey(uint16_t Unicode);
// The decimal number after the first four characters ("GID:", "CID:"); 0 when the rest is not a
// decimal integer of 32 bits (an optional sign, then digits only).
int32_t GlyphKeyNumber(const std::string& Key);
// The hexadecimal number of the Count characters from First (all of the rest when Count < 0); 0 when
// they are not all hexadecimal digits or there are none, or the value does not fit 32 bits.
uint32_t GlyphKeyHex(const std::string& Key, size_t First, int32_t Count = -1);

// ====================================================================== glyph cache

// Converted outlines per glyph key, in glyph units of 1000 per em without translation. A key is
// entered the first time it is asked for, found or not, so a missing glyph costs one look-up later.
// A font asks for at most its glyph count plus its codes, but hostile keys are not trusted: past
// EngineLimits().MaxGlyphCacheEntries new shapes are handed out without being kept.
class TPDFGlyphCache {
 public:
  // The shape cached for Key, nil when the key was never asked for.
  const TPDFGenericShape* Find(const std::string& Key) const;
  // A new empty shape for Key to be filled by the caller. It stays valid until the next Add.
  TPDFGenericShape& Add(const std::string& Key);
  size_t Count() const { return shapes_.size(); }
  void Clear();

 private:
  std::unordered_map<std::string, std::unique_ptr<TPDFGenericShape>> shapes_;
  std::unique_ptr<TPDFGenericShape> overflow_;
};

// ====================================================================== rasterizer base

using TPDFResolveObjectFunc = std::function<TPDFObject*(TPDFObject* Ref)>;
using TPDFDecodeHookFunc = std::function<void(TPDFStream* Stream, TPDFObject* Ref)>;

class TPDFFontRasterizer {
 public:
  // Resolves references met while the rasterizer reads font objects; when unassigned a reference
  // resolves through its own arena.
  TPDFResolveObjectFunc OnResolve;
  // Called around the decoding of a stream reached through a reference.
  TPDFDecodeHookFunc OnBeforeDecode;
  TPDFDecodeHookFunc OnAfterDecode;
  // The text rendering mode, stored by text showing before each text-showing operation.
  int32_t TextRenderMode = 0;

  TPDFFontRasterizer() = default;
  virtual ~TPDFFontRasterizer() = default;
  TPDFFontRasterizer(const TPDFFontRasterizer&) = delete;
  TPDFFontRasterizer& operator=(const TPDFFontRasterizer&) = delete;

  // Adds one glyph's outline to the path of Device: glyph space (1000 units per em; Type 3: the
  // font's glyph space) goes through [1 0 0 1 X Y] and then Matrix. No rasterizer paints (except a
  // Type 3 procedure's own fill) or changes X and Y. True when the font could look the glyph up.
  // Flag is passed as false by text showing and read by no rasterizer.
  virtual bool RenderGlyph(double& X, double& Y, TPDFGenericCanvas& Device, const TPDFMatrix& Matrix,
                           const std::string& GlyphKey, bool Flag) = 0;
  // The font's glyph-space scale relative to 1/1000 em; text showing divides advances by it.
  virtual double GetUnitScale() = 0;
  // Called before drawing text on a GDI+ device when system-font text is on.
  virtual void PrepareDevice(TPDFGenericCanvas& Device) { (void)Device; }

 protected:
  TPDFObject* Resolve(TPDFObject* Object) const;
  // The decoded bytes of a stream, with the hooks around the decoding when Ref is known.
  void DecodeStream(TPDFStream& Stream, TPDFObject* Ref, std::string& Data) const;
};

// The glyph matrix [1 0 0 1 X Y] followed by Matrix.
TPDFMatrix GlyphPlacement(double X, double Y, const TPDFMatrix& Matrix);

// ====================================================================== Type 3 fonts

class TPDFType3Rasterizer : public TPDFFontRasterizer {
 public:
  TPDFDictionary* FontDict = nullptr;  // not owned; the glyph procedures' resources
  // Glyph name (case-sensitive) to its index in CharProcs.
  std::unordered_map<std::string, int32_t> GlyphNames;
  // The colour text showing stores before showing Type 3 text; image masks take it.
  int32_t FillColor = 0;
  TPDFMatrix FontMatrix{1, 0, 0, 1, 0, 0};

  TPDFType3Rasterizer();
  ~TPDFType3Rasterizer() override;

  void Load(TPDFDictionary* AFontDict);
  // The decoded procedure of a glyph; empty (and false) when the font has none by that name.
  bool GetCharProc(const std::string& Name, std::string& Content);
  // False when FontMatrix cannot map glyph space to text space and back (a = 0, a zero or
  // non-finite determinant, any non-finite entry): the font then draws nothing and advances 0.
  bool IsUsable() const;
  // Marks a glyph procedure as running while text showing interprets it. False (and nothing marked)
  // when it runs already: a procedure that shows its own glyph, directly or through other glyphs of
  // the font, is not run again inside itself, which bounds the work however wide the fan-out.
  bool BeginCharProc(const std::string& Name);
  void EndCharProc(const std::string& Name);

  bool RenderGlyph(double& X, double& Y, TPDFGenericCanvas& Device, const TPDFMatrix& Matrix,
                   const std::string& GlyphKey, bool Flag) override;
  double GetUnitScale() override { return 1.0; }

  int32_t CharProcCount() const { return static_cast<int32_t>(procs_.size()); }

 private:
  // One entry of the CharProcs dictionary: its stream, decoded on first use. Entries that name the
  // same stream share one decoding.
  struct TCharProc {
    TPDFStream* Stream = nullptr;
    TPDFObject* Ref = nullptr;
    int32_t Text = -1;  // index into texts_ once decoded
  };
  struct TCachedImage {
    std::unique_ptr<TPDFImageDecoder> Decoder;
    int32_t End = 0;  // content position after the image data
  };
  std::vector<TCharProc> procs_;
  std::vector<std::string> texts_;
  std::unordered_map<TPDFStream*, int32_t> textOf_;
  std::unordered_map<std::string, TCachedImage> images_;
  std::vector<std::string> running_;

  void DrawInlineImage(const std::string& Name, const std::string& Content, int32_t& Position,
                       TPDFGenericCanvas& Device, const TPDFMatrix& M);
};

}  // namespace engine
