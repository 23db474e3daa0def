// The renderer's prepared form of one pattern or shading dictionary: what the drawing devices paint
// a Pattern colour or the sh operator with. Two readers fill it from shading dictionaries: the simple
// one (axial and radial shadings as colour stops, for the devices that draw gradients themselves) and
// the full one (every key of shading types 1 to 7, for the devices that hand shadings on). Tiling
// patterns keep their cell geometry; the cell itself is drawn by the renderer for the device that
// paints it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/objects/Structure.h"
#include "engine/render/paint/Functions.h"
#include "pdfbase/color/ColorManagement.h"

namespace engine {

class TPDFDeviceNColorSpace;
class TPDFSeparationColorSpace;

using TPDFRGBTriple = std::array<double, 3>;

class TVPLPattern {
 public:
  enum : uint8_t { KindNone = 0, KindAxial = 1, KindRadial = 2, KindTiling = 3 };

  explicit TVPLPattern(pdfbase::TPDFColorManager* AColorManager);
  ~TVPLPattern();
  TVPLPattern(const TVPLPattern&) = delete;
  TVPLPattern& operator=(const TVPLPattern&) = delete;

  void SetFullMode() { FullMode = true; }
  // Reads a pattern dictionary or a bare shading dictionary; Stream is the object whose dictionary
  // Dict is, when the resource was a stream. Malformed keys keep their defaults; nothing raises
  // except running out of memory.
  void Load(TPDFDictionary* Dict, TPDFStream* Stream);

  // Getters; an index out of range answers 0 (false for GetExtend).
  double GetMatrix(int32_t i) const { return Pick(Matrix, i); }
  double GetCoords(int32_t i) const { return Pick(Coords, i); }
  bool GetExtend(int32_t i) const { return i >= 0 && i < 2 && Extend[size_t(i)]; }
  int32_t GetStopCount() const { return int32_t(Stops.size()); }
  // Component j (0 red, 1 green, 2 blue, 0..1) of stop i.
  double GetStopColor(int32_t i, int32_t j) const;
  // Where stop i lies along the gradient, 0 at its start and 1 at its end; stops may share a place
  // (a colour that jumps there).
  double GetStopPosition(int32_t i) const;
  double GetBBox(int32_t i) const { return Pick(BBox, i); }
  double GetDomain(int32_t i) const { return Pick(Domain, i); }
  // 0 XStep, 1 YStep, anything else 1.
  double GetStep(int32_t i) const { return i == 0 ? XStep : i == 1 ? YStep : 1.0; }
  const double* GetDecode() const { return Decode.empty() ? nullptr : Decode.data(); }
  int32_t GetDecodeCount() const { return int32_t(Decode.size()); }
  bool HasBackground() const { return !BackgroundComponents.empty(); }
  double GetShadingMatrix(int32_t i) const { return Pick(ShadingMatrix, i); }
  int32_t GetTilingType() const { return TilingType; }
  int32_t GetPaintType() const { return PaintType; }
  // Whether BBox holds a box the shading is cut to (full reader, or a shading's own BBox key).
  bool HasShadingBox() const { return BBox[2] > BBox[0] && BBox[3] > BBox[1]; }

  // The colour of the shading at parameter values T.
  void ColorAt(const pdfbase::TPDFDoubleArray& T, TPDFRGBTriple& RGB);
  // RGB of colour components in the shading's space; counts the space does not take leave RGB as is.
  void ComponentsToRGB(const pdfbase::TPDFDoubleArray& C, TPDFRGBTriple& RGB);
  // The colour of an uncoloured tiling pattern, in its base space (DeviceRGB, DeviceCMYK, DeviceGray).
  void SetColor(const std::string& BaseName, const std::vector<double>& Components);

  bool FullMode = false;
  TPDFDictionary* PatternDict = nullptr;
  TPDFRefResolver OnResolve;
  uint8_t Kind = KindNone;
  uint8_t PatternType = 0;
  std::array<double, 6> Matrix{1, 0, 0, 1, 0, 0};
  pdfbase::TPDFColorManager* ColorManager = nullptr;
  std::string ShadingData;
  std::array<double, 6> Coords{0, 0, 0, 0, 0, 0};
  std::array<double, 4> Domain{0, 1, 0, 1};
  std::array<bool, 2> Extend{false, false};
  std::vector<TPDFRGBTriple> Stops;
  std::vector<double> StopPositions;
  std::array<double, 4> BBox{0, 0, -1, -1};
  double XStep = 0, YStep = 0;
  double CellScale = 1.0;
  int32_t ShadingType = 0;
  std::unique_ptr<pdfbase::TPDFFunction> Function;
  TPDFRGBTriple Background{0, 0, 0};
  std::unique_ptr<TPDFDeviceNColorSpace> DeviceNSpace;
  std::vector<double> DeviceNTints;
  std::unique_ptr<TPDFSeparationColorSpace> SeparationSpace;
  int32_t ComponentCount = 0;
  std::string SpaceFamily;  // the shading's colour-space family as the colour-space reader gives it
  int32_t BitsPerCoordinate = 0, BitsPerComponent = 0, BitsPerFlag = 0, VerticesPerRow = 0;
  pdfbase::TPDFDoubleArray Decode;
  pdfbase::TPDFDoubleArray BackgroundComponents;
  int32_t TilingType = 0, PaintType = 0;
  std::array<double, 6> ShadingMatrix{1, 0, 0, 1, 0, 0};
  // Premultiplied 32-bit pixels of a tiling cell, when a device takes them.
  std::vector<uint32_t> CellPixels;
  int32_t CellWidth = 0, CellHeight = 0;
  // Where CellPixels were drawn for (pattern space to the device) and in which colour (-1 for a
  // coloured pattern): a cell is drawn again only when either changes.
  std::array<double, 6> CellPlacement{0, 0, 0, 0, 0, 0};
  int32_t CellColour = -1;
  int32_t UncolouredColor = 0;
  std::string UncolouredSpace;
  // A tiling pattern's content, found by the look-up that loaded it.
  TPDFStream* CellContent = nullptr;
  TPDFObject* CellReference = nullptr;
  // Unique for the life of the process: a device's cells are kept by it, never by an address that
  // a later pattern may reuse.
  const uint64_t Serial;

  // The stops of a shading function over the parameter range [T0, T1] in a space of Components
  // components (colour through ComponentsToRGB); positions run from 0 at T0 to 1 at T1. Empty when
  // the functions cannot give that many outputs. Exposed for the tests of the placement rules.
  void MakeStops(const std::vector<pdfbase::TPDFFunction*>& Functions, double T0, double T1);

 private:
  template <size_t N>
  static double Pick(const std::array<double, N>& A, int32_t i) {
    return i >= 0 && size_t(i) < N ? A[size_t(i)] : 0.0;
  }
  TPDFObject* Resolve(TPDFObject* Obj) const;
  // The number of components of a shading's ColorSpace (0 when the space is not taken); the kept
  // DeviceN or Separation space is made as a side effect.
  int32_t ReadColorSpace(TPDFObject* Space);
  void ReadSimple(TPDFDictionary* Shading);
  void ReadFull(TPDFDictionary* Shading);
  void ReadTiling(TPDFDictionary* Dict);
  void ReadExtend(TPDFDictionary* Shading);
  pdfbase::TPDFDoubleArray in_, out_, comps_;
};

}  // namespace engine
