// The base of the model's annotations: the entries every annotation shares (rectangle, flags F, border
// style BS, action A, page P), read lazily from the dictionary and cached; setters write through to
// the dictionary when there is one. The rectangle is held top-down: Bottom and Top are distances from
// the page's top edge.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objlib/model/document/Element.h"
#include "objlib/model/document/Rect.h"

namespace objlib {

class TvnPDAction;
class TvnPDPage;

// BS S: 0 "S", 1 "D", 2 "B", 3 "I", 4 "U".
enum TvnBorderStyle : uint8_t { bsSolid = 0, bsDashed, bsBeveled, bsInset, bsUnderline };

// Annotation flag bits F keeps (1 .. 512).
enum : uint16_t {
  afInvisible = 1,
  afHidden = 2,
  afPrint = 4,
  afNoZoom = 8,
  afNoRotate = 16,
  afNoView = 32,
  afReadOnly = 64,
  afLocked = 128,
  afToggleNoView = 256,
  afLockedContents = 512,
};

// The annotation kind of objects made over a dictionary read from a file.
constexpr uint8_t kAnnotKindFromDict = 19;

class TvnPDAnnot : public TvnPDElement {
 public:
  // A new annotation without a dictionary: an unread rectangle (all -1), border width 1.
  TvnPDAnnot();
  ~TvnPDAnnot() override;

  // Without a dictionary the cached rectangle; otherwise read again while any value is -1: own Rect,
  // else the last kid on this annotation's page (a kid without P always counts) with a Rect array.
  TvnPDRect* GetRect();
  // A free rectangle: Left e0, Bottom H - e1, Right e2, Top H - e3 (H the page height, 0 without one).
  void LoadRect(TvnPDArray* Array);
  // Integer F, its bits 1 .. 512; the cached set otherwise (0 until read).
  uint16_t GetFlags();
  // Caches the set; with a dictionary F := the integer.
  void SetFlags(uint16_t Value);
  void SetKind(uint8_t Value) { Kind = Value; }
  uint8_t GetAnnotKind() const { return Kind; }
  uint8_t GetBorderStyle();
  // Styles above 4 are written as "S".
  void SetBorderStyle(uint8_t Style);
  double GetBorderWidth();
  void SetBorderWidth(double Width);
  // Made on first use; the action of A when the dictionary has one.
  std::vector<std::unique_ptr<TvnPDAction>>& GetActions();
  // The page of P, else the parent when that is a page; cached.
  TvnPDPage* GetPage();
  void SetPage(TvnPDPage* Value) {
    Page = Value;
    PageRead = true;
  }

  void SetDict(TvnPDDictionary* Value) { Dict = Value; }
  void SetDocument(TvnPDDocument* Value) { Document = Value; }
  void SetParent(TvnPDElement* Value) { Parent = Value; }

  // Parent := reference to the parent element's dictionary (not when the parent element is a page).
  void UpdateDict() override;

 protected:
  // Over a dictionary read from a file: border width 0 until read.
  TvnPDAnnot(TvnPDDocument* ADoc, TvnPDDictionary* ADict, TvnPDElement* AParent);

  uint16_t Flags = 0;
  std::unique_ptr<TvnPDRect> Rect;
  uint8_t Kind = 0;
  std::unique_ptr<std::vector<std::unique_ptr<TvnPDAction>>> Actions;
  TvnPDPage* Page = nullptr;
  bool PageRead = false;
  double BorderWidth = 1.0;
  uint8_t BorderStyle = bsSolid;
};

// The name of a border style; "S" for values above 4.
const char* BorderStyleName(uint8_t Style);

}  // namespace objlib
