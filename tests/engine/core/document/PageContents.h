// What a file's pages show, as the document load reads them: per page its content text decoded and
// the resources the page can reach. Tests compare a written file's pages with its input's by this,
// not by exit codes: a copy that lost a content stream or an object a page refers to differs.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/objects/Structure.h"
#include "tests/engine/core/document/DocumentTestFiles.h"

namespace doctest {

struct TPageView {
  std::string Content;                 // the decoded content streams, in order
  std::vector<std::string> Resources;  // "Category/Name" of every resource entry that names an object

  bool operator==(const TPageView& O) const { return Content == O.Content && Resources == O.Resources; }
};

inline std::string Describe(const TPageView& P) {
  std::string S = std::to_string(P.Content.size()) + " content bytes, resources:";
  for (const std::string& R : P.Resources) S += " " + R;
  return S;
}

// Every page of Bytes; nullopt when the file does not load. MaxPages bounds the pages read.
inline std::optional<std::vector<TPageView>> ReadPageViews(const std::string& Bytes, int32_t MaxPages = 1 << 20) {
  engine::TPDFDocument Doc;
  if (LoadBytes(Doc, Bytes) != engine::TPDFDocument::LoadOK || !Doc.PageTree) return std::nullopt;
  std::vector<TPageView> Pages;
  const int32_t Count = std::min(Doc.PageTree->GetPageCount(), MaxPages);
  for (int32_t N = 1; N <= Count; ++N) {
    TPageView View;
    engine::TPDFDictionary* Page = Doc.PageTree->FindPageReadOnly(N);
    if (Page != nullptr) {
      for (engine::TPDFStream* S : engine::TPDFPageTree::GetContentStreams(Page)) {
        std::string Data;
        S->DecodeWith(Data);
        View.Content += Data;
      }
      if (engine::TPDFDictionary* Res = engine::TPDFPageTree::GetInheritedResources(Page)) {
        for (int32_t I = 0; I < Res->GetCount(); ++I) {
          const engine::TPDFDictEntry E = Res->GetEntry(I);
          engine::TPDFObject* V = E.Value != nullptr && E.Value->IsIndRef() ? E.Value->AsIndRef()->Resolve() : E.Value;
          if (V == nullptr || !V->IsDictionary()) continue;
          engine::TPDFDictionary* Category = V->AsDictionary();
          for (int32_t J = 0; J < Category->GetCount(); ++J) {
            const engine::TPDFDictEntry R = Category->GetEntry(J);
            engine::TPDFObject* Target =
                R.Value != nullptr && R.Value->IsIndRef() ? R.Value->AsIndRef()->Resolve() : R.Value;
            if (Target != nullptr && !Target->IsNull()) View.Resources.push_back(E.Key->Text + "/" + R.Key->Text);
          }
        }
        std::sort(View.Resources.begin(), View.Resources.end());
      }
    }
    Pages.push_back(std::move(View));
  }
  return Pages;
}

}  // namespace doctest
