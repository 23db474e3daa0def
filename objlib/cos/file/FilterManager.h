// The filter registry: the Filter and DecodeParms entries of a stream dictionary become a chain of
// decoding streams over the stream's raw (possibly decrypted) bytes. A filter name nobody knows,
// and an element of a Filter array that is no name, give empty data; the stream object keeps its
// dictionary either way, so it can be written back as it was.
#pragma once

#include <memory>
#include <string>

#include "objlib/cos/objects/StreamObject.h"

namespace objlib {

class TvnPDFilterManager {
 public:
  // A new direct stream object over Source decoded through Dict's filters, with Dict as its
  // dictionary; null when Dict has no Filter (nor F) but has DecodeParms (or DP) that are not null.
  // Raises ExInvalidObject "Invalid Object" without Dict, ExInvalidStream "Invalid Stream" without Source.
  static std::unique_ptr<TvnPDStream> Decode(std::shared_ptr<TvnPDDictionary> Dict, TvnStreamRef Source);
  // The decoding chain alone (Source itself when there is no filter); empty when Decode gives null.
  static TvnStreamRef DecodeChain(TvnPDDictionary& Dict, TvnStreamRef Source);
  // One decoding stream for the filter Name (full name or abbreviation) over Source, its parameters
  // from Parms (a dictionary, or null). StreamDict gives JBIG2Decode its Decode array and globals.
  static TvnStreamRef CreateDecoder(const std::string& Name, TvnPDBaseObject* Parms, TvnStreamRef Source,
                                    TvnPDDictionary* StreamDict);
};

}  // namespace objlib
