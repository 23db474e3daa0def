// The page tree of a loaded document: counts and finds pages, keeps one page selected, measures it,
// hands its annotations to the annotation list and its content to the painter, and registers the
// resources the painter's content uses in the page's Resources.
//
// Everything the engine draws on a page goes into one content stream of its own at the end of the
// page's Contents, marked with "LC" /iSVP, so that later drawing continues that stream.
//
// Files control the tree: Kids and Parent chains may loop, counts may lie, references may dangle.
// Every walk is iterative, remembers what it visited and stops after EngineLimits().MaxReferenceChain
// steps; a loop reads as "not found".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Annots.h"

namespace engine {

class TPDFStructure;
class TPDFObject;
class TPDFArray;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;
class TPDFPainter;
class TPDFDiagnostics;

// The value of Key in Dict or in the nearest dictionary up its Parent chain that has the key
// (references resolved); nil when none has it. Holder, when given, receives the dictionary that had
// it. Loops in the chain end the search.
TPDFObject* FindInheritedValue(TPDFDictionary* Dict, const std::string& Key, TPDFDictionary** Holder = nullptr);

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
  // Where the look-up records the loops it cuts and the dangling Kids it repairs; nil records nothing.
  TPDFDiagnostics* Diagnostics = nullptr;

  // A tree on Root (nil for an empty tree); with a root, page 1 is selected (repairs on the way go
  // into ADiagnostics already).
  explicit TPDFPageTree(TPDFDictionary* ARoot, std::function<int32_t()> ACountObjects = nullptr,
                        TPDFDiagnostics* ADiagnostics = nullptr);
  ~TPDFPageTree();
  TPDFPageTree(const TPDFPageTree&) = delete;
  TPDFPageTree& operator=(const TPDFPageTree&) = delete;

  // The root's Count (0 when absent or negative), bounded by the objects a document can hold.
  int32_t GetPageCount();
  // The page dictionary of page N, or nil.
  TPDFDictionary* FindPage(int32_t N);
  void SelectPage(int32_t N);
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
  // Lists Name -> Ref in the Category dictionary of Resources (the selected page's when nil).
  void AddResource(const std::string& Category, const std::string& Name, TPDFIndRef* Ref,
                   TPDFDictionary* Resources = nullptr);
  // A Text annotation with its Popup, appended to the selected page's Annots. Icon 0..6 (Note,
  // Comment, Help, Insert, Key, NewParagraph, Paragraph); 100 added means no modification date.
  void AddNoteAnnotation(int32_t Icon, const std::u16string& Title, double X, double Y, double PopupX, double PopupY,
                         double PopupWidth, double PopupHeight, const std::u16string& Contents, double R, double G,
                         double B, bool Open);
  // The 1-based position of Ref among the root's Kids when the tree is flat, else OnFindPageNumber's
  // answer, else 0.
  int32_t GetPageNumberOfRef(TPDFIndRef* Ref);
  // The 1-based number of the page that Ref (object number and generation) names, found through the
  // page look-up; 0 when no page has it.
  int32_t FindPageNumberByLookup(TPDFIndRef* Ref);

 private:
  // What one Kids array holds, as the page look-up counts it: kind and running page count per element.
  struct TKidsIndex {
    int32_t Count = -1;          // elements when built
    std::vector<uint8_t> Kinds;  // kidOther, kidPage, kidPages
    std::vector<int64_t> After;  // pages counted up to and including the element
  };
  enum : uint8_t { kidOther = 0, kidPage = 1, kidPages = 2 };

  void SetCurrent(TPDFArray* Kids, int32_t Index);
  // Builds the index of Kids (a node's), repairing elements that name no dictionary; Repaired gets
  // their positions.
  TKidsIndex& IndexKids(TPDFArray* Kids, std::vector<int32_t>& Repaired);
  TPDFDictionary* WalkTree(int32_t N);
  TPDFDictionary* NewBlankPage();
  TPDFIndRef* MakeIndirect(TPDFObject* Value);
  TPDFStream* NewMarkedStream();
  // Hands the selected page's content to the painter; the page itself changes only when the
  // painter first reports a change (MakeContentsDrawable), so selecting and measuring pages never
  // alters a document.
  void PrepareContents();
  void MakeContentsDrawable();
  TPDFArray* ContentsList(int32_t& Kind);
  static bool IsReusableMark(TPDFObject* Item);
  void PainterChanged();
  TPDFDictionary* CategoryDictionary(TPDFDictionary* Resources, const std::string& Category);

  bool contentsPending_ = false;  // the marked stream is still to be made
  std::unordered_map<const TPDFArray*, TKidsIndex> kidsIndex_;
  // Bumped whenever the look-up changes the tree (a repaired element), which stales the maps below.
  uint64_t treeEpoch_ = 0;
  // Object number and generation to page number: of the flat root Kids and of every page.
  std::unordered_map<uint64_t, int32_t> flatNumbers_;
  uint64_t flatEpoch_ = ~uint64_t(0);
  std::unordered_map<uint64_t, int32_t> lookupNumbers_;
  uint64_t lookupEpoch_ = ~uint64_t(0);
};

}  // namespace engine
