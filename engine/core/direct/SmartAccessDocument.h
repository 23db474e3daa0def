// The document view over a file opened by the direct-access reader: catalog, page tree root, Info
// and form, page look-up, and objects changed in memory that take the place of the file's versions.
// Page extraction (SelectPages) and the in-memory edits of a file merge are built on it.
//
// Objects the document makes live in the reader's arena, beside the file objects they are put into,
// so that no object holds one of another arena.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/direct/SmartAccess.h"
#include "engine/core/document/Form.h"
#include "engine/core/document/PageTreeWalk.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Extra.h"
#include "pdfbase/document/NewObjectNumbers.h"
#include "pdfbase/syntax/ObjectNumberMarks.h"

namespace engine {

// Decimals of numbers in copied objects (595.275591 stays as it is).
constexpr int32_t kCopyDecimals = 6;

using TSmartPDFProgressEvent = std::function<void(int32_t Percent)>;

// Appends to Found the numbers of the references inside Obj, in the order they appear, without
// following them; entries named SkipKey are passed over. Walk is the caller's work list (reused).
void CollectReferences(TPDFObject* Obj, std::vector<int32_t>& Found, std::vector<TPDFObject*>& Walk,
                       const char* SkipKey = nullptr);

// The named destinations of a file, by the page each leads to: read once and then only looked up,
// so documents over the same file on several threads may share one (see ShareDestinations).
struct TSmartPDFDestinations {
  // One destination of a names tree or of the catalog's Dests: its key, its value (a reference or
  // the text of a direct value) and the object number of the page it leads to (0 none).
  struct TEntry {
    std::string Key;
    int32_t Page = 0;
    int32_t RefNumber = 0;
    int32_t RefGeneration = 0;
    std::string Text;
  };
  std::vector<TEntry> Tree, Catalog;
  std::unordered_map<std::string, int32_t> PageByString, PageByName;
  std::unordered_map<int32_t, std::vector<int32_t>> TreeByPage, CatalogByPage;
};

// Where documents over one file find its destinations: the first that needs them reads them while
// the others wait, and all use that one index.
struct TSmartPDFSharedDestinations {
  std::once_flag Once;
  std::shared_ptr<const TSmartPDFDestinations> Index;
};

// The marks a selection keeps of the objects it collected.
using pdfbase::TObjectNumberMarks;

class TSmartPDFDocument {
 public:
  TPDFDictionary* Catalog = nullptr;
  TPDFIndRef* RootRef = nullptr;
  TPDFDictionary* InfoDict = nullptr;
  TPDFIndRef* InfoRef = nullptr;
  TPDFIndRef* PagesRef = nullptr;
  TPDFDictionary* PagesDict = nullptr;
  TPDFIndRef* AcroFormRef = nullptr;
  TPDFDictionary* AcroFormDict = nullptr;
  TSmartPDFReader* Reader;                   // not owned
  std::vector<TPDFObject*> OverrideObjects;  // parallel to OverrideNumbers
  TBriskPDFIntegerList OverrideNumbers;
  TSmartPDFInfo* Info = nullptr;  // set by the caller; not owned
  TSmartPDFProgressEvent OnProgress;
  std::unique_ptr<TPDFForm> Form;   // the field model over AcroFormDict; nil without a form
  TBriskPDFIntegerList2 Collected;  // numbers collected by SelectPages, in order
  // What a selection keeps of the objects it parsed while collecting, for the writing: the stream
  // data and the count of its arenas (each about a hundred objects or a megabyte).
  int64_t KeptCollectedData = int64_t(64) << 20;
  size_t KeptCollectedArenas = 512;
  // What kept parses may take (see ReadOnlyObject): the objects more than one selection needs (fonts,
  // the resources pages share) are kept from one selection to the next, the objects a merge walks,
  // plans and writes from the first walk on. A stream larger than an eighth of it is never kept.
  int64_t SharedParseBytes = int64_t(8) << 20;

  explicit TSmartPDFDocument(TSmartPDFReader& AReader);
  virtual ~TSmartPDFDocument();
  TSmartPDFDocument(const TSmartPDFDocument&) = delete;
  TSmartPDFDocument& operator=(const TSmartPDFDocument&) = delete;

  void SetOverride(int32_t Number, TPDFObject* Object);
  TPDFIndRef* MakeIndirect(TPDFObject* Object);
  // Override or file object; with AArena a copy parsed into it (streams are handed back as they are).
  // The objects of the current selection are seen only with an arena.
  TPDFObject* GetObject(int32_t Number, TPDFStructure* AArena = nullptr);
  // Object Number for a reading that changes nothing in it (a copy writes it with renumbered
  // references through AppendMappedText): the kept parse of the file's object when there is one,
  // else a parse that is kept when Keep and the kept parses are within SharedParseBytes, else what
  // GetObject(Number, Temp) gives, as it gives for the objects the document or the current
  // selection put in the place of the file's. Kept parses live as long as the document, or until a
  // selection starts with them beyond the bound.
  TPDFObject* ReadOnlyObject(int32_t Number, TPDFStructure* Temp, bool Keep);
  int32_t GetGeneration(int32_t Number) const;
  int32_t GetHighestObjectNumber() const;
  // The root's Count, or the pages the tree holds when some node's Count is not true (the walk that
  // checks the counts is recorded in the reader's diagnostics).
  int32_t GetPageCount();
  // How many of the tree's Kids elements name no dictionary (a page object the file lost) and were
  // left out as no page, as the first walk of the tree found them (a repair later takes them out).
  int32_t PagesLeftOut();
  // The object numbers those elements name, the first TPageTreeCount::kLostSaid of them.
  std::vector<int32_t> PagesLeftOutObjects();
  // Takes out of Kids arrays the elements that lead back to a node met before (a cycle, or a node
  // listed twice) and those that name no dictionary (no page on any road), and gives every node
  // whose Count is not true the number of pages it holds, as objects that override the file's: a
  // copy of the tree then neither loops nor lies, and holds the pages every road reads.
  void RepairPageTree();

  // Reference of page N (from 1) as EnumeratePages gives it, nil when there is none or the page is
  // written in place in Kids. Fills the inherited page attributes of the found page (Resources,
  // MediaBox, CropBox, Rotate of its nearest ancestors).
  TPDFIndRef* FindPage(int32_t N);
  // Every page of the tree in order, with its inherited attributes: the pages the walk that counts
  // them (CheckedCounts, by the page-tree rule) finds. Number 0: a page written in place in Kids,
  // which only then the slot holds; a page of its own is read by its number when it is used, so a
  // long tree costs a few bytes a page. Node: the attributes the nodes above it pass on.
  struct TPageSlot {
    int32_t Number = 0;
    int32_t Generation = 0;
    int32_t Node = -1;
    TPDFDictionary* InPlace = nullptr;
  };
  const std::vector<TPageSlot>& EnumeratePages();
  // Chooses Pages (numbers from 1, in the new order, repeats allowed) under the page tree root and
  // collects every object the new document needs.
  void SelectPages(const std::vector<int32_t>& Pages, bool DropOutlines);
  // The same for pages already found (as EnumeratePages gives them). The reader's objects are not
  // changed: the new catalog, root and pages are copies that stand in for the file's objects until
  // the next selection, so one document over one reader serves every page of a split. A link,
  // outline item or named destination into a page that was not chosen loses its destination, and
  // the destination trees keep only what leads into chosen pages. With DropDestinations the trees
  // are left out whole and every link by name loses its destination: a copy made only to be drawn,
  // which does not wait for a file's many names to be read.
  void SelectSlots(const std::vector<TPageSlot>& Slots, bool DropOutlines, bool DropDestinations = false);
  int32_t GetSelectedPageCount() const { return Collected.Count; }
  // Kids of the new page tree root of the last selection.
  int32_t GetSelectedKidCount() const { return selectedKids_; }
  int32_t GetPageObjectNumber(int32_t I) const { return Collected.GetItem(I - 1); }
  // The file's number of the I-th collected object (from 1) when the selection writes that object as
  // the file holds it; 0 for a copy the selection changed (catalog, page tree, pages, pruned links)
  // and for I out of range.
  int32_t UnchangedNumber(int32_t I) const;
  // The I-th collected object (from 1) as the selection parsed it, what GetObject with an arena
  // would give again, handed over once; nil when it was not kept (then the caller parses it). It
  // may be kept for later selections too: write it with AppendMappedText, change nothing in it.
  TPDFObject* TakeCollectedObject(int32_t I);
  // Appends what Obj->AppendMappedText(Text, Map) would when Obj is the kept parse of Number, from a
  // template of its text made at its first writing (the same objects, fonts above all, go into one
  // selection after another under other numbers); false, with Text as it was, otherwise.
  bool AppendKeptText(int32_t Number, TPDFObject* Obj, const TPDFReferenceMap& Map, std::string& Text);
  // Lets go of the parsed objects still kept (once the selection is written).
  void ForgetCollectedObjects();
  // The first object the last selection needs that the file's index holds in use but that cannot
  // be read (a copy would lose it); 0 when there is none.
  int32_t GetLostObject() const { return lostObject_; }
  // Destinations come from Shared, read there by the first document that needs them; every
  // document given the same Shared must be over the same file.
  void ShareDestinations(std::shared_ptr<TSmartPDFSharedDestinations> Shared) { sharedDests_ = std::move(Shared); }
  // The catalog holds a destination tree (its Names' Dests, or its own Dests), which a selection
  // reads whole before it copies a page, unless it leaves the trees out.
  bool HasDestinationTrees();
  // How many parses are kept for later selections.
  size_t KeptParseCount() const { return sharedParses_.size(); }
  // Numbers that hold an object: the reader's rows in use and the overrides, ascending.
  std::vector<int32_t> NumbersInUse() const;

  // Merge edits. NewNumber gives the merged file's number of a second file's object; references the
  // second file's objects get to the first file's objects hold negative numbers, which the merge
  // writes as the first file's numbers.
  void EnsureForm();
  TPDFArray* GetFormFields();
  TPDFArray* GetFormCO();
  bool GetNeedAppearances();
  bool HasForm() const { return AcroFormDict != nullptr; }
  using TMergedNumber = std::function<int32_t(int32_t Old)>;
  void MergeForm(TPDFArray* Fields, TPDFArray* CO, bool NeedAppearances, const TMergedNumber& NewNumber);
  void PushDownPageAttributes();
  void SetRootParent(int32_t Number, int32_t Generation);
  void AppendPages(int32_t Number, int32_t Generation, int32_t Count);
  bool HasOutlines();
  TPDFIndRef* GetOutlinesRef();
  void SetOutlinesRef(TPDFIndRef* Ref, const TMergedNumber& NewNumber);
  void MergeOutlines(TSmartPDFDocument& Second, const TMergedNumber& NewNumber);
  // Key of Page or of the nearest ancestor that has it, unresolved (TInheritanceWalk: a cycle or a
  // chain past the limit answers nil); nil when none.
  TPDFObject* GetInheritedValue(TPDFDictionary* Page, const std::string& Key);

 private:
  TPDFObject* Resolve(TPDFObject* Obj);
  TPDFDictionary* ResolveDict(TPDFObject* Obj) {
    Obj = Resolve(Obj);
    return Obj ? Obj->AsDictionary() : nullptr;
  }
  TPDFObject* CopyToArena(TPDFObject* Obj);
  void RegisterCatalog();
  void OutlineItems(TPDFDictionary* Outlines, std::vector<TPDFIndRef*>& Items);

  void LoadForm();
  TPDFObject* FormObject(int32_t Number);
  void RegisterFormEntry(const char* Key, TPDFObject* Value);

  void EnsureRootHasKids();
  // The index's last dictionary of Type Pages, or nil.
  TPDFIndRef* LastPagesNode();
  void PushDown(TPDFDictionary* Page, TPDFObject* const* Inherited);
  TPDFObject* CopyInto(TPDFStructure* To, TPDFObject* Obj);
  void ClearSelection();
  // The selection's root and pages: copies of the root and of the pages of Slots, standing in for
  // the file's.
  void SelectPageTree(const std::vector<TPageSlot>& Slots);
  // Collects what the selection needs from object Start on, leaving out EncryptNumber; KeptData
  // counts the stream data of the arenas kept for the writing over the calls of one selection.
  void CollectSelected(int32_t Start, int32_t EncryptNumber, int64_t& KeptData);

  using TDestEntry = TSmartPDFDestinations::TEntry;
  void IndexDestinations();
  std::shared_ptr<const TSmartPDFDestinations> ReadDestinations();
  // Object number of the page Dest leads to (names looked up in the index); 0 when it leads to no
  // page, -1 when there is no destination at all.
  int32_t DestinationPage(TPDFObject* Dest, TPDFStructure* Temp);
  bool DestinationKept(TPDFObject* Dest, TPDFStructure* Temp);
  bool ActionKept(TPDFObject* Action, TPDFStructure* Temp);
  // Whether Obj (its direct parts too) holds a Dest or GoTo action into a page not chosen; with
  // Apply those entries are removed.
  bool PruneDestinations(TPDFObject* Obj, TPDFStructure* Temp, bool Apply);
  void PruneDestinationTrees(TPDFDictionary* CatalogCopy);
  std::vector<int32_t> KeptDestinations(const std::unordered_map<int32_t, std::vector<int32_t>>& ByPage) const;
  TPDFObject* KeptDestinationValue(const TDestEntry& E);
  TPDFStructure* A() { return Reader->Arena.get(); }
  // Whether an object of the file, one the document changed or a copy of the selection holds Number.
  bool NumberTaken(int32_t Number) const;
  // The numbers for new objects after Highest (then below it where the file left them free), and
  // the next of them: EPDFLimitReached when none is left.
  pdfbase::TNewObjectNumbers NewNumbers(int32_t Highest) const;
  static int32_t TakeNewNumber(pdfbase::TNewObjectNumbers& Numbers);
  const TPageTreeCount& CheckedCounts();

  // The page of Slot (its dictionary written in place, or the object its number names); nil when
  // that is no dictionary.
  TPDFDictionary* SlotPage(const TPageSlot& Slot);
  // The values of Resources, MediaBox, CropBox and Rotate a page of Slot inherits (nil: none).
  using TInherited = std::array<TPDFObject*, 4>;
  const TInherited& SlotInherited(const TPageSlot& Slot) const;

  TPageTreeCount counts_;                  // the last walk over the tree, while countsChecked_
  std::vector<TPageSlot> slots_;           // the pages that walk found, in order
  std::vector<TInherited> nodeInherited_;  // what each node that walk entered passes on
  bool countsChecked_ = false;
  int32_t pagesLeftOut_ = -1;            // PagesLeftOut, from the first walk
  std::vector<int32_t> leftOutObjects_;  // PagesLeftOutObjects, likewise
  TPDFObject* lastInherited_[4] = {nullptr, nullptr, nullptr, nullptr};
  // The objects the form model reached, one instance per number (the reader's cache forgets).
  std::unordered_map<int32_t, TPDFObject*> formObjects_;
  std::unordered_map<int32_t, size_t> overrideIndex_;
  TObjectNumberMarks collectedSet_;

  // The current selection: its copies live in selArena_ and stand before every other object.
  std::unique_ptr<TPDFStructure> selArena_;
  // Arenas of parses the selection changed where they were (pruned links): they live as long as it.
  std::vector<std::unique_ptr<TPDFStructure>> selPinned_;
  int64_t pinnedData_ = 0;  // the stream data they hold
  std::unordered_map<int32_t, TPDFObject*> selOverrides_;
  std::unordered_set<int32_t> chosen_;  // numbers of the chosen pages (copies of repeats too)
  int32_t selHighest_ = -1;             // highest number given to a copy of a repeated page
  int32_t selectedKids_ = 0;
  bool namesLeftOut_ = false;  // the selection leaves the destination trees out, and links by name lose theirs
  int32_t lostObject_ = 0;
  // The objects the last selection parsed while collecting, by collection order, kept in their
  // arenas up to a bound so that writing the selection does not parse them again.
  std::vector<TPDFObject*> collectedObjects_;
  std::vector<std::unique_ptr<TPDFStructure>> collectedArenas_;
  // Lets the kept parses go when they take more than SharedParseBytes (between selections only:
  // a selection holds them).
  void BoundSharedParses();
  // What the kept parses take: their stream data and about a hundred bytes an object.
  int64_t SharedParseCost() const;
  std::unique_ptr<TPDFStructure> sharedArena_;
  std::unordered_map<int32_t, TPDFObject*> sharedParses_;
  std::unordered_map<int32_t, TPDFTextTemplate> sharedTexts_;  // of kept parses, as they are written
  TObjectNumberMarks neededBefore_;                            // numbers a selection collected
  std::unordered_set<int32_t> tooLarge_;                       // streams too large to be kept
  int64_t sharedData_ = 0;                                     // stream data of the kept parses and their templates
  // Destinations by name, read once for all selections (or taken from sharedDests_); dests_ is
  // where names are looked up, the index being read while it is read.
  std::shared_ptr<const TSmartPDFDestinations> destIndex_;
  const TSmartPDFDestinations* dests_ = nullptr;
  std::shared_ptr<TSmartPDFSharedDestinations> sharedDests_;
};

}  // namespace engine
