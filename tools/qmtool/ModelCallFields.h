// The form-field calls of qmtool modelcall: stamp, field and signature, each adding one field to a
// page through the document model as the component hands its fields over. Positions are points from
// the page's top edge; texts are UTF-8, written in Windows-1252.
//   stamp PAGE L T R B "NAME" "VALUE" [--transparency T] [--rotation Q] [--bg RRGGBB]
//     [--border RRGGBB WIDTH STYLE] [--font NAME SIZE RRGGBB] [--multiline]
//   field text|check|radio|button|list|combo PAGE L T R B "NAME" [--value "..."] [--items "a|b"]
//     [--style N] [--flags N] [--maxlen N] [--action KIND ARG...] and the stamp's colour, border, font
//     and rotation options; actions: goto PAGE LEFT TOP ZOOM, gotor FILE PAGE, launch FILE, uri URL,
//     submit URL FORMAT, reset, js SCRIPT
//   signature PAGE L T R B [--cert FILE --password P] [--reason "..."] [--location "..."]: with a
//     certificate the save is signed, dated now
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "objlib/model/document/Document.h"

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
