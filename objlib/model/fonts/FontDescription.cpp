/*
 * Copies a caller's font program into a memory stream the font owns, reusing that stream on later
 * loads.
 */
#include "objlib/model/fonts/FontDescription.h"

namespace objlib {

TvnFont::~TvnFont() = default;

void TvnFont::LoadFromStream(platform::TStream& Stream) {
  if (!fontStream_) fontStream_ = std::make_unique<platform::TMemoryStream>();
  fontStream_->Clear();
  fontStream_->CopyFrom(Stream, 0);
  fontStream_->SetPosition(0);
}

}  // namespace objlib
