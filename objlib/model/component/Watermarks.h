// Watermark templates drawn on pages of a document: texts with placeholders, images and shapes, each
// in a new content stream over or under the page's content.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "objlib/model/component/WatermarkTemplates.h"

namespace objlib {

class TvnPDDocument;
class TvnPDPage;

// The document drawn on and what the caller supplies around it.
struct TvnWatermarkTarget {
  TvnPDDocument* Document = nullptr;
  // Lengths of the templates (positions, sizes; not line widths) to points; points when empty.
  std::function<double(double)> UnitToPoints;
  // The value of a placeholder "<%Name%>" that is not built in: (Name, Value, page number).
  std::function<void(const std::u16string&, std::u16string&, int32_t)> OnCalcVariables;
  // Document information by key ("Author", "Creator", "Subject", "Title"); read from the document's
  // Info when empty.
  std::function<std::u16string(const std::string&)> InfoText;

  double ToPoints(double Value) const { return UnitToPoints ? UnitToPoints(Value) : Value; }
};

// Draws Template (or each template of a group, in order) on every page of Pages (numbers from 1;
// numbers of no page are passed over). Templates of other classes draw nothing.
void InsertWatermark(const TvnWatermarkTarget& Target, const TvnWatermarkTemplate& Template,
                     const std::vector<int32_t>& Pages);

// Text with the built-in placeholders of PageNo replaced (without regard to case), then the others
// through OnCalcVariables. A value is never searched again, so one holding its own placeholder
// ends.
std::u16string ExpandPlaceholders(const TvnWatermarkTarget& Target, const std::u16string& Text, int32_t PageNo);

// One template on one page.
void DrawTextWatermark(const TvnWatermarkTarget& Target, const TvnTextWatermarkTemplate& Template, TvnPDPage& Page);
void DrawImageWatermark(const TvnWatermarkTarget& Target, const TvnImageWatermarkTemplate& Template, TvnPDPage& Page);
// Shapes draw into the page's current content (a new overlay when none is open).
void DrawShapeWatermark(const TvnWatermarkTarget& Target, const TvnShapeWatermark& Template, TvnPDPage& Page);

}  // namespace objlib
