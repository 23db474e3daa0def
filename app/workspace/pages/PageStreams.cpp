/*
 * Holders share a stream through an atomic count that starts at 1; the release reaching 0 deletes
 * it.
 */
#include "app/workspace/pages/PageStreams.h"

namespace app {

void TKQMemoryStream::AddRef() { refCount_.fetch_add(1); }

bool TKQMemoryStream::ReleaseOne() { return refCount_.fetch_sub(1) - 1 < 1; }

void TKQMemoryStream::Release(TKQMemoryStream* Stream) {
  if (Stream && Stream->ReleaseOne()) delete Stream;
}

}  // namespace app
