// The page tree of a loaded document: counts and finds pages, keeps one page selected, measures it,
// hands its annotations to the annotation list and its content to the painter, and registers the
// resources the painter's content uses in the page's Resources.
//
// Everything the engine draws on a page goes into one content stream of its own at the end of the
// page's Contents, marked with "LC" /iSVP, so that later drawing continues that stream. Before the
// first drawing the page gets a Contents array of its own (the one it names may be other pages'
// too), its own content wrapped so that it leaves nothing to what is drawn after it.
//
// Files control the tree: Kids and Parent chains may loop, counts may lie, references may dangle.
// The pages are those the page-tree rule finds (pdfbase/document/PageTreeRule.h), walked once on the
// first count: a count a look-up took on trust and changed later would move page N under a caller
// that already drew on it. Every walk is iterative, remembers what it visited and goes no deeper
// than the rule's pdfbase::kMaxPageTreeDepth levels; a loop reads as "not found".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/core/document/Annots.h"
#include "engine/core/document/PageTreeWalk.h"

namespace platform {
class TStream;
}

namespace engine {

struct TGDIPlusSettings;
struct TPDFOCGState;
class TPDFRenderer;
class TPDFFontCollection;
// Frees the render font collection where its type is known (the renderer's page entry points), so the
// tree holds one without knowing what it holds.
struct TRenderFontsDeleter {
  void operator()(TPDFFontCollection* Fonts) const;
};
class TPDFStructure;
class TPDFObject;
class TPDFArray;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;
class TPDFPainter;
class TPDFImage;
class TPDFFont;
class TPDFDiagnostics;

// The value of Key in Dict or in the nearest dictionary up its Parent chain that has the key
// (references resolved); nil when none has it. Holder, when given, receives the dictionary that had
// it. The chain is walked by TInheritanceWalk: a cycle or a chain past the limit answers nil.
TPDFObject* FindInheritedValue(TPDFDictionary* Dict, const std::string& Key, TPDFDictionary** Holder = nullptr);

// A page rectangle in default user space with Left <= Right and Bottom <= Top.
struct TPDFPageRect {
  double Left = 0;
  double Bottom = 0;
  double Right = 0;
  double Top = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Top - Bottom; }
};

class TPDFPageTree {
 public:
  // The marker entry of the content stream the engine writes into, and the size up to which that
  // stream is reused.
  static constexpr const char* MarkKey = "LC";
  static constexpr const char* MarkName = "iSVP";
  static constexpr size_t MaxMarkedStreamSize = 500000;

  int32_t CurrentNumber = 0;
  int32_t CurrentGeneration = 0;
  double DefaultWidth = 612;
  double DefaultHeight = 792;
  TPDFIndRef* CurrentRef = nullptr;
  TPDFArray* CurrentKids = nullptr;
  int32_t ContentIndex = 0;
  TPDFStructure* Arena = nullptr;
  TPDFDictionary* Root = nullptr;
  int32_t SelectedPage = 0;
  TPDFDictionary* CurrentNode = nullptr;
  TPDFDictionary* PageDict = nullptr;
  std::vector<TPDFStream*> ContentStreams;
  std::unique_ptr<TPDFPainter> Painter;
  std::function<void(TPDFDictionary* Page)> OnSelectPage;
  bool PainterReady = false;
  double Width = 0;
  double Height = 0;
  TPDFAnnots Annots;
  bool WidthCached = false;
  bool HeightCached = false;
  std::vector<TPDFDictionary*> PageCache;
  // Asked by the annotation list when the page tree cannot number a page reference itself.
  std::function<int32_t(TPDFIndRef* Ref)> OnFindPageNumber;
  // The number of indirect objects of the document. A page is an indirect object, so the page count
  // never exceeds it (plus the root's own Kids, which a file may hold direct); without the event the
  // arena's object count stands in.
  std::function<int32_t()> OnCountObjects;
  // Where the look-up records the loops it cuts and the dangling Kids it repairs, and the page tree
  // why drawing on a page goes nowhere; nil records nothing.
  TPDFDiagnostics* Diagnostics = nullptr;
  // Why what is drawn on the selected page goes nowhere (also in Diagnostics), empty while drawing
  // goes into the page: its content is longer than the engine reads of a page's, so the engine
  // cannot tell what it leaves to what is drawn after it.
  std::string DrawingRefused;

  // A tree on Root (nil for an empty tree); with a root, page 1 is selected (repairs on the way go
  // into ADiagnostics already). ATell, when given, tells the walks what a page is without parsing
  // it (the document's TPDFIndObj::TellPageKind): a page is parsed when it is looked up. AReadNode,
  // when given, reads a node's Kids and Count from its text for the count (TPDFIndObj::ReadPlainNode).
  explicit TPDFPageTree(TPDFDictionary* ARoot, std::function<int32_t()> ACountObjects = nullptr,
                        TPDFDiagnostics* ADiagnostics = nullptr, TPDFPageKindTeller ATell = nullptr,
                        TPDFPageNodeReader AReadNode = nullptr);
  ~TPDFPageTree();
  TPDFPageTree(const TPDFPageTree&) = delete;
  TPDFPageTree& operator=(const TPDFPageTree&) = delete;

  // The pages the tree holds by the rule's walk, the same from the first call on: the root's Count
  // when every node's Count is true (bounded by the objects a document can hold), else the pages
  // the walk found (the untrue Count recorded in the diagnostics).
  int32_t GetPageCount();
  // The page dictionary of page N, or nil.
  TPDFDictionary* FindPage(int32_t N);
  void SelectPage(int32_t N);
  // Whether what the Painter draws goes into the selected page. False, with DrawingRefused set (and
  // in Diagnostics, once), when it was refused already or the Painter was not prepared for the page:
  // a Contents that is no reference and no array (a number, a name, a dictionary, a stream held in
  // the page itself) has nothing drawing could be added to.
  bool TakesDrawing();
  // The reference of page N (nil when none); the look-up fields stay on the selected page.
  TPDFIndRef* GetPageReference(int32_t N);
  double GetPageWidth();
  double GetPageHeight();
  // Item 0 Left, 1 Top, 2 Width, 3 Height, 4 Right, 5 Bottom of the named box of the selected page,
  // with CropBox standing in for BleedBox, TrimBox and ArtBox and MediaBox for CropBox.
  double GetPageBox(const std::string& BoxName, int32_t Item);
  TPDFDictionary* GetResources();
  void AddExtGStateResource(const std::string& Name, TPDFIndRef* Ref, TPDFDictionary* Resources = nullptr);
  void AddPatternResource(const std::string& Name, TPDFIndRef* Ref);
  // Lists Image under XObject on the selected page, after the images, transparency states and
  // patterns its Form draws (PageTreeImages.cpp). An image that did not load is not listed.
  void AddImageResource(TPDFImage* Image);
  // The font under category Font with its resource name and reference (PageTreeFonts.cpp).
  void AddFontResource(TPDFFont* Font);
  // Lists Name -> Ref in the Category dictionary of Resources (the selected page's when nil).
  void AddResource(const std::string& Category, const std::string& Name, TPDFIndRef* Ref,
                   TPDFDictionary* Resources = nullptr);
  // A Text annotation with its Popup, appended to the selected page's Annots. Icon 0..6 (Note,
  // Comment, Help, Insert, Key, NewParagraph, Paragraph); 100 added means no modification date.
  void AddNoteAnnotation(int32_t Icon, const std::u16string& Title, double X, double Y, double PopupX, double PopupY,
                         double PopupWidth, double PopupHeight, const std::u16string& Contents, double R, double G,
                         double B, bool Open);
  // The width and height in points of the icon AddNoteAnnotation draws for Icon (the same numbers).
  static void NoteIconSize(int32_t Icon, double& Width, double& Height);
  // The number of the page Ref names when the root's Kids list it as a page and are as many as the
  // pages, else OnFindPageNumber's answer, else 0.
  int32_t GetPageNumberOfRef(TPDFIndRef* Ref);
  // The 1-based number of the page that Ref (object number and generation) names, found through the
  // page look-up; 0 when no page has it.
  int32_t FindPageNumberByLookup(TPDFIndRef* Ref);

  // ---- Read-only page access, for drawing a page without editing it. None of these changes the
  // document, the selected page or the look-up fields (CurrentRef, CurrentNode, ...), so a document
  // saved after them is byte for byte the one saved before. They are const where the object model
  // allows; what they return is not, because reading a value (resolving a reference, decoding a
  // stream) goes through non-const calls of the object model.

  // Page N as FindPage numbers it, without its repairs; nil for N out of range and where a loop
  // cuts the way. Ref, when given, receives the Kids entry that holds the page (nil for a page held
  // directly).
  TPDFDictionary* FindPageReadOnly(int32_t N, TPDFIndRef** Ref = nullptr) const;
  // The page's own Resources or else the nearest ancestor's through the whole Parent chain
  // (references resolved; values that are no dictionary are passed over); nil when none.
  static TPDFDictionary* GetInheritedResources(const TPDFDictionary* Page);
  // The named box (MediaBox, CropBox, BleedBox, TrimBox or ArtBox) of Page, each looked up on the
  // page and up its Parent chain; a box that is not four finite numbers spanning an area counts as
  // missing. A missing MediaBox is the root's when usable, else 612 x 792; CropBox falls back to
  // MediaBox and the other three to CropBox; every box but MediaBox is clipped to MediaBox (an empty
  // intersection gives the fall-back). Any other name is looked up the same way and falls back to
  // CropBox. A nil page gives an empty rectangle.
  TPDFPageRect GetPageBoxRect(const TPDFDictionary* Page, const std::string& BoxName) const;
  // The same rule for a page whose tree is not at hand: Root (nil when unknown) stands in for the
  // tree's root.
  static TPDFPageRect PageBoxRect(const TPDFDictionary* Page, const std::string& BoxName, const TPDFDictionary* Root);
  // True when Page or one of its ancestors holds a box named BoxName that is a rectangle of some
  // area, the test PageBoxRect falls back past.
  static bool HasUsableBox(const TPDFDictionary* Page, const std::string& BoxName);
  // Rotate of Page or its nearest ancestor holding one, in 0, 90, 180 or 270 (450 gives 90, -90
  // gives 270); a value that is not an integral multiple of 90 reads as 0.
  static int32_t GetNormalisedRotation(const TPDFDictionary* Page);
  // The page's content streams in drawing order, from a single stream or an array, references
  // resolved; entries that are no stream are left out.
  static std::vector<TPDFStream*> GetContentStreams(const TPDFDictionary* Page);

  // ---- Rendering pages into image formats (PageRender.cpp). None changes the selected page.

  // Page N (nil when none: a blank page of the default size) rendered by a renderer of output kind
  // Kind, which is returned so that the caller takes its result (WorkBitmap, Resolution, ErrorText).
  // DPI may be lowered by the renderer for pages too large to render; Resolution says what was used.
  // The cairo kinds load cairo from LibraryPath; kind 9 writes its page into CanvasStream. Every renderer made here
  // draws with the tree's font collection, so a font is loaded once per document and not once per page; the renderer
  // must not outlive the tree. Renders of one tree may be asked for on several threads (thumbnails on workers): they
  // take turns, since the collection and the document's lazily read objects are shared; renders of different documents
  // run side by side.
  std::unique_ptr<TPDFRenderer> RenderPage(int32_t Page, uint8_t Kind, const std::vector<TPDFOCGState>& OCGStates,
                                           int32_t RenderBox, const TGDIPlusSettings& Settings, double DPI,
                                           const std::u16string& LibraryPath = u"",
                                           platform::TStream* CanvasStream = nullptr);
  // The font collection of the tree's renders (made on first use, with rasterizers). Only for the
  // thread that renders, or while no render runs.
  TPDFFontCollection& RenderFonts();
  // Drops the collection, so the next render loads its fonts afresh: editing that frees or replaces
  // objects calls it, as records hold pointers into the fonts they were loaded from and are found by
  // object number. Waits for a render in progress.
  void ResetRenderFonts();
  // Writes Renderer's bitmap (a kind 0 render) to Stream in Format as RenderPageToStream does; the
  // renderer's error text goes into ErrorText, or why nothing was written.
  static bool WriteRenderedPage(TPDFRenderer& Renderer, int32_t Format, platform::TStream& Stream, uint8_t JPEGQuality,
                                std::string& ErrorText);
  // Format 0 BMP, 1 JPEG, 5 PNG, 6 GIF (7 and 10 TIFF when the TIFF savers are there) written to
  // Stream from its current position, through the default back end (GDI+ or GDI by Settings). True
  // only when the image was written; otherwise ErrorText says why (the renderer's report, or that
  // the format is not available), and a failed BMP leaves Stream at the position it had. The BMP's
  // resolution fields (pixels per metre) give the resolution actually used.
  bool RenderPageToStream(int32_t Page, int32_t Format, const std::vector<TPDFOCGState>& OCGStates, int32_t RenderBox,
                          std::string& ErrorText, platform::TStream& Stream, const TGDIPlusSettings& Settings,
                          uint8_t JPEGQuality, double DPI);
  // The page drawn through cairo, loaded from LibraryPath ("libcairo.so.2"), written in Format as
  // RenderPageToStream writes it; False with ErrorText when the library does not load. The native
  // library's entry point answers False with ErrorText set, and Stream is untouched.
  bool RenderPageToStream2(int32_t Page, int32_t Format, const std::vector<TPDFOCGState>& OCGStates, int32_t RenderBox,
                           std::string& ErrorText, platform::TStream& Stream, const std::u16string& LibraryPath,
                           uint8_t JPEGQuality, double DPI);
  bool RenderPageToStream3(int32_t Page, int32_t Format, const std::vector<TPDFOCGState>& OCGStates, int32_t RenderBox,
                           std::string& ErrorText, platform::TStream& Stream, const std::u16string& LibraryPath,
                           uint8_t JPEGQuality, double DPI);

 private:
  std::unique_ptr<TPDFFontCollection, TRenderFontsDeleter> renderFonts_;
  std::mutex renderMutex_;  // held by a render through the tree, and to drop the collection
  // What one Kids array holds, as the page look-up counts it: kind and running page count per element.
  struct TKidsIndex {
    int32_t Count = -1;          // elements when built
    std::vector<uint8_t> Kinds;  // kidOther, kidPage, kidPages
    std::vector<int64_t> After;  // pages counted up to and including the element
  };
  enum : uint8_t { kidOther = 0, kidPage = 1, kidPages = 2 };

  // Where a look-up stopped: the Kids array and element last visited and the node holding them.
  struct TLookupTrail {
    TPDFArray* Kids = nullptr;
    int32_t Index = -1;
    TPDFDictionary* Node = nullptr;
  };
  void SetCurrent(TPDFArray* Kids, int32_t Index);
  // The walk over the whole tree that checks its counts; made again when the tree changed.
  const TPageTreeCount& CheckedCounts() const;
  // What tells a walk that the tree changed: the root's Count and Kids, and the look-up's repairs.
  std::tuple<int64_t, int32_t, uint64_t> WalkKey() const;
  // The pages below the node Ref names, as the look-up weighs it.
  int64_t NodeWeight(TPDFIndRef* Ref, TPDFDictionary* Node) const;
  // The page count without resizing PageCache.
  int32_t CountPages() const;
  // The index of Kids (Node's), built on first need; it changes nothing in the document.
  TKidsIndex& IndexKids(TPDFArray* Kids, const TPDFDictionary* Node) const;
  // Page N of a tree of Count pages.
  TPDFDictionary* LookUpPage(int32_t N, int32_t Count, TLookupTrail& Trail) const;
  TPDFDictionary* WalkTree(int32_t N, TLookupTrail& Trail) const;
  TPDFIndRef* MakeIndirect(TPDFObject* Value);
  // Each place after the first where the tree lists one page object gets a copy of that page of its
  // own (sharing its content streams and resources), so that page N is one page whatever is done to
  // it: drawing on, turning or deleting page 2 of Kids [p1 p2 p2] leaves page 3 as it was.
  void OwnPagesListedAgain();
  TPDFStream* NewMarkedStream();
  // Hands the selected page's content to the painter; the page itself changes only when the
  // painter first reports a change (MakeContentsDrawable), so selecting and measuring pages never
  // alters a document.
  void PrepareContents();
  void MakeContentsDrawable();
  TPDFArray* ContentsList(int32_t& Kind);
  static bool IsMarked(TPDFObject* Item);
  // Whether List (an array of the page's own) ends in a marked stream that drawing may go on in.
  static bool EndsInReusableMark(TPDFArray* List);
  // Whether Contents already holds the page's own content between the engine's saves and restores.
  static bool IsWrapped(TPDFArray* List);
  // Puts the page's own content (List, the page's own array) between saves and restores of the
  // graphics state, so that it leaves nothing to what the engine draws after it: as many saves as
  // it restores below its start, plus one, when the renderer keeps that many; otherwise, or when it
  // leaves a string, array or inline image open, into a form (ShieldPageContent). False, the page
  // unchanged and DrawingRefused set, when its content cannot be read within the content limit.
  bool WrapPageContent(TPDFArray* List);
  // Makes List draw a form holding the page's own content (TextLength bytes of it).
  bool ShieldPageContent(TPDFArray* List, int64_t TextLength);
  void RefuseDrawing(const std::string& Why);
  void PainterChanged();
  TPDFDictionary* CategoryDictionary(TPDFDictionary* Resources, const std::string& Category);

  bool contentsPending_ = false;  // the marked stream is still to be made
  TPDFPageKindTeller tell_;
  TPDFPageNodeReader readNode_;
  mutable TPageTreeCount walk_;
  mutable bool walked_ = false;
  mutable std::tuple<int64_t, int32_t, uint64_t> walkKey_{};  // WalkKey() of walk_
  // The walk the load made to own the pages listed twice, when it changed nothing: the first count
  // takes it instead of walking the tree again.
  mutable std::unique_ptr<TPageTreeCount> loadWalk_;
  std::tuple<int64_t, int32_t, uint64_t> loadWalkKey_{};
  // A cache of what the Kids arrays hold; read-only look-ups fill it too.
  mutable std::unordered_map<const TPDFArray*, TKidsIndex> kidsIndex_;
  // Bumped whenever the look-up changes the tree (a repaired element), which stales the maps below
  // and PageCache.
  mutable uint64_t treeEpoch_ = 0;
  uint64_t pageCacheEpoch_ = 0;
  // Object number and generation to page number: of the flat root Kids and of every page.
  std::unordered_map<uint64_t, int32_t> flatNumbers_;
  uint64_t flatEpoch_ = ~uint64_t(0);
  std::unordered_map<uint64_t, int32_t> lookupNumbers_;
  uint64_t lookupEpoch_ = ~uint64_t(0);
};

}  // namespace engine
