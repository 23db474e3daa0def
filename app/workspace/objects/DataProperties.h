// The page editor's model of one object (mark, signature, rectangle, text, note, stamp) and the
// favorites files it is stored in. A favorites file is outside input: every read is checked against
// the file's size, and a file that ends inside a field or names an unknown kind is refused.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/rtl/SysUtils.h"

namespace app {

// Object kinds as favorites files store them; there is no kind 6, and Card is never made.
constexpr uint8_t dkMark = 0, dkSign = 1, dkRect = 2, dkText = 3, dkNote = 4, dkStamp = 5, dkCard = 7;
// Colour value meaning no colour (no fill).
constexpr uint32_t clNoColor = 0x1FFFFFFF;
// The favorites file's format word.
constexpr uint16_t kFavoritesFormat = 256;
// Favorites files are a few hundred bytes; larger ones are refused unread.
constexpr size_t kMaxFavoritesFileBytes = size_t(1) << 20;

// A favorites file that cannot be read as one: its message names the file and the offset.
class EFavoritesFileError : public platform::Exception {
  using platform::Exception::Exception;
};

struct TPropFont {
  std::string Name;
  uint16_t Size = 0;  // points
  uint8_t Bold = 0;
  uint8_t Italic = 0;
  uint32_t Color = 0;  // $00BBGGRR
};

struct TPropMark {
  std::string Picture;  // full path
  uint8_t Transparency = 0;
  uint16_t WidthRatio = 0;
  double AspectRatio = 0;  // as the editor computes and stores it: height / width
  // The name of the picture the user chose, which the editor shows (the picture itself is a copy
  // under a name of the editor's); not stored in favorites files: empty, the file's own name shows.
  std::string PictureName;
};

struct TPropSign {
  TPropFont Font;
  std::string Text;
  std::string Picture;  // full path, may be empty
  uint8_t Transparency = 0;
  uint16_t WidthRatio = 0;
  double AspectRatio = 0;
  // Pixels of the editor's page bitmap, computed by the editor; not stored in favorites files.
  int32_t PictureWidth = 0, PictureHeight = 0, PictureLeft = 0, LineHeight = 0;
  std::string PictureName;  // as the mark's
};

struct TPropRect {
  int32_t OutlineWidth = 0;  // hundredths of a point
  int32_t Reserved = 0;
  uint32_t BorderColor = 0;
  uint32_t FillColor = clNoColor;
  uint8_t Transparency = 0;
  int32_t PenPixels = 0;  // computed when placed; not stored
};

struct TPropText {
  TPropFont Font;
  std::string Text;
  uint8_t Transparency = 0;
  int32_t LineHeight = 0;  // computed; not stored
};

struct TPropNote {
  uint8_t NoteType = 0;  // 0..6, the note icon
  uint32_t Color = 0;
  uint8_t ShowDate = 0;
  uint8_t Open = 0;
  std::string Title;
  std::string Content;
};

struct TPropStamp {
  TPropFont Font;  // its colour is the text and border colour
  uint32_t BackColor = 0;
  std::string Title;
  std::string Title2;  // neither filled nor stored
  std::string Content;
  uint8_t Transparency = 0;
};

struct TPropCard {
  std::string Text1, Text2;
  uint8_t Flag = 0;
  std::array<uint8_t, 16> Data{};
};

class TDataProperties {
 public:
  // The record of Kind (none for 6 and kinds above 7); Origin 0; Resizable for Mark, Rect and Card.
  explicit TDataProperties(uint8_t Kind);

  uint8_t Kind;
  std::string Name;    // the favorite's name and file name stem
  uint8_t Origin = 0;  // 0 made in the editor, 1 a stored favorite
  uint8_t Resizable = 0;

  // The record typed for its kind; nullptr when the object is of another kind.
  TPropMark* AsMark() { return std::get_if<TPropMark>(&record_); }
  TPropSign* AsSign() { return std::get_if<TPropSign>(&record_); }
  TPropRect* AsRect() { return std::get_if<TPropRect>(&record_); }
  TPropText* AsText() { return std::get_if<TPropText>(&record_); }
  TPropNote* AsNote() { return std::get_if<TPropNote>(&record_); }
  TPropStamp* AsStamp() { return std::get_if<TPropStamp>(&record_); }
  TPropCard* AsCard() { return std::get_if<TPropCard>(&record_); }
  const TPropMark* AsMark() const { return std::get_if<TPropMark>(&record_); }
  const TPropSign* AsSign() const { return std::get_if<TPropSign>(&record_); }
  const TPropRect* AsRect() const { return std::get_if<TPropRect>(&record_); }
  const TPropText* AsText() const { return std::get_if<TPropText>(&record_); }
  const TPropNote* AsNote() const { return std::get_if<TPropNote>(&record_); }
  const TPropStamp* AsStamp() const { return std::get_if<TPropStamp>(&record_); }
  const TPropCard* AsCard() const { return std::get_if<TPropCard>(&record_); }

  // A copy of kind, Origin and every field of the record (the computed pixels too), without the
  // name; nullptr for kinds without a record.
  std::unique_ptr<TDataProperties> Clone() const;

  // Writes the favorites file of kinds 0..5 through a temporary file and a rename (other kinds
  // write nothing); Origin becomes 1. Raises platform::EFCreateError when the file cannot be made,
  // the name is no plain file name, or the write fails (the older file is then unchanged).
  void SaveToFile();
  // The bytes SaveToFile writes (empty for kinds without a file).
  std::string SaveToBytes() const;
  // ObjectsFolder + Name + ".Mark.pconfig" (".Sign", ".Rect", ".Text", ".Note", ".Stamp" by kind);
  // empty for other kinds.
  std::string GetFileName() const;

  // The font part of a Sign, Text or Stamp; other kinds are left alone.
  void GetFont(TPropFont& Font) const;
  void SetFont(const TPropFont& Font);

 private:
  std::variant<std::monostate, TPropMark, TPropSign, TPropRect, TPropText, TPropNote, TPropStamp, TPropCard> record_;
};

// Reads a favorites file. Raises platform::EFOpenError when it cannot be read and
// EFavoritesFileError when it is larger than kMaxFavoritesFileBytes, ends inside a field or a
// text, or names a kind other than 0..5. Stored picture names keep only their file-name part and
// become ObjectsFolder + that name.
std::unique_ptr<TDataProperties> LoadDataProperties(const std::string& FileName);
// The same over the bytes of a file named FileName (for messages and the object's name).
std::unique_ptr<TDataProperties> LoadDataPropertiesFromBytes(const std::string& FileName, const std::string& Bytes);

// The file-name part of a stored picture name (after the last "/" or "\"); "." and ".." give empty.
std::string PictureFileName(const std::string& Path);

}  // namespace app
