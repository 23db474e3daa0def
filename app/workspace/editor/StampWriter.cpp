/*
 * Carries stamp writing through to a TPDFSimple and picks which writer callers get: NewStampWriter
 * asks the replaceable StampWriterFactory and turns a missing writer into an exception.
 */
#include "app/workspace/editor/StampWriter.h"

#include "app/workspace/SimplePDF/SimplePDF.h"
#include "platform/rtl/SysUtils.h"

namespace app {

namespace {

class TSimplePDFStampWriter : public IStampWriter {
 public:
  void LoadFromFile(const std::string& FileName) override { Simple.LoadFromFile(FileName, ""); }
  void AddStamp(int32_t Page, int32_t X, int32_t Y, const TPDFStamp& Stamp) override {
    Simple.AddStamp(Page, TPDFPosition{X, false}, TPDFPosition{Y, false}, Stamp);
  }
  void StampSize(const TPDFStamp& Stamp, int32_t& Width, int32_t& Height) override {
    Simple.GetStampSize(Stamp, Width, Height);
  }
  void SaveToFile(const std::string& FileName) override { Simple.SaveToFile(FileName); }

 private:
  TPDFSimple Simple;
};

}  // namespace

std::unique_ptr<IStampWriter> NewSimplePDFStampWriter() { return std::make_unique<TSimplePDFStampWriter>(); }

std::function<std::unique_ptr<IStampWriter>()> StampWriterFactory = NewSimplePDFStampWriter;

std::unique_ptr<IStampWriter> NewStampWriter() {
  // The factory is tested before the call because calling an empty std::function throws
  // std::bad_function_call. An empty factory and one that returns null thus end in the same
  // message below, and callers never receive null.
  std::unique_ptr<IStampWriter> Writer = StampWriterFactory ? StampWriterFactory() : nullptr;
  if (!Writer)
    throw platform::Exception(
        "Stamps cannot be written into pages: no stamp writer is installed (TPDFSimple.AddStamp).");
  return Writer;
}

}  // namespace app
