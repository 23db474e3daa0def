// A short text with HTML-like tags (<B>, <I>, <U>, <S>, their end tags, <FONT SIZE COLOR FACE
// CHARSET> and </FONT>) cut into runs of one font each, and drawn on pages as text watermarks, each
// run to the right of the one before on one base line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "objlib/model/component/Watermarks.h"
#include "platform/graphics/Graphics.h"

namespace objlib {

// The font a text starts with and every <FONT> starts from: Arial 12, black, ANSI_CHARSET.
platform::TFont TaggedTextBaseFont();

// Walks Text and hands each non-empty run with its font to Run, in order. Tags are matched without
// regard to case; any other "<" is text up to the next "<". A tag or quoted value left open ends at
// the text's end; attributes other than SIZE, COLOR, FACE and CHARSET are passed over with their
// values. A SIZE that is no whole number raises EConvertError after the runs before it.
void WalkTaggedText(const std::u16string& Text,
                    const std::function<void(const std::u16string&, const platform::TFont&)>& Run);

// Draws Text on each page of Pages with its first run at X, Y (Target's unit, Y from the top).
void InsertTaggedText(const TvnWatermarkTarget& Target, const std::u16string& Text, const std::vector<int32_t>& Pages,
                      double X, double Y);

}  // namespace objlib
