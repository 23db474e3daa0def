// The optional-content configuration of a merged file: the groups of both inputs in one list and
// each group's default state kept, so that content the second input hides by default (a layer
// switched off) stays hidden in the merged file instead of showing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/direct/SmartAccessDocument.h"

namespace engine {

// The objects Doc's OCProperties refer to (its groups, a default configuration held apart): the
// merge copies them with the pages, under numbers of their own.
std::vector<int32_t> OptionalContentReferences(TSmartPDFDocument& Doc);

// Joins Second's configuration to First's catalog. OCGs: the first's groups, then the second's.
// The default configuration D stays the first's, with the second's groups added in the states the
// second gives them (its OFF list, or all but its ON list under BaseState OFF), to OFF or, under a
// BaseState OFF of the first, to ON; Order, RBGroups and Locked take the second's after the first's
// (a missing Order of one side lists its groups). NewNumber gives the merged numbers of Second's
// objects; a group both inputs share (same number) keeps the first's state.
void MergeOptionalContent(TSmartPDFDocument& First, TSmartPDFDocument& Second,
                          const TSmartPDFDocument::TMergedNumber& NewNumber);

}  // namespace engine
