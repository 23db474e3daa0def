// Parses arbitrary bytes with the object layer's parser, object after object, fetching indirect
// Lengths from the same bytes (self-references and cycles included), and writes every object read
// with everything it refers to. Nesting is lowered so deep input reaches the limit cheaply.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/support/CosInput.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/XRef.h"

namespace {

[[noreturn]] void ParserFail(const char* What) {
  std::fprintf(stderr, "cos_parser: %s\n", What);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  objlib::TScopedObjlibLimits Limits;
  objlib::ObjlibLimits().MaxNestingDepth = 64;
  objlib::ObjlibLimits().MaxReferenceChain = 16;
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  cosfuzz::TFuzzDocument Doc(Text);
  objlib::TvnPDParser Parser(&Doc, true,
                             std::make_unique<objlib::TvnPDLexer>(Doc.Root().MakeSubStream(0, 0, false), true));
  platform::TMemoryStream Out;
  objlib::TvnFileStream Output(&Out, false, 0, 0);
  objlib::TvnPDXRef XRef;
  for (int Round = 0; Round < 256; ++Round) {
    objlib::TvnPDObjectPtr Obj = Parser.GetObject("", 1, 0);
    if (Obj->IsEOF()) break;
    if (Obj->IsStream()) {
      const std::string Raw = static_cast<objlib::TvnPDStream&>(*Obj).ReadRawBytes();
      if (Raw.size() > Size + 5000) ParserFail("a stream window beyond the data and its slack");
    }
    Obj->WriteTo(&Output, false, &XRef);
    if (Out.Size() > int64_t(64) << 20) ParserFail("writing grew without bound");
  }
  return 0;
}
