// Signature fields: the value object holding the signer's texts, certificate and options, the field
// of kind 4 that carries it, and the layout of the lines its visible appearance shows (labels, the
// signer's name from the certificate, wrapping and shrinking to the box). The page writes the widget
// and the placeholder the writer signs into (Widgets.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objlib/model/document/Element.h"
#include "objlib/model/forms/FormField.h"

namespace objlib {

class TvnFont;

enum TvnSignatureSubFilter : uint8_t { ssfX509RsaSha1 = 0, ssfPKCS7Detached = 1, ssfPKCS7Sha1 = 2 };

// The lines a signature appearance shows (TvnPDSignature::Lines); 8 is kept but read by nothing.
enum : uint8_t { slReason = 1, slSignerName = 2, slDate = 4, slLabels = 16, slLocation = 32 };

// The key of the signature value's placeholder and the length of its name: room the writer replaces,
// in the same bytes, by the signature dictionary.
inline constexpr const char* kSignaturePlaceholderKey = "Corvelle";
inline constexpr size_t kSignaturePlaceholderLength = 3500;

class TvnPDSignature : public TvnPDElement {
 public:
  TvnPDSignature() : TvnPDElement(nullptr, nullptr, nullptr) {}

  void SetByteRange(int32_t A, int32_t B, int32_t C, int32_t D) {
    ByteRange[0] = A;
    ByteRange[1] = B;
    ByteRange[2] = C;
    ByteRange[3] = D;
  }
  // "adbe.x509.rsa_sha1", "adbe.pkcs7.detached", "adbe.pkcs7.sha1"; the last for other values.
  static const char* SubFilterName(uint8_t SubFilter);

  std::string Name, ContactInfo, Location, Reason;
  std::string Filter = "Adobe.PPKLite";
  uint8_t SubFilter = ssfPKCS7Sha1;
  std::string Password, CertificateFile;
  double Date = 0;  // days since 1899-12-30; 0 none
  int32_t ByteRange[4] = {0, 0, 0, 0};
  uint8_t Lines = 63;
};

class TvnPDSignatureField : public TvnPDFormField {
 public:
  TvnPDSignatureField();
  TvnPDSignatureField(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);
  ~TvnPDSignatureField() override;
  std::unique_ptr<TvnPDFormField> CreateNew() const override;

  // Made on first use; over a dictionary, filled from its V dictionary (texts, Filter, SubFilter,
  // ByteRange) where those entries have the right kinds.
  TvnPDSignature& GetSignature();

 private:
  std::unique_ptr<TvnPDSignature> signature_;
};

// The appearance's lines of Signature, in the order signer, reason, location, date, each when its bit
// is set, with its label when slLabels is. The signer's name is the certificate's simple display
// name; without a usable certificate (no file, a wrong password, no private key) the line is its
// label alone.
std::vector<std::string> GetSignatureLines(const TvnPDSignature& Signature);
// Lines no wider than MaxWidth points in Font go to Out unchanged; a wider one is split once before
// its last word (that word alone on the second line) and the result is false.
bool WrapSignatureText(const std::vector<std::string>& Lines, const TvnFont& Font, std::vector<std::string>& Out,
                       double MaxWidth);
// True when the lines' heights and the gaps between them fit MaxHeight; otherwise the font shrinks by
// 2 and the result is false.
bool FitSignatureTextLines(const std::vector<std::string>& Lines, TvnFont& Font, double LineGap, double MaxHeight);
// The lines wrapped into a box of BoxWidth x BoxHeight points (2 points of margin), shrinking Font by
// 2 per pass while they do not fit, down to a size below 4.
std::vector<std::string> LayOutSignatureLines(const std::vector<std::string>& Lines, TvnFont& Font, double BoxWidth,
                                              double BoxHeight);
// The content text: the box in its colours (operand texts as the appearance builders take them),
// then the lines inside q/Q, S75 apart, from BoxHeight - 2 down.
std::string SignatureAppearanceText(const std::string& BackgroundFill, const std::string& BorderStroke, double W,
                                    double H, const std::string& FontName, int32_t Size, const std::string& TextColor,
                                    double BoxHeight, const std::vector<std::string>& Lines);

}  // namespace objlib
