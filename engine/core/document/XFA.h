// The XFA packets of a form as the form writes them back: the texts of the whole packet and of its
// "datasets" and "template" parts, with the XML trees that may have changed them.
#pragma once

#include <memory>
#include <string>

#include "platform/xml/XMLDocument.h"

namespace engine {

class TPDFXFAHolder {
 public:
  std::string WholeText;     // UTF-8
  std::string DatasetsText;  // UTF-8
  std::string TemplateText;  // UTF-8
  bool WholeChanged = false;
  bool DatasetsChanged = false;
  bool TemplateChanged = false;
  // Trees whose XML replaces the texts when the matching Changed flag is set; owned here.
  std::unique_ptr<platform::xml::TDOMDocument> TemplateDoc;
  std::unique_ptr<platform::xml::TDOMDocument> DatasetsDoc;
  platform::xml::TXMLNode TemplateNode;
  platform::xml::TXMLNode DatasetsNode;
};

}  // namespace engine
