// The engine's facade: documents, fonts and images by 32-bit handle, a selected document, font and
// image, coordinates in the caller's unit from the caller's corner, a last-error code, a temp folder,
// render settings and a progress callback. Every call answers a plain value (1 or 0, a handle or 0,
// a number); expected failures never raise, and LastError tells why.
//
// Units: FacadeDocuments.cpp (life, handles, documents, pages, the page scope), FacadeExtraction.cpp (extraction and
// merging), FacadeRowSave.cpp (merges that extend the last output in place), FacadeRender.cpp,
// FacadePictures.cpp (pages drawn for the program's own pictures, and the caches they share) and
// FacadeDrawing.cpp; FacadePageSource.h copies pages out of a file without loading it.
//
// Threads: a facade is used by one thread at a time; facades on different threads share only the
// process-wide caches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/render/devices/state/RenderSettings.h"
#include "platform/rtl/Classes.h"

namespace platform {
class TBitmap;
}

namespace engine {

class TPDFDocument;
class TPDFFont;
class TPDFImage;
class TPageExtractionSession;
class TMergeChain;
class TPDFGlyphMaskCache;
class TPDFSharedFontRecords;
class TPDFSharedGlyphMasks;

using TBriskPDFHandle = uint32_t;

// The facade's error codes.
constexpr int32_t bpInputNotReadable = 401;
constexpr int32_t bpOutputNotDeleted = 402;
constexpr int32_t bpOutputNotWritten = 403;
constexpr int32_t bpWrongPassword = 404;
constexpr int32_t bpInputNotRead = 409;
constexpr int32_t bpInputEncrypted = 410;
// The selected page takes no drawing: its content cannot be read within the engine's limits, or its
// Contents is nothing drawing can be added to (the document's diagnostics say why), so what a
// drawing call was asked to draw is not on the page.
constexpr int32_t bpPageNotDrawable = 411;
// The page ranges of an extraction select no page; or the selected document has no page selected
// for a drawing call to draw on (it has no page, or selecting one found none).
constexpr int32_t bpNoPageSelected = 412;

// "Varnette Brisk PDF Library 10.15 (Quillmark 0.1.0)": the library's text with the program's name and
// version, written as Producer and Creator.
std::string BriskPDFProductText();

// A file as a facade recognises it again: same path, same file, same size and time.
struct TBriskPDFFileIdentity {
  std::string Path;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = -1;
  int64_t ModifiedNanoseconds = 0;
  bool operator==(const TBriskPDFFileIdentity&) const = default;
};
// The identity of Path now; Size -1 when it is not a regular file.
TBriskPDFFileIdentity FileIdentityOf(const std::string& Path);

// The caches that renders share, made by the engine and held by the caller: glyph masks of up to
// MaxBytes that the threads drawing one file's pages share between them; one thread's own masks
// (finding those of Shared, when given); the fonts one thread read, for the pages it draws next.
std::shared_ptr<TPDFSharedGlyphMasks> NewSharedGlyphMasks(int64_t MaxBytes);
std::shared_ptr<TPDFGlyphMaskCache> NewGlyphMaskCache(int64_t MaxBytes,
                                                      const std::shared_ptr<TPDFSharedGlyphMasks>& Shared);
std::shared_ptr<TPDFSharedFontRecords> NewSharedFontRecords();

// A page as shown: its crop box (left, bottom, width, height in points) and its Rotate turned into
// 0, 90, 180 or 270.
struct TBriskPDFShownPage {
  double Left = 0, Bottom = 0, Width = 0, Height = 0;
  int32_t Rotate = 0;
};

// An annotation's rectangle in its page's own coordinates (points, before the page is turned), its
// colour, and whether it keeps upright when the page turns (flag NoRotate, as notes).
struct TBriskPDFAnnotationBox {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  uint8_t Red = 0, Green = 0, Blue = 0;
  bool NoRotate = false;
};

class TBriskPDF {
 public:
  static constexpr TBriskPDFHandle HandleBase = 0x58000000;

  TBriskPDF();
  virtual ~TBriskPDF();
  TBriskPDF(const TBriskPDF&) = delete;
  TBriskPDF& operator=(const TBriskPDF&) = delete;

  // ---------------------------------------------------------------- handles and selection
  TBriskPDFHandle ObjectToHandle(const TPDFDocument* Document);
  TBriskPDFHandle ObjectToHandle(const TPDFFont* Font);
  TBriskPDFHandle ObjectToHandle(const TPDFImage* Image);
  TPDFDocument* HandleToDocument(TBriskPDFHandle Handle) const;
  TPDFFont* HandleToFont(TBriskPDFHandle Handle) const;
  TPDFImage* HandleToImage(TBriskPDFHandle Handle) const;
  int32_t SelectDocument(TBriskPDFHandle DocumentHandle);
  TBriskPDFHandle GetSelectedDocument();
  TBriskPDFHandle GetSelectedFont();
  int32_t GetSelectedPage();
  TPDFDocument& SelectedDocument() const { return *selectedDocument_; }

  // ---------------------------------------------------------------- units, temp folder, progress
  int32_t SetMeasurementUnits(int32_t Units);
  double LengthToPoints(double Value) const;
  double HorizontalToPoints(double X) const;
  double VerticalToPoints(double Y) const;
  std::u16string GetTempFolder() const { return TempFolder; }
  int32_t SetTempFolder(const std::u16string& Folder);
  // The folder a new facade works in (the system's, ending in the path delimiter).
  static std::u16string DefaultTempFolder();
  int32_t CheckTempFolder();
  void DoProgress(int32_t Percent);
  void DoProgressDone();

  // ---------------------------------------------------------------- documents and pages
  TBriskPDFHandle NewDocument();
  int32_t LoadFromFile(const std::u16string& FileName, const std::string& Password);
  int32_t LoadFromStream(platform::TStream& Stream, const std::string& Password);
  // The same for bytes read where they lie: the caller keeps them, unchanged, until it removes the
  // document this loads.
  int32_t LoadFromBorrowedBytes(std::string_view Bytes, const std::string& Password);
  int32_t RemoveDocument(TBriskPDFHandle DocumentHandle);
  int32_t SaveToFile(const std::u16string& FileName);
  std::string SaveToString();
  int32_t SaveToStream(platform::TStream& Stream);
  int32_t SelectPage(int32_t PageNumber);
  int32_t GetPageCount();
  double GetPageWidth();
  double GetPageHeight();
  double GetPageBoxValue(int32_t BoxType, int32_t Item);
  int32_t GetPageRotation();
  int32_t SetPageRotation(int32_t Angle);
  int32_t GetAnnotationCount();
  double GetAnnotationNumberProperty(int32_t Index, int32_t Tag);
  int32_t GetAnnotationIntegerProperty(int32_t Index, int32_t Tag);
  int32_t GetSecurityInfo(int32_t Item);

  // ---------------------------------------------------------------- extraction and merging
  int32_t ExtractFilePages(const std::u16string& InputFileName, const std::string& Password,
                           const std::u16string& PageRanges, const std::u16string& OutputFileName);
  int32_t ExtractFilePagesEx(const std::u16string& InputFileName, const std::string& Password, int32_t Options,
                             const std::u16string& PageRanges, const std::u16string& OutputFileName);
  int32_t MergeFiles(const std::u16string& FirstFileName, const std::u16string& SecondFileName,
                     const std::u16string& OutputFileName);
  // MergeFiles with the second file's bytes in memory, read where they lie (unchanged for the call)
  // and named SecondName in MergeMessage (empty: "the input"): a row whose pages are held in memory
  // is saved without writing each page to a work file first.
  int32_t MergeFileAndBytes(const std::u16string& FirstFileName, std::string_view SecondBytes,
                            const std::u16string& SecondName, const std::u16string& OutputFileName);
  int32_t MergeStreams(platform::TStream& First, platform::TStream& Second, platform::TStream& Output);
  // Times the extraction input was opened since the facade was made (a file asked again is read once).
  int32_t ExtractionInputOpenings() const { return extractionOpenings_; }
  // What the merges wrote: bytes, merges extending their output in place and full merges.
  int64_t MergeBytesWritten() const { return mergeBytes_; }
  int32_t MergesExtended() const { return mergesExtended_; }
  int32_t MergesFull() const { return mergesFull_; }

  // ---------------------------------------------------------------- rendering
  int32_t RenderPageToStream(int32_t Page, int32_t Format, platform::TStream& Stream, double DPI);
  int32_t SetRenderOption(int32_t Option, int32_t Value);
  int32_t SelectRenderer(int32_t Renderer);

  // ---------------------------------------------------------------- the program's own pictures
  // Page (from 1) of the selected document as shown.
  TBriskPDFShownPage GetShownPage(int32_t Page);
  // Page drawn with the engine's own device at DPI (the renderer lowers it for a page too big to
  // draw) and the optional content in its view state; hairlines darken as at HairlineDPI when that
  // is above 0. Use is given the drawing (24 or 32 bits, blue first) while it lasts. 0, with the
  // reason in ErrorText, when the page does not render; Use is then not called. LimitOmission, when
  // given, receives what the drawing left out because a limit stopped it (the first such thing),
  // empty when a limit left nothing out.
  int32_t RenderPageBitmap(int32_t Page, double DPI, double HairlineDPI,
                           const std::function<void(platform::TBitmap& Drawing)>& Use, std::string& ErrorText,
                           std::string* LimitOmission = nullptr);
  // The annotations of the selected page from index From (from 0) to Count - 1, in points as the
  // page holds them whatever the measurement units; note popups (flags 25) are left out when
  // SkipPopups.
  std::vector<TBriskPDFAnnotationBox> GetAnnotationBoxes(int32_t From, int32_t Count, bool SkipPopups);
  // The selected document draws its glyphs through Masks and takes the fonts an earlier document of
  // the thread read from FontRecords (either may be null: its own); call before its first render.
  // FontSources, for pages cut from one file, gives the number in that file of a page's object, so
  // fonts met before are named without being read.
  void ShareRenderCaches(std::shared_ptr<TPDFGlyphMaskCache> Masks, std::shared_ptr<TPDFSharedFontRecords> FontRecords,
                         const std::function<int32_t(int32_t)>& FontSources = nullptr);

  // ---------------------------------------------------------------- drawing
  // The calls that draw (DrawText, DrawImage, DrawBox and SetShownPageFrame) answer 0, with the
  // reason in DrawMessage, before anything reaches a page: LastError bpPageNotDrawable on a page that
  // takes no drawing, bpNoPageSelected when the selected document has no page selected, and the
  // load's own error after a load that failed, until a document is selected again (a load, NewDocument,
  // SelectDocument), so that nothing meant for the file that did not load goes into another one.
  // Fonts: the new font is selected (0 when it cannot be made); sizes are in points.
  TBriskPDFHandle AddStandardFont(int32_t Index);
  TBriskPDFHandle AddTrueTypeFont(const std::u16string& FontFamily, int32_t Embedding);
  int32_t SelectFont(TBriskPDFHandle FontHandle);
  void EnsureFont();
  int32_t SetTextSize(double Size);
  int32_t SetTextColor(double Red, double Green, double Blue);
  int32_t DrawText(double X, double Y, const std::u16string& Text);
  // Images: the new image is selected; DrawImage answers 0 without one.
  TBriskPDFHandle AddImageFromFile(const std::u16string& FileName, int32_t Options);
  int32_t DrawImage(double Left, double Top, double Width, double Height);
  int32_t ReleaseImage(TBriskPDFHandle ImageHandle);
  TBriskPDFHandle GetSelectedImage() { return ObjectToHandle(selectedImage_); }
  int32_t SetTextAlignment(int32_t Alignment);
  int32_t SetFillColor(double Red, double Green, double Blue);
  int32_t SetLineColor(double Red, double Green, double Blue);
  int32_t SetLineWidth(double Width);
  int32_t SetTransparency(int32_t Transparency);
  int32_t DrawBox(double Left, double Top, double Width, double Height, int32_t DrawOptions);
  int32_t AddNoteAnnotation(int32_t Icon, const std::u16string& Title, double X, double Y, double PopupLeft,
                            double PopupTop, double PopupWidth, double PopupHeight, const std::u16string& Contents,
                            double Red, double Green, double Blue, int32_t Open);
  // The size of the icon AddNoteAnnotation draws for Icon (the same numbers), in the selected
  // document's unit: the note hangs from its (X, Y) to the right and down by as much.
  void GetNoteIconSize(int32_t Icon, double& Width, double& Height) const;
  double GetTextSize();
  // How far below its baseline a line of DrawText reaches with the selected font at the text size,
  // in the selected document's unit: the larger of the font's typographic descent and the depth
  // its glyphs are kept within.
  double GetTextDescent();
  // Drawing in the page as it is shown. With On 1 the drawing calls that follow take coordinates of
  // the crop box turned by the page's Rotate, origin at its lower-left corner as shown ("q" and a
  // "cm" in the content); with On 0 that frame ends ("Q"). 0 when there is no frame to end or one is
  // already open.
  int32_t SetShownPageFrame(int32_t On);

  // ---------------------------------------------------------------- state
  int32_t LastError = 0;
  std::u16string TempFolder;
  std::function<void(int32_t Percent)> Progress;
  double ProgressScale = 1.0;
  int32_t ProgressOffset = 0;
  int32_t ProgressStep = 1;
  int32_t ProgressStepCount = 1;
  int32_t LastProgress = 0;
  std::string RenderMessage;
  // What the last MergeFiles had to say: why it failed, or on success what the readers repaired in
  // its inputs (a damaged file read as far as it goes); empty when there is nothing to say.
  std::string MergeMessage;
  // Why the last ExtractFilePages (or ExtractFilePagesEx) failed, naming the file (an output the
  // user may not write, a link another user planted); empty after one that went through.
  std::string ExtractMessage;
  // Why the last SaveToFile failed, naming the file (a target the user may not write, a full
  // disk); empty after one that went through.
  std::string SaveMessage;
  // Why the last drawing call that was refused failed ("page N: ...; nothing is drawn on it", as the
  // document's diagnostics hold it, or why no page was there to draw on); empty after one that drew.
  std::string DrawMessage;
  TGDIPlusSettings RenderSettings;
  int32_t JpegQuality = 75;
  double DpiScale = 1.0;
  int32_t RenderBox = 2;
  std::u16string CairoLibraryPath, NplrLibraryPath;
  bool CairoSelected = false, NplrSelected = false;
  bool ComInitialized = false;

 private:
  enum class TSlotKind : uint8_t { Gone, Document, Font, Image };
  struct TSlot {
    TSlotKind Kind = TSlotKind::Gone;
    const void* Object = nullptr;
  };
  TBriskPDFHandle HandleOf(const void* Object, TSlotKind Kind);
  void* Resolve(TBriskPDFHandle Handle, TSlotKind Kind) const;
  // The handles of Document and of its fonts and images stop resolving.
  void ForgetDocument(const TPDFDocument* Document);
  void ForgetObject(const void* Object);
  // A new one-page document with the product's Info entries (not yet listed).
  std::unique_ptr<TPDFDocument> MakeNewDocument() const;
  TPDFDocument* AddAndSelect(std::unique_ptr<TPDFDocument> Document);
  // A new document that Load fills, listed and selected when it loads; FileName names it in messages.
  int32_t LoadDocumentAs(const std::string& FileName, const std::function<int32_t(TPDFDocument&)>& Load);
  // The session of the last extraction input, kept while the same file and password are asked.
  TPageExtractionSession* SessionFor(const std::string& File, const std::string& Password, int32_t& Code);
  void ForgetSession();
  // One merge of the chain: Step runs it on the chain with the first file's and the output's names,
  // the progress sink, the flag telling whether the output was extended and MergeMessage; the call's
  // codes, progress and counts are kept here.
  using TChainStep =
      std::function<int32_t(TMergeChain& Chain, const std::string& First, const std::string& Output,
                            const std::function<void(int32_t)>& OnProgress, bool& Extended, std::string* Why)>;
  int32_t ChainMerge(const std::u16string& FirstFileName, const std::u16string& OutputFileName, const TChainStep& Step);

  std::vector<std::unique_ptr<TPDFDocument>> documents_;
  TPDFDocument* selectedDocument_ = nullptr;
  TPDFImage* selectedImage_ = nullptr;
  TPDFFont* selectedFont_ = nullptr;
  std::vector<TSlot> handleTable_;
  std::unordered_map<const void*, uint32_t> handleIndex_;
  std::unique_ptr<TPageExtractionSession> session_;
  TBriskPDFFileIdentity sessionFile_;
  std::string sessionPassword_;
  std::unique_ptr<TMergeChain> chain_;  // the record of the last two merge outputs
  int32_t extractionOpenings_ = 0;
  int64_t mergeBytes_ = 0;
  int32_t mergesExtended_ = 0;
  int32_t mergesFull_ = 0;
  const TPDFDocument* shownFrame_ = nullptr;  // the document whose content has the frame open
  int32_t failedLoad_ = 0;  // the error of the last load when it failed and no document was selected since
  // Whether a drawing call may draw on the selected page; when not, LastError and DrawMessage say why.
  bool MayDraw();
  // Whether another program changed the selected document's file since it was loaded (asked of the
  // system when Ask, else as its reads found it): the document reads nothing more from it, and
  // LastError is bpInputNotRead, Why the reason ("... was changed by another program since it was
  // opened").
  bool SelectedFileChanged(bool Ask, std::string& Why);
};

class TVarnettePDFLibrary1015 : public TBriskPDF {};

class TVarnettePDFLibrary : public TVarnettePDFLibrary1015 {
 public:
  static constexpr const char* Version = "10.15";
};

// A one-page PDF loaded on a facade for the length of a scope, page 1 selected: the document is
// removed again when the scope ends, whatever way it ends, so a facade that makes page after page
// holds one at a time.
class TBriskPDFPageScope {
 public:
  // Stream is read from its start and left at its start.
  TBriskPDFPageScope(TBriskPDF& Facade, platform::TStream& Stream);
  // Bytes are read where they lie: the caller keeps them, unchanged, until the scope ends.
  TBriskPDFPageScope(TBriskPDF& Facade, std::string_view Bytes);
  // Bytes that die with the statement would be read after they are gone.
  TBriskPDFPageScope(TBriskPDF& Facade, std::string&& Bytes) = delete;
  ~TBriskPDFPageScope();
  TBriskPDFPageScope(const TBriskPDFPageScope&) = delete;
  TBriskPDFPageScope& operator=(const TBriskPDFPageScope&) = delete;

  // The load answered 1 (the facade's LastError tells why not).
  bool Loaded() const { return handle_ != 0; }
  // What selecting page 1 answered: 1, or 0 when the document has no page or did not load.
  int32_t PageSelected() const { return pageSelected_; }

 private:
  void Loading(int32_t Answer);

  TBriskPDF& facade_;
  TBriskPDFHandle handle_ = 0;
  int32_t pageSelected_ = 0;
};

}  // namespace engine
