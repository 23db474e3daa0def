// A direct-access reader over the bytes of a file built in a test, kept alive with it.
#pragma once

#include <memory>
#include <string>

#include "engine/core/direct/SmartAccess.h"
#include "platform/rtl/Classes.h"

namespace xreftest {

struct TOpened {
  explicit TOpened(const std::string& Pdf) {
    if (!Pdf.empty()) In.Write(Pdf.data(), static_cast<int32_t>(Pdf.size()));
    In.SetPosition(0);
    Reader = std::make_unique<engine::TSmartPDFReader>(In);
  }
  engine::TSmartPDFReader* operator->() { return Reader.get(); }

  platform::TMemoryStream In;
  std::unique_ptr<engine::TSmartPDFReader> Reader;
};

}  // namespace xreftest
