// The picture class of metafiles: an enhanced metafile held as its records, loaded from an EMF or
// a Windows metafile (translated on loading), with its size at the screen's resolution and in
// 0.01 mm, and saved as EMF or as a placeable WMF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/GdiTypes.h"
#include "platform/gdi/metafiles/Metafile.h"

namespace platform {

class TStream;

class TMetafile {
 public:
  // The picture's records (an enhanced metafile whatever was loaded); empty when nothing is loaded.
  const std::string& Handle() const { return emf_; }
  // False when the source was a Windows metafile.
  bool Enhanced = true;
  // Records the reader skipped while loading (a WMF's translation); the player adds its own.
  std::vector<gdi::TMetafileSkip> Skipped;

  // Loads an EMF or a placeable WMF from the whole of Stream (read from its start); false, with
  // nothing loaded, for other data and for a picture of no size.
  bool LoadFromStream(TStream& Stream);
  bool LoadFromBytes(const std::string& Bytes);
  // Takes records a metafile canvas made.
  void SetHandle(std::string Emf, bool AsEnhanced);
  void Clear();
  bool Empty() const { return emf_.empty(); }

  // Size in pixels at PixelsPerInch (the frame's size in 0.01 mm rounded), and in 0.01 mm.
  int32_t Width() const;
  int32_t Height() const;
  int32_t MMWidth() const;
  int32_t MMHeight() const;
  const gdi::TEmfHeaderInfo& Header() const { return header_; }
  int32_t PixelsPerInch = 96;

  // Writes the records as EMF (Enhanced) or as a placeable WMF; false when there is nothing to save.
  bool SaveToStream(TStream& Stream) const;

 private:
  std::string emf_;
  gdi::TEmfHeaderInfo header_;
};

// A canvas that records: drawing on its DC (Handle) is written as records, and freeing the canvas
// completes its metafile, which is then Width x Height pixels of PixelsPerInch (an EMF, or a WMF
// when saved from a metafile that is not Enhanced).
class TMetafileCanvas {
 public:
  TMetafileCanvas(TMetafile& Owner, int32_t Width, int32_t Height, bool Enhanced);
  ~TMetafileCanvas();
  TMetafileCanvas(const TMetafileCanvas&) = delete;
  TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;
  // 0 when the size is empty.
  gdi::HDC Handle() const { return dc_; }

 private:
  TMetafile& owner_;
  bool enhanced_;
  gdi::HDC dc_ = 0;
};

}  // namespace platform
