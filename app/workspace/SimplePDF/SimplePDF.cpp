/*
 * Edits one PDF at a time through the document component: opens and saves it, deletes and turns
 * pages, stamps text on them and makes pages from images. Operations such as SaveToFile and
 * AddStamp run their work inside Wrapped, so a failure arrives as ESimplePDF with the operation's
 * name in front. Saving empties the component, so a caller who wants to go on editing asks for a
 * reload. modified_ records changes and decides whether saving onto the loaded file writes
 * anything. Stamps are kept here beside the document that refers to them, and both are dropped
 * together in Clear.
 */
#include "app/workspace/SimplePDF/SimplePDF.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/texts/LanguageTexts.h"
#include "app/shell/texts/Messages.h"
#include "app/workspace/SimplePDF/ImageHeader.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/images/TIFFImage.h"
#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentFormFields.h"
#include "objlib/model/component/ComponentUtils.h"
#include "objlib/model/component/WatermarkTemplates.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/graphics/ScreenUnits.h"
#include "objlib/model/pages/Page.h"
#include "pdfbase/CheckedMath.h"
#include "pdfbase/text/Windows1252.h"
#include "platform/files/WorkFiles.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/gdiplus/ImageResolution.h"
#include "platform/graphics/ColorNames.h"
#include "platform/memory/Prefault.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win32/files/FileApi.h"
#include "platform/win32/process/ComApi.h"

namespace app {

namespace {

// Nearest integer, ties to even (the current rounding mode is never changed here).
int32_t RoundEven(double V) { return int32_t(std::nearbyint(V)); }

std::string EmptyDocumentText() { return LanguageText(3142, "Document is empty."); }

std::string NotAColourText(const std::string& Text) {
  return LanguageFormat(3162, "'%1' is not a valid colour", {Text});
}

// "Can not get page N.", said of a page the document does not have.
std::string NoPageText(int32_t Page) { return LanguageFormat(3144, "Can not get page %1.", {std::to_string(Page)}); }

// Field texts are 8-bit: Windows-1252, as the platform's code page has them.
std::string Ansi(const std::string& Utf8) { return pdfbase::WideToWindows1252(platform::Utf8ToUtf16(Utf8)); }

// Runs Body and raises any failure again as "[TPDFSimple.Name]..message"; running out of memory
// stays what it is.
template <class F>
void Wrapped(const char* Name, F&& Body) {
  try {
    // std::bad_alloc is itself a std::exception, so its handler has to stand first or it would be
    // turned into ESimplePDF as well.
    Body();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    throw ESimplePDF(std::string("[TPDFSimple.") + Name + "].." + E.what());
  }
}

// The remainder keeps the sign of Degrees in C++, so -90 stays -90 and is lifted to 270; 450 gives
// 90.
int32_t NormalAngle(int32_t Degrees) {
  int32_t R = Degrees % 360;
  return R < 0 ? R + 360 : R;
}

const char* CommandName(uint8_t Command) {
  static const char* const Names[] = {"GetAbsoluteWidth", "GetAbsoluteHeight", "GetRelativeWidth", "GetRelativeHeight",
                                      "GetAngle",         "SetAngle",          "GetLayout"};
  // The names stand in the order of the command numbers, so a new command needs its name at the
  // same index. A number past the table gives null, which GetPageProperty prints as "Cmd-" and the
  // number.
  return Command < std::size(Names) ? Names[Command] : nullptr;
}

// The font a stamp is written in: "Arial;Bold;italic" gives the face without its style words, first
// letter upper case, with the style the words name.
platform::TFont StampFont(const TPDFStamp& Stamp) {
  // Lowering the whole text makes the style search ignore case. The face comes from the lowered
  // text too, so "Times New Roman;Bold" ends as "Times new roman" in bold.
  const std::string Lowered = platform::AsciiLowerCase(Stamp.FontSpec);
  uint8_t Style = 0;
  if (Lowered.find(";bold") != std::string::npos) Style |= platform::TFont::fsBold;
  if (Lowered.find(";italic") != std::string::npos) Style |= platform::TFont::fsItalic;
  std::string Face = Lowered;
  // The bare semicolon goes last: removed first, it would leave "bold" and "italic" standing in
  // the face name.
  for (const char* Word : {";italic", ";bold", ";"})
    for (size_t At; (At = Face.find(Word)) != std::string::npos;) Face.erase(At, std::strlen(Word));
  const size_t First = Face.find_first_not_of(" \t"), Last = Face.find_last_not_of(" \t");
  Face = First == std::string::npos ? std::string() : Face.substr(First, Last - First + 1);
  if (!Face.empty()) Face[0] = char(std::toupper(uint8_t(Face[0])));
  platform::TFont Font;
  Font.Name = Face;
  Font.Style = Style;
  Font.SetSize(Stamp.FontSize);
  return Font;
}

// A third of the font size, so size 12 gives a border of 4 and size 10 one of 3. GetStampSize and
// StampOn both use it, which keeps the measured size and the drawn border in step.
int32_t StampBorderWidth(const TPDFStamp& Stamp) { return RoundEven(Stamp.FontSize / 3.0); }

}  // namespace

// ---------------------------------------------------------------- routines

const std::string& BlankTemplate() {
  // Built once, on the first call, and shared afterwards. The cross-reference table is filled from
  // offsets noted while the objects are appended, so the text of an object can change without any
  // offset being corrected by hand.
  static const std::string Text = [] {
    const std::string Eol = "\r\n";
    std::string T = "%PDF-1.4" + Eol;
    int64_t Offsets[5] = {};
    auto Object = [&](int N, const std::string& Body) {
      // Taken before the object's header is appended, since a cross-reference entry points at the
      // first byte of "N 0 obj". Offsets are stored by object number because the objects are
      // written in the order 3, 2, 1, 4 while the table lists them from 1 to 4.
      Offsets[N] = int64_t(T.size());
      T += std::to_string(N) + " 0 obj" + Eol + Body + Eol + "endobj" + Eol;
    };
    Object(3, "<< /Type /Page /MediaBox [ 0 0 595 842 ] /Parent 2 0 R >>");
    Object(2, "<< /Type /Pages /Kids [ 3 0 R ] /MediaBox [ 0 0 595 842 ] /Count 1 >>");
    Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    Object(4, "<< /Producer (--------- Folioplex v1.0) >>");
    const int64_t XRef = int64_t(T.size());
    T += "xref" + Eol + "0 5" + Eol + "0000000000 65535 f" + Eol;
    char Row[32];
    for (int N = 1; N <= 4; ++N) {
      // Ten digits, five digits, the letter and two spaces make 18 bytes; with the line end the
      // row has the 20 bytes that PDF demands of an entry.
      std::snprintf(Row, sizeof Row, "%010lld 00000 n", static_cast<long long>(Offsets[N]));
      T += Row + Eol;
    }
    T += "trailer" + Eol + "<< /Size 5 /Root 1 0 R /Info 4 0 R >>" + Eol;
    T += "startxref " + Eol + std::to_string(XRef) + Eol + "%%EOF" + Eol;
    return T;
  }();
  return Text;
}

// Takes "#" with hexadecimal digits, "$" with a number in the platform's notation, or a colour
// name without its "cl". An empty text or a "#" text of the wrong length gives black, whereas a
// wrong digit or an unknown name raises.
platform::TColor StringToStampColor(const std::string& Text) {
  if (Text.empty()) return platform::clBlack;
  if (Text[0] == '#') {
    if (Text.size() != 7 && Text.size() != 9) return platform::clBlack;
    // The last six digits count, so "#80FF0000" gives the same red as "#FF0000"; the leading pair
    // is neither used nor checked.
    const std::string Digits = Text.substr(Text.size() - 6);
    uint32_t V = 0;
    for (char C : Digits) {
      const int D = C >= '0' && C <= '9'   ? C - '0'
                    : C >= 'a' && C <= 'f' ? C - 'a' + 10
                    : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                           : -1;
      if (D < 0) throw platform::EConvertError(NotAColourText(Text));
      V = V << 4 | uint32_t(D);
    }
    return platform::RGB(uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V));
  }
  if (Text[0] == '$') return platform::StringToColor(Text);
  const std::string Name = "cl" + Text;
  if (platform::CompareTextAscii(Name, "clLtGray") == 0) return 0xC0C0C0;  // clSilver
  platform::TColor C = 0;
  if (platform::IdentToColor(Name, C)) return C;
  throw platform::EConvertError(NotAColourText(Text));
}

// Judges by the first two bytes at the current position and steps back over what it read, so the
// stream must be seekable and ends where it was. A match is no proof of a sound image: ImagePage
// still has ReadImageHeader confirm it.
int32_t DetectImageFormat(platform::TStream& Stream) {
  uint8_t Sig[2] = {};
  const int32_t Got = Stream.Read(Sig, 2);
  if (Got > 0) Stream.Seek(-Got, platform::TSeekOrigin::soCurrent);
  if (Got < 2) return ikUnknown;
  if (Sig[0] == 'B' && Sig[1] == 'M') return ikBMP;
  if (Sig[0] == 0xFF && Sig[1] == 0xD8) return ikJPEG;
  if (Sig[0] == 0x89 && Sig[1] == 'P') return ikPNG;
  if ((Sig[0] == 'I' && Sig[1] == 'I') || (Sig[0] == 'M' && Sig[1] == 'M')) return ikTIFF;
  return ikUnknown;
}

void LoadGPImage(platform::TStream& Stream, int32_t& DpiX, int32_t& DpiY) {
  float X = 0, Y = 0;
  const auto Status = platform::gdiplus::QmGdipGetImageResolutionFromStream(&Stream, &X, &Y);
  if (Status != platform::gdiplus::Ok)
    throw platform::EInvalidGraphic(
        LanguageFormat(3161, "The image cannot be read (GDI+ status %1).", {std::to_string(int(Status))}));
  // Rounds to the nearest half and then drops the half: 95.8 doubles to 191.6, becomes 192 and
  // gives 96, while 72.6 becomes 145 and gives 72. The range is tested before the cast, as
  // converting a double too large for int64_t is undefined. Anything below 1 or not finite counts
  // as 96.
  auto Whole = [](float V) {
    const double Doubled = std::nearbyint(double(V) * 2);
    const int64_t R = std::isfinite(Doubled) && std::fabs(Doubled) < 4e9 ? int64_t(Doubled) / 2 : 0;
    return R < 1 ? 96 : int32_t(std::min<int64_t>(R, INT32_MAX));
  };
  DpiX = Whole(X);
  DpiY = Whole(Y);
}

// Compares device and inode after following links, so two spellings of a path, or a link and its
// target, count as one file. A path that does not exist equals nothing, not even itself.
bool SameFile(const std::string& A, const std::string& B) {
  struct stat SA {
  }, SB{};
  if (A.empty() || B.empty() || ::stat(A.c_str(), &SA) != 0 || ::stat(B.c_str(), &SB) != 0) return false;
  return SA.st_dev == SB.st_dev && SA.st_ino == SB.st_ino;
}

// X and Y are measured on the page as shown, while PageWidth and PageHeight are its sides before
// rotation. On a 600 x 800 page turned by 90, a 200 x 40 stamp at 100, 50 gets PX = 800 - 100 -
// 200 = 500 and PY = 50, hence Left 50, Bottom 500, Right 90 and Top 700.
TStampPlacement PlaceStamp(int32_t Angle, int32_t PageWidth, int32_t PageHeight, TPDFPosition X, TPDFPosition Y,
                           int32_t W, int32_t H) {
  const int32_t A = NormalAngle(Angle);
  const bool Turned = A % 180 != 0;
  // Percentages refer to the shown sides: 10 percent across a 600 x 800 page turned by 90 is 80,
  // not 60.
  const double ShownW = Turned ? PageHeight : PageWidth, ShownH = Turned ? PageWidth : PageHeight;
  double PX = X.Percent ? X.Value * ShownW / 100 : X.Value;
  double PY = Y.Percent ? Y.Value * ShownH / 100 : Y.Value;
  if (A == 90) {
    PX = PageHeight - PX - W;
  } else if (A == 180) {
    PX = PageWidth - PX - W;
    PY = PageHeight - PY - H;
  } else if (A == 270) {
    PY = PageWidth - PY - H;
  }
  TStampPlacement P;
  P.Rotation = uint8_t(A / 90);
  // On a page turned sideways the stamp's width runs along the page's unrotated height, so the two
  // axes change places.
  if (P.Rotation % 2 == 1) {
    P.Left = PY;
    P.Bottom = PX;
    P.Right = PY + H;
    P.Top = PX + W;
  } else {
    P.Left = PX;
    P.Bottom = PY;
    P.Right = PX + W;
    P.Top = PY + H;
  }
  return P;
}

// ---------------------------------------------------------------- the component

// The document component and the stamps added to its pages: the document keeps only references to
// them until it is written, so they are freed after it (declared first).
struct TPDFSimple::TComponent {
  std::vector<std::unique_ptr<objlib::TvnAdvPDFStamp>> Stamps;
  objlib::TvnPDFDocument Document;
};

TPDFSimple::TPDFSimple() {
  Wrapped("Create", [&] {
    component_ = std::make_unique<TComponent>();
    platform::gdiplus::GdiplusStartupInput Input;
    if (platform::gdiplus::GdiplusStartup(&gdiplusToken_, &Input, nullptr) != platform::gdiplus::Ok)
      throw platform::Exception(LanguageText(3159, "GDI+ did not start."));
    component_->Document.OnPassword = [this](objlib::TvnCustomPDFDocument*, std::string& Password, bool& Continue,
                                             int32_t) { Continue = DoGetPassword(Password); };
    // Fills the template and the count of password tries, so a new object starts in the same state
    // as one that was cleared.
    Clear();
  });
}

TPDFSimple::~TPDFSimple() {
  // Members are destroyed after this body, so without the reset the component would be freed when
  // GDI+ is already shut down.
  component_.reset();
  platform::gdiplus::GdiplusShutdown(gdiplusToken_);
}

objlib::TvnPDFDocument& TPDFSimple::Component() const { return component_->Document; }

// IsEncrypted, GetPageCount and PageOf go through this test, so they can be asked without a
// document and answer false, 0 or null.
bool TPDFSimple::IsLoaded() const { return component_ && Component().IsLoaded(); }
bool TPDFSimple::IsEncrypted() const { return IsLoaded() && Component().IsEncrypted(); }
int32_t TPDFSimple::GetPageCount() const { return IsLoaded() ? Component().GetPageCount() : 0; }

objlib::TvnPDPage* TPDFSimple::PageOf(int32_t Page) const {
  objlib::TvnPDDocument* Doc = IsLoaded() ? Component().GetDocument() : nullptr;
  return Doc != nullptr && Page >= 1 && Page <= GetPageCount() ? Doc->GetPage(Page) : nullptr;
}

// The sides are in points and ignore the page's rotation, unlike the relative sizes of
// PageProperty, which are in the component's unit and swapped for a turned page.
void TPDFSimple::GetPageSizeInPoints(int32_t Page, double& Width, double& Height) const {
  objlib::TvnPDPage* P = PageOf(Page);
  if (P == nullptr) throw ESimplePDF("[TPDFSimple.GetPageSizeInPoints].." + NoPageText(Page));
  Width = P->GetWidth();
  Height = P->GetHeight();
}

// password_ is left alone on purpose of the reload: SaveToFile clears first and then opens the
// file again with it.
void TPDFSimple::Clear() {
  Wrapped("Clear", [&] {
    passwordTries_ = 3;
    fileName_.clear();
    Component().SetShowSetupDialog(false);
    Component().Reset();
    // Reset has to come first, since until then the document still refers to these stamps.
    component_->Stamps.clear();
    template_.Clear();
    template_.WriteString(BlankTemplate());
    template_.SetPosition(0);
    modified_ = false;
  });
}

bool TPDFSimple::DoGetPassword(std::string& Password) {
  Password = password_;
  // Counting down after the test lets three requests through and refuses the fourth. The same
  // password is offered each time, so the count is what ends the asking when it is wrong; Clear
  // sets it back to 3.
  return passwordTries_-- > 0;
}

bool TPDFSimple::DoGetSecondPassword(std::string& Password) {
  Password = secondPassword_;
  return secondPasswordTries_-- > 0;
}

void TPDFSimple::NewDocument() {
  Wrapped("NewDocument", [&] {
    Clear();
    if (!Component().LoadFromStream(&template_, true)) throw platform::Exception("The blank document did not load.");
    Component().SetPageLayout(objlib::plOneColumn);
    // ImagePage hands InsertBlankPage sizes in pixels and PageProperty answers in the unit set
    // here, so LoadFromFile sets the same one.
    Component().SetMeasurementUnit(objlib::muPixels);
    // A new document counts as changed from the start, as no file holds it yet.
    modified_ = true;
  });
}

void TPDFSimple::LoadFromFile(const std::string& FileName, const std::string& Password) {
  std::error_code Error;
  if (!std::filesystem::is_regular_file(FileName, Error))
    throw ESimplePDF("[TPDFSimple.LoadFromFile] " +
                     LanguageFormat(3153, "The file \"%1\" does not exists", {FileName}));
  // A missing file was refused above with the current document untouched; from here on that
  // document is gone, even if the load fails.
  Clear();
  // SaveToFile passes password_ itself by reference, so this line relies on Clear not having
  // emptied it.
  password_ = Password;
  bool Loaded = false;
  try {
    // A false answer and an exception end in the same message below; the text of the component's
    // own error is not passed on.
    Loaded = Component().LoadFromFile(FileName, true);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
  }
  if (!Loaded) {
    // Nothing half-read stays: not the document, not the open file.
    Component().Reset();
    throw ESimplePDF("[TPDFSimple.LoadFromFile] " +
                     LanguageFormat(3154, "The loading of the file \"%1\" failed", {FileName}));
  }
  Component().SetMeasurementUnit(objlib::muPixels);
  // Set after success alone, because SaveToFile compares its target with this name to see whether
  // it would overwrite the file it has loaded.
  fileName_ = FileName;
}

void TPDFSimple::CheckLoaded() const {
  if (!IsLoaded()) throw platform::Exception(LanguageText(3140, "Can't do this on a null document."));
}
void TPDFSimple::CheckNotEncrypted() const {
  if (IsEncrypted()) throw platform::Exception(LanguageText(3141, "Can't do this on an encrypted document."));
}
void TPDFSimple::CheckHasPages() const {
  if (GetPageCount() < 1) throw platform::Exception(EmptyDocumentText());
}

void TPDFSimple::Save(const std::string& FileName) {
  Component().SaveToFile(FileName, false, false);
  // The component writes nothing, silently, for a document it cannot write (one read without a
  // page tree): it then still reads as loaded.
  if (Component().IsLoaded()) throw platform::Exception(LanguageFormat(3146, "Failed to save the %1.", {FileName}));
}

void TPDFSimple::SaveToFile(const std::string& FileName, bool Reload) {
  Wrapped("SaveToFile", [&] {
    CheckLoaded();
    if (FileName.empty()) throw platform::Exception(LanguageText(3145, "Undefined filename."));
    if (!fileName_.empty() && SameFile(FileName, fileName_)) {
      // Kept in a local because Clear resets modified_ before the file is replaced.
      const bool Changed = modified_;
      // The file itself is replaced, never a link that leads to it.
      std::error_code Error;
      const std::filesystem::path Target = std::filesystem::canonical(FileName, Error);
      // The new version is made beside the file, its owner's alone until it takes the file's place
      // with the file's permissions.
      std::unique_ptr<platform::TWorkFile> Temp;
      // An unchanged document is not written again: the branch then comes down to Clear. When the
      // path could not be resolved, Temp stays null, which is why the test below looks at Error
      // before it uses Temp.
      if (Changed && !Error) {
        Temp = platform::WorkFileBeside(Target.string(), ".pdf");
        Save(Temp->Name());
      }
      // Stands between the two steps for a reason: Save still needs the document, and the
      // replacement should find the old file no longer held open by the component.
      Clear();
      std::string Why;
      if (Changed && (Error || !ReplaceFileByName(Temp->Name(), Target.string(), &Why)))
        throw platform::Exception(LanguageFormat(3146, "Failed to save the %1.", {FileName}) +
                                  (Why.empty() ? std::string() : " " + Why));
    } else {
      Save(FileName);
      Clear();
    }
  });
  // Runs outside Wrapped, so a failed reload is reported under LoadFromFile's name; the save
  // itself has succeeded by then.
  if (Reload) LoadFromFile(FileName, password_);
}

void TPDFSimple::DeletePage(int32_t Page) {
  Wrapped("DeletePage", [&] {
    CheckLoaded();
    CheckNotEncrypted();
    CheckHasPages();
    if (Page < 1 || Page > GetPageCount())
      throw platform::Exception(LanguageFormat(3143, "Can not delete page %1.", {std::to_string(Page)}));
    const int32_t Before = GetPageCount();
    Component().DeletePages(std::to_string(Page));
    // Success is judged by the page count, so a deletion that quietly did nothing raises too, and
    // modified_ stays as it was.
    if (GetPageCount() != Before - 1)
      throw platform::Exception(LanguageFormat(3143, "Can not delete page %1.", {std::to_string(Page)}));
    modified_ = true;
  });
}

// Uses its own handler in place of Wrapped, so that the message can name the command and the page.
void TPDFSimple::GetPageProperty(int32_t Page, uint8_t Command, int32_t& Value) {
  try {
    PageProperty(Page, Command, Value);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    const char* Name = CommandName(Command);
    throw ESimplePDF("[TPDFSimple.GetPageProperty:" + (Name ? std::string(Name) : "Cmd-" + std::to_string(Command)) +
                     " on page " + std::to_string(Page) + ".." + E.what());
  }
}

// Value receives the answer, except for SetAngle, where it carries the new angle in. Lengths are
// rounded to whole numbers in the component's unit.
void TPDFSimple::PageProperty(int32_t Page, uint8_t Command, int32_t& Value) {
  CheckLoaded();
  CheckHasPages();
  objlib::TvnPDPage* P = PageOf(Page);
  if (P == nullptr) throw platform::Exception(NoPageText(Page));
  const uint8_t Unit = Component().GetMeasurementUnit();
  auto InUnit = [Unit](double Points) { return RoundEven(objlib::PointsToUnit(Unit, Points)); };
  // For a page of 600 x 800 turned by 90, the absolute width stays 600 while the relative width is
  // 800.
  const bool Turned = NormalAngle(P->GetRotate()) % 180 != 0;
  switch (Command) {
    case GetAbsoluteWidth:
      Value = InUnit(P->GetWidth());
      break;
    case GetAbsoluteHeight:
      Value = InUnit(P->GetHeight());
      break;
    case GetRelativeWidth:
      Value = InUnit(Turned ? P->GetHeight() : P->GetWidth());
      break;
    case GetRelativeHeight:
      Value = InUnit(Turned ? P->GetWidth() : P->GetHeight());
      break;
    case GetAngle:
      Value = NormalAngle(P->GetRotate());
      break;
    case SetAngle:
      // Negative and large multiples of 90 pass: -90 is stored as 270 and 450 as 90.
      if (Value % 90 != 0) throw platform::Exception(LanguageText(3147, "Invalid rotation angle."));
      P->SetRotate(NormalAngle(Value));
      modified_ = true;
      break;
    case GetLayout:
      Value = Component().GetPageLayout() & 0x7F;
      break;
    default:
      throw platform::Exception(LanguageText(3148, "Unknown command."));
  }
}

void TPDFSimple::AddStamp(int32_t Page, TPDFPosition X, TPDFPosition Y, const TPDFStamp& Stamp) {
  Wrapped("AddStamp", [&] { StampOn(Page, X, Y, Stamp); });
}

// The title is what gets measured, not the content, with the font and border StampOn uses. At font
// size 12 the border is 4, so a text of 100 x 15 gives (4 + 5) * 2 = 18 more each way: 118 x 33.
void TPDFSimple::GetStampSize(const TPDFStamp& Stamp, int32_t& Width, int32_t& Height) const {
  const platform::TFont Font = StampFont(Stamp);
  const int32_t BorderWidth = StampBorderWidth(Stamp);
  int32_t TextW = 0, TextH = 0;
  objlib::GetTextSize(platform::Utf8ToUtf16(Stamp.Title), Font, TextW, TextH);
  Width = RoundEven(TextW + (BorderWidth + 5) * 2.0);
  Height = RoundEven(TextH + (BorderWidth + 5) * 2.0);
}

void TPDFSimple::StampOn(int32_t Page, TPDFPosition X, TPDFPosition Y, const TPDFStamp& Stamp) {
  CheckLoaded();
  CheckNotEncrypted();
  CheckHasPages();
  if (Page < 1 || Page > GetPageCount()) throw platform::Exception(NoPageText(Page));
  // Both colours are worked out before the field is made, so a text that is no colour raises with
  // the document unchanged.
  const platform::TColor Color = platform::ColorToRGB(StringToStampColor(Stamp.Color));
  const platform::TColor Back = platform::ColorToRGB(StringToStampColor(Stamp.BackColor));
  auto Field = std::make_unique<objlib::TvnAdvPDFStamp>();
  Field->SetFieldName(Ansi(Stamp.Title));
  Field->SetValue(Ansi(Stamp.Content));
  Field->SetBorderColor(Color);
  Field->GetBorder().SetWidth(StampBorderWidth(Stamp));
  Field->GetBorder().SetStyle(0);
  Field->SetBackgroundColor(Back);
  Field->SetTransparency(Stamp.Transparency);
  Field->SetFont(StampFont(Stamp), Color);

  int32_t Angle = 0, PageW = 0, PageH = 0;
  PageProperty(Page, GetAngle, Angle);
  // The absolute sides are wanted here, since PlaceStamp swaps them itself; relative ones would be
  // turned twice.
  PageProperty(Page, GetAbsoluteWidth, PageW);
  PageProperty(Page, GetAbsoluteHeight, PageH);
  int32_t W = 0, H = 0;
  GetStampSize(Stamp, W, H);
  const TStampPlacement P = PlaceStamp(Angle, PageW, PageH, X, Y, W, H);
  Field->SetRotation(P.Rotation);
  // The field's rectangle from the top edge: its lower edge is its Bottom.
  Field->SetRect(P.Left, std::max(P.Bottom, P.Top), P.Right, std::min(P.Bottom, P.Top));
  modified_ = true;
  // The checks above are the component's own: it adds the field to a loaded document's page.
  Component().AddFormField(*Field, Page);
  // Moving the pointer leaves the stamp at its address, so the reference given to AddFormField
  // holds, also when the vector grows.
  component_->Stamps.push_back(std::move(Field));
  lastStamp_ = P;
}

void TPDFSimple::CreatePageFromImage(int32_t Page, const TPDFImage& Image) {
  Wrapped("CreatePageFromImage", [&] { ImagePage(Page, Image); });
}

void TPDFSimple::ImagePage(int32_t Page, const TPDFImage& Image) {
  // There is no CheckLoaded here, because an object without a document is welcome: it gets a new
  // one for page 1. With a document loaded, Page may run from 1 to one past the last page, which
  // appends.
  CheckNotEncrypted();
  if (Page < 1) throw platform::Exception(NoPageText(Page));
  std::error_code Error;
  if (!std::filesystem::is_regular_file(Image.FileName, Error))
    throw platform::Exception(LanguageFormat(3149, "File \"%1\" does not exist", {Image.FileName}));
  auto File =
      std::make_unique<platform::TFileStream>(Image.FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  const int64_t Size = File->Size();
  // The page draws from the file's bytes themselves. A file of a size the page may hold is read once,
  // before anything looks at it: the header readers, the page and the saved document share those
  // bytes.
  std::unique_ptr<platform::TStream> Data;
  lastImageInMemory_ = Size <= kImageInMemoryLimit;
  if (lastImageInMemory_) {
    const size_t Length = size_t(std::max<int64_t>(Size, 0));
    auto Bytes = std::make_shared<std::string>();
    // reserve obtains the block without filling it, and the resize below stays within that
    // capacity, so the string does not move after its memory was prepared.
    Bytes->reserve(Length);
    platform::PrefaultForWrite(Bytes->data(), Length);
    Bytes->resize(Length);
    File->ReadBuffer(Bytes->data(), int64_t(Bytes->size()));
    Data = std::make_unique<platform::TSharedBytesStream>(std::move(Bytes));
    File.reset();
  } else {
    // A file over the limit is not copied; the open file stream serves as the data instead.
    Data = std::move(File);
  }

  TImageHeader Header;
  const int32_t Kind = DetectImageFormat(*Data);
  if (!ReadImageHeader(*Data, Kind, Header)) throw platform::Exception(UnhandledImageFormatText(Image.FileName));
  // Multiplied in 64 bits, as 50000 x 50000 is 2500000000 and does not fit int32_t.
  const std::optional<int64_t> Pixels = pdfbase::CheckedMul<int64_t>(Header.Width, Header.Height);
  if (!Pixels || *Pixels > objlib::ObjlibLimits().MaxImagePixels)
    throw objlib::ExLimitReached(LanguageFormat(3151, "The image of %1 x %2 pixels is over the limit of %3 pixels.",
                                                {std::to_string(Header.Width), std::to_string(Header.Height),
                                                 std::to_string(objlib::ObjlibLimits().MaxImagePixels)}));
  // Bitmaps keep 96. JPEG and PNG files are asked through GDI+, while a TIFF's resolution came
  // with its header, where 0 means it has none.
  int32_t DpiX = 96, DpiY = 96;
  if (Kind == ikJPEG || Kind == ikPNG) LoadGPImage(*Data, DpiX, DpiY);
  if (Kind == ikTIFF) {
    DpiX = Header.DpiX > 0 ? Header.DpiX : 96;
    DpiY = Header.DpiY > 0 ? Header.DpiY : 96;
  }
  Data->SetPosition(0);

  // Gives a side of the page in pixels. From the resolution, 600 pixels at 300 dots per inch are 2
  // inches or 144 points, which are then converted. A value other than the three constants is
  // taken as the number of pixels itself.
  auto Side = [](int32_t Asked, int32_t PixelsOfImage, int32_t Dpi, double A4Points) {
    switch (Asked) {
      case kImageSizeFromResolution:
        return objlib::PointsToPixels(double(PixelsOfImage) / Dpi * 72);
      case kImageSizeA4:
        return objlib::PointsToPixels(A4Points);
      case kImageSizeInPixels:
        return double(PixelsOfImage);
      default:
        return double(Asked);
    }
  };
  const double W = Side(Image.Width, Header.Width, DpiX, 595), H = Side(Image.Height, Header.Height, DpiY, 842);
  // Written as !(W > 0) so that a NaN is refused as well, which W <= 0 would let through; negative
  // sizes asked for by the caller end here too.
  if (!(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H))
    throw platform::Exception(LanguageFormat(3152, "Invalid page size for \"%1\".", {Image.FileName}));

  // Refused before the blank document is made: a refusal leaves no template page behind that a
  // later image page would keep.
  const bool Fresh = GetPageCount() == 0;
  if (Fresh && Page > 1) throw platform::Exception(EmptyDocumentText());
  if (!Fresh && Page > GetPageCount() + 1) throw platform::Exception(NoPageText(Page));
  if (Fresh) NewDocument();

  // Indexed by the image kind. ReadImageHeader accepts kinds 1 to 4 and refused the others above,
  // so the index stays inside the table.
  static const uint8_t TemplateKinds[] = {0, objlib::wiBitmap, objlib::wiJPEG, objlib::wiPNG, objlib::wiTIFF};
  objlib::TvnImageWatermarkTemplate Template;
  Template.SetImageData(Data.get(), TemplateKinds[Kind], Header.Width, Header.Height);
  Template.Overlay = Image.Underlay == 0;
  // Transparency 30 gives opacity 70; values outside 0 to 100 end at fully opaque or fully
  // transparent.
  Template.Opacity = std::clamp(100 - Image.Transparency, 0, 100);
  Template.HorzPos = objlib::wpExplicit;
  Template.VertPos = objlib::wpExplicit;
  Template.X = Template.Y = 0;
  // From the corner 0, 0 the image fills the whole page, so it is stretched when the sides asked
  // for do not match its proportions.
  Template.Width = W;
  Template.Height = H;
  bool Inserted = false;
  try {
    const int32_t Before = GetPageCount();
    Component().InsertBlankPage(Page, W, H);
    // Remembered for the handler below, which may delete the page only if it was really added;
    // otherwise it would remove one of the document's own.
    Inserted = GetPageCount() == Before + 1;
    if (!Inserted) throw platform::Exception(NoPageText(Page));
    // The image page went in as page 1 and pushed the template's page to 2. Deleting it afterwards
    // means the document is not without pages in between.
    if (Fresh) Component().DeletePages("2");  // the template's own page
    modified_ = true;
    Component().InsertWatermark(Template, std::to_string(Page));
  } catch (...) {
    // A page that cannot be made whole leaves the document as it was, without a blank page.
    if (Fresh)
      Clear();
    else if (Inserted)
      Component().DeletePages(std::to_string(Page));
    throw;
  }
}

}  // namespace app
