// The engine's one way to resolve an indirect reference, for the units that take a resolver from
// their caller rather than their arena's.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

class TPDFObject;
class TPDFIndRef;

// Resolves a reference to its object (nil when unknown). An empty one leaves a reference to its
// arena's OnResolve.
using TPDFRefResolver = std::function<TPDFObject*(TPDFIndRef* Ref)>;

// Value itself when it is no reference; else the object the reference names, through Resolve when
// given and through the reference's arena otherwise (nil when unknown). One step only: a reference
// to a reference gives the second reference.
TPDFObject* Dereference(TPDFObject* Value, const TPDFRefResolver& Resolve = nullptr);

// Value with Dereference repeated while it is a reference, at most MaxSteps times
// (EngineLimits().MaxReferenceChain when negative); nil when the chain has not ended by then.
TPDFObject* DereferenceChain(TPDFObject* Value, const TPDFRefResolver& Resolve = nullptr, int32_t MaxSteps = -1);

}  // namespace engine
