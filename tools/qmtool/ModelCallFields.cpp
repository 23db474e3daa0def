/*
 * Builds form fields from the words of one call and adds them to a page of an open document. Call
 * picks the builder by the first word; the builder takes page, rectangle and the like from fixed
 * positions, then walks the remaining words as options through TOptions, leaving the shared ones
 * to CommonOption. Bad numbers, pages, kinds and options throw std::invalid_argument before the
 * field reaches AddFormField. Finished fields, and the dictionaries their actions were read from,
 * move into the caller's THeld, which modelcall keeps alive until the document is saved.
 */
#include "tools/qmtool/ModelCallFields.h"

#include <stdexcept>

#include "objlib/model/annotations/Actions.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/SignatureField.h"
#include "objlib/model/pages/Page.h"
#include "pdfbase/text/Windows1252.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/StrUtils.h"

namespace model_call_fields {

using namespace objlib;

// Defaulted here, where the included headers make the held types complete; destroying objects
// through a unique_ptr needs that.
THeld::THeld() = default;
THeld::~THeld() = default;

namespace {

// The whole word must be a number: stod reads "12pt" as 12 with Used at 2, and the length of 4
// then rejects it. For "abc" or an empty word stod itself throws, and the catch gives that the
// same message with the word in it.
double Number(const std::string& S) {
  size_t Used = 0;
  double V = 0;
  try {
    V = std::stod(S, &Used);
  } catch (const std::exception&) {
    throw std::invalid_argument("not a number: " + S);
  }
  if (Used != S.size()) throw std::invalid_argument("not a number: " + S);
  return V;
}

// Since it reads through Number, "1e3" gives 1000, and a fraction is cut toward zero: "2.9" gives
// 2. The range is tested before the cast because converting a double that does not fit is
// undefined.
int32_t Integer(const std::string& S) {
  const double V = Number(S);
  if (V < -2147483648.0 || V > 2147483647.0) throw std::invalid_argument("out of range: " + S);
  return int32_t(V);
}

// Names, values and items all pass through this conversion, so the comparison of a value with the
// items in AddField is made in one encoding.
std::string Ansi(const std::string& Utf8) { return pdfbase::WideToWindows1252(platform::Utf8ToUtf16(Utf8)); }

// RRGGBB as 0x00BBGGRR.
uint32_t Colour(const std::string& S) {
  // stoul alone would accept a sign, leading spaces or a 0x prefix and would stop at the first odd
  // character, so length and digits are checked first.
  if (S.size() != 6 || S.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw std::invalid_argument("not a colour RRGGBB: " + S);
  const uint32_t Rgb = uint32_t(std::stoul(S, nullptr, 16));
  // Red and blue change places and green stays: FF8000 becomes 0x0080FF.
  return ((Rgb >> 16) & 0xFF) | (Rgb & 0xFF00) | ((Rgb & 0xFF) << 16);
}

// Colour leaves red in the low byte, so C[0] is red, C[1] green and C[2] blue, each from 0 to 1:
// FF8000 gives 1, about 0.502 and 0.
TvnPDFormField::TvnColor RgbColour(const std::string& S) {
  const uint32_t C = Colour(S);
  TvnPDFormField::TvnColor Out;
  Out.Kind = 2;
  Out.C[0] = (C & 0xFF) / 255.0;
  Out.C[1] = ((C >> 8) & 0xFF) / 255.0;
  Out.C[2] = ((C >> 16) & 0xFF) / 255.0;
  return Out;
}

// Empty parts are kept: "a|b|" gives three items, the last one empty, and an empty text gives one
// empty item.
std::vector<std::string> SplitBars(const std::string& Text) {
  std::vector<std::string> Out;
  size_t Start = 0;
  for (;;) {
    const size_t Bar = Text.find('|', Start);
    Out.push_back(Ansi(Text.substr(Start, Bar == std::string::npos ? std::string::npos : Bar - Start)));
    if (Bar == std::string::npos) break;
    Start = Bar + 1;
  }
  return Out;
}

// A cursor over its own copy of the call's words; the builders start At behind the fixed
// arguments. Next moves on by one word, so the order of the calls to it is the order of the
// arguments on the line. The reference it returns lasts as long as this object.
struct TOptions {
  std::vector<std::string> Words;
  size_t At = 0;
  bool More() const { return At < Words.size(); }
  const std::string& Next(const std::string& Option) {
    if (At >= Words.size()) throw std::invalid_argument(Option + " needs a value");
    return Words[At++];
  }
};

// --action KIND ARG...: goto PAGE LEFT TOP ZOOM, gotor FILE PAGE, launch FILE, uri URL, submit URL
// FORMAT, reset, js SCRIPT. The action is read from a dictionary made here, as from a file.
void AddAction(TvnPDDocument& Doc, TvnPDFormField& Field, TOptions& O, THeld& Held) {
  const std::string Kind = O.Next("--action");
  TvnPDBaseDoc* Base = Doc.GetBaseDoc();
  auto D = std::make_unique<TvnPDDictionary>(Base);
  // Makes the array [First /XYZ Left Top Zoom]. First is a reference to the page object for goto
  // and a plain number for gotor, whose page lies in another file.
  auto Dest = [&](TvnPDObjectPtr First, double Left, double Top, double Zoom) {
    auto A = std::make_unique<TvnPDArray>(Base);
    A->Add(std::move(First));
    A->Add(std::make_unique<TvnPDName>("XYZ"));
    A->Add(std::make_unique<TvnPDReal>(Left));
    A->Add(std::make_unique<TvnPDReal>(Top));
    A->Add(std::make_unique<TvnPDReal>(Zoom));
    D->SetValue("D", std::move(A));
  };
  auto Text = [&](const char* Key, const std::string& Value) {
    D->SetValue(Key, std::make_unique<TvnPDString>(Ansi(Value), false));
  };
  if (Kind == "goto") {
    const int32_t Page = Integer(O.Next("goto"));
    if (Page < 1 || Page > Doc.GetPageCount()) throw std::invalid_argument("no page " + std::to_string(Page));
    TvnPDDictionary* Target = Doc.GetPage(Page)->GetDict();
    // Declarators of one declaration are evaluated from left to right, so the words are taken as
    // left, top, zoom. Written as arguments of the Dest call, their order would be unspecified.
    const double Left = Number(O.Next("goto")), Top = Number(O.Next("goto")), Zoom = Number(O.Next("goto"));
    D->SetValue("S", std::make_unique<TvnPDName>("GoTo"));
    Dest(std::make_unique<TvnPDIndirectRef>(Target->ObjNum, Target->GenNum), Left, Top, Zoom);
  } else if (Kind == "gotor") {
    D->SetValue("S", std::make_unique<TvnPDName>("GoToR"));
    Text("F", O.Next("gotor"));
    // The number is written as given, and PDF counts the pages of a remote destination from 0,
    // whereas goto above counts from 1.
    Dest(std::make_unique<TvnPDInteger>(Integer(O.Next("gotor"))), 0, 0, 0);
  } else if (Kind == "launch") {
    D->SetValue("S", std::make_unique<TvnPDName>("Launch"));
    Text("F", O.Next("launch"));
  } else if (Kind == "uri") {
    D->SetValue("S", std::make_unique<TvnPDName>("URI"));
    Text("URI", O.Next("uri"));
  } else if (Kind == "submit") {
    D->SetValue("S", std::make_unique<TvnPDName>("SubmitForm"));
    Text("F", O.Next("submit"));
    const int32_t Format = Integer(O.Next("submit"));
    // Any number other than 0 and 2 gives 0, without an error.
    D->SetValue("Flags", std::make_unique<TvnPDInteger>(Format == 0 ? 4 : Format == 2 ? 32 : 0));
  } else if (Kind == "reset") {
    D->SetValue("S", std::make_unique<TvnPDName>("ResetForm"));
  } else if (Kind == "js") {
    D->SetValue("S", std::make_unique<TvnPDName>("JavaScript"));
    Text("JS", O.Next("js"));
  } else {
    throw std::invalid_argument("unknown action " + Kind);
  }
  std::unique_ptr<TvnPDAction> Action = TvnPDAction::CreateAction(&Doc, &Field, D.get());
  if (!Action) throw std::invalid_argument("no action of kind " + Kind);
  // Appended, so --action may be repeated on one field and the actions keep the order of the line.
  Field.GetActions().push_back(std::move(Action));
  // Moving the pointer leaves the dictionary at its address, so it outlives this function for the
  // action that was made from it.
  Held.ActionSources.push_back(std::move(D));
}

// The options every kind takes: colours, border, font, rotation.
bool CommonOption(const std::string& Option, TOptions& O, TvnPDFormField& Field) {
  // A word that is not known here returns false with nothing consumed, so the builder can still
  // name it in its error.
  if (Option == "--bg") {
    Field.SetBackgroundColor(RgbColour(O.Next(Option)));
  } else if (Option == "--border") {
    Field.SetBorderColor(RgbColour(O.Next(Option)));
    Field.SetBorderWidth(Number(O.Next(Option)));
    Field.SetBorderStyle(uint8_t(Integer(O.Next(Option))));
  } else if (Option == "--font") {
    Field.GetFont().SetName(O.Next(Option));
    Field.GetFont().SetSize(Integer(O.Next(Option)));
    Field.GetFont().SetColor(Colour(O.Next(Option)));
  } else if (Option == "--rotation") {
    // The mask keeps the two low bits: 5 becomes 1 and -1 becomes 3.
    Field.SetRotation(uint8_t(Integer(O.Next(Option)) & 3));
  } else {
    return false;
  }
  return true;
}

int32_t PageOf(TvnPDDocument& Doc, const std::string& Word) {
  const int32_t N = Integer(Word);
  if (N < 1 || N > Doc.GetPageCount()) throw std::invalid_argument("no page " + Word);
  return N;
}

// L T R B from the top edge; the field's rectangle holds its lower edge as Bottom, as one read from a
// file does.
void Place(TvnPDFormField& Field, const std::vector<std::string>& W, size_t First) {
  // SetRect takes left, bottom, right, top, so the second and fourth words change places: 10 20
  // 110 40 is stored with Bottom 40 and Top 20, Bottom being the larger because y runs downwards.
  Field.GetRect()->SetRect(Number(W[First]), Number(W[First + 3]), Number(W[First + 2]), Number(W[First + 1]));
}

// Count includes the call's own name in W[0], so 8 means seven arguments.
void Need(const std::vector<std::string>& W, size_t Count) {
  if (W.size() < Count) throw std::invalid_argument("too few arguments for " + W[0]);
}

void AddStamp(TvnPDDocument& Doc, const std::vector<std::string>& W, THeld& Held) {
  Need(W, 8);
  const int32_t Page = PageOf(Doc, W[1]);
  auto Stamp = std::make_unique<TvnAdvPDStamp>();
  Place(*Stamp, W, 2);
  Stamp->SetFieldName(Ansi(W[6]));
  Stamp->SetValue(Ansi(W[7]));
  TOptions O{W, 8};
  while (O.More()) {
    const std::string Option = O.Next("");
    if (Option == "--transparency") {
      const int32_t T = Integer(O.Next(Option));
      // Checked as a full integer, before the cast to a byte could wrap 256 to 0.
      if (T < 0 || T > 100) throw std::invalid_argument("transparency 0..100");
      Stamp->SetTransparency(uint8_t(T));
    } else if (Option == "--multiline") {
      Stamp->SetMultiline(true);
    } else if (!CommonOption(Option, O, *Stamp)) {
      throw std::invalid_argument("unknown option " + Option);
    }
  }
  // The document gets a reference while the stamp stays owned here; the move into Held then passes
  // on ownership without changing the object's address.
  Doc.AddFormField(*Stamp, Page);
  Held.Fields.push_back(std::move(Stamp));
}

void AddField(TvnPDDocument& Doc, const std::vector<std::string>& W, THeld& Held) {
  Need(W, 8);
  const std::string& Kind = W[1];
  const int32_t Page = PageOf(Doc, W[2]);
  std::unique_ptr<TvnPDFormField> Field;
  if (Kind == "text")
    Field = std::make_unique<TvnPDFormTextField>();
  else if (Kind == "check")
    Field = std::make_unique<TvnPDFormCheckBox>();
  else if (Kind == "radio")
    Field = std::make_unique<TvnPDFormRadioButton>();
  else if (Kind == "button")
    Field = std::make_unique<TvnPDFormPushButton>();
  else if (Kind == "list")
    Field = std::make_unique<TvnPDFormListBox>();
  else if (Kind == "combo")
    Field = std::make_unique<TvnPDFormComboBox>();
  else
    throw std::invalid_argument("field text|check|radio|button|list|combo");
  Place(*Field, W, 3);
  Field->SetFieldName(Ansi(W[7]));
  std::string Value;
  std::vector<std::string> Items;
  // Style stays at -1 when the option is absent, and the check box and radio button then keep the
  // style they were built with.
  int32_t Style = -1, Flags = 0, MaxLen = 0;
  TOptions O{W, 8};
  // Value, items, style, flags and length are just collected here and applied after the loop, so
  // --value may stand before --items. Actions and the common options change the field at once.
  while (O.More()) {
    const std::string Option = O.Next("");
    if (Option == "--value")
      Value = Ansi(O.Next(Option));
    else if (Option == "--items")
      Items = SplitBars(O.Next(Option));
    else if (Option == "--style")
      Style = Integer(O.Next(Option));
    else if (Option == "--flags")
      Flags = Integer(O.Next(Option));
    else if (Option == "--maxlen")
      MaxLen = Integer(O.Next(Option));
    else if (Option == "--action")
      AddAction(Doc, *Field, O, Held);
    else if (!CommonOption(Option, O, *Field))
      throw std::invalid_argument("unknown option " + Option);
  }
  // The three low bits go to the field as its common flags; the bits tested by the branches below
  // depend on the kind. Flags of 4097 passes 1 here.
  Field->SetFieldFlags(uint8_t(Flags & 7));
  // With duplicate items the first one wins; -1 means that the value is not among them.
  auto IndexOf = [&](const std::string& V) {
    for (size_t I = 0; I < Items.size(); ++I)
      if (Items[I] == V) return int32_t(I);
    return int32_t(-1);
  };
  if (auto* T = dynamic_cast<TvnPDFormTextField*>(Field.get())) {
    T->SetValue(Value);
    T->SetMaxLen(MaxLen);
    T->SetMultiline(Flags & kFfMultiline);
    T->SetPassword(Flags & kFfPassword);
    T->SetFileSelect(Flags & kFfFileSelect);
    T->SetDoNotSpellCheck(Flags & kFfDoNotSpellCheck);
    T->SetDoNotScroll(Flags & kFfDoNotScroll);
    T->SetComb(Flags & kFfComb);
  } else if (auto* C = dynamic_cast<TvnPDFormCheckBox*>(Field.get())) {
    // Any value but an empty one or "Off", PDF's name for the unchecked state, checks the box.
    C->SetChecked(!Value.empty() && Value != "Off");
    if (Style >= 0) C->SetCheckStyle(uint8_t(Style));
  } else if (auto* R = dynamic_cast<TvnPDFormRadioButton*>(Field.get())) {
    // The items share the group's box in equal cells from left to right.
    const TvnPDRect Box = *R->GetRect();
    // A box from 100 to 160 with three items has cells of 20: 100 to 120, 120 to 140, 140 to 160.
    // Without items the width is 0, which avoids a division by zero.
    const double Cell = Items.empty() ? 0 : (Box.Right - Box.Left) / double(Items.size());
    for (size_t I = 0; I < Items.size(); ++I) {
      auto Item = std::make_unique<TvnPDRadioItem>();
      Item->GetRect()->SetRect(Box.Left + Cell * double(I), Box.Bottom, Box.Left + Cell * double(I + 1), Box.Top);
      Item->SetValue(Items[I]);
      // Colours and width are copied from the group, so this has to run after the options were
      // read.
      Item->SetBackgroundColor(R->GetBackgroundColor());
      Item->SetBorderColor(R->GetBorderColor());
      Item->SetBorderWidth(R->GetBorderWidth());
      R->GetItems().push_back(std::move(Item));
    }
    R->GetStates() = Items;
    // A value that matches no item selects the first one, as -1 is raised to 0.
    R->SetSelectedIndex(std::max(0, IndexOf(Value)));
    R->SetNoToggleToOff(Flags & kFfNoToggleToOff);
    R->SetDefaultValue(Value);
    if (Style >= 0) R->SetRadioStyle(uint8_t(Style));
  } else if (auto* B = dynamic_cast<TvnPDFormPushButton*>(Field.get())) {
    if (!Value.empty()) {
      B->SetNormalCaption(Value);
      B->SetRolloverCaption(Value);
      B->SetAlternateCaption(Value);
    }
  } else if (auto* Ch = dynamic_cast<TvnPDFormChoiceBox*>(Field.get())) {
    Ch->GetItems() = Items;
    Ch->SetSort(Flags & kFfSort);
    Ch->SetMultiSelect(Flags & kFfMultiSelect);
    Ch->SetValue(Value);
    // List and combo boxes share this branch; the edit flag and the index are set for a combo
    // alone, where an unlisted value gives the index -1.
    if (auto* Co = dynamic_cast<TvnPDFormComboBox*>(Ch)) {
      Co->SetEditable(Flags & kFfEdit);
      Co->SetSelectedIndex(IndexOf(Value));
    }
  }
  Doc.AddFormField(*Field, Page);
  Held.Fields.push_back(std::move(Field));
}

void AddSignature(TvnPDDocument& Doc, const std::vector<std::string>& W, THeld& Held) {
  // The call has no word for a name, so six words cover its own name, the page and four edges.
  Need(W, 6);
  const int32_t Page = PageOf(Doc, W[1]);
  auto Field = std::make_unique<TvnPDSignatureField>();
  Place(*Field, W, 2);
  Field->SetFieldName("Signature1");
  TvnPDSignature& Sig = Field->GetSignature();
  TOptions O{W, 6};
  while (O.More()) {
    const std::string Option = O.Next("");
    if (Option == "--cert")
      Sig.CertificateFile = O.Next(Option);
    else if (Option == "--password")
      Sig.Password = O.Next(Option);
    else if (Option == "--reason")
      Sig.Reason = Ansi(O.Next(Option));
    else if (Option == "--location")
      Sig.Location = Ansi(O.Next(Option));
    else if (!CommonOption(Option, O, *Field))
      throw std::invalid_argument("unknown option " + Option);
  }
  // The signing time is set when a certificate was named; otherwise Date is left as the field was
  // built.
  if (!Sig.CertificateFile.empty()) Sig.Date = platform::Now();
  Doc.AddFormField(*Field, Page);
  Held.Fields.push_back(std::move(Field));
}

}  // namespace

// False means that the word is no call of this group and nothing was changed, so the caller can
// try its own calls. A call known here either completes and returns true or throws.
bool Call(TvnPDDocument& Doc, const std::vector<std::string>& W, THeld& Held) {
  if (W.empty()) return false;
  if (W[0] == "stamp")
    AddStamp(Doc, W, Held);
  else if (W[0] == "field")
    AddField(Doc, W, Held);
  else if (W[0] == "signature")
    AddSignature(Doc, W, Held);
  else
    return false;
  return true;
}

}  // namespace model_call_fields
