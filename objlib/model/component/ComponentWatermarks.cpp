// The component's watermarks and text with tags, drawn on the pages a page-range text names, in the
// component's unit. Like every change, they need a loaded document: after a save they do nothing
// until the document is read again.
#include "objlib/model/component/Component.h"
#include "objlib/model/component/ComponentInformation.h"
#include "objlib/model/component/PageRange.h"
#include "objlib/model/component/TaggedText.h"
#include "objlib/model/component/Watermarks.h"
#include "objlib/model/document/Document.h"
#include "platform/rtl/Classes.h"

namespace objlib {

TvnWatermarkTarget TvnCustomPDFDocument::WatermarkTarget() {
  TvnWatermarkTarget T;
  T.Document = LoadedDocument();
  const uint8_t Unit = GetMeasurementUnit();
  T.UnitToPoints = [Unit](double V) { return UnitToPoints(Unit, V); };
  if (OnCalcVariables)
    T.OnCalcVariables = [this](const std::u16string& Name, std::u16string& Value, int32_t PageNo) {
      OnCalcVariables(this, Name, Value, PageNo);
    };
  T.InfoText = [this](const std::string& Key) {
    const TvnPDFInfo* Info = GetDocInfo();
    if (Info == nullptr) return std::u16string();
    if (Key == "Author") return Info->GetAuthor();
    if (Key == "Creator") return Info->GetCreator();
    if (Key == "Subject") return Info->GetSubject();
    if (Key == "Title") return Info->GetTitle();
    return std::u16string();
  };
  return T;
}

void TvnCustomPDFDocument::InsertWatermark(const TvnWatermarkTemplate& Template, const std::string& PageRange) {
  const TvnWatermarkTarget Target = WatermarkTarget();
  if (Target.Document == nullptr) return;
  const int32_t Count = Target.Document->GetPageCount();
  if (Count < 1) return;
  std::vector<int32_t> Pages;
  ExpandPageRange(PageRange, Count, Pages);
  objlib::InsertWatermark(Target, Template, Pages);
}

// The extended document is made and destroyed beside its virtual text stamps, so that its table of
// virtual functions is made in this unit and the component's core needs nothing of the stamps.
TvnExPDFDocument::TvnExPDFDocument() = default;

TvnExPDFDocument::~TvnExPDFDocument() = default;

void TvnExPDFDocument::InsertTaggedText(const std::u16string& Text, const std::string& PageRange, double X, double Y) {
  const TvnWatermarkTarget Target = WatermarkTarget();
  if (Target.Document == nullptr) return;
  const int32_t Count = Target.Document->GetPageCount();
  if (Count < 1) return;
  std::vector<int32_t> Pages;
  ExpandPageRange(PageRange, Count, Pages);
  objlib::InsertTaggedText(Target, Text, Pages, X, Y);
}

void TvnExPDFDocument::InsertTaggedTextAllPages(const std::u16string& Text, double X, double Y) {
  const int32_t Count = GetPageCount();
  if (Count < 1) return;
  InsertTaggedText(Text, "1-" + std::to_string(Count), X, Y);
}

}  // namespace objlib
