// PDF functions read from their dictionaries and streams: the loader of the evaluators in
// pdfbase/functions. Every table a function needs is built while it is read.
#pragma once

#include <memory>

#include "engine/core/objects/Structure.h"
#include "pdfbase/functions/FunctionEval.h"

namespace engine {

// The function an object describes: a dictionary or a stream with FunctionType 0, 2, 3 or 4; nil
// for anything else, for a sampled function that cannot be evaluated, for a stitching function
// deeper than the limits allow and for a function inside itself. The caller owns the result.
std::unique_ptr<pdfbase::TPDFFunction> CreatePDFFunction(TPDFObject* Obj, const TPDFRefResolver& OnResolve = nullptr);

}  // namespace engine
