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

namespace engine {

class TPDFObject;
class TPDFDictionary;
class TPDFDiagnostics;

enum class TPageTreeKind : uint8_t { Other, Page, Pages };

// What a dictionary met in a Kids array is: a node (Type Pages, or no Type and Kids), a page (Type
// Page, or a dictionary that is no node and has Contents), or neither.
TPageTreeKind PageTreeKind(TPDFDictionary* Dict);

// The Count entry of a node as written: rounded, references resolved by the dictionary's owner;
// -1 when there is none or it is no number.
int64_t DeclaredPageCount(TPDFDictionary* Node);

// The object a reference names (a Kids element, or a Kids entry held as an object of its own), or
// nil. A page held directly in Kids counts as a page; a node held there is not entered.
using TPageTreeResolver = std::function<TPDFObject*(TPDFObject* Reference)>;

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

// Walks the tree under Root (object RootNumber) without changing it. Elements that name no object
// count one page when CountDangling (a reader that puts a blank page there) and none otherwise; a
// Count that counts them is true either way: the page is missing, the count does not lie. Depth is bounded by
// EngineLimits().MaxNestingDepth, pages by 2^31 - 1.
TPageTreeCount CountPageTree(TPDFDictionary* Root, int32_t RootNumber, const TPageTreeResolver& Resolve,
                             bool CountDangling);

// Records in Sink what the walk found wrong: a Count that is not true (and that the pages are
// counted by walking the tree instead), the cycles it cut, a tree too deep to walk whole.
void RecordPageTreeFindings(TPDFDiagnostics* Sink, const TPageTreeCount& Walk, const std::string& Reader);

}  // namespace engine
