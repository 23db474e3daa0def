// The file format's character classes, pdfbase's, under the names the engine's readers use.
#pragma once

#include "pdfbase/text/CharClasses.h"

namespace engine {

using pdfbase::IsPDFDelimiter;
using pdfbase::IsPDFDigit;
using pdfbase::IsPDFWhite;
using pdfbase::PDFHexValue;

}  // namespace engine
