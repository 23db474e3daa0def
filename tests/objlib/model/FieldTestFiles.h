// Documents for the field tests: two pages (object 3, 612 x 842; object 4, 612 x 792), an AcroForm
// (object 5) whose Fields come first, and the objects given.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "objlib/model/document/Document.h"
#include "objlib/model/forms/FieldKinds.h"
#include "objlib/model/forms/FieldReader.h"
#include "objlib/model/pages/Page.h"
#include "tests/objlib/model/ModelTestFiles.h"

namespace objlib::test {

inline std::string FieldFile(const std::string& Fields, std::vector<std::pair<int, std::string>> Objects,
                             const std::string& Annots3 = "", const std::string& FormExtra = "") {
  Objects.insert(Objects.begin(),
                 {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                  {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] /Annots [" + Annots3 + "] >>"},
                  {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
                  {5, "<< /Fields [" + Fields + "] " + FormExtra + " >>"}});
  return TreeFile(Objects, "/AcroForm 5 0 R");
}

// The dictionary of object Number, fetched through the model's document.
inline TvnPDDictionary* ObjectDict(TvnPDDocument& Doc, int32_t Number) {
  return AsDict(Doc.GetBaseDoc()->FetchObject(Number));
}

// The field of object Number, made as its kind with page 1 as parent.
inline std::unique_ptr<TvnPDFormField> Field(TvnPDDocument& Doc, int32_t Number) {
  return CreateFormField(&Doc, ObjectDict(Doc, Number), Doc.GetPage(1));
}

}  // namespace objlib::test
