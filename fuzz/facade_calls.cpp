// Facade calls coded as bytes on a fuzzed document: the first byte tells how many call bytes follow
// (each call a byte naming it and bytes for its arguments), the rest is the document, loaded with
// LoadFromStream. Pages are selected, measured, drawn on (texts, boxes, notes, transparency, fonts),
// rendered at 36 dpi and the document saved to memory; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/api/Facade.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/EngineLimits.h"
#include "platform/rtl/Classes.h"

namespace {

struct TBytes {
  const uint8_t* Data;
  size_t Size;
  size_t At = 0;
  uint8_t Next() { return At < Size ? Data[At++] : 0; }
  double Number() { return static_cast<double>(static_cast<int8_t>(Next())) * 8 + Next() / 32.0; }
};

void Call(engine::TBriskPDF& F, TBytes& B) {
  switch (B.Next() % 18) {
    case 0:
      F.SelectPage(static_cast<int8_t>(B.Next()));
      break;
    case 1:
      F.GetPageWidth(), F.GetPageHeight(), F.GetPageRotation();
      break;
    case 2:
      F.GetPageBoxValue(B.Next() % 7, B.Next() % 7);
      break;
    case 3:
      F.SetPageRotation(static_cast<int32_t>(B.Next()) * 45 - 90);
      break;
    case 4:
      F.SetMeasurementUnits(B.Next() % 4);
      break;
    case 5:
      F.SetTransparency(static_cast<int8_t>(B.Next()));
      break;
    case 6:
      F.DrawBox(B.Number(), B.Number(), B.Number(), B.Number(), B.Next() % 4);
      break;
    case 7:
      F.SetFillColor(B.Next() / 255.0, B.Next() / 255.0, B.Next() / 255.0);
      break;
    case 8:
      F.SetLineWidth(B.Number());
      break;
    case 9:
      F.AddStandardFont(B.Next() % 16);
      break;
    case 10:
      F.SetTextSize(B.Number());
      break;
    case 11:
      F.SetTextAlignment(B.Next() % 7);
      break;
    case 12: {
      std::u16string Text;
      for (int I = B.Next() % 8; I > 0; --I) Text += static_cast<char16_t>(B.Next() | (B.Next() % 4) << 8);
      F.DrawText(B.Number(), B.Number(), Text);
      break;
    }
    case 13:
      F.AddNoteAnnotation(static_cast<int8_t>(B.Next()), u"t", B.Number(), B.Number(), B.Number(), B.Number(),
                          B.Number(), B.Number(), u"c", 1, 0, 0, B.Next() % 2);
      break;
    case 14: {
      platform::TMemoryStream Bmp;
      F.RenderPageToStream(static_cast<int8_t>(B.Next()), 0, Bmp, 36);
      break;
    }
    case 15:
      F.GetAnnotationCount(), F.GetAnnotationNumberProperty(B.Next() % 4, B.Next() % 12);
      break;
    case 16:
      F.GetSecurityInfo(B.Next() % 16);
      break;
    default:
      F.SetRenderOption(B.Next() % 8, B.Next() % 4);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The save writes one row per object number; huge numbers belong to the document load target.
  engine::EngineLimits().MaxObjectNumber = 1 << 16;
  const size_t Calls = std::min<size_t>(data[0], size - 1);
  TBytes B{data + 1, Calls};
  platform::TMemoryStream Stream;
  if (size > Calls + 1) Stream.Write(data + 1 + Calls, static_cast<int32_t>(size - 1 - Calls));
  Stream.SetPosition(0);
  engine::TBriskPDF F;
  if (F.LoadFromStream(Stream, "") != 1) return 0;
  try {
    while (B.At < B.Size) Call(F, B);
    F.SaveToString();
  } catch (const engine::EPDFLimitReached&) {
  }
  return 0;
}
