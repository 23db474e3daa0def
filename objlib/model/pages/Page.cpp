/*
 * Gives access to one page's boxes, rotation and resources, and writes changes back into the
 * page's dictionary. Reads look in the page's own dictionary first and then in Inherited, with
 * parsed boxes, the rotation object and resource wrappers cached on the page. Calls that add
 * resources go through GetResources, which first gives the page its own copy, whereas
 * FindResources only reads. UpdateDict then completes the dictionary, copying inherited values in
 * and renewing the Parent link.
 */
#include "objlib/model/pages/Page.h"

#include <cmath>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/fonts/SimpleFont.h"
#include "objlib/model/graphics/ColorSpaces.h"
#include "objlib/model/pages/Resources.h"
#include "objlib/model/pages/XObjects.h"

namespace objlib {

namespace {

// Used by GetSize only when neither a crop box nor a media box is found on the page or through
// Inherited.
constexpr double kDefaultWidth = 612, kDefaultHeight = 792;

// Values are stored in the order given, so box callers must pass left, bottom, right, top.
std::unique_ptr<TvnPDArray> RealArray(TvnPDObjectResolver* Doc, std::initializer_list<double> Values) {
  auto A = std::make_unique<TvnPDArray>(Doc);
  for (double V : Values) A->Add(std::make_unique<TvnPDReal>(V));
  return A;
}

}  // namespace

TvnPDPage::TvnPDPage(TvnPDDocument* ADoc, TvnPDDictionary* APageDict, TvnPDElement* ATree)
    : TvnPDElement(ADoc, APageDict, ATree), Tree(ATree) {}

TvnPDPage::~TvnPDPage() = default;

// An entry on the page itself is parsed once and kept in Own; one that is present but not an array
// throws rather than falling back to Inherited. An inherited box is returned without being cached
// here, so it stays the ancestor's object and must not be edited as if it were the page's. The
// result is null when neither source has a box.
TvnPDRect* TvnPDPage::Box(const char* Key, std::unique_ptr<TvnPDRect>& Own, bool& InheritedFlag, bool Media) {
  if (Own) return Own.get();
  TvnPDBaseObject* V = Dict->Lookup(Key);
  if (V != nullptr) {
    if (!V->IsArray()) throw ExBadPage("Bad Page object");
    Own = TvnPDRect::CreateFromArray(static_cast<TvnPDArray*>(V));
    return Own.get();
  }
  if (Inherited == nullptr) return nullptr;
  InheritedFlag = true;
  return Media ? Inherited->GetMediaBox() : Inherited->GetCropBox();
}

TvnPDRect* TvnPDPage::GetMediaBox() { return Box("MediaBox", MediaBox, MediaBoxInherited, true); }
TvnPDRect* TvnPDPage::GetCropBox() { return Box("CropBox", CropBox, CropBoxInherited, false); }

// The crop box wins over the media box, even when the crop box is inherited and the media box is
// the page's own. Absolute differences let corners come in either order: Left 612 and Right 0
// still give a width of 612. Rotation is not applied here.
void TvnPDPage::GetSize(double& Width, double& Height) {
  TvnPDRect* R = GetCropBox();
  if (R == nullptr) R = GetMediaBox();
  if (R == nullptr) {
    Width = kDefaultWidth;
    Height = kDefaultHeight;
    return;
  }
  Width = std::fabs(R->Right - R->Left);
  Height = std::fabs(R->Top - R->Bottom);
}

double TvnPDPage::GetWidth() {
  double W, H;
  GetSize(W, H);
  return W;
}

double TvnPDPage::GetHeight() {
  double W, H;
  GetSize(W, H);
  return H;
}

// RotateObject caches only an integer found through the page's own dictionary. An inherited angle
// is asked for again on each call, and an own entry of another type counts as 0 without consulting
// Inherited.
int32_t TvnPDPage::GetRotate() {
  if (RotateObject != nullptr) return RotateObject->GetValue();
  TvnPDBaseObject* R = Dict->Lookup("Rotate");
  if (R == nullptr) return Inherited != nullptr ? Inherited->GetRotate() : 0;
  if (!R->IsInteger()) return 0;
  RotateObject = static_cast<TvnPDInteger*>(R);
  return RotateObject->GetValue();
}

void TvnPDPage::SetRotate(int32_t Value) {
  const int32_t V = Value % 360;
  // Called for its side effect: it fills RotateObject if the page has an integer entry. When the
  // angle is merely inherited RotateObject stays null, so the page gets an entry of its own and
  // the ancestor keeps its value.
  GetRotate();
  if (RotateObject != nullptr) {
    RotateObject->SetValue(V);
  } else {
    Dict->SetValue("Rotate", std::make_unique<TvnPDInteger>(V));
    RotateObject = static_cast<TvnPDInteger*>(Dict->LookupRaw("Rotate"));
  }
  Dict->Modified = true;
}

void TvnPDPage::SetMediaBox(double Left, double Bottom, double Right, double Top) {
  // Reads the page's own entry directly instead of through GetMediaBox, which could hand back an
  // ancestor's rectangle and, for a non-array, throw. An entry that is no array or has fewer than
  // four items is replaced by a new array.
  if (!MediaBox) {
    TvnPDBaseObject* V = Dict->Lookup("MediaBox");
    if (V != nullptr && V->IsArray() && static_cast<TvnPDArray*>(V)->GetCount() >= 4)
      MediaBox = TvnPDRect::CreateFromArray(static_cast<TvnPDArray*>(V));
  }
  if (MediaBox) {
    MediaBox->SetRect(Left, Bottom, Right, Top);
  } else {
    Dict->SetValue("MediaBox", RealArray(Dict->GetDoc(), {Left, Bottom, Right, Top}));
    MediaBox = TvnPDRect::CreateFromArray(static_cast<TvnPDArray*>(Dict->LookupRaw("MediaBox")));
  }
  MediaBoxInherited = false;
  Dict->Modified = true;
}

// Flips a vertical coordinate against the page height, using the width as height when the page is
// turned by 90 or 270. On a 612 by 792 page, Y = 100 gives 692 unrotated and 512 at 90. The result
// is never negative: Y = 800 unrotated gives 8.
double TvnPDPage::TransformY(double Y) {
  double W, H;
  GetSize(W, H);
  const int32_t R = GetRotate();
  if (R == 90 || R == 270) H = W;
  if (H == 0) return 0;
  return std::fabs(H - Y);
}

// Read-only counterpart of GetResources: it copies nothing and may return null. The result can
// wrap a dictionary that other pages use, so additions must go through GetResources.
TvnPDResource* TvnPDPage::FindResources() {
  if (OwnResources) return OwnResources.get();
  if (TvnPDDictionary* R = AsDict(Dict->Lookup("Resources"))) {
    OwnResources = std::make_unique<TvnPDResource>(Document, R, this);
    return OwnResources.get();
  }
  if (Inherited != nullptr) {
    if (!InheritedResources) InheritedResources = Inherited->ShareResources();
    return InheritedResources.get();
  }
  return nullptr;
}

TvnPDResource* TvnPDPage::GetResources() {
  if (ResourcesOwned) return OwnResources.get();
  // A Resources dictionary written in the page is the page's alone; an indirect one may be named by
  // other pages or forms too, and an inherited one is read by every page below its node. Added
  // entries (a watermark's graphics state and font, a picture) would reach them all.
  TvnPDDictionary* Own = AsDict(Dict->LookupRaw("Resources"));
  // The raw lookup does not follow references, so an indirect Resources entry lands here as well
  // as a missing one. The copy starts from what the page could read so far, which keeps names
  // already used in its content resolvable.
  if (Own == nullptr) {
    TvnPDDictionary* Read = AsDict(Dict->Lookup("Resources"));
    if (Read == nullptr && Inherited != nullptr)
      if (TvnPDResource* R = Inherited->GetResources()) Read = R->GetDict();
    Dict->SetValue("Resources", Read != nullptr ? DirectCopy(*Read, Dict->GetDoc())
                                                : std::make_unique<TvnPDDictionary>(Dict->GetDoc()));
    Own = static_cast<TvnPDDictionary*>(Dict->LookupRaw("Resources"));
  }
  // The same for the sub-dictionaries AddResource adds to.
  for (const uint8_t Kind : {rkExtGState, rkColorSpace, rkXObject, rkFont}) {
    const char* Key = ResourceKindKey(Kind);
    TvnPDBaseObject* Raw = Own->LookupRaw(Key);
    // Sub-dictionaries written directly inside Own already belong to it; only referenced ones need
    // copying.
    if (Raw == nullptr || !Raw->IsRef()) continue;
    if (TvnPDDictionary* Sub = AsDict(Own->Lookup(Key))) Own->SetValue(Key, DirectCopy(*Sub, Own->GetDoc()));
  }
  Own->Modified = true;
  Dict->Modified = true;
  // The earlier wrapper is kept alive, not destroyed, because callers of FindResources may still
  // hold pointers to it.
  if (OwnResources && OwnResources->GetDict() != Own) ResourcesReadBefore.push_back(std::move(OwnResources));
  if (!OwnResources) OwnResources = std::make_unique<TvnPDResource>(Document, Own, this);
  ResourcesOwned = true;
  return OwnResources.get();
}

// Fills in only entries the page lacks, so its own values are never overridden. A rotation of 0 is
// left out because GetRotate gives 0 for a missing entry anyway.
void TvnPDPage::MaterialiseInherited() {
  if (Inherited == nullptr) return;
  if (Dict->LookupRaw("MediaBox") == nullptr)
    if (TvnPDRect* M = Inherited->GetMediaBox())
      Dict->SetValue("MediaBox", RealArray(Dict->GetDoc(), {M->Left, M->Bottom, M->Right, M->Top}));
  if (Dict->LookupRaw("CropBox") == nullptr)
    if (TvnPDRect* C = Inherited->GetCropBox())
      Dict->SetValue("CropBox", RealArray(Dict->GetDoc(), {C->Left, C->Bottom, C->Right, C->Top}));
  if (Dict->LookupRaw("Rotate") == nullptr)
    if (const int32_t R = Inherited->GetRotate(); R != 0) Dict->SetValue("Rotate", std::make_unique<TvnPDInteger>(R));
  if (Dict->LookupRaw("Resources") == nullptr)
    if (TvnPDResource* R = Inherited->GetResources()) {
      TvnPDDictionary* RD = R->GetDict();
      // An indirect dictionary can stay shared by reference; a direct one has no object number to
      // point to, so it is cloned.
      if (RD->IsIndirect())
        Dict->SetValue("Resources", std::make_unique<TvnPDIndirectRef>(RD->ObjNum, RD->GenNum));
      else
        Dict->SetValue("Resources", RD->Clone());
    }
}

void TvnPDPage::UpdateDict() {
  Dict->Modified = true;
  Dict->Written = false;
  MaterialiseInherited();
  if (OwnResources) OwnResources->UpdateDict();
  Dict->Remove("Parent");
  // A reference needs an object number, so Parent is written only if the tree node's dictionary is
  // indirect; otherwise the page is left without one.
  if (TvnPDDictionary* P = Tree->GetDict(); P != nullptr && P->IsIndirect())
    Dict->Add("Parent", std::make_unique<TvnPDIndirectRef>(P->ObjNum, P->GenNum));
}

TvnPDRect* TvnPDPage::GetBox() {
  if (TvnPDRect* C = GetCropBox()) return C;
  return GetMediaBox();
}

// Registers Object both in the resource wrapper and in the dictionary. Kinds other than the four
// listed are ignored, as is a null Object.
void TvnPDPage::AddResource(uint8_t Kind, const std::string& Name, TvnPDBaseObject* Object) {
  const char* Key = ResourceKindKey(Kind);
  if (Object == nullptr || Key == nullptr ||
      (Kind != rkExtGState && Kind != rkColorSpace && Kind != rkXObject && Kind != rkFont))
    return;
  TvnPDResource* Res = GetResources();
  TvnPDDictionary* ResDict = Res->GetDict();
  TvnPDDictionary* Sub = AsDict(ResDict->Lookup(Key));
  if (Sub == nullptr) {
    // Missing, or something that is no dictionary: a fresh one takes its place.
    ResDict->SetValue(Key, std::make_unique<TvnPDDictionary>(ResDict->GetDoc()));
    Sub = static_cast<TvnPDDictionary*>(ResDict->LookupRaw(Key));
  }
  switch (Kind) {
    case rkExtGState:
      Res->GetExtGState(Name);
      if (TvnPDDictionary* D = AsDict(Object)) Res->AddExtGState(std::make_unique<TvnPDGState>(Document, Name, D, Res));
      break;
    case rkColorSpace:
      Res->GetColorSpace(Name);
      Res->AddColorSpace(TvnPDColorSpace::CreateFromObject(Object, Name));
      break;
    case rkXObject:
      Res->GetXObject(Name);
      Res->AddXObject(TvnPDXObject::CreateXObject(Document, Res, Name, Object));
      break;
    case rkFont:
      Res->GetFont(Name);
      Res->AddFont(TvnPDFont::CreateFont(Document, Res, AsDict(Object), Name));
      break;
  }
  // The entry stores only a number and generation, so Object must already have its object number
  // when this is called.
  Sub->SetValue(Name, std::make_unique<TvnPDIndirectRef>(Object->ObjNum, Object->GenNum));
  Sub->Modified = true;
  ResDict->Modified = true;
}

// Returns null if no font can be created, its BaseFont is empty or no dictionary gets built. The
// page owns the font through AddedFonts, so the caller must not delete the returned pointer.
TvnPD8bitFont* TvnPDPage::AddFontResource(const TvnFont& Font, TvnPDResource* Resources) {
  TvnPDResource* Res = Resources != nullptr ? Resources : GetResources();
  std::unique_ptr<TvnPD8bitFont> F = TvnPD8bitFont::CreateFromFont(Document, Font, Res);
  if (!F || F->BaseFont.empty()) return nullptr;
  // The name has to be chosen and set before the font is registered, since AddResource files the
  // dictionary under it.
  const std::string Name = Res->NewUnusedResourceName(rkFont);
  F->SetResourceName(Name);
  F->BuildDict();
  if (F->GetDict() == nullptr) return nullptr;
  AddResource(rkFont, Name, F->GetDict());
  AddedFonts.push_back(std::move(F));
  return AddedFonts.back().get();
}

void TvnPDPage::AddAnnotation(std::unique_ptr<TvnPDElement> Annotation) {
  if (!Annotation) return;
  // The plain pointer is taken before the move, which leaves Annotation empty. OwnedAnnotations
  // holds ownership, so an entry removed there must also leave Annotations.
  Annotations.push_back(Annotation.get());
  OwnedAnnotations.push_back(std::move(Annotation));
}

}  // namespace objlib
