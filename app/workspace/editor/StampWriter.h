// The narrow road by which the page editor adds stamp form fields: the second library's simple PDF
// interface answers it (TPDFSimple: load a file, add a stamp on a page, save). Tests put their own
// writer in its place; with none, applying a stamp fails with a message saying so.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/workspace/SimplePDF/SimplePDFTypes.h"

namespace app {

class IStampWriter {
 public:
  virtual ~IStampWriter() = default;
  virtual void LoadFromFile(const std::string& FileName) = 0;
  // X and Y: screen pixels (96 per inch) from the top-left corner of the page as shown.
  virtual void AddStamp(int32_t Page, int32_t X, int32_t Y, const TPDFStamp& Stamp) = 0;
  // The width and height in screen pixels of the stamp AddStamp adds.
  virtual void StampSize(const TPDFStamp& Stamp, int32_t& Width, int32_t& Height) = 0;
  virtual void SaveToFile(const std::string& FileName) = 0;
};

// A writer over TPDFSimple, the one the program uses.
std::unique_ptr<IStampWriter> NewSimplePDFStampWriter();

// Makes the writer of one stamp pass; NewSimplePDFStampWriter unless replaced.
extern std::function<std::unique_ptr<IStampWriter>()> StampWriterFactory;

// The writer to use; raises when none is installed.
std::unique_ptr<IStampWriter> NewStampWriter();

}  // namespace app
