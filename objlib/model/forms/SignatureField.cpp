/*
 * Loads a signature field's stored data and prepares the text of its visible appearance.
 * GetSignatureLines turns the chosen details into lines, LayOutSignatureLines wraps them and
 * shrinks the font until they are accepted or the font gets too small, and SignatureAppearanceText
 * writes the result as PDF content operators. The layout changes the caller's font, so the size
 * given to the last step should be read after the layout.
 */
#include "objlib/model/forms/SignatureField.h"

#include <cmath>

#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/fonts/FontProcessor.h"
#include "objlib/model/forms/PKCS7.h"
#include "pdfbase/text/Windows1252.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/StrUtils.h"

namespace objlib {

namespace {

constexpr const char* kSigEol = "\r\n";

platform::TFont SigPlatformFont(const TvnFont& Font) {
  platform::TFont F;
  F.Name = Font.GetName();
  F.Style = Font.GetStyle();
  F.SetSize(Font.GetSize());
  return F;
}

// Strips spaces only, not tabs or line ends, and keeps inner ones: " a b " becomes "a b".
std::string SigTrimmed(const std::string& S) {
  const size_t A = S.find_first_not_of(' ');
  if (A == std::string::npos) return std::string();
  return S.substr(A, S.find_last_not_of(' ') - A + 1);
}

std::string SigText(const TvnPDBaseObject* Obj, const std::string& Current) {
  return Obj != nullptr && Obj->IsString() ? static_cast<const TvnPDString*>(Obj)->GetRawValue() : Current;
}

}  // namespace

// Values other than the two named cases fall to the SHA-1 form, so the result is never null.
const char* TvnPDSignature::SubFilterName(uint8_t SubFilter) {
  switch (SubFilter) {
    case ssfX509RsaSha1:
      return "adbe.x509.rsa_sha1";
    case ssfPKCS7Detached:
      return "adbe.pkcs7.detached";
    default:
      return "adbe.pkcs7.sha1";
  }
}

TvnPDSignatureField::TvnPDSignatureField() { SetKind(fkSignature); }

TvnPDSignatureField::TvnPDSignatureField(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent)
    : TvnPDFormField(ADoc, ADict, AParent) {
  SetKind(fkSignature);
}

TvnPDSignatureField::~TvnPDSignatureField() = default;

std::unique_ptr<TvnPDFormField> TvnPDSignatureField::CreateNew() const {
  return std::make_unique<TvnPDSignatureField>();
}

TvnPDSignature& TvnPDSignatureField::GetSignature() {
  // The dictionary is read on the first call only. Later calls return the same object, so changes
  // made through the reference persist, and later changes to V are not picked up.
  if (signature_) return *signature_;
  signature_ = std::make_unique<TvnPDSignature>();
  TvnPDSignature& S = *signature_;
  TvnPDDictionary* V = Dict != nullptr ? AsDict(Dict->Lookup("V")) : nullptr;
  if (V == nullptr) return S;
  S.Name = SigText(V->Lookup("Name"), S.Name);
  S.Reason = SigText(V->Lookup("Reason"), S.Reason);
  S.Location = SigText(V->Lookup("Location"), S.Location);
  S.ContactInfo = SigText(V->Lookup("ContactInfo"), S.ContactInfo);
  if (const TvnPDBaseObject* F = V->Lookup("Filter"); F != nullptr && F->IsName()) S.Filter = NameOf(F);
  if (const TvnPDBaseObject* F = V->Lookup("SubFilter"); F != nullptr && F->IsName()) {
    const std::string N = NameOf(F);
    // Finds the ordinal by comparing with the names SubFilterName gives, so both directions share
    // one table. An unknown name leaves the default in place.
    for (uint8_t I = ssfX509RsaSha1; I <= ssfPKCS7Sha1; ++I)
      if (N == TvnPDSignature::SubFilterName(I)) S.SubFilter = I;
  }
  if (TvnPDArray* B = AsArray(V->Lookup("ByteRange"))) {
    auto At = [&](int32_t I) {
      const TvnPDBaseObject* E = B->Get(I);
      // An entry that is missing or not an integer counts as 0.
      return E != nullptr && E->IsInteger() ? static_cast<const TvnPDInteger*>(E)->GetValue() : 0;
    };
    S.SetByteRange(At(0), At(1), At(2), At(3));
  }
  return S;
}

std::vector<std::string> GetSignatureLines(const TvnPDSignature& Sig) {
  std::vector<std::string> Lines;
  const bool Labels = (Sig.Lines & slLabels) != 0;
  auto Add = [&](const char* Label, const std::string& Value) { Lines.push_back((Labels ? Label : "") + Value); };
  // The name comes from the certificate file, not from Sig.Name. Without a usable certificate the
  // line is still added with an empty value, so the label shows alone.
  if (Sig.Lines & slSignerName) {
    std::string Name;
    const TvnPKCS7 P;
    if (!Sig.CertificateFile.empty())
      if (auto Cert = P.GetCertificate(Sig.CertificateFile, Sig.Password)) {
        std::string Utf8;
        P.GetSignerName(Cert, Utf8);
        Name = pdfbase::WideToWindows1252(platform::Utf8ToUtf16(Utf8));
      }
    Add("Digitally signed by: ", Name);
  }
  if (Sig.Lines & slReason) Add("Reason: ", Sig.Reason);
  if (Sig.Lines & slLocation) Add("Location: ", Sig.Location);
  if (Sig.Lines & slDate) {
    std::string Date;
    // A date of 0 means unset and leaves the value empty. Otherwise substr(2) cuts off the "D:"
    // that starts a PDF date.
    if (Sig.Date != 0) {
      const platform::TDateTimeParts P = platform::DecodeDateTime(Sig.Date);
      TvnPDFDate D;
      D.Year = uint16_t(P.Year);
      D.Month = uint16_t(P.Month);
      D.Day = uint16_t(P.Day);
      D.Hour = uint16_t(P.Hour);
      D.Minute = uint16_t(P.Minute);
      D.Second = uint16_t(P.Second);
      Date = EncodePDFDate(D).substr(2);
    }
    Add("Date: ", Date);
  }
  return Lines;
}

bool WrapSignatureText(const std::vector<std::string>& Lines, const TvnFont& Font, std::vector<std::string>& Out,
                       double MaxWidth) {
  bool Fits = true;
  uint8_t Error = 0;
  TvnFontProcessor Processor(SigPlatformFont(Font), Error);
  for (const std::string& Line : Lines) {
    // The limit applies to the scaled and rounded width: a measured 200 counts as 150.
    const double Width = std::round(Processor.GetTextWidthW(pdfbase::Windows1252ToWide(Line)) * 0.75);
    if (Width <= MaxWidth) {
      Out.push_back(Line);
      continue;
    }
    Fits = false;
    std::vector<std::string> Words;
    size_t Start = 0;
    // The bound includes the end so that a trailing space is handled: Start then equals the size,
    // find reports nothing, no word is added and the loop breaks. Runs of spaces add no empty
    // words either.
    while (Start <= Line.size()) {
      const size_t Space = Line.find(' ', Start);
      const size_t End = Space == std::string::npos ? Line.size() : Space;
      if (End > Start) Words.push_back(Line.substr(Start, End - Start));
      if (Space == std::string::npos) break;
      Start = Space + 1;
    }
    std::string Head;
    // A line that is too wide is broken once, before its last word: "a b c" gives "a b" and "c". A
    // single word gives an empty line followed by the word. The pieces are not measured again
    // here; the false result tells the caller that something was broken.
    for (size_t I = 0; I + 1 < Words.size(); ++I) Head += (I ? " " : "") + Words[I];
    Out.push_back(SigTrimmed(Head));
    Out.push_back(Words.empty() ? std::string() : Words.back());
  }
  return Fits;
}

bool FitSignatureTextLines(const std::vector<std::string>& Lines, TvnFont& Font, double LineGap, double MaxHeight) {
  uint8_t Error = 0;
  TvnFontProcessor Processor(SigPlatformFont(Font), Error);
  double Total = 0;
  for (size_t I = 0; I < Lines.size(); ++I) Total += Processor.GetTextHeight();
  // The gap applies between lines only: three lines of height 12 with a gap of 10 need 56. The
  // check for an empty list keeps the unsigned subtraction from wrapping round.
  if (!Lines.empty()) Total += double(Lines.size() - 1) * LineGap;
  if (MaxHeight >= Total) return true;
  // Shrinks the caller's font as the signal to try again. Processor was built from the old size,
  // so a new call is needed to measure the new one.
  Font.SetSize(Font.GetSize() - 2);
  return false;
}

std::vector<std::string> LayOutSignatureLines(const std::vector<std::string>& Lines, TvnFont& Font, double BoxWidth,
                                              double BoxHeight) {
  std::vector<std::string> Out;
  // Lines that need no break are accepted at once, without a height check. Otherwise each failed
  // height check takes 2 off the size, which is what ends the loop: from 12 it goes through 10, 8,
  // 6 and 4 to 2, and stops there.
  for (;;) {
    Out.clear();
    bool Fits = WrapSignatureText(Lines, Font, Out, BoxWidth - 4);
    if (!Fits) Fits = FitSignatureTextLines(Lines, Font, Font.GetSize(), BoxHeight - 4);
    if (Fits || Font.GetSize() < 4) break;
  }
  return Out;
}

std::string SignatureAppearanceText(const std::string& BackgroundFill, const std::string& BorderStroke, double W,
                                    double H, const std::string& FontName, int32_t Size, const std::string& TextColor,
                                    double BoxHeight, const std::vector<std::string>& Lines) {
  // The font size operand is a whole number, and it also serves as the line step: Size 12 gives 9,
  // and 10 gives 8.
  const std::string S = std::to_string(std::lround(0.75 * Size));
  std::string T;
  if (!BackgroundFill.empty()) T += BackgroundFill + " 0 0 " + FloatToPDFStr(W) + " " + FloatToPDFStr(H) + " re f ";
  if (!BorderStroke.empty()) T += BorderStroke;
  T += kSigEol;
  // The text block stands in its own q/Q, so the stream's state is balanced.
  T += "q BT /" + FontName + " " + S + " Tf " + TextColor + " rg  1 0 0 1 0 " + FloatToPDFStr(BoxHeight - 2) +
       " Tm 0 -" + S + " TD" + kSigEol;
  // Empty lines are dropped before any output, so they take up no vertical space, including the
  // empty piece that wrapping a single word leaves.
  std::vector<const std::string*> Shown;
  for (const std::string& L : Lines)
    if (!L.empty()) Shown.push_back(&L);
  for (size_t I = 0; I < Shown.size(); ++I) {
    T += '(';
    // Escaping keeps a parenthesis or backslash in the text from ending or altering the string
    // operand.
    T += EscapeStringOperand(*Shown[I]);
    T += ") Tj";
    T += kSigEol;
    // T* moves down by the leading, which the TD above has set to the font size. It is written
    // only between lines, so nothing follows the last one.
    if (I + 1 < Shown.size()) T += std::string("T*") + kSigEol;
  }
  T += std::string("ET Q") + kSigEol;
  return T;
}

}  // namespace objlib
