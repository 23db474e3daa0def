// Where a document points at another file: a string, or a dictionary whose F names the file.
#pragma once

#include <string>

#include "objlib/model/document/Element.h"

namespace objlib {

class TvnPDFileSpec : public TvnPDElement {
 public:
  // Obj may be null (made from a file name only).
  explicit TvnPDFileSpec(TvnPDBaseObject* Obj);
  // A dictionary's F (without F the remembered name stays), or the string's text.
  std::string GetFileName();
  // A dictionary's F string takes Name; a missing F is added as a UTF-16 hexadecimal string.
  void SetFileName(const std::string& Name);
  TvnPDDictionary* GetEmbeddedFiles() const { return embeddedFiles_; }
  TvnPDBaseObject* GetObject() const { return object_; }

 private:
  TvnPDBaseObject* object_;
  TvnPDDictionary* embeddedFiles_ = nullptr;
  std::string fileName_;
};

}  // namespace objlib
