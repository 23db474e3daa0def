// The small interface through which the workspace and the page editor use the second PDF library's
// document component: a document started from a built-in blank page or loaded from a file, an image
// file made into a page covered by the image, a text stamp added to a page, page questions
// answered, and a save that replaces the loaded file only through a complete new one. One object
// per operation and thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/workspace/SimplePDF/SimplePDFTypes.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace objlib {
class TvnPDFDocument;
class TvnPDPage;
}  // namespace objlib

namespace app {

// Every failure of TPDFSimple, its text wrapped with the method's name.
class ESimplePDF : public platform::Exception {
  using platform::Exception::Exception;
};

// Commands of GetPageProperty.
enum TPDFPageCommand : uint8_t {
  GetAbsoluteWidth = 0,
  GetAbsoluteHeight = 1,
  GetRelativeWidth = 2,  // as shown: the height on a page turned by a quarter
  GetRelativeHeight = 3,
  GetAngle = 4,
  SetAngle = 5,
  GetLayout = 6,
};

// Image kinds of DetectImageFormat.
enum TPDFImageKind : int32_t { ikUnknown = -1, ikBMP = 1, ikJPEG = 2, ikPNG = 3, ikTIFF = 4 };

// Files up to this size are read into memory; bigger ones are read from the file as needed.
constexpr int64_t kImageInMemoryLimit = int64_t(10) << 20;

// The blank one-page template (PDF 1.4, CR LF line ends, A4 page), its offsets the true ones.
const std::string& BlankTemplate();
// "#RRGGBB", "#AARRGGBB" (alpha ignored), "$00BBGGRR", or a colour name without its "cl"
// ("Red", "LtGray" for silver); empty is black. Raises for a name or number that is no colour.
platform::TColor StringToStampColor(const std::string& Text);
// The kind of the image at the stream's position, by its first two bytes (position kept).
int32_t DetectImageFormat(platform::TStream& Stream);
// The image's resolution as GDI+ reports it, doubled, rounded (ties to even) and halved with the
// fraction dropped; below 1 becomes 96. Raises for data that is no readable image.
void LoadGPImage(platform::TStream& Stream, int32_t& DpiX, int32_t& DpiY);
// True when both names reach one existing file (same device and inode).
bool SameFile(const std::string& A, const std::string& B);

// Where a stamp of W x H screen pixels goes on a page of PageWidth x PageHeight (its box, not turned)
// turned by Angle degrees (0, 90, 180, 270): X and Y from the top-left corner of the page as shown, in
// pixels or in percent of the shown width and height; the box in the page's own frame and the
// field's quarter turns.
struct TStampPlacement {
  double Left = 0, Bottom = 0, Right = 0, Top = 0;  // first corner, second corner
  uint8_t Rotation = 0;
};
TStampPlacement PlaceStamp(int32_t Angle, int32_t PageWidth, int32_t PageHeight, TPDFPosition X, TPDFPosition Y,
                           int32_t W, int32_t H);

class TPDFSimple {
 public:
  TPDFSimple();
  virtual ~TPDFSimple();
  TPDFSimple(const TPDFSimple&) = delete;
  TPDFSimple& operator=(const TPDFSimple&) = delete;

  // Drops the document: nothing loaded, password tries back to 3, not modified.
  void Clear();
  // Clear, then the blank template loaded (one page, layout OneColumn, unit screen pixels).
  virtual void NewDocument();
  void LoadFromFile(const std::string& FileName, const std::string& Password);
  // Saving over the loaded file writes only when something changed; then the object is cleared,
  // and with Reload the saved file is loaded again.
  void SaveToFile(const std::string& FileName, bool Reload = false);
  void DeletePage(int32_t Page);
  void GetPageProperty(int32_t Page, uint8_t Command, int32_t& Value);
  // X and Y from the top-left corner of the page as shown.
  void AddStamp(int32_t Page, TPDFPosition X, TPDFPosition Y, const TPDFStamp& Stamp);
  // The size of the stamp AddStamp adds, in screen pixels: its title measured in its font, grown on
  // each side by its border and a margin.
  void GetStampSize(const TPDFStamp& Stamp, int32_t& Width, int32_t& Height) const;
  // The placement of the last stamp added.
  const TStampPlacement& LastStamp() const { return lastStamp_; }
  // A new page at Page (1 on an empty document) covered by the image's first frame.
  void CreatePageFromImage(int32_t Page, const TPDFImage& Image);

  bool IsLoaded() const;
  bool IsEncrypted() const;
  bool IsModified() const { return modified_; }
  int32_t GetPageCount() const;
  // A page's width and height in points, as its box gives them (not turned).
  void GetPageSizeInPoints(int32_t Page, double& Width, double& Height) const;
  // Whether the last image page read its file into memory (else from the file).
  bool LastImageInMemory() const { return lastImageInMemory_; }

 protected:
  // The component asks for a password: the stored one while tries are left.
  virtual bool DoGetPassword(std::string& Password);
  virtual bool DoGetSecondPassword(std::string& Password);

 private:
  struct TComponent;
  objlib::TvnPDFDocument& Component() const;
  // Page Page (1 to the page count) of the loaded document; null for any other.
  objlib::TvnPDPage* PageOf(int32_t Page) const;
  void Save(const std::string& FileName);
  void CheckLoaded() const;
  void CheckNotEncrypted() const;
  void CheckHasPages() const;
  void PageProperty(int32_t Page, uint8_t Command, int32_t& Value);
  void StampOn(int32_t Page, TPDFPosition X, TPDFPosition Y, const TPDFStamp& Stamp);
  void ImagePage(int32_t Page, const TPDFImage& Image);

  std::unique_ptr<TComponent> component_;
  std::string fileName_;
  std::string password_;
  int32_t passwordTries_ = 3;
  std::string secondPassword_;
  int32_t secondPasswordTries_ = 3;
  platform::TMemoryStream template_;
  bool modified_ = false;
  uintptr_t gdiplusToken_ = 0;
  bool lastImageInMemory_ = false;
  TStampPlacement lastStamp_;
};

}  // namespace app
