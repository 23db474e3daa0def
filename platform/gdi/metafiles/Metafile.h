// Metafile records read and written by our own code: one bounds-checked walk over the records of an
// enhanced metafile, a builder of new ones, and the translations between Windows metafiles (WMF)
// and enhanced ones. Metafiles come from outside: every size and count read here is checked against
// the bytes that hold it, and what does not fit is skipped and reported, never followed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/metafiles/MetafileRecords.h"

namespace platform::gdi {

// Little-endian reads inside [0, Size): false (Value untouched) past the end.
struct TRecordBytes {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  bool Has(size_t Offset, size_t Count) const { return Offset <= Size && Count <= Size - Offset; }
  bool U8(size_t Offset, uint8_t& Value) const;
  bool U16(size_t Offset, uint16_t& Value) const;
  bool I16(size_t Offset, int16_t& Value) const;
  bool U32(size_t Offset, uint32_t& Value) const;
  bool I32(size_t Offset, int32_t& Value) const;
  bool F32(size_t Offset, float& Value) const;
  // Count items of ItemSize bytes at Offset fit (no overflow).
  bool HasItems(size_t Offset, uint64_t Count, size_t ItemSize) const;
};

// One record of an enhanced metafile as EnumEnhMetaFile hands it over: its type, its bytes (the
// whole record, Size of them, type and size included), its number and its offset in the file.
struct TEmfRecord {
  uint32_t Type = 0;
  uint32_t Size = 0;
  uint32_t Index = 0;
  size_t Offset = 0;
  TRecordBytes Bytes;
};

// A record a reader could not use, and why.
struct TMetafileSkip {
  int64_t Offset = -1;
  uint32_t Index = 0;
  std::string Reason;
};

// The header's numbers.
struct TEmfHeaderInfo {
  int32_t Bounds[4] = {0, 0, 0, 0};  // device pixels: left, top, right, bottom
  int32_t Frame[4] = {0, 0, 0, 0};   // 0.01 mm
  int32_t DevicePixels[2] = {0, 0};
  int32_t DeviceMillimetres[2] = {0, 0};
  uint32_t Records = 0;
  uint16_t Handles = 0;
};

// True when Bytes begins with an EMF header record; Info takes its numbers.
bool ReadEmfHeader(const std::string& Bytes, TEmfHeaderInfo& Info);

// Calls Visit for each record in order while it answers true (an end-of-file record inside the
// data does not end the walk: what follows it is still handed over). A record whose size is below 8, not a
// multiple of 4 or past the end of the data ends the walk: it is reported in Skipped (when given),
// as it leaves no way to find the next record. False when the data hold no EMF header record.
bool EnumEnhMetaFile(const std::string& Bytes, const std::function<bool(const TEmfRecord&)>& Visit,
                     std::vector<TMetafileSkip>* Skipped = nullptr);

// Builds an enhanced metafile record by record; Finish writes the header's totals and the
// end-of-file record.
class TEmfBuilder {
 public:
  // Bounds in device pixels, Frame in 0.01 mm (left, top, right, bottom), the reference device's
  // size in pixels and in millimetres.
  TEmfBuilder(const int32_t Bounds[4], const int32_t Frame[4], int32_t DeviceWidth, int32_t DeviceHeight,
              int32_t DeviceMMWidth, int32_t DeviceMMHeight);
  // Appends one record of Type with Params after its type and size (padded to 4 bytes).
  void Add(uint32_t Type, const std::string& Params);
  // Handles used, for the header's count (the largest index + 1).
  void NoteHandle(uint32_t Index);
  // The header's bounds in device pixels (left, top, right, bottom).
  void SetBounds(const int32_t Bounds[4]);
  size_t RecordCount() const { return records_; }
  size_t ByteCount() const { return bytes_.size(); }
  std::string Finish();

 private:
  std::string bytes_;
  size_t records_ = 1;
  uint32_t handles_ = 1;
};

// Parameter writers for TEmfBuilder::Add and the WMF writer.
void PutU16(std::string& Out, uint16_t V);
void PutU32(std::string& Out, uint32_t V);
inline void PutI32(std::string& Out, int32_t V) { PutU32(Out, uint32_t(V)); }
inline void PutI16(std::string& Out, int16_t V) { PutU16(Out, uint16_t(V)); }
void PutF32(std::string& Out, float V);

// Translates a Windows metafile (placeable or not) into an enhanced metafile of the same picture:
// its records become the EMF records that draw the same, its object slots EMF handles (slot + 1).
// Empty when the data are no WMF. Records that cannot be translated or do not fit are skipped and
// reported. The object slots are bounded by the header's count and by MaxSlots.
std::string SetWinMetaFileBits(const std::string& Wmf, std::vector<TMetafileSkip>* Skipped = nullptr,
                               uint32_t MaxSlots = 65535);

// A placeable Windows metafile of an enhanced one's picture: curves flattened, fills as polygon
// sets, strokes as polylines, rectangular clips as clip rectangles; coordinates scaled so that they
// fit WMF's 16 bits. Empty when the data are no EMF.
std::string GetWinMetaFileBits(const std::string& Emf);

// The six numbers of an affine map in Windows' order: x' = x*eM11 + y*eM21 + eDx.
struct XFORM {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};
// Result = First followed by Second.
bool CombineTransform(XFORM* Result, const XFORM* First, const XFORM* Second);

}  // namespace platform::gdi
