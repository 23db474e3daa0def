// The object panels of the page editor: their controls and defaults, language texts, bounds of the
// numeric entries, font and colour choices, the pictures of marks and signatures, and the
// conversion of a panel into an object and back.
#include <sys/stat.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <tuple>

#include "app/shell/controls/GradientButton.h"
#include "app/shell/core/FindFile.h"
#include "app/shell/core/TempFiles.h"
#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/TextConversions.h"
#include "app/shell/ui/FileDialogs.h"
#include "app/workspace/editor/EditorPictures.h"
#include "app/workspace/editor/PageEditor.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FileNames.h"

namespace app {

namespace ui = platform::ui;

namespace {

constexpr int32_t kPanelWidth = 216;
// TColor keeps red in the lowest byte: 0x0000FF is red, and kPaleFill has blue 255, green 251 and
// red 240.
constexpr ui::TColor clRed = 0x0000FF, clYellow = 0x00FFFF, kPaleFill = 0x00FFFBF0;
const char* const kStandardSizes = "8,9,10,11,12,14,16,18,20,22,24,26,28,36,48,72";

// Said of a picture file that the editor cannot read.
std::string InvalidImageText() { return app::LanguageText(3060, "Invalid data in image file (OnImportImage)."); }

// The installed fonts as "name=sizes" entries, sorted, with Arial always among them.
std::vector<std::string> FontEntries() {
  // A FontList already filled is returned as it is; sorting, the removal of doubles and the added
  // Arial apply to the system's own list.
  if (!FontList.empty()) return FontList;
  std::vector<std::string> Names;
  for (const QString& F : QFontDatabase::families()) Names.push_back(F.toStdString());
  if (std::find(Names.begin(), Names.end(), "Arial") == Names.end()) Names.push_back("Arial");
  std::sort(Names.begin(), Names.end());
  Names.erase(std::unique(Names.begin(), Names.end()), Names.end());
  std::vector<std::string> Entries;
  for (const std::string& N : Names) Entries.push_back(N + "=" + kStandardSizes);
  return Entries;
}

// Without an equals sign find returns npos and the whole entry is the name.
std::string EntryName(const std::string& Entry) { return Entry.substr(0, Entry.find('=')); }

std::vector<std::string> EntrySizes(const std::string& Entry) {
  std::vector<std::string> Sizes;
  const size_t Eq = Entry.find('=');
  if (Eq == std::string::npos) return Sizes;
  std::string Item;
  // Runs one step past the end so that the last size, which no comma follows, is stored too. Empty
  // items are skipped: "Arial=8,,9" gives 8 and 9.
  for (size_t i = Eq + 1; i <= Entry.size(); ++i) {
    if (i == Entry.size() || Entry[i] == ',') {
      if (!Item.empty()) Sizes.push_back(Item);
      Item.clear();
    } else {
      Item += Entry[i];
    }
  }
  return Sizes;
}

// Accepts an optional sign and one to nine digits, with blanks around them. Nine digits reach
// 999999999 at most, so stoi cannot overflow. On failure Value is left untouched.
bool ToInteger(const std::string& Text, int32_t& Value) {
  std::string T = Trim(Text);
  if (T.empty()) return false;
  size_t i = 0;
  if (T[0] == '-' || T[0] == '+') i = 1;
  if (i >= T.size() || T.size() - i > 9) return false;
  for (size_t j = i; j < T.size(); ++j)
    if (!std::isdigit(uint8_t(T[j]))) return false;
  Value = std::stoi(T);
  return true;
}

// For entries that must hold a number: where ToInteger just reports failure, this stops the caller
// with the rejected text in the message.
int32_t IntegerOf(const std::string& Text) {
  int32_t V = 0;
  if (!ToInteger(Text, V))
    throw platform::EConvertError(LanguageFormat(3073, "'%1' is not a valid integer value", {Text}));
  return V;
}

// A usable picture: named, existing, no folder.
bool UsablePicture(const std::string& File) {
  struct stat S;
  return stat(File.c_str(), &S) == 0 && S_ISREG(S.st_mode);
}

// Lays out one object panel from the top down: each row of controls takes the next free line (Y),
// and every control is named after its panel.
class TPanelBuilder {
 public:
  // Works directly on the form's own panel entry, so each control is stored there as it is made.
  // The builder itself lives for one turn of the loop in BuildPanels, which is why the callbacks
  // copy the form's address and the index instead of keeping the builder.
  TPanelBuilder(TViewFrm& Frm, int32_t Index, const char* Name)
      : Frm(Frm), P(Frm.Panels[size_t(Index)]), Index(Index), Name(Name) {}

  // The rows of each object kind's panel.
  void MarkRows() {
    P.Extract = Check("CBExtract", false);
    // The tag comes back through ActionClick: 7 browses for a mark, 8 for a signature.
    ImageRow(7);
    AlphaRow();
    RatioRow();
  }
  void SignRows() {
    // FontRow makes no caption, so the colour's is the first on this panel. UpdateTexts hands out
    // texts in that order, and moving a row means moving its text there.
    FontRow();
    ColorRow("ClrColor", clRed, false, P.Color);
    Memo("MMContent", 40);
    ImageRow(8);
    AlphaAndRatioSideBySide();
  }
  void RectRows() {
    PenWidthRow();
    ColorRow("ClrBorder", clRed, false, P.Color);
    // The one colour list built with an entry for none, which UpdateTexts names at index 0.
    ColorRow("ClrFill", kPaleFill, true, P.Fill);
    AlphaRow();
  }
  void TextRows() {
    FontRow();
    ColorRow("ClrColor", clRed, false, P.Color);
    AlphaRow();
    Memo("MMContent", 60);
  }
  void NoteRows() {
    NoteTypeRow();
    ColorRow("ClrColor", clYellow, false, P.Color);
    P.Date = Check("CBDate", true);
    P.Open = Check("CBShow", false);
    P.Title = Edit("EdTitle");
    Memo("MMContent", 40);
  }
  void StampRows() {
    FontRow();
    ColorRow("ClrTextColor", clRed, false, P.Color);
    ColorRow("ClrBkgrnd", kPaleFill, false, P.Fill);
    AlphaRow();
    P.Title = Edit("EdTitle");
    Memo("MmContent", 40);
  }

  // Place and Save under a kind's rows, at the same height on every panel however few its rows.
  void PlaceAndSave() {
    Y = std::max(Y, 212);
    for (int32_t B = 0; B < 2; ++B) {
      auto* Button = new TVLRBCButtonV2(P.Panel);
      Button->setObjectName(Named(B == 0 ? "BtnPlace" : "BtnSave"));
      Button->setGeometry(B == 0 ? 8 : 111, Y, 97, 28);
      // ActionClick takes 3 as place and 4 as save, and needs the panel index to know which
      // controls to read.
      Button->OnClick = [Owner = &Frm, Index = Index, B](TVLRBCButtonV2*) {
        Owner->ActionClick(B == 0 ? 3 : 4, Index);
      };
      (B == 0 ? P.Place : P.Save) = Button;
    }
    Y += 34;
  }

  // The scroll box of the panel's favorites, below whatever stands above it (on the All panel,
  // nothing).
  void FavoritesBox() {
    if (Index == 0) Y = 17;
    P.Scroll = new QScrollArea(P.Panel);
    P.Scroll->setGeometry(0, Y, kPanelWidth - 2, 200);
    P.Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    P.Scroll->setFrameShape(QFrame::NoFrame);
    P.Objects = new QWidget;
    P.Objects->setObjectName(Named("PnObjs"));
    P.Objects->resize(200, 0);
    // setWidget makes the scroll area the owner of Objects, which was created without a parent.
    P.Scroll->setWidget(P.Objects);
  }

 private:
  // The panel's name comes first, so the same suffix can serve on several panels: AdvPnMark and
  // CBAlpha give AdvPnMarkCBAlpha.
  QString Named(const char* Suffix) const { return QString::fromStdString(Name + Suffix); }

  // A caption; its text comes with the language (UpdateTexts, in the order they were made).
  ui::TLabel* Label(int32_t X, int32_t At) {
    auto* L = new ui::TLabel(P.Panel);
    L->Transparent = true;
    L->move(X, At);
    P.Labels.push_back(L);
    return L;
  }

  // A percentage box: what is typed is held to a whole number from 0 to 100.
  ui::TAdvOfficeComboBoxEdit* Combo(const char* Suffix, const std::vector<std::string>& Items, const char* Text,
                                    int32_t X, int32_t W) {
    auto* C = new ui::TAdvOfficeComboBoxEdit(true, P.Panel);
    C->setObjectName(Named(Suffix));
    C->SetItems(Items);
    C->SetText(Text);
    C->setGeometry(X, Y, W, 22);
    // Connected after the first text is set, so building the box does not run the check.
    C->OnChange = [Owner = &Frm](ui::TAdvOfficeComboBoxEdit* Sender) { Owner->CheckIntegerNumberBounds(Sender); };
    return C;
  }
  ui::TAdvOfficeComboBoxEdit* AlphaBox(int32_t X) { return Combo("CBAlpha", {"0", "20", "50", "80"}, "20", X, 60); }
  ui::TAdvOfficeComboBoxEdit* RatioBox(int32_t X) {
    return Combo("CBRatio", {"1", "5", "10", "20", "30", "50"}, "10", X, 60);
  }

  void AlphaRow() {
    Label(8, Y);
    Y += 16;
    P.Alpha = AlphaBox(8);
    Y += 28;
  }

  void RatioRow() {
    Label(8, Y);
    Y += 16;
    P.Ratio = RatioBox(8);
    Y += 28;
  }

  // Two labels side by side: each wraps within its column of 100 pixels, two lines kept.
  void AlphaAndRatioSideBySide() {
    // The transparency caption is made first, then the ratio's, the order UpdateTexts expects.
    // WordWrap also marks these labels for it: it measures the wrapping ones together and moves
    // the controls below them.
    for (int32_t X : {8, 110}) {
      ui::TLabel* L = Label(X, Y);
      L->WordWrap = true;
      L->resize(100, 28);
    }
    Y += 30;
    P.Alpha = AlphaBox(8);
    P.Ratio = RatioBox(110);
    Y += 28;
  }

  // A colour list whose last entry asks for any colour.
  void ColorRow(const char* Suffix, ui::TColor Default, bool WithNone, ui::TAdvColorSelector*& Target) {
    Label(8, Y);
    Y += 16;
    // Target is a reference to a field of the panel, so the new list lands in P.Color or P.Fill.
    Target = new ui::TAdvColorSelector(WithNone, P.Panel);
    Target->setObjectName(Named(Suffix));
    Target->setGeometry(8, Y, 120, 22);
    Target->SetSelectedColor(Default);
    Target->OnSelect = [Owner = &Frm](ui::TAdvColorSelector* Sender, int32_t I) {
      // Ordinary entries need nothing more; the last one opens the dialog, starting from black
      // when the current choice is none.
      if (I != Sender->MoreIndex()) return;
      uint32_t Chosen = Sender->SelectedColor() == ui::clNone ? 0 : Sender->SelectedColor();
      bool Ok = false;
      // The hook, when set, answers in place of the dialog. A cancelled dialog yields an invalid
      // colour, and the list then gets no new one.
      if (TViewFrm::ColorDialogHook) {
        Ok = TViewFrm::ColorDialogHook(Chosen);
      } else {
        const QColor C = QColorDialog::getColor(ui::ToQColor(Chosen), Owner);
        Ok = C.isValid();
        if (Ok) Chosen = ui::FromRGB(uint8_t(C.red()), uint8_t(C.green()), uint8_t(C.blue()));
      }
      if (Ok) Sender->SetSelectedColor(Chosen);
    };
    Y += 28;
  }

  void FontRow() {
    P.FontName = new ui::TAdvOfficeComboBoxEdit(false, P.Panel);
    P.FontName->setObjectName(Named("CBFontName"));
    P.FontName->setGeometry(8, Y, 116, 22);
    P.FontName->OnChange = [Owner = &Frm, Index = Index](ui::TAdvOfficeComboBoxEdit*) { Owner->FontNameChange(Index); };
    P.FontSize = new ui::TAdvOfficeComboBoxEdit(true, P.Panel);
    P.FontSize->setObjectName(Named("CBFontSize"));
    // The size box takes the room its numbers need in this style, from the name box beside it.
    const int32_t SizeWidth = std::max(37, P.FontSize->WidthFor("888"));
    // Both boxes keep their outer edges. If the numbers need 45 pixels, 8 more than 37, the name
    // box shrinks to 108 and the size box starts at 118 and still ends at 163, before the style
    // buttons.
    P.FontName->resize(116 - (SizeWidth - 37), 22);
    P.FontSize->setGeometry(126 - (SizeWidth - 37), Y, SizeWidth, 22);
    QFont BF("Arial Black");
    BF.setBold(true);
    P.Bold = StyleButton("B", "CBBold", BF, 165);
    QFont IF("Courier");
    IF.setItalic(true);
    P.Italic = StyleButton("I", "CBItalic", IF, 189);
    Y += 28;
  }

  // A toggle of the font's style, its letter drawn in the style it stands for.
  ui::TAdvGlowCheckButton* StyleButton(const char* Letter, const char* Suffix, const QFont& Look, int32_t X) {
    auto* B = new ui::TAdvGlowCheckButton(Letter, P.Panel);
    B->setObjectName(Named(Suffix));
    B->setFont(Look);
    B->setGeometry(X, Y, 22, 22);
    return B;
  }

  void PenWidthRow() {
    Label(8, Y);
    Y += 16;
    P.PenWidth = new ui::TAdvPenWidthSelector(P.Panel);
    P.PenWidth->setObjectName(Named("CBWidth"));
    P.PenWidth->setGeometry(8, Y, 120, 22);
    // Each tag is the width in hundredths of a point, as PlaceObject reads OutlineWidth: "2 1/4
    // pt" is 225.
    static const std::pair<const char*, int32_t> Widths[] = {
        {"1/4 pt", 25}, {"1/2 pt", 50},    {"3/4 pt", 75}, {"1 pt", 100}, {"1 1/2 pt", 150}, {"2 1/4 pt", 225},
        {"3 pt", 300},  {"4 1/2 pt", 450}, {"6 pt", 600},  {"8 pt", 800}, {"10 pt", 1000}};
    for (const auto& [Caption, Tag] : Widths) P.PenWidth->AddItem(Caption, Tag);
    P.PenWidth->setCurrentIndex(3);
    Y += 28;
  }

  // The note types come with the language (UpdateTexts).
  void NoteTypeRow() {
    Label(8, Y);
    Y += 16;
    P.NoteType = new ui::TAdvOfficeComboBoxEdit(false, P.Panel);
    P.NoteType->setObjectName(Named("CBType"));
    P.NoteType->setGeometry(8, Y, 120, 22);
    Y += 28;
  }

  void Memo(const char* Suffix, int32_t H) {
    P.Content = new ui::TMemo(P.Panel);
    P.Content->setObjectName(Named(Suffix));
    P.Content->setGeometry(8, Y, 200, H);
    Y += H + 6;
  }

  // The picture's file, shown read-only, and the button that browses for it (ActionClick's Tag).
  void ImageRow(int32_t Tag) {
    Label(8, Y);
    Y += 16;
    // The box shows just a name; the path that is read later stays in P.Picture, which
    // ShowPanelPicture sets along with it.
    P.Image = new ui::TEdit(P.Panel);
    P.Image->setObjectName(Named("EdImage"));
    P.Image->setReadOnly(true);
    P.Image->setFrame(true);
    P.Image->setGeometry(8, Y, 166, 22);
    P.Browse = new QPushButton("...", P.Panel);
    P.Browse->setObjectName(Named("BtnBrowse"));
    P.Browse->setGeometry(178, Y, 30, 22);
    QObject::connect(P.Browse, &QPushButton::clicked, &Frm, [Owner = &Frm, Tag] { Owner->ActionClick(Tag); });
    Y += 28;
  }

  QCheckBox* Check(const char* Suffix, bool Checked) {
    auto* C = new QCheckBox(P.Panel);
    C->setObjectName(Named(Suffix));
    C->setChecked(Checked);
    C->setGeometry(8, Y, 200, 20);
    Y += 24;
    return C;
  }

  ui::TEdit* Edit(const char* Suffix) {
    auto* E = new ui::TEdit(P.Panel);
    E->setObjectName(Named(Suffix));
    // Framed as an edit field, not read as a label.
    E->setFrame(true);
    E->setGeometry(8, Y, 200, 22);
    Y += 28;
    return E;
  }

  TViewFrm& Frm;
  TObjectPanel& P;
  const int32_t Index;
  const std::string Name;
  int32_t Y = 4;
};

}  // namespace

// InitPanels and UpdateTexts follow the pointers stored here, so the panels have to be built
// before either runs.
void TViewFrm::BuildPanels() {
  // The panels in the bar's order: All lists every favorite; each of the others holds the controls
  // of its object kind above Place, Save and its favorites.
  static const struct {
    const char* Name;
    void (TPanelBuilder::*Rows)();
  } Kinds[] = {{"AdvPnAll", nullptr},
               {"AdvPnMark", &TPanelBuilder::MarkRows},
               {"AdvPnSign", &TPanelBuilder::SignRows},
               {"AdvPnRect", &TPanelBuilder::RectRows},
               {"AdvPnText", &TPanelBuilder::TextRows},
               {"AdvPnNote", &TPanelBuilder::NoteRows},
               {"AdvPnStamp", &TPanelBuilder::StampRows}};
  // The position in the table is the panel index, one more than the object kind, because All comes
  // first. A new kind needs an entry here and a place in Panels, or this fails to compile.
  static_assert(std::size(Kinds) == std::tuple_size_v<decltype(Panels)>);
  for (int32_t Index = 0; Index < int32_t(std::size(Kinds)); ++Index) {
    TObjectPanel& P = Panels[size_t(Index)];
    P.Panel = AdvNavBar->AddPanel("");
    P.Panel->setObjectName(Kinds[Index].Name);
    TPanelBuilder Builder(*this, Index, Kinds[Index].Name);
    // All has no rows and so gets no Place or Save, which is why later loops test those pointers.
    if (Kinds[Index].Rows) {
      (Builder.*Kinds[Index].Rows)();
      Builder.PlaceAndSave();
    }
    Builder.FavoritesBox();
  }
}

void TViewFrm::InitPanels() {
  AdvNavBar->SetActiveTabIndex(0);
  // Bit Kind of AllowedObjectKinds belongs to panel Kind + 1: a value of 5 leaves panels 1 and 3
  // and disables the other object panels. A panel that is already disabled stays so.
  for (int32_t Kind = 0; Kind <= 5; ++Kind)
    Panels[size_t(Kind + 1)].Panel->setEnabled(Panels[size_t(Kind + 1)].Panel->isEnabled() &&
                                               (AllowedObjectKinds >> Kind & 1));
  const std::vector<std::string> Entries = FontEntries();
  // FontNameChange checks its index against FontCount, so this has to be set before the loop calls
  // it.
  FontCount = int32_t(Entries.size());
  std::vector<std::string> Names;
  for (const std::string& E : Entries) Names.push_back(EntryName(E));
  for (int32_t Index : {6, 4, 2}) {
    TObjectPanel& P = Panels[size_t(Index)];
    P.FontName->SetItems(Names);
    const auto At = std::find(Names.begin(), Names.end(), "Arial");
    // Arial if the list has it, else the first font, or no selection when the list is empty.
    P.FontName->setCurrentIndex(Names.empty() ? -1 : At == Names.end() ? 0 : int32_t(At - Names.begin()));
    FontNameChange(Index);
    // Overrides whatever size FontNameChange kept, so the panel starts on the first of the list, 8
    // with the standard sizes.
    if (P.FontSize->count() > 0) P.FontSize->setCurrentIndex(0);
  }
  for (TObjectPanel& P : Panels)
    for (TVLRBCButtonV2* B : {P.Place, P.Save})
      if (B) B->SetPNGObject(ui::ReadPictureFile(ImagesFolder + (B == P.Place ? "QMD_PObj24.png" : "QMD_Save24.png")));
}

// Run again for another language, it also puts the default words back into contents and titles and
// resets the note type, so what the user typed there is replaced.
void TViewFrm::UpdateTexts() {
  static const std::pair<int32_t, const char*> Captions[] = {{2100, "All"},       {2101, "Mark"}, {2102, "Signature"},
                                                             {2103, "Rectangle"}, {2104, "Text"}, {2105, "Note"},
                                                             {2106, "Stamp"}};
  for (int32_t i = 0; i < 7; ++i) AdvNavBar->SetPanelCaption(i, LanguageText(Captions[i].first, Captions[i].second));
  // Texts are matched to labels by position, so each list below follows the order in which the
  // panel's rows made their captions. Texts beyond the last label are ignored.
  auto SetLabels = [&](int32_t Index, std::initializer_list<std::pair<int32_t, const char*>> Texts) {
    size_t i = 0;
    for (const auto& [Id, Default] : Texts)
      if (i < Panels[size_t(Index)].Labels.size()) {
        ui::TLabel* L = Panels[size_t(Index)].Labels[i++];
        L->SetCaption(LanguageText(Id, Default));
        // Sized to its text: a wrapping label keeps its column's width (below).
        if (!L->WordWrap) L->adjustSize();
      }
    // Wrapping labels side by side take the height the tallest of them needs, and what lies below
    // them moves down once for it: a translated text may need a third line.
    std::vector<ui::TLabel*> Row;
    for (ui::TLabel* L : Panels[size_t(Index)].Labels)
      if (L->WordWrap) Row.push_back(L);
    if (Row.empty()) return;
    int32_t Need = 0;
    for (ui::TLabel* L : Row) Need = std::max(Need, L->TextRect(L->width()).Height());
    // Only the first label goes through GrowDownward, as one call per label would shift the
    // controls below once for each.
    ui::GrowDownward(Row.front(), Need);
    for (ui::TLabel* L : Row) L->resize(L->width(), std::max(L->height(), Need));
  };
  SetLabels(1, {{2118, "Image"}, {2180, "Mark transparency"}, {2119, "Default width ratio"}});
  SetLabels(2, {{2114, "Color"}, {2118, "Image"}, {2170, "Signature transparency"}, {2119, "Default width ratio"}});
  SetLabels(3, {{2160, "Outline width"}, {2162, "Color"}, {2163, "Fill"}, {2164, "Rectangle transparency"}});
  SetLabels(4, {{2114, "Color"}, {2150, "Text transparency"}});
  SetLabels(5, {{2140, "Type"}, {2114, "Color"}});
  SetLabels(6, {{2114, "Color"}, {2131, "Background"}, {2130, "Stamp transparency"}});
  // A check box's text that its width cannot hold (French, for one) takes a second line, and what
  // lies below the box moves down for it.
  const auto CheckText = [](QCheckBox* Box, const std::string& Text) {
    QStyleOptionButton Option;
    Option.initFrom(Box);
    // What is left for text after the indicator, the gap beside it and 2 pixels to spare: with an
    // indicator of 13 and a gap of 6, a box of 200 has 179.
    const int32_t Room = Box->width() - Box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &Option, Box) -
                         Box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &Option, Box) - 2;
    // The wrapped text has to be in place first, as the size hint asked for next depends on it.
    Box->setText(ui::WrapToWidth(QString::fromStdString(Text), Box->fontMetrics(), Room));
    ui::GrowDownward(Box, Box->sizeHint().height());
  };
  CheckText(Panels[1].Extract, LanguageText(2181, "Extract mark from image"));
  CheckText(Panels[5].Date, LanguageText(2142, "Mark with local date and time"));
  CheckText(Panels[5].Open, LanguageText(2143, "Open by default"));
  const std::string Content = LanguageText(2117, "Content"), Title = LanguageText(2116, "Title");
  for (int32_t Index : {2, 4, 5, 6}) Panels[size_t(Index)].Content->setPlainText(QString::fromStdString(Content));
  for (int32_t Index : {5, 6}) Panels[size_t(Index)].Title->SetText(Title);
  // The position in this list is the note type that PanelToProperties stores, 0 to 6, so a
  // translation has to keep all seven entries in the same order.
  const std::vector<std::string> Types = SplitCommaText(
      LanguageText(2141, "\"Note\",\"Comment\",\"Help\",\"Insert\",\"Key\",\"New Paragraph\",\"Paragraph\""));
  Panels[5].NoteType->SetItems(Types);
  Panels[5].NoteType->setCurrentIndex(0);
  const std::string More = LanguageText(2121, "More ..."), None = LanguageText(2120, "None");
  for (TObjectPanel& P : Panels)
    for (ui::TAdvColorSelector* C : {P.Color, P.Fill})
      if (C) {
        C->SetItemText(C->MoreIndex(), More);
        if (C == Panels[3].Fill) C->SetItemText(0, None);
      }
  for (TObjectPanel& P : Panels) {
    if (P.Place) P.Place->SetTitleCaption(LanguageText(2112, "Place"));
    if (P.Save) P.Save->SetTitleCaption(LanguageText(2113, "Save"));
  }
  TextNoImage = LanguageText(2500, "Unspecified image file");
  TextBadImage = LanguageText(2501, "Please select a valid image");
  TextDuplicate = LanguageText(2107, "Duplicate item");
  TextPageRange = LanguageText(2108, "Please enter a page range\\r(1,3-5,7,9-)");
  MenuDelLayer->setText(QString::fromStdString(LanguageText(2109, "Delete item")));
  MenuRepLayer->setText(QString::fromStdString(TextDuplicate));
}

// Refills the size list for the newly chosen font and keeps the size if the new list has it. With
// the standard sizes 12 stays 12, while a typed 13 falls back to the first entry, 8.
void TViewFrm::FontNameChange(int32_t PanelIndex) {
  TObjectPanel& P = Panels[size_t(PanelIndex)];
  const int32_t Index = P.FontName->currentIndex();
  // No selection, or an index from outside the list counted in InitPanels, leaves the sizes alone.
  if (Index < 0 || Index >= FontCount) return;
  int32_t Old = -1;
  if (!ToInteger(P.FontSize->Text(), Old)) Old = -1;
  const std::vector<std::string> Entries = FontEntries();
  const std::string Name = P.FontName->Text();
  for (const std::string& E : Entries)
    if (EntryName(E) == Name) {
      P.FontSize->SetItems(EntrySizes(E));
      break;
    }
  if (P.FontSize->count() > 0) {
    const int32_t At = P.FontSize->findText(QString::number(Old));
    P.FontSize->setCurrentIndex(At >= 0 ? At : 0);
  }
}

// Holds a percentage box to 0 to 100 while it is edited. "150" becomes 100, "-5" becomes 0, "1a5"
// is reduced to its digits and becomes 15, and a text without digits becomes 0.
void TViewFrm::CheckIntegerNumberBounds(ui::TAdvOfficeComboBoxEdit* Combo) {
  int32_t N = 0;
  const std::string Text = Combo->Text();
  if (!ToInteger(Text, N)) {
    std::string Digits;
    for (char C : Text)
      if (C >= '0' && C <= '9') Digits += C;
    // Cut to nine digits, the most ToInteger accepts; a longer number such as 1234567890 would
    // otherwise be refused and end as 0 instead of 100.
    if (Digits.empty() || !ToInteger(Digits.substr(0, 9), N)) N = -1;
  }
  N = std::clamp(N, 0, 100);
  // Written back only when it differs, so a change event raised by SetText finds the text settled
  // and stops.
  if (Combo->Text() != std::to_string(N)) Combo->SetText(std::to_string(N));
}

// Takes the panel index, while ShowFontPanel takes the object kind, one less. A size that is no
// number makes IntegerOf throw.
void TViewFrm::ReadFontPanel(int32_t PanelIndex, TPropFont& Font) {
  const TObjectPanel& P = Panels[size_t(PanelIndex)];
  Font.Name = P.FontName->Text();
  Font.Size = uint16_t(IntegerOf(P.FontSize->Text()));
  Font.Bold = P.Bold->Down();
  Font.Italic = P.Italic->Down();
  Font.Color = P.Color->SelectedColor();
}

void TViewFrm::ShowFontPanel(const TPropFont& Font, uint8_t Kind) {
  TObjectPanel& P = Panels[size_t(Kind + 1)];
  // A font missing from the list leaves the shown name as it was.
  const int32_t At = P.FontName->findText(QString::fromStdString(Font.Name));
  if (At >= 0) P.FontName->setCurrentIndex(At);
  // Set after the name, because choosing a name can run FontNameChange, which refills the sizes
  // and may pick another.
  P.FontSize->SetText(std::to_string(Font.Size));
  P.Bold->SetDown(Font.Bold);
  P.Italic->SetDown(Font.Italic);
  P.Color->SetSelectedColor(Font.Color);
}

// Builds a new object from the panel's controls and hands it to the caller. Its kind is the panel
// index less one. A bad number, picture or note type throws, and the half-filled object is freed
// on the way out.
std::unique_ptr<TDataProperties> TViewFrm::PanelToProperties(int32_t PanelIndex) {
  TObjectPanel& P = Panels[size_t(PanelIndex)];
  auto Props = std::make_unique<TDataProperties>(uint8_t(PanelIndex - 1));
  auto Percent = [&](ui::TAdvOfficeComboBoxEdit* C) { return uint8_t(std::clamp(IntegerOf(C->Text()), 0, 100)); };
  // Height over width, as PlaceObject uses it: a picture of 400 x 200 gives 0.5. The test for zero
  // width keeps the division valid.
  auto Aspect = [&](const std::string& File) {
    const QImage Picture = ui::ReadPictureFile(File);
    if (Picture.isNull() || Picture.width() == 0) throw platform::Exception(TextBadImage);
    return double(Picture.height()) / Picture.width();
  };
  switch (PanelIndex) {
    case 1: {
      TPropMark& M = *Props->AsMark();
      M.Picture = P.Picture;
      M.PictureName = P.Image->Text();
      M.AspectRatio = Aspect(M.Picture);
      M.Transparency = Percent(P.Alpha);
      M.WidthRatio = uint16_t(IntegerOf(P.Ratio->Text()));
      break;
    }
    case 2: {
      TPropSign& S = *Props->AsSign();
      S.AspectRatio = Aspect(P.Picture);
      ReadFontPanel(2, S.Font);
      // Objects store line ends as \r\n; ShowObjectProperties turns them back for the memo.
      S.Text = P.Content->toPlainText().replace("\n", "\r\n").toStdString();
      S.Picture = P.Picture;
      S.PictureName = P.Image->Text();
      S.Transparency = Percent(P.Alpha);
      S.WidthRatio = uint16_t(IntegerOf(P.Ratio->Text()));
      break;
    }
    case 3: {
      TPropRect& R = *Props->AsRect();
      R.OutlineWidth = P.PenWidth->SelectedTag();
      R.Reserved = 0;
      R.BorderColor = P.Color->SelectedColor();
      R.FillColor = P.Fill->SelectedColor();
      R.Transparency = Percent(P.Alpha);
      break;
    }
    case 4: {
      TPropText& T = *Props->AsText();
      ReadFontPanel(4, T.Font);
      T.Text = P.Content->toPlainText().replace("\n", "\r\n").toStdString();
      T.Transparency = Percent(P.Alpha);
      break;
    }
    case 5: {
      TPropNote& N = *Props->AsNote();
      const int32_t Type = P.NoteType->currentIndex();
      // The index is -1 when nothing is selected, and a translated list could be longer than the
      // seven types.
      if (Type < 0 || Type > 6) throw platform::Exception("Invalid note type");
      N.NoteType = uint8_t(Type);
      N.Color = P.Color->SelectedColor();
      N.ShowDate = P.Date->isChecked();
      N.Open = P.Open->isChecked();
      N.Title = P.Title->Text();
      N.Content = P.Content->toPlainText().replace("\n", "\r\n").toStdString();
      break;
    }
    case 6: {
      TPropStamp& S = *Props->AsStamp();
      ReadFontPanel(6, S.Font);
      S.BackColor = P.Fill->SelectedColor();
      S.Title = P.Title->Text();
      S.Content = P.Content->toPlainText().replace("\n", "\r\n").toStdString();
      S.Transparency = Percent(P.Alpha);
      break;
    }
    default:
      throw platform::Exception("Invalid data type (PanelToProperties).");
  }
  return Props;
}

// The reverse of PanelToProperties: opens the panel of the object's kind and fills its controls,
// leaving the object as it is. ImageMouseUp calls it, so a click on a layer loads its settings,
// ready to be placed again or saved.
void TViewFrm::ShowObjectProperties(const TDataProperties& Props) {
  if (Props.Kind > dkStamp) return;
  const int32_t Index = Props.Kind + 1;
  TObjectPanel& P = Panels[size_t(Index)];
  AdvNavBar->SetActiveTabIndex(Index);
  auto Text = [](const std::string& T) { return QString::fromStdString(T).replace("\r\n", "\n"); };
  switch (Props.Kind) {
    case dkMark: {
      const TPropMark& M = *Props.AsMark();
      ShowPanelPicture(Index, M.Picture, M.PictureName);
      P.Alpha->SetText(std::to_string(M.Transparency));
      P.Ratio->SetText(std::to_string(M.WidthRatio));
      break;
    }
    case dkSign: {
      const TPropSign& S = *Props.AsSign();
      ShowFontPanel(S.Font, dkSign);
      P.Content->setPlainText(Text(S.Text));
      ShowPanelPicture(Index, S.Picture, S.PictureName);
      P.Alpha->SetText(std::to_string(S.Transparency));
      P.Ratio->SetText(std::to_string(S.WidthRatio));
      break;
    }
    case dkRect: {
      const TPropRect& R = *Props.AsRect();
      P.PenWidth->SelectTag(R.OutlineWidth);
      P.Color->SetSelectedColor(R.BorderColor);
      P.Fill->SetSelectedColor(R.FillColor);
      P.Alpha->SetText(std::to_string(R.Transparency));
      break;
    }
    case dkText: {
      const TPropText& T = *Props.AsText();
      ShowFontPanel(T.Font, dkText);
      P.Content->setPlainText(Text(T.Text));
      P.Alpha->SetText(std::to_string(T.Transparency));
      break;
    }
    case dkNote: {
      const TPropNote& N = *Props.AsNote();
      if (N.NoteType <= 6) P.NoteType->setCurrentIndex(N.NoteType);
      P.Color->SetSelectedColor(N.Color);
      P.Date->setChecked(N.ShowDate);
      P.Open->setChecked(N.Open);
      P.Title->SetText(N.Title);
      P.Content->setPlainText(Text(N.Content));
      break;
    }
    case dkStamp: {
      const TPropStamp& S = *Props.AsStamp();
      ShowFontPanel(S.Font, dkStamp);
      P.Fill->SetSelectedColor(S.BackColor);
      P.Title->SetText(S.Title);
      P.Content->setPlainText(Text(S.Content));
      P.Alpha->SetText(std::to_string(S.Transparency));
      break;
    }
    default:
      break;
  }
}

// Builds a name and creates no file. The time stamp tells pictures apart, and Kind gives the
// prefix, "Mark" or "Sign".
std::string TViewFrm::NewTempPicture(const char* Kind) {
  std::string Stamp;
  DateTimeStamp(Stamp);
  return TempFolder + Kind + "." + Stamp + ".png";
}

// Turns the chosen file into a temporary PNG and shows that on the panel. Failures throw before
// the panel is touched, so the previous picture stays in use.
void TViewFrm::BrowsePicture(bool Mark) {
  std::string File;
  if (PictureDialogHook) {
    File = PictureDialogHook();
  } else {
    // Held by unique_ptr, so the dialog is freed at the end of the block, on cancel too.
    std::unique_ptr<QFileDialog> Dialog(NewFileDialog(this, QFileDialog::AcceptOpen, ""));
    Dialog->setObjectName("ODImg");
    Dialog->setFileMode(QFileDialog::ExistingFile);
    Dialog->setNameFilters(EditorImageFilters());
    if (Dialog->exec() != QDialog::Accepted || Dialog->selectedFiles().isEmpty()) return;
    File = ChosenFile(*Dialog);
  }
  if (File.empty()) return;
  if (!UsablePicture(File)) throw platform::Exception(InvalidImageText());
  const std::string Target = NewTempPicture(Mark ? "Mark" : "Sign");
  TObjectPanel& P = Panels[Mark ? 1 : 2];
  // A mark is imported whole unless the extract box is checked; a signature always goes through
  // extraction.
  if (Mark && !P.Extract->isChecked()) {
    ImportPicture(File, Target);
  } else if (!ExtractMarkPicture(File, Target, 64, 25)) {
    throw platform::Exception(TextBadImage);
  }
  TempFiles.push_back(Target);
  ShowPanelPicture(Mark ? 1 : 2, Target, PictureFileName(File));
}

// Picture is the path that later reads use and Name is what the user sees; without a name the
// file's own is shown.
void TViewFrm::ShowPanelPicture(int32_t PanelIndex, const std::string& Picture, const std::string& Name) {
  TObjectPanel& P = Panels[size_t(PanelIndex)];
  P.Picture = Picture;
  P.Image->SetText(Name.empty() ? PictureFileName(Picture) : Name);
}

// One entry for several buttons, told apart by Tag: 3 and 4 need the panel index, the others
// ignore it.
void TViewFrm::ActionClick(int32_t Tag, int32_t PanelIndex) {
  switch (Tag) {
    case 1:
      RwdClick();
      break;
    case 2:
      FwdClick();
      break;
    case 3:
    case 4: {
      // Checked before PanelToProperties reads the picture, so a missing choice and a missing file
      // get their own messages. The other panels have no picture.
      if (PanelIndex == 1 || PanelIndex == 2) {
        const std::string Picture = Trim(Panels[size_t(PanelIndex)].Picture);
        if (Picture.empty()) throw platform::Exception(TextNoImage);
        if (!UsablePicture(Picture)) throw platform::Exception(InvalidImageText());
      }
      // Anything wrong in the panel throws here, before a layer is added or a favorite saved.
      std::unique_ptr<TDataProperties> P = PanelToProperties(PanelIndex);
      if (Tag == 3)
        PlaceObject(std::move(P));
      else
        SaveFavorite(std::move(P), PanelIndex);
      break;
    }
    case 7:
    case 8:
      BrowsePicture(Tag == 7);
      break;
    default:
      break;
  }
}

}  // namespace app
