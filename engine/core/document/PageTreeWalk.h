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
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/objects/Structure.h"

namespace engine {

class TPDFDiagnostics;

enum class TPageTreeKind : uint8_t { Other, Page, Pages };

// What a dictionary met in a Kids array is: a node (Type Pages, or no Type and Kids), a page (Type
// Page, or a dictionary that is no node and has Contents), or neither.
TPageTreeKind PageTreeKind(TPDFDictionary* Dict);

// The dictionary that roots a document's pages, from what its catalog's Pages entry holds (resolved):
// Pages itself when it is a node, a lone page or any dictionary with Kids; when its Type names
// another kind (an image, a font), LastPagesNode (the file's last dictionary of Type Pages, nil when
// there is none) stands in. Nil means the file has no page tree. The loader and the direct access
// both take this rule, so that what one refuses the other refuses too.
TPDFDictionary* PageTreeRootOf(TPDFDictionary* Pages, const std::function<TPDFDictionary*()>& LastPagesNode);

// The root of the page tree a catalog names: its Pages entry (a reference Resolve follows, or a
// dictionary written in place) by PageTreeRootOf's rule. Nil when Catalog is nil or names no page
// tree. Whether a file has pages is decided by this on every road: the loader, and the
// direct-access reader behind extraction and the program's page loaders.
TPDFDictionary* CatalogPageTreeRoot(TPDFDictionary* Catalog, const TPDFRefResolver& Resolve,
                                    const std::function<TPDFDictionary*()>& LastPagesNode);

// What every road says of a file whose catalog leads to no page tree by that rule, neither by its
// cross-reference index nor by the index a scan of the file rebuilt.
extern const char kNoPageTreeEvenAfterRebuild[];

// A root PageTreeRootOf took that is itself a page (no Kids; a page by PageTreeKind), as a file
// whose page tree node was lost leaves it: every reader puts a node above it, so that the file
// reads as that one page on every road, and records kLonePageRootRepair.
bool IsLonePageRoot(TPDFDictionary* Root);
extern const char kLonePageRootRepair[];

// The Count entry of a node as written: rounded, references resolved by the dictionary's owner;
// -1 when there is none or it is no number.
int64_t DeclaredPageCount(TPDFDictionary* Node);

struct TPageTreeCount {
  // A Kids element that leads to a node met before: Holder's Kids element Index names Target.
  struct TCut {
    int32_t Holder = 0;
    int32_t Index = 0;
    int32_t Target = 0;
    int32_t TargetGeneration = 0;
  };
  int64_t Pages = 0;       // pages found, a page listed twice counted twice
  bool CountsTrue = true;  // every node's Count is the pages found below it (elements naming no object count)
  bool TooDeep = false;    // nodes below EngineLimits().MaxNestingDepth levels were not entered
  // Pages found below each node, by object number (the root under the number given to the walk).
  std::unordered_map<int32_t, int64_t> NodePages;
  std::vector<TCut> Cuts;
  // The first node whose Count is wrong: its number and what it claims.
  int32_t WrongNode = 0;
  int64_t WrongCount = 0;
};

// Walks the tree under Root (object RootNumber) without changing it, Resolve giving the objects of
// Kids references (the arena's own resolution when empty); a page held directly in Kids counts as a
// page, a node held there is not entered. Elements that name no object
// count one page when CountDangling (a reader that puts a blank page there) and none otherwise; a
// Count that counts them is true either way: the page is missing, the count does not lie. Depth is bounded by
// EngineLimits().MaxNestingDepth, pages by 2^31 - 1.
TPageTreeCount CountPageTree(TPDFDictionary* Root, int32_t RootNumber, const TPDFRefResolver& Resolve,
                             bool CountDangling);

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

// Records in Sink what the walk found wrong: a Count that is not true (and that the pages are
// counted by walking the tree instead), the cycles it cut, a tree too deep to walk whole.
void RecordPageTreeFindings(TPDFDiagnostics* Sink, const TPageTreeCount& Walk, const std::string& Reader);

}  // namespace engine
