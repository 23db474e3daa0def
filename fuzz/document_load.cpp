// Document load on arbitrary bytes, without a password and with one: every object parsed (and
// decrypted when the file opens), then the complete-file save into memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/EngineLimits.h"
#include "engine/core/document/Document.h"
#include "platform/rtl/Classes.h"

namespace {

void LoadAndSave(const uint8_t* data, size_t size, const std::u16string& password) {
  platform::TMemoryStream stream;
  if (size > 0) stream.Write(data, static_cast<int32_t>(size));
  engine::TPDFDocument doc;
  if (doc.LoadFromStream(stream, password) != engine::TPDFDocument::LoadOK) return;
  for (size_t i = 0; i < doc.IndObjs.size(); ++i) doc.IndObjs[i]->GetObject();
  doc.GetPageCount();
  doc.SaveToString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A smaller bound than the engine's own keeps stream bombs quick; they still meet it.
  engine::TScopedEngineLimits Keep;
  engine::EngineLimits().MaxDecodedStreamSize = int64_t(1) << 20;
  LoadAndSave(data, size, u"");
  LoadAndSave(data, size, u"user");
  return 0;
}
