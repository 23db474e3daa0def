// What the page-tree rules read of a dictionary (TPageTreeEntries), read from its text without
// building it. A walk of a page tree asks it of every page, and a parse would build each page whole
// (its boxes, resources, annotations) for nothing but its Type: on a tree of a million pages that is
// most of the time and memory a count takes. Every reader of either library that tells a page by
// its text asks this one function, so that all of them tell it alike.
//
// It reads only plainly written dictionaries and says so when the text is anything else; the reader
// then parses the object and asks its own objects, which answer every case. A dictionary is plain
// when every token in it is well formed and each of its values is one value (a name, a number, a
// reference, true, false, a string, an array or a dictionary of the same kind, at most
// kPlainDepth deep), with no comment, no "#" in a name, no empty name, and no entry the rules read
// (Type, Kids, Contents) given twice or given null. There every parser reads the same entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdfbase/document/PageTreeRule.h"

namespace pdfbase {

// How deeply arrays and dictionaries may nest inside a plain dictionary (the outer one is level 1).
inline constexpr int kPlainDepth = 32;

// The dictionary that starts at Text's first byte after white space: true, with what the rules read
// of it in E and End just past its ">>", when it is plainly written; false for any other text.
bool ReadPlainPageTreeEntries(std::string_view Text, TPageTreeEntries& E, size_t& End);

// What a walk that counts pages reads of a page-tree node: its entries, its Count and its Kids.
struct TPlainPageTreeNode {
  struct TReference {
    int32_t Number = 0;
    int32_t Generation = 0;
  };
  TPageTreeEntries Entries;
  int64_t Count = -1;  // as a Count value is taken (RoundedPageCount); -1 when none or no number
  std::vector<TReference> Kids;
};

// A page-tree node read from its text as ReadPlainPageTreeEntries reads a dictionary, where it is
// written the way writers write nodes: plain, with Type Pages, Kids an array written in place that
// holds nothing but references (object numbers from 1 to 2^31 - 1, generations up to 65535), and
// Count at most once, a whole number of at most 9 digits or no number at all (a name, a string).
// Any other node (Kids given by reference, a Count that is a reference or a real) is left to the
// parser: false.
bool ReadPlainPageTreeNode(std::string_view Text, TPlainPageTreeNode& Node, size_t& End);

// Whether Text holds nothing but white space from At on.
bool OnlyWhiteFrom(std::string_view Text, size_t At);

}  // namespace pdfbase
