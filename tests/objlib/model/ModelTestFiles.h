// Small documents for the model tests: a PDF built from numbered objects, opened through the model
// from memory, saved to memory and checked by qpdf.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "objlib/model/document/Document.h"
#include "platform/rtl/Classes.h"
#include "tests/support/TestSupport.h"

namespace objlib::test {

struct TOpenedModel {
  platform::TMemoryStream In;
  TvnPDDocument Doc;
};

inline std::unique_ptr<TOpenedModel> OpenModel(const std::string& Bytes, const std::string& Password = "") {
  auto M = std::make_unique<TOpenedModel>();
  M->In.WriteString(Bytes);
  M->In.Seek(0, platform::TSeekOrigin::soBeginning);
  M->Doc.SetPassword(Password);
  M->Doc.Open(&M->In);
  return M;
}

inline std::string SaveModel(TvnPDDocument& Doc) {
  platform::TMemoryStream Out;
  Doc.SaveToStream(&Out);
  return Out.AsString();
}

// qpdf --check of Bytes; empty when clean (or when qpdf is missing), else its complaint.
using qmtest::QpdfComplaint;

// A catalog (object 1) over a page tree (object 2) and the objects given.
inline std::string TreeFile(std::vector<std::pair<int, std::string>> Objects, const std::string& CatalogExtra = "") {
  Objects.insert(Objects.begin(), {1, "<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>"});
  return qmtest::PdfFromNumberedObjects(Objects);
}

}  // namespace objlib::test
