// The object layer's exceptions. Two families share class names (ExInvalidStream, the out-of-memory
// class): the byte-stream layer's live in objlib::streams, the object layer's in objlib itself.
#pragma once

#include "platform/rtl/SysUtils.h"

namespace objlib {

// The base of every exception the object layer raises.
class EFolioplex : public platform::Exception {
  using platform::Exception::Exception;
};

// Data asks for more than ObjlibLimits() allows (told apart from damaged input).
class ExLimitReached : public EFolioplex {
  using EFolioplex::EFolioplex;
};

#define OBJLIB_EXCEPTION(Name)     \
  class Name : public EFolioplex { \
    using EFolioplex::EFolioplex;  \
  }

namespace streams {
OBJLIB_EXCEPTION(ExInvalidBuffer);     // "Invalid Buffer"
OBJLIB_EXCEPTION(ExInvalidStream);     // "Invalid Stream"
OBJLIB_EXCEPTION(ExOutofMemory);       // "Out of Memory"
OBJLIB_EXCEPTION(ExCompressionError);  // the Flate encoder's message
OBJLIB_EXCEPTION(ExInvalidFileID);     // "Invalid File ID in Trailer"
OBJLIB_EXCEPTION(ExInvalidKeyLen);     // "RC4: Invalid key length"
}  // namespace streams

OBJLIB_EXCEPTION(ExInvalidStream);                  // "Invalid Stream"
OBJLIB_EXCEPTION(ExInvalidObject);                  // "Invalid Object"
OBJLIB_EXCEPTION(ExOutOfMemory);                    // "Out of memory"
OBJLIB_EXCEPTION(ExInvalidPassword);                // "Invalid password"
OBJLIB_EXCEPTION(ExStartXrefNotFound);              // "startxref not found"
OBJLIB_EXCEPTION(ExBadRootObj);                     // "Catalog not found"
OBJLIB_EXCEPTION(ExNoPageTreeObj);                  // "No Page Entry in Catalog"
OBJLIB_EXCEPTION(ExInvalidPDFFile);                 // "Invalid PDF Document"
OBJLIB_EXCEPTION(ExImproperCrossRefTableOrStream);  // "Improper Cross reference Table or Stream"
OBJLIB_EXCEPTION(ExBadAction);                      // "Bad Action object"
OBJLIB_EXCEPTION(ExPasswordRequired);               // "Encrypted PDF: Password required for loading"
OBJLIB_EXCEPTION(ExBadPage);                        // "Bad Page object"
// A document that was saved is loaded again before it is fetched from or saved once more.
OBJLIB_EXCEPTION(ExDocumentSaved);
// A signature that cannot be made or does not fit its placeholder.
OBJLIB_EXCEPTION(ExSignatureFailed);
// The file is encrypted in a way this library does not read.
OBJLIB_EXCEPTION(ExUnsupportedEncryption);
// Another program changed the document's file since it was opened: nothing more is read from it,
// nor written from it ("\"NAME\" was changed by another program since it was opened").
OBJLIB_EXCEPTION(ExFileChanged);

#undef OBJLIB_EXCEPTION

}  // namespace objlib
