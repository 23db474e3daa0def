// The engine's image resource for writing: one image file (JPEG, PNG, GIF, TIFF, BMP; placeable WMF
// and EMF are recognised) turned into an image XObject, or a Form XObject of image pieces, in the
// object arena of the document that places it on its pages.
//
// Detection, dispatch and masks: ImageLoad.cpp; XObjects from bitmaps, JPEG and PNG:
// ImageWriters.cpp; TIFF pages: ImageTIFF.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TStream;
class TBitmap;
class TMetafile;
}  // namespace platform

namespace pdfbase {
struct TTIFFPage;
}

namespace engine {

class TPDFStructure;
class TPDFIndRef;
class TPDFDictionary;
class TPDFStream;
class TPDFFont;
class TPDFPattern;
class TPDFDiagnostics;
class TPNGReader;
class TPDFTIFF;
using TTIFFPage = pdfbase::TTIFFPage;
struct TGDIPlusSettings;

// What ReadJPEGInfo finds in a JPEG file's headers.
struct TJPEGInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 3;
  int32_t XDensity = 0;
  int32_t YDensity = 0;
  int32_t DensityUnit = -1;  // -1 no JFIF segment; else the JFIF unit: 0 none, 1 per inch, 2 per centimetre
  int32_t Precision = 8;     // bits per sample of the frame; PDF's DCT filter reads only 8
};

// Image kinds DetectImageType tells apart.
enum : int32_t {
  itNone = 0,
  itJPEG = 1,
  itBMP = 2,
  itTIFF = 3,
  itPNG = 4,
  itWMF = 5,
  itEMF = 6,
  itGIF = 7,
};

// The image kind of the file in Stream, read from its start; the stream is left at its start.
int32_t DetectImageType(platform::TStream& Stream);
// Frame size, components and densities of the JPEG file in Stream (read from its start). Reading
// stops at the frame header, at the end of the data, and at a segment length below 2 (which would
// lead back into the segment itself).
void ReadJPEGInfo(platform::TStream& Stream, TJPEGInfo& Info);
void ReadJPEGInfo(const std::string& Data, TJPEGInfo& Info);
// True when the headers before the first scan hold Adobe's APP14 segment: its CMYK samples are
// stored inverted (as Adobe's programs write them) and are written with an inverting Decode.
bool JPEGHasAdobeMarker(const std::string& Data);

// A transparency state a metafile image uses: its ExtGState resource name and reference.
struct TEMFGraphicState {
  std::string Name;
  TPDFIndRef* Reference = nullptr;
  std::string Kind;  // what made it ("AlphaBlend"), so a second record of one value reuses it
  double Value = 0;
};

class TPDFImage {
 public:
  TPDFStructure* Structure = nullptr;  // not owned; every object of the image is made in it
  std::string ResourceName;
  TPDFIndRef* Reference = nullptr;  // the written XObject; nil until a load succeeded
  int32_t Width = 0;
  int32_t Height = 0;
  TPDFDictionary* Dictionary = nullptr;
  // 1 JPEG as is, 2 bitmap data, 3 TIFF page, 4 PNG, 6 metafile Form; 0 before a load.
  uint8_t Kind = 0;
  int32_t Compression = 0;  // 1: Flate-compress bitmap samples
  bool CompressFontFiles = false;
  bool UseJPEG = false;  // many-coloured bitmaps above 64 x 64 are stored as JPEG of quality 50
  int32_t XResolution = 0;
  int32_t YResolution = 0;
  int32_t ResolutionUnit = 0;                  // 0 not given, 1 aspect ratio only, 2 per inch, 3 per centimetre
  std::vector<TPDFFont*>* FontList = nullptr;  // not owned
  // What a metafile image makes for its Form, owned here; the page registers them with the image.
  std::vector<std::unique_ptr<TPDFImage>> Images;
  std::vector<TEMFGraphicState> GraphicStates;
  std::vector<std::unique_ptr<TPDFPattern>> Patterns;
  std::vector<std::unique_ptr<TPDFFont>> Fonts;      // fonts a metafile image made (also in FontList)
  TPDFDiagnostics* Diagnostics = nullptr;            // where a metafile's skipped records are noted; may be nil
  int64_t MetafileRecords = 0, MetafileSkipped = 0;  // what playing a metafile met
  bool NeedsPDF15 = false;                           // 16-bit PNG samples were kept
  std::string NoEmbedFontTags;
  std::unique_ptr<TGDIPlusSettings> RenderSettings;  // for sources rasterised through GDI+
  int32_t Tag = 0;

  TPDFImage(TPDFStructure* AStructure, std::vector<TPDFFont*>* AFontList, const std::string& AResourceName);
  ~TPDFImage();
  TPDFImage(const TPDFImage&) = delete;
  TPDFImage& operator=(const TPDFImage&) = delete;

  // Detects the format of Stream (read from its start) and writes the XObject; True when one was
  // written. Options: TIFF page (0 and 1 the first), PNG mode 0..7, 2 asks for JPEG storage of
  // bitmaps; below 0 rasterises a BMP or TIFF page -Options through GDI+.
  bool LoadFromStream(platform::TStream& Stream, int32_t Options);
  // A copy of Settings for rasterising through GDI+.
  void SetRenderSettings(const TGDIPlusSettings& Settings);

  // The writers. LoadFromBitmap may change Bitmap's pixel format; Page is the TIFF page the bitmap
  // was decoded from, or nil.
  bool LoadFromBitmap(platform::TBitmap& Bitmap, const TTIFFPage* Page, bool GreyPalette, bool BottomUp);
  bool LoadFromJPEG(platform::TStream& Stream, bool KeepResolution);
  bool LoadFromJPEGData(const std::string& Data, bool KeepResolution);
  bool LoadFromPNG(TPNGReader& Reader, int32_t Mode);
  bool LoadFromTIFFPage(TPDFTIFF& Reader, int32_t PageNumber);
  bool WriteTIFFStrips(TPDFTIFF& Reader, int32_t PageNumber);
  bool WriteTIFFPackBitsColumns(const TTIFFPage& Page);
  // Pages with extra samples: pieces decoded, written with the colour samples only and an alpha
  // sample as their soft mask.
  bool WriteTIFFDecodedPieces(const TTIFFPage& Page);
  bool WriteTIFFJPEGStrips(const TTIFFPage& Page);
  // Pages no writer above copies: decoded by the TIFF sample reader the object layer uses too (so
  // both libraries take or refuse the same pages) and written as one image of its samples.
  bool WriteTIFFSamples(const TTIFFPage& Page);
  // An EMF or placeable WMF played into a Form XObject (Options 1 embeds its TrueType fonts), or
  // with Options -1 drawn by the renderer at the picture's pixel size and written as a bitmap.
  bool LoadFromMetafile(platform::TStream& Stream, int32_t Options);

  // Type 1 stores "Mask", type 2 "SMask" as a reference to the given object; True when stored.
  bool SetMaskReference(int32_t ObjectNumber, int32_t Generation, uint8_t MaskType);
  void SetColorKeyMask(double R1, double G1, double B1, double R2, double G2, double B2);
  // 0 none, 1 a stencil mask (painted in the fill colour), 2 a plain grey image.
  int32_t GetMaskKind() const;

 private:
  // Makes Stream an indirect object through the arena's add-object event; Reference and
  // Dictionary then name it.
  void Register(TPDFStream* Stream);
  // A new stream of the arena holding Data, its Length set.
  TPDFStream* NewStream(std::string Data);
  // A new image stream of Width x Height Samples, compressed; ColorSpace and Decode are object text
  // (no Decode when empty).
  TPDFStream* NewImageStream(const std::string& Samples, int64_t Width, int64_t Height, const std::string& ColorSpace,
                             int32_t Bits, const std::string& Decode);
  // Mask made an indirect object through the arena's add-object event and Image's soft mask.
  void SetSoftMask(TPDFStream* Image, TPDFStream* Mask);
  bool LoadBMP(platform::TStream& Stream, int32_t Options);
  bool LoadGIF(platform::TStream& Stream);
  bool LoadTIFF(platform::TStream& Stream, int32_t Options);
  bool LoadPNG(platform::TStream& Stream, int32_t Options);
  // Draws frame Frame of the encoded image in Stream through GDI+ on white W x H pixels and writes
  // them as RGB samples whatever depth the file gives: the 6 x 6 x 6 cube or the VGA colours of a
  // palette bitmap would lose the picture's own colours.
  bool Rasterise(platform::TStream& Stream, int32_t Frame, int32_t W, int32_t H);
  bool WriteBitmapCompressed(platform::TBitmap& Bitmap, bool GreyPalette);
  // Options -1 of a metafile: drawn by the renderer at the picture's pixel size, written as a bitmap.
  bool RasteriseMetafile(platform::TStream& Stream, const platform::TMetafile& Metafile);
};

}  // namespace engine
