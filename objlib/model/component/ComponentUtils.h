// The document component's small routines: its exception classes, text measured on the screen,
// wide-text helpers, numbers with "." and the encryption settings it shows. Screen pixels and points
// come from the graphics' screen units, included here for the component's users.
#pragma once

#include <cstdint>
#include <string>

#include "objlib/model/graphics/ScreenUnits.h"
#include "objlib/security/EncryptionSettings.h"
#include "platform/rtl/SysUtils.h"

namespace platform {
class TFont;
}

namespace objlib {

class EPDFException : public platform::Exception {
  using platform::Exception::Exception;
};
// "Unsupported image format (%s)"
class EUnsupportedImage : public platform::Exception {
  using platform::Exception::Exception;
};
// Page ranges and page numbers.
class EInvalidPageError : public EPDFException {
  using EPDFException::EPDFException;
};
class EUnsupportedImageError : public EPDFException {
  using EPDFException::EPDFException;
};
// "File Not Found"
class EFileNotFound : public platform::Exception {
  using platform::Exception::Exception;
};
// "Could not create file"
class EFileOpenError : public platform::Exception {
  using platform::Exception::Exception;
};

// 1 / sin(Angle), Angle in radians.
long double Cosec(long double Angle);

// True when the whole of Text is a 32-bit integer in the run time's syntax (platform::TryStrToInt).
bool TryStrToInteger(const std::string& Text, int32_t& Value);

// Text with every occurrence of Pattern replaced by Replacement, ignoring case as Unicode upper-cases
// (positions are characters of Text itself, so texts outside any 8-bit code page work). The
// replacement is never searched again; an empty pattern changes nothing.
std::u16string WideReplaceAll(const std::u16string& Text, const std::u16string& Pattern,
                              const std::u16string& Replacement);

// The first or last Count UTF-16 units of Text (all of it when Count is larger, none when it is not
// positive).
std::u16string LeftStrW(const std::u16string& Text, int32_t Count);
std::u16string RightStrW(const std::u16string& Text, int32_t Count);

// The extent of Text in Font at the screen's resolution, in pixels, measured as Unicode text; Width
// and Height 0 when the font cannot be made or measured.
void GetTextSize(const std::u16string& Text, const platform::TFont& Font, int32_t& Width, int32_t& Height);

// A number as PDF text: the object layer's FloatToPDFStr, "." whatever the locale, nothing locked.
std::string FloatToStrDot(double Value);

// The encryption the component applies when it saves. Its permissions and level are those of the
// object layer's own settings (TvnEncryptionSettings), a different class with the same properties.
class TvnPDFEncryptionSettings {
 public:
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool Value) { enabled_ = Value; }
  TvnPDFEncryptionLevel GetLevel() const { return level_; }
  void SetLevel(TvnPDFEncryptionLevel Value) { level_ = Value; }
  const std::string& GetOwnerPassword() const { return ownerPassword_; }
  void SetOwnerPassword(const std::string& Value) { ownerPassword_ = Value; }
  const std::string& GetUserPassword() const { return userPassword_; }
  void SetUserPassword(const std::string& Value) { userPassword_ = Value; }
  TvnUserPermissions GetUserPermissions() const { return userPermissions_; }
  void SetUserPermissions(TvnUserPermissions Value) { userPermissions_ = Value; }

 private:
  bool enabled_ = false;
  TvnPDFEncryptionLevel level_ = TvnPDFEncryptionLevel::el40Bit;
  std::string ownerPassword_;
  std::string userPassword_;
  TvnUserPermissions userPermissions_;
};

}  // namespace objlib
