// Counting a page tree by walking it, for both the loaded document and the direct-access reader.
//
// A file's /Count entries are only claims: negative, huge or simply wrong counts are common in
// damaged files, and a reader that trusts them finds no page, or two billion. The walk here visits
// every node once and counts the pages its Kids hold, so that a reader can tell whether the claims
// hold and, where they do not, count and find pages by what the tree really holds. It also finds
// the Kids elements that lead back to a node met before (a cycle, or a node listed twice), which
// every walk must cut and a copier must not write out again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/objects/Structure.h"
#include "pdfbase/document/PageTreeEntriesText.h"
#include "pdfbase/document/PageTreeRule.h"

namespace engine {

class TPDFDiagnostics;

// The rules themselves are pdfbase's (PageTreeRule.h), which the object-level model follows too;
// here they read the engine's objects.
using pdfbase::kLonePageRootRepair;
using pdfbase::kNoPageTreeEvenAfterRebuild;
using pdfbase::TPageTreeCount;
using pdfbase::TPageTreeKind;

// What the object a reference names is by the page-tree rules, told without parsing it
// (TPDFIndObj::TellPageKind): true, with Kind a page or neither; false where it must be resolved.
using TPDFPageKindTeller = std::function<bool(TPDFIndRef* Ref, TPageTreeKind& Kind)>;

// What a count reads of the page-tree node a reference names, read without parsing it
// (TPDFIndObj::ReadPlainNode): true, with Node filled; false where it must be resolved.
using TPDFPageNodeReader = std::function<bool(TPDFIndRef* Ref, pdfbase::TPlainPageTreeNode& Node)>;

// The engine's objects as the page-tree rules read them; references resolved by Resolve (the
// arena's own resolution when nil or empty), and first told by Tell where it is given, so that a
// walk of a long tree builds no page.
struct TPDFPageTreeAccess {
  using TNode = TPDFDictionary*;
  using TKids = TPDFArray*;
  const TPDFRefResolver* Resolve = nullptr;
  const TPDFPageKindTeller* Tell = nullptr;
  pdfbase::TPageTreeEntries Entries(TPDFDictionary* Dict) const;
  int64_t DeclaredCount(TPDFDictionary* Node) const;
  TPDFArray* Kids(TPDFDictionary* Node) const;
  int32_t KidCount(TPDFArray* Kids) const;
  pdfbase::TPageTreeKid<TPDFDictionary*> Kid(TPDFArray* Kids, int32_t Index) const;
  // Kid for an element given as it stands; where Tell tells no page and ReadNode reads a node from
  // its text, that node goes into Node and the element is left unresolved.
  pdfbase::TPageTreeKid<TPDFDictionary*> KidOf(TPDFObject* Element, const TPDFPageNodeReader* ReadNode,
                                               std::shared_ptr<const pdfbase::TPlainPageTreeNode>* Node) const;
  const TPDFRefResolver& Resolver() const;
};

// What a dictionary met in a Kids array is (pdfbase::PageTreeKindOf).
TPageTreeKind PageTreeKind(TPDFDictionary* Dict);

// pdfbase::PageTreeRootOf over the engine's objects. The loader and the direct access both take
// this rule, so that what one refuses the other refuses too.
TPDFDictionary* PageTreeRootOf(TPDFDictionary* Pages, const std::function<TPDFDictionary*()>& LastPagesNode);

// The root of the page tree a catalog names: its Pages entry (a reference Resolve follows, or a
// dictionary written in place) by PageTreeRootOf's rule. Nil when Catalog is nil or names no page
// tree. Whether a file has pages is decided by this on every road: the loader, and the
// direct-access reader behind extraction and the program's page loaders.
TPDFDictionary* CatalogPageTreeRoot(TPDFDictionary* Catalog, const TPDFRefResolver& Resolve,
                                    const std::function<TPDFDictionary*()>& LastPagesNode);

// A root PageTreeRootOf took that is itself a page (pdfbase::IsLonePage): every reader puts a node
// above it, so that the file reads as that one page on every road, and records kLonePageRootRepair.
bool IsLonePageRoot(TPDFDictionary* Root);

// The Count entry of a node as written: rounded, references resolved by the dictionary's owner;
// -1 when there is none or it is no number.
int64_t DeclaredPageCount(TPDFDictionary* Node);

// pdfbase::CountPageTree over the engine's objects, nodes entered down to
// pdfbase::kMaxPageTreeDepth levels; pages told by Tell and nodes read by ReadNode where they are
// given, so that a count of a plainly written tree builds neither (the answer is the one a walk
// over the parsed objects gives).
TPageTreeCount CountPageTree(TPDFDictionary* Root, int32_t RootNumber, const TPDFRefResolver& Resolve,
                             const TPDFPageKindTeller* Tell = nullptr, const TPDFPageNodeReader* ReadNode = nullptr);

// The walk up a page's /Parent chain for the attributes it inherits (Resources, MediaBox, CropBox,
// Rotate), the same for the loaded document and the direct-access reader, allocating nothing. It
// visits Start, then each Parent: a reference resolved by Resolve (the arena's own resolution when
// empty) or a dictionary written in place. It ends, with Node() nil, at a Parent that is absent or
// no dictionary, at a cycle (a node met again), or after EngineLimits().MaxReferenceChain Parents,
// so that a damaged chain answers "absent" rather than a value from a loop.
class TInheritanceWalk {
 public:
  TInheritanceWalk(TPDFDictionary* Start, const TPDFRefResolver& Resolve);
  TPDFDictionary* Node() const { return node_; }
  void Next();

 private:
  TPDFDictionary* node_;
  const TPDFRefResolver& resolve_;
  // Cycles are found by Brent's method: a mark left at every power-of-two step, which the walk
  // meets again only inside a loop (at most twice round it).
  TPDFDictionary* mark_;
  int32_t steps_ = 0;
  int32_t power_ = 1;
  int32_t sinceMark_ = 0;
};

// The first dictionary of that walk holding Key; nil when none does.
TPDFDictionary* FindInheritedHolder(TPDFDictionary* Start, const std::string& Key,
                                    const TPDFRefResolver& Resolve = nullptr);

// Records in Sink what the walk found wrong (pdfbase::SayPageTreeFindings).
void RecordPageTreeFindings(TPDFDiagnostics* Sink, const TPageTreeCount& Walk, const std::string& Reader);

}  // namespace engine
