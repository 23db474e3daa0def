// The input as a text with tags (UTF-8) drawn on a blank page and saved: open tags and quoted values
// end at the text's end, unknown attributes are passed over, and only a SIZE that is no number
// raises.
#include <cstdint>
#include <string>

#include "fuzz/support/OnePagePdf.h"
#include "objlib/model/component/TaggedText.h"
#include "objlib/model/document/Document.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Texts longer than this only repeat what shorter ones reach, at a content stream per run.
constexpr size_t kMaxTaggedText = 2048;

std::string TaggedTextBlankPage() {
  return fuzzsupport::OnePagePdf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > kMaxTaggedText) return 0;
  platform::TMemoryStream File;
  File.WriteString(TaggedTextBlankPage());
  File.Seek(0, platform::TSeekOrigin::soBeginning);
  objlib::TvnPDDocument Doc;
  Doc.Open(&File);
  objlib::TvnWatermarkTarget Target;
  Target.Document = &Doc;
  Target.OnCalcVariables = [](const std::u16string& Name, std::u16string& Value, int32_t) {
    Value = u"<%" + Name + u"%>";
  };
  const std::u16string Text = platform::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(Data), Size));
  try {
    objlib::InsertTaggedText(Target, Text, {1}, 36, 72);
  } catch (const platform::EConvertError&) {
  }
  platform::TMemoryStream Out;
  Doc.SaveToStream(&Out);
  return 0;
}
