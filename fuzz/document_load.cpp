// Document load on arbitrary bytes, without a password and with one: every object parsed (and
// decrypted when the file opens), then the complete-file save into memory. The same bytes are also
// opened as a file, which must load as they do in memory, and are then cut to half while open.
#include <sys/mman.h>
#include <unistd.h>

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

// The bytes as a file the document reads where it needs to; the file is cut while open.
void LoadFromFileAndCut(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("document_load", MFD_CLOEXEC);
  if (fd < 0) return;
  if (size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size)) {
    platform::TMemoryStream stream;
    if (size > 0) stream.Write(data, static_cast<int32_t>(size));
    engine::TPDFDocument inMemory, fromFile;
    const int32_t expected = inMemory.LoadFromStream(stream, u"");
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    if (fromFile.LoadFromFile(name, u"") != expected) __builtin_trap();
    if (expected == engine::TPDFDocument::LoadOK) {
      if (fromFile.IndObjs.size() != inMemory.IndObjs.size()) __builtin_trap();
      if (::ftruncate(fd, static_cast<off_t>(size / 2)) == 0) {
        for (size_t i = 0; i < fromFile.IndObjs.size(); ++i) fromFile.IndObjs[i]->GetObject();
        fromFile.GetPageCount();
        fromFile.SaveToString();
      }
    }
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A smaller bound than the engine's own keeps stream bombs quick; they still meet it.
  engine::TScopedEngineLimits Keep;
  engine::EngineLimits().MaxDecodedStreamSize = int64_t(1) << 20;
  LoadAndSave(data, size, u"");
  LoadAndSave(data, size, u"user");
  LoadFromFileAndCut(data, size);
  return 0;
}
