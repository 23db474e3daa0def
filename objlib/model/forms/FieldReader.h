// The fields of a document's AcroForm: its field tree walked from Fields through Kids (a kid with T
// is a field of its own, a kid without one a widget), each terminal field made as its kind over its
// dictionary, with the page of its widget as parent. Trees that loop, nest too deep or hold too many
// nodes end the walk where they go wrong; nothing else is read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "objlib/model/forms/FormField.h"

namespace objlib {

struct TvnReadField {
  // The partial names from the root down, joined by ".".
  std::string FullName;
  std::unique_ptr<TvnPDFormField> Field;
};

// Deeper trees and more nodes than these are not walked further.
constexpr int kMaxFieldTreeDepth = 64;
constexpr int32_t kMaxFieldTreeNodes = 1 << 20;

// Every terminal field with a known FT, in tree order; none without an AcroForm.
std::vector<TvnReadField> ReadFormFields(TvnPDDocument* Doc);

// The field of that full name (the first when several share it); null when none.
TvnReadField* FindReadField(std::vector<TvnReadField>& Fields, const std::string& FullName);

}  // namespace objlib
