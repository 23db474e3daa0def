// The model of one page: its boxes (own, else inherited through the page tree), size, rotation and
// resources, and the conversion of top-down positions into PDF page coordinates. Only the page
// tree makes pages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "objlib/model/document/Element.h"
#include "objlib/model/document/Rect.h"
#include "objlib/model/pages/PageAttributes.h"

namespace platform {
class TStream;
}

namespace objlib {

class TvnPDResource;
class TvnPDContents;
class TvnPDContentStream;
class TvnPD8bitFont;
class TvnFont;
class TvnPDFormField;
class TvnPDRadioItem;
class TvnPDAction;
class TvnPDSignatureField;
class TvnPDSignature;

class TvnPDPage : public TvnPDElement {
 public:
  // ATree is the page tree that lists the page.
  TvnPDPage(TvnPDDocument* ADoc, TvnPDDictionary* APageDict, TvnPDElement* ATree);
  ~TvnPDPage() override;

  // Own box, else the inherited one (not cached here); null when neither exists. An own entry that
  // is no array raises ExBadPage "Bad Page object".
  TvnPDRect* GetMediaBox();
  TvnPDRect* GetCropBox();
  // |width| and |height| of the CropBox, else the MediaBox, else US Letter (612 x 792), the size a
  // page without any box is shown at. Rotation does not swap them.
  void GetSize(double& Width, double& Height);
  double GetWidth();
  double GetHeight();
  // Rotate when it is an integer (own, else inherited), else 0.
  int32_t GetRotate();
  // Rotate := Value mod 360 (the sign kept), created when missing.
  void SetRotate(int32_t Value);
  void SetMediaBox(double Left, double Bottom, double Right, double Top);
  // The PDF y of a position Y below the top edge: |H - Y|, H the height (the width at exactly 90 or
  // 270 degrees); 0 when H is 0.
  double TransformY(double Y);
  // The Resources dictionary the page's own content and what is added to the page use, one of the
  // page's own: the first call gives the page a copy of Resources that another page may read too
  // (an indirect one, or one inherited from the page tree; none gives an empty one), and of the
  // sub-dictionaries AddResource adds to that are indirect, so that nothing added reaches another
  // page or form. The Resources read before stay alive, unchanged.
  TvnPDResource* GetResources();
  // The Resources the page reads (own, else inherited), changing nothing; null when the page has none.
  TvnPDResource* FindResources();

  // The CropBox, else the MediaBox; null when the page has neither.
  TvnPDRect* GetBox();

  // Registers Object (an indirect object) under Name in the sub-dictionary of Kind (ExtGState,
  // ColorSpace, XObject, Font; other kinds do nothing) and its model object in the resources' list.
  // An entry of that name is replaced, so the name reaches the object given.
  void AddResource(uint8_t Kind, const std::string& Name, TvnPDBaseObject* Object);
  // A font to write Font with, registered under a new unused name in Resources (the page's when
  // null); null when the font has no name to write (its processor failed).
  TvnPD8bitFont* AddFontResource(const TvnFont& Font, TvnPDResource* Resources = nullptr);
  // Null when the page has no Contents (or one that is neither a stream nor an array).
  TvnPDContents* GetContents();

  // Annotations the page holds: listed ones (form fields, freed by their owners) and owned ones.
  void ListAnnotation(TvnPDElement* Annotation) { Annotations.push_back(Annotation); }
  void AddAnnotation(std::unique_ptr<TvnPDElement> Annotation);
  const std::vector<TvnPDElement*>& GetAnnotations() const { return Annotations; }
  int32_t AnnotationCount = 0;

  // ---- content and drawing (PageContent.cpp): y measured from the top edge ----
  // Opens a new content stream over (Overlay) or under the page's content: q new Q after it or
  // before it. The first time, the page gets a Contents array of its own (the one it names may be
  // other pages' too; no stream that another page or form reads is changed) and its own content is
  // shielded so that it leaves nothing to what follows it: between as many saves as it restores below
  // its start, plus one, and the restores that undo them, when that nests no deeper than
  // ObjlibLimits().MaxGraphicsStateDepth; otherwise, or when it leaves a string, array or inline
  // image open or has a filter the object layer does not decode, moved into a form XObject the page
  // draws. Raises ExLimitReached, the page unchanged, when its content is longer than
  // ObjlibLimits().ContentStreamLimit() allows reading.
  void BeginContent(bool Overlay);
  // A new registered content stream holding Text and CR LF.
  TvnPDContentStream* MakeContentStream(const std::string& Text);
  void UpdateContentLength();
  TvnPDContentStream* GetContentWriter() const { return ContentWriter; }
  // Every drawing call opens an overlay when no content is open.
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void Rectangle(double X1, double Y1, double X2, double Y2);
  void Stroke();
  void Fill();
  void FillAndStroke();
  void SetFillColor(uint8_t R, uint8_t G, uint8_t B);
  void SetStrokeColor(uint8_t R, uint8_t G, uint8_t B);
  void SetLineWidth(double Width);
  void SetTextRenderMode(uint8_t Mode);
  void SetTransparency(int32_t StrokePercent, int32_t FillPercent);
  void SetEvenOddFill(bool Value);
  // The next painting closes the current path first.
  void SetClosePath(bool Value);
  void DrawText(const std::u16string& Text, const TvnFont& Font, double X, double Y, uint8_t Mode, int32_t Angle);
  void DrawImage(platform::TStream& Data, uint8_t Kind, double X, double Y, bool Inline, double W, double H,
                 int32_t Angle);

  // ---- form fields, stamps and signature fields (Widgets.cpp, Appearances.cpp) ----
  // Writes Field's dictionaries (a parent and one widget per item for a radio group), their
  // appearances and actions; registers the field in AcroForm (a stamp stays out of it), in Annots and
  // as a new field object in the catalog's list, which this page lists.
  void AddFormField(TvnPDFormField& Field);
  // Action as a direct dictionary; a destination's numbers are turned into PDF coordinates on a copy,
  // so writing the action again writes the same numbers.
  std::unique_ptr<TvnPDDictionary> WriteAction(TvnPDAction& Action);
  // AA: action i under the key of trigger i (0 "E" .. 9 "C"; trigger 0 when the list is shorter).
  std::unique_ptr<TvnPDDictionary> WriteAdditionalActions(std::vector<std::unique_ptr<TvnPDAction>>& Actions,
                                                          const std::vector<uint8_t>& Triggers);
  // The AP dictionary of Field (of Item, for one radio item); FontName receives the font resource.
  std::unique_ptr<TvnPDDictionary> BuildAppearanceDict(TvnPDFormField& Field, std::string& FontName,
                                                       TvnPDRadioItem* Item);
  // A new registered Form XObject of Field in State (Down for pressed radio items).
  TvnPDObjectPtr BuildAppearanceStream(TvnPDFormField& Field, std::string& FontName, uint8_t Down, TvnPDRadioItem* Item,
                                       uint8_t State);
  // In turned Rotation quarter turns about its corner, as the field model turns it.
  static void RotateRect(const TvnPDRect& In, uint8_t Rotation, TvnPDRect& Out);
  // Set by an action for the calculate trigger; the next text field joins AcroForm CO.
  bool CalculateOrderPending = false;

  void UpdateDict() override;

  void SetInherited(std::unique_ptr<TvnPDInheritedProperty> AInherited) { Inherited = std::move(AInherited); }
  TvnPDInheritedProperty* GetInherited() const { return Inherited.get(); }

  int32_t PageNumber = 0;
  bool MediaBoxInherited = false;
  bool CropBoxInherited = false;

 private:
  TvnPDRect* Box(const char* Key, std::unique_ptr<TvnPDRect>& Own, bool& InheritedFlag, bool Media);
  // Writes an inherited attribute the page lacks into its dictionary, so the page keeps it when the
  // tree is flattened at save.
  void MaterialiseInherited();

  TvnPDContentStream* Writer();
  // Gives the page a Contents array of its own holding what it had (see BeginContent).
  TvnPDArray* OwnContentsArray();
  // Shields the page's own content as BeginContent says, its text read beforehand.
  void ShieldContent();
  // Puts the page's own content (TextLength bytes of text, read within Limit) into a form XObject
  // that List draws.
  void MoveContentIntoForm(TvnPDArray& List, int64_t TextLength, int64_t Limit);
  // While one AP dictionary is built, its streams share the font resource the first one made.
  bool ShareAppearanceFont = false;
  TvnPD8bitFont* SharedAppearanceFont = nullptr;

  TvnPDElement* Tree;
  // The page's Contents and the writers of the streams it made, held as elements so that the page's
  // own unit needs nothing of the content writer (PageContent.cpp makes and uses them);
  // ContentWriter is the writer drawing appends to.
  std::unique_ptr<TvnPDElement> Contents;
  std::vector<std::unique_ptr<TvnPDElement>> MadeStreams;
  TvnPDContentStream* ContentWriter = nullptr;
  // The page's own content was shielded in this session: what the model added since is balanced.
  bool ContentShielded = false;
  // GetResources gave the page Resources of its own; those it read before stay alive here.
  bool ResourcesOwned = false;
  std::vector<std::unique_ptr<TvnPDResource>> ResourcesReadBefore;
  std::vector<TvnPDElement*> Annotations;
  std::vector<std::unique_ptr<TvnPDElement>> OwnedAnnotations;
  std::vector<std::unique_ptr<TvnPD8bitFont>> AddedFonts;
  std::unique_ptr<TvnPDRect> MediaBox, CropBox;
  TvnPDInteger* RotateObject = nullptr;
  std::unique_ptr<TvnPDResource> OwnResources;
  std::shared_ptr<TvnPDResource> InheritedResources;
  std::unique_ptr<TvnPDInheritedProperty> Inherited;
};

}  // namespace objlib
