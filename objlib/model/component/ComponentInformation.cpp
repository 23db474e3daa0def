/*
 * Turns entries of the document information dictionary into wide text and back. Reading fetches an
 * entry's bytes, then picks UTF-16 or Windows-1252 by their leading marker; dates are first tried
 * as PDF dates and fall back to plain text. Writing stores the text as a hexadecimal UTF-16 string
 * and marks the dictionary modified. With no dictionary behind them, reads give empty text, writes
 * do nothing and the viewer flags are false.
 */
#include "objlib/model/component/ComponentInformation.h"

#include <cctype>
#include <cstring>

#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/document/ViewerPreferences.h"
#include "pdfbase/text/Windows1252.h"

namespace objlib {

TvnEMailInfo::~TvnEMailInfo() {
  // A plain memset just before the string frees its memory could be dropped as a dead store;
  // explicit_bzero is not.
  if (!Password.empty()) explicit_bzero(Password.data(), Password.size());
}

std::string TvnPDFInfo::WideToUTF16Hex(const std::u16string& Text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string Out = "FEFF";
  Out.reserve(4 + 4 * Text.size());
  // The highest four bits go first, so "A" becomes FEFF0041; a surrogate pair is written as its
  // two units, eight digits.
  for (const char16_t U : Text)
    for (int Shift = 12; Shift >= 0; Shift -= 4) Out += kDigits[(U >> Shift) & 0xF];
  return Out;
}

std::u16string TvnPDFInfo::TextStringToWide(const std::string& Bytes) {
  // This must come before the Windows-1252 fallback, which would show the digits themselves. The
  // whole text has to be hexadecimal, so a title that merely begins with "FEFF" is left alone.
  if (Bytes.size() >= 4 && (Bytes.compare(0, 4, "FEFF") == 0 || Bytes.compare(0, 4, "feff") == 0) && IsHexString(Bytes))
    return HexToWideStr(Bytes);
  if (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFE && static_cast<uint8_t>(Bytes[1]) == 0xFF) {
    std::u16string Out;
    Out.reserve((Bytes.size() - 2) / 2);
    // High byte first: 00 41 gives "A". A single byte left over at the end is dropped.
    for (size_t I = 2; I + 1 < Bytes.size(); I += 2)
      Out += static_cast<char16_t>((static_cast<uint8_t>(Bytes[I]) << 8) | static_cast<uint8_t>(Bytes[I + 1]));
    return Out;
  }
  return pdfbase::Windows1252ToWide(Bytes);
}

std::string TvnPDFInfo::StringBytes(const TvnPDString& String) {
  if (!String.IsHex()) return String.GetValue();
  std::string Digits;
  for (const char C : String.GetRawValue())
    if (std::isxdigit(static_cast<unsigned char>(C))) Digits += C;
  // The digits 901FA are thus read as 90 1F A0.
  if (Digits.size() % 2 != 0) Digits += '0';
  return HexTextToBytes(Digits);
}

std::string TvnPDFInfo::Bytes(const char* Key) const {
  TvnPDDictionary* D = info_ != nullptr ? info_->GetDict() : nullptr;
  const TvnPDBaseObject* V = D != nullptr ? D->Lookup(Key) : nullptr;
  // An absent entry and one that is not a string both read as empty, which also keeps the cast
  // valid.
  return V != nullptr && V->IsString() ? StringBytes(*static_cast<const TvnPDString*>(V)) : std::string();
}

std::u16string TvnPDFInfo::Date(const char* Key) const {
  const std::string Raw = Bytes(Key);
  TvnPDFDate D;
  if (!Raw.empty() && DecodePDFDate(Raw, D)) {
    // A date of 5 March 2024, 09:07:02 comes out as "5/3/2024/ 9:7:2".
    const std::string Text = std::to_string(D.Day) + "/" + std::to_string(D.Month) + "/" + std::to_string(D.Year) +
                             "/ " + std::to_string(D.Hour) + ":" + std::to_string(D.Minute) + ":" +
                             std::to_string(D.Second);
    return std::u16string(Text.begin(), Text.end());
  }
  return TextStringToWide(Raw);
}

void TvnPDFInfo::SetText(const char* Key, const std::u16string& Value) {
  TvnPDDictionary* D = info_ != nullptr ? info_->GetDict() : nullptr;
  if (D == nullptr) return;
  D->SetValue(Key, std::make_unique<TvnPDString>(WideToUTF16Hex(Value), true));
  D->Modified = true;
}

bool TvnPDFViewerPreferences::GetCenterWindow() const { return preferences_ && preferences_->GetCenterWindow(); }
bool TvnPDFViewerPreferences::GetDisplayDocTitle() const { return preferences_ && preferences_->GetDisplayDocTitle(); }
bool TvnPDFViewerPreferences::GetFitWindow() const { return preferences_ && preferences_->GetFitWindow(); }
bool TvnPDFViewerPreferences::GetHideMenubar() const { return preferences_ && preferences_->GetHideMenubar(); }
bool TvnPDFViewerPreferences::GetHideToolbar() const { return preferences_ && preferences_->GetHideToolbar(); }
bool TvnPDFViewerPreferences::GetHideWindowUI() const { return preferences_ && preferences_->GetHideWindowUI(); }

}  // namespace objlib
