// The form-field calls of qmtool modelcall: stamp, field and signature, each adding one field to a
// page through the document model as the component hands its fields over. Positions are points from
// the page's top edge; texts are UTF-8, written in Windows-1252.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "objlib/model/Document.h"

namespace objlib {
class TvnPDFormField;
}

namespace model_call_fields {

// The fields added and the dictionaries their actions are read from, kept until the save.
struct THeld {
  THeld();
  ~THeld();
  std::vector<std::unique_ptr<objlib::TvnPDFormField>> Fields;
  std::vector<std::unique_ptr<objlib::TvnPDDictionary>> ActionSources;
};

// True when Words is one of the three calls (done, or raising std::invalid_argument for bad words).
bool Call(objlib::TvnPDDocument& Doc, const std::vector<std::string>& Words, THeld& Held);

}  // namespace model_call_fields
