/*
 * Hands out writers over a page's content streams and turns drawing calls into operator text at
 * the end of such a stream. Path points are shifted by the page box, turned on a page rotated by
 * 90 degrees, formatted, and passed to Append. Text and transparency first register a font or
 * graphics state in the page's resources, then append operators that refer to it by name. Path
 * calls build up the current path, which the next painting call uses; ClosePath and the last
 * graphics state are remembered between calls. Adding a stream discards the writers handed out
 * earlier.
 */
#include "objlib/model/pages/Contents.h"

#include <cmath>
#include <numbers>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/fonts/SimpleFont.h"
#include "objlib/model/pages/ContentText.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "pdfbase/text/Windows1252.h"
#include "platform/graphics/Graphics.h"

namespace objlib {

namespace {

using content_text::F3;
using content_text::kEol;

std::string G(double V) { return FloatToPDFStr(V); }
std::string F8(double V) { return FloatToStrFDot(V, 1, 18, 8); }

// E and F arrive as finished text, so the caller chooses how the translation is written; the other
// four numbers get three decimals.
std::string Matrix(double A, double B, double C, double D, const std::string& E, const std::string& F) {
  return F3(A) + " " + F3(B) + " " + F3(C) + " " + F3(D) + " " + E + " " + F;
}

}  // namespace

// ---- contents ----

TvnPDContents::TvnPDContents(TvnPDDocument* ADoc, TvnPDBaseObject* AObject, TvnPDPage* APage)
    : TvnPDElement(ADoc, nullptr, APage), object_(AObject), page_(APage) {}

TvnPDContents::~TvnPDContents() = default;

int32_t TvnPDContents::GetCount() const {
  if (TvnPDArray* A = AsArray(object_)) return A->GetCount();
  return object_ != nullptr && object_->IsStream() ? 1 : 0;
}

TvnPDContentStream* TvnPDContents::GetContentStream(int32_t Index) {
  // GetCount is 0 when object_ is null or neither array nor stream, so this test also guards the
  // dereference in the branch for a single stream below.
  if (Index < 0 || Index >= GetCount()) return nullptr;
  if (!streams_) {
    streams_ = std::make_unique<std::vector<std::unique_ptr<TvnPDContentStream>>>();
    if (TvnPDArray* A = AsArray(object_)) {
      for (int32_t I = 0; I < A->GetCount(); ++I)
        if (TvnPDBaseObject* E = A->Get(I); E != nullptr && E->IsStream())
          streams_->push_back(std::make_unique<TvnPDContentStream>(Document, static_cast<TvnPDStream*>(E), this));
    } else if (object_->IsStream()) {
      streams_->push_back(std::make_unique<TvnPDContentStream>(Document, static_cast<TvnPDStream*>(object_), this));
    }
  }
  // The list can be shorter than GetCount. For an array of stream, null, stream the count is 3 but
  // only two writers exist: index 1 gives the third element's writer and index 2 gives null.
  return size_t(Index) < streams_->size() ? (*streams_)[size_t(Index)].get() : nullptr;
}

// The contents own the writers, so a pointer got from GetContentStream before this call must not
// be used after it.
void TvnPDContents::AddContentStream(TvnPDStream* Stream, bool AtStart, int32_t Index) {
  // The readers' list is rebuilt from the array on next use, so the two never disagree.
  streams_.reset();
  // The array stores a reference by number, so Stream must have its object number before it is
  // passed in.
  auto Ref = [&] { return std::make_unique<TvnPDIndirectRef>(Stream->ObjNum, Stream->GenNum); };
  if (TvnPDArray* A = AsArray(object_)) {
    // AtStart counts only while Index is -1; any other index wins and is clamped. In an array of
    // three, 9 becomes 3 (the end) and -5 becomes 0.
    if (AtStart && Index == -1)
      A->Insert(Ref(), 0);
    else if (Index != -1)
      A->Insert(Ref(), std::clamp(Index, 0, A->GetCount()));
    else
      A->Add(Ref());
    A->Modified = true;
    return;
  }
  // A single stream cannot hold a second one, so a new indirect array takes its place, and the old
  // stream stays in it as a reference. That needs object_ to be set, since its numbers are read
  // here.
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  const int32_t Num = Base->NewObjectNumber();
  auto A = std::make_unique<TvnPDArray>(Base, Num, 0);
  auto Old = [&]() -> TvnPDObjectPtr { return std::make_unique<TvnPDIndirectRef>(object_->ObjNum, object_->GenNum); };
  if (AtStart || Index != -1) {
    A->Add(Ref());
    A->Add(Old());
  } else {
    A->Add(Old());
    A->Add(Ref());
  }
  A->Modified = true;
  // The plain pointer is taken before ownership moves to the document; object_ needs it below.
  TvnPDArray* Made = A.get();
  Base->AddNewObject(std::move(A));
  TvnPDDictionary* PageDict = page_->GetDict();
  PageDict->SetValue("Contents", std::make_unique<TvnPDIndirectRef>(Num, 0));
  PageDict->Modified = true;
  // From here on object_ is the array, so the next call edits it in place instead of wrapping
  // again.
  object_ = Made;
}

// ---- content stream writer ----

TvnPDContentStream::TvnPDContentStream(TvnPDDocument* ADoc, TvnPDStream* AStream, TvnPDElement* AOwner)
    : TvnPDElement(ADoc, AStream != nullptr ? AStream->GetDict() : nullptr, AOwner), stream_(AStream) {}

TvnPDContentStream::~TvnPDContentStream() = default;

// Null unless the owner itself is a page. Writers made by GetContentStream are owned by the
// contents, so for them points stay unshifted and SetTransparency, DrawText and DrawImage return
// without writing.
TvnPDPage* TvnPDContentStream::Page() const { return dynamic_cast<TvnPDPage*>(Parent); }

int64_t TvnPDContentStream::GetSize() const {
  TvnStream* S = stream_ != nullptr ? stream_->GetStream() : nullptr;
  return S != nullptr ? S->GetSize() : 0;
}

// All operators pass through here. Without a stream the text is dropped silently.
void TvnPDContentStream::Append(const std::string& Text) {
  TvnStream* S = stream_ != nullptr ? stream_->GetStream() : nullptr;
  if (S == nullptr) return;
  S->SetPos(0, 2);
  S->Write(Text.data(), int64_t(Text.size()));
  S->Reset();
}

bool TvnPDContentStream::Rotated90() const {
  TvnPDPage* P = Page();
  return P != nullptr && P->GetRotate() == 90;
}

void TvnPDContentStream::OffsetPoint(double& X, double& Y) {
  TvnPDPage* P = Page();
  if (P == nullptr) return;
  if (TvnPDRect* Box = P->GetBox()) {
    X += Box->Left;
    Y += Box->Bottom;
  }
}

// On a page rotated by 90 the point (x, y) becomes (R - y, x), with R the box's right edge. With a
// box from 0, 0 and R 600, the point (100, 50) is written as 550 and 100.
void TvnPDContentStream::MoveTo(double X, double Y) {
  OffsetPoint(X, Y);
  if (Rotated90()) {
    // Rotated90 is true only when there is a page, so Page() needs no test here; the box may still
    // be missing, and then R is 0.
    const double R = Page()->GetBox() != nullptr ? Page()->GetBox()->Right : 0;
    Append(G(R - Y) + " " + G(X) + " m" + kEol);
  } else {
    Append(G(X) + " " + G(Y) + " m" + kEol);
  }
}

void TvnPDContentStream::LineTo(double X, double Y) {
  OffsetPoint(X, Y);
  if (Rotated90()) {
    const double R = Page()->GetBox() != nullptr ? Page()->GetBox()->Right : 0;
    Append(G(R - Y) + " " + G(X) + " l" + kEol);
  } else {
    Append(G(X) + " " + G(Y) + " l" + kEol);
  }
}

// All three points must get the same offset and turn, or the curve would bend away from its
// neighbours; the control points come first and the end point last.
void TvnPDContentStream::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  OffsetPoint(X1, Y1);
  OffsetPoint(X2, Y2);
  OffsetPoint(X3, Y3);
  std::string Line;
  if (Rotated90()) {
    const double R = Page()->GetBox() != nullptr ? Page()->GetBox()->Right : 0;
    Line = G(R - Y1) + " " + G(X1) + " " + G(R - Y2) + " " + G(X2) + " " + G(R - Y3) + " " + G(X3);
  } else {
    Line = G(X1) + " " + G(Y1) + " " + G(X2) + " " + G(Y2) + " " + G(X3) + " " + G(Y3);
  }
  Append(Line + " c" + kEol);
}

// The first point is the top-left corner and the second the bottom-right, while the operator wants
// the lower-left corner, width and height. With a box at 0, 0, corners (10, 80) and (60, 20) give
// 10 20 50 60; turned by 90 with R 600 they give 520 10 60 50, width and height swapped.
void TvnPDContentStream::Rectangle(double X1, double Y1, double X2, double Y2) {
  OffsetPoint(X1, Y1);
  OffsetPoint(X2, Y2);
  if (Rotated90()) {
    // The corners mapped as MoveTo maps points: (x, y) -> (R - y, x).
    const double R = Page()->GetBox() != nullptr ? Page()->GetBox()->Right : 0;
    Append(G(R - Y1) + " " + G(X1) + " " + G(Y1 - Y2) + " " + G(X2 - X1) + " re" + kEol);
  } else {
    Append(G(X1) + " " + G(Y1 - (Y1 - Y2)) + " " + G(X2 - X1) + " " + G(Y1 - Y2) + " re" + kEol);
  }
}

// ClosePath lasts for one painting, whereas FillEvenOdd stays until the caller changes it. With
// both set, h goes on a line of its own before f*.
void TvnPDContentStream::Fill() { Append(Closing() + (FillEvenOdd ? "f*" : "f") + kEol); }
void TvnPDContentStream::Stroke() { Append(Closing() + "S" + kEol); }
void TvnPDContentStream::FillAndStroke() { Append(Closing() + (FillEvenOdd ? "B*" : "B") + kEol); }

std::string TvnPDContentStream::Closing() {
  if (!ClosePath) return std::string();
  ClosePath = false;
  return std::string("h") + kEol;
}

// The parameter G hides the number formatter G inside this method and the next.
void TvnPDContentStream::SetFillColor(uint8_t R, uint8_t G, uint8_t B) {
  Append(RGBToPDFColorStr(R, G, B) + " rg" + kEol);
}

void TvnPDContentStream::SetStrokeColor(uint8_t R, uint8_t G, uint8_t B) {
  Append(RGBToPDFColorStr(R, G, B) + " RG" + kEol);
}

void TvnPDContentStream::SetLineWidth(double Width) { Append(G(Width) + " w" + kEol); }

void TvnPDContentStream::SetTextRenderMode(uint8_t Mode) { Append(std::to_string(Mode) + " Tr" + kEol); }

// Only the latest pair is remembered: 50/50, then 30/30, then 50/50 again makes three
// dictionaries.
void TvnPDContentStream::SetTransparency(int32_t StrokePercent, int32_t FillPercent) {
  TvnPDPage* P = Page();
  if (P == nullptr) return;
  TvnPDResource* Res = P->GetResources();
  const double Fill = FillPercent / 100.0, StrokeValue = StrokePercent / 100.0;
  if (!CurrentGStateName.empty()) {
    TvnPDGState* S = Res->GetExtGState(CurrentGStateName);
    if (S == nullptr) return;
    // Exact comparison works because the same percentage divided by 100.0 gives the same double
    // each time, such as 0.5 for 50.
    if (CurrentFillOpacity == Fill && CurrentStrokeOpacity == StrokeValue) {
      Append("/" + CurrentGStateName + " gs" + kEol);
      return;
    }
  }
  const std::string Name = Res->NewUnusedResourceName(rkExtGState);
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  const int32_t Num = Base->NewObjectNumber();
  auto D = std::make_unique<TvnPDDictionary>(Base, Num, 0);
  D->Add("Type", std::make_unique<TvnPDName>("ExtGState"));
  D->Add("ca", std::make_unique<TvnPDReal>(Fill));
  D->Add("CA", std::make_unique<TvnPDReal>(StrokeValue));
  TvnPDDictionary* Made = D.get();
  Base->AddNewObject(std::move(D));
  P->AddResource(rkExtGState, Name, Made);
  CurrentGStateName = Name;
  CurrentFillOpacity = Fill;
  CurrentStrokeOpacity = StrokeValue;
  Append("/" + Name + " gs" + kEol);
}

namespace {

// A shown text's substitutions: eight spaces for a tab, nothing for CR, LF, backspace and form feed;
// with Escape, a backslash before each string delimiter.
void SubstituteShown(char16_t C, bool Escape, std::u16string& Out) {
  if (Escape && IsStringOperandSpecial(C)) {
    Out += u'\\';
    Out += C;
    return;
  }
  switch (C) {
    case 9:
      Out += u"        ";
      break;
    case 13:
    case 10:
    case 8:
    case 12:
      break;
    default:
      Out += C;
  }
}

// Text's lines (ended by LF, CR LF or a lone CR) with the substitutions made; Whole, when given,
// receives the whole text substituted.
std::vector<std::u16string> ShownLines(const std::u16string& Text, bool Escape, std::u16string* Whole) {
  std::vector<std::u16string> Lines;
  if (Text.empty()) return Lines;
  std::u16string Current;
  for (size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (Whole != nullptr) SubstituteShown(C, Escape, *Whole);
    // A CR directly before LF does not end the line, the LF does, so CR LF counts once. A CR
    // followed by CR LF ends two lines.
    const bool LoneCR = C == 13 && (I + 1 >= Text.size() || Text[I + 1] != 10);
    if (C == 10 || LoneCR) {
      Lines.push_back(std::move(Current));
      // A moved-from string has no promised content, so it is emptied before the next line is
      // gathered.
      Current.clear();
    } else if (C != 13) {
      SubstituteShown(C, Escape, Current);
    }
  }
  // The last line is added even when empty: "a" followed by LF gives two lines, "a" and an empty
  // one.
  Lines.push_back(std::move(Current));
  return Lines;
}

}  // namespace

void TvnPDContentStream::SplitTextLines(const std::u16string& Text, int32_t& Count, std::u16string& Escaped,
                                        std::vector<std::u16string>& Lines) {
  // ShownLines appends to the whole text, so leftovers from an earlier call must go first.
  Escaped.clear();
  Lines = ShownLines(Text, true, &Escaped);
  Count = int32_t(Lines.size());
}

void TvnPDContentStream::DrawText(const std::u16string& Text, const TvnFont& Font, double X, double Y, uint8_t Mode,
                                  int32_t Angle) {
  TvnPDPage* P = Page();
  if (P == nullptr) return;
  TvnPDResource* Res = P->GetResources();
  const platform::TFont Measure = PlatformFontOf(Font);
  std::unique_ptr<TvnPD8bitFont> F = TvnPD8bitFont::CreateFromFont(Document, Font, Res);
  if (!F || F->BaseFont.empty()) return;
  const double S = Font.GetSize();
  const double ulThick = 0.75 * F->UnderlineThickness, ulPos = 0.75 * F->UnderlinePosition;
  const double strikePos = (F->Ascent + F->Descent) / 64 / 2 * 0.75;
  const double LineH = F->GetTextHeight(F->EncodeText(Text), Measure);

  const std::string Name = Res->NewUnusedResourceName(rkFont);
  F->SetResourceName(Name);
  F->BuildDict();
  if (F->GetDict() == nullptr) return;
  P->AddResource(rkFont, Name, F->GetDict());

  const double X0 = X, Y0 = Y;
  // Y is the top of the text and the baseline lies 0.75 of the size below it: size 12 at Y 700
  // gives 691. The absolute value keeps it from going negative, so Y 5 gives 4.
  Y = std::fabs(Y - 0.75 * S);
  OffsetPoint(X, Y);

  // The page rotation turns the text's frame; it stays inside q/Q so later drawings start unturned.
  const int32_t R = P->GetRotate();
  std::string Prefix;
  if (R == 90 || R == 180 || R == 270) {
    const double W = P->GetWidth(), H = P->GetHeight();
    double E = 0, Fy = 0;
    // With a page width of 600, size 12 and the point (50, 100), a turn of 90 puts the origin at
    // 509, 50.
    if (R == 90) {
      E = W - Y0 + 0.75 * S;
      Fy = X0;
    } else if (R == 180) {
      E = W - X0;
      Fy = H - Y0 + 0.75 * S;
    } else {
      E = Y0 - 0.75 * S;
      Fy = H - X0;
    }
    const double Rad = R * std::numbers::pi / 180;
    Prefix = std::string("q") + kEol +
             Matrix(std::cos(Rad), std::sin(Rad), -std::sin(Rad), std::cos(Rad), F3(E), F3(Fy)) + " cm" + kEol;
    // The matrix has already moved the origin to the text's point; keeping X and Y would shift the
    // text twice.
    X = Y = 0;
  } else if (R != 0 && R != 360) {
    X = Y = 0;
  }

  const uint32_t Color = Font.GetColor();
  const bool Underline = (Font.GetStyle() & platform::TFont::fsUnderline) != 0;
  const bool StrikeOut = (Font.GetStyle() & platform::TFont::fsStrikeOut) != 0;
  const double A = Angle * std::numbers::pi / 180, Cs = std::cos(A), Sn = std::sin(A);
  const std::string SizeText = std::to_string(Font.GetSize());

  // Decoration lines share the text's frame: the point is offset once, as the text's is.
  std::string Decorations;
  auto Decorate = [&](double LX, double LY, double W, double Pos) {
    // The low byte of the colour is red and the third byte blue: 0xFF8000 gives red 0, green 128,
    // blue 255.
    Decorations += RGBToPDFColorStr(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF) + " RG" + kEol;
    Decorations += G(ulThick / 2) + " w" + kEol;
    Decorations += G(LX) + " " + G(LY + Pos + ulThick) + " m" + kEol;
    Decorations += G(LX + W) + " " + G(LY + Pos + ulThick) + " l" + kEol;
    Decorations += std::string("S") + kEol;
  };
  // BT resets the text matrix, so Td places each block from the frame's origin, not from the block
  // before. Character spacing outlasts ET, which is why each block sets its own.
  auto Block = [&](const std::u16string& T, double BX, double BY, double Tc) {
    std::string B = std::string("BT") + kEol;
    B += F8(Tc) + " Tc" + kEol;
    B += "0 Tw 100 Tz " + SizeText + " TL" + kEol;
    B += "/" + Name + " " + SizeText + " Tf" + kEol;
    B += G(BX) + " " + G(BY) + " Td" + kEol;
    B += "(" + EscapeStringOperand(F->EncodeText(T)) + ") Tj" + kEol;
    B += std::string("ET") + kEol;
    return B;
  };
  // Lines are kept as the font shows them and escaped once in its codes, so widths count no escapes.
  auto Substituted = [](char16_t C) {
    std::u16string T;
    SubstituteShown(C, false, T);
    return T;
  };

  std::string Out;
  if (Mode == 1) {
    std::string Blocks;
    // A line break writes an empty string here but still takes a step. At angle 0 with LineH 14
    // the next character sits 14 lower; at 90 it sits 14 to the right.
    for (char16_t Ch : Text) {
      const std::u16string One(1, Ch);
      Blocks += Block(Substituted(Ch), X, Y, 0);
      const double W = F->GetTextWidth(F->EncodeText(One), Measure);
      if (Ch != u' ') {
        if (Underline) Decorate(X, Y, W, ulPos);
        if (StrikeOut) Decorate(X, Y, W, strikePos);
      }
      X += LineH * Sn;
      Y -= LineH * Cs;
    }
    Out = Decorations + Blocks;
  } else {
    const std::vector<std::u16string> Lines = ShownLines(Text, false, nullptr);
    // With no lines there is nothing to turn, so dropping the prefix keeps an empty q/Q pair out
    // of the stream.
    if (Lines.empty()) Prefix.clear();
    if (Angle != 0 && Angle != 360) {
      for (const auto& L : Lines) {
        const double E = X - 0.75 * S, Fy = Y - S;
        Out += std::string("BT") + kEol;
        Out += "/" + Name + " " + SizeText + " Tf" + kEol;
        Out += Matrix(Cs, Sn, -Sn, Cs, F3(E), F3(Fy)) + " Tm " + kEol;
        Out += "(" + EscapeStringOperand(F->EncodeText(L)) + ") Tj" + kEol;
        Out += std::string("ET") + kEol;
        Y -= LineH * Cs;
        X += LineH * Sn;
      }
    } else {
      for (size_t I = 0; I < Lines.size(); ++I) {
        // The first line keeps the given baseline and each later one drops by the font size, not
        // LineH: at size 12, 691 is followed by 679. Empty lines take their step too.
        if (I > 0) Y -= S;
        const std::string Bytes = F->EncodeText(Lines[I]);
        const double Tc = F->GetCharSpacing(Bytes, Measure) / 2;
        Out += Block(Lines[I], X, Y, Tc);
        if (!Lines[I].empty()) {
          const double W = F->GetTextWidth(Bytes, Measure);
          // Decorate adds to what is there, so without this each line would draw the earlier
          // lines' decorations again.
          Decorations.clear();
          if (Underline) Decorate(X, Y, W, ulPos);
          if (StrikeOut) Decorate(X, Y, W, strikePos);
          Out += Decorations;
        }
      }
    }
  }
  if (!Prefix.empty()) Out = Prefix + Out + "Q" + kEol;
  // The text is written in one go at the end, so a failure while it is being built leaves the
  // stream as it was.
  if (!Out.empty()) Append(Out);
}

}  // namespace objlib
