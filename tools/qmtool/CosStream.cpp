// qmtool cosstream [--password P] [--raw] FILE N: the data of stream object N as the object layer
// yields it, decoded through its filters (--raw: the bytes as stored, decrypted), on standard output.
// A decoder that stops at a limit says so on standard error. Exit 1 when N is no stream (or the file
// does not open with the password), 2 for usage or a missing file.
#include <cstdio>
#include <memory>
#include <string>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/file/FilterManager.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/filters/DecodeStream.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CosArgs.h"

namespace {

using namespace objlib;

void WriteOut(const std::string& Bytes) { std::fwrite(Bytes.data(), 1, Bytes.size(), stdout); }

int RunCosStream(const qmtool::Args& a) {
  const char* usage = "usage: cosstream [--password P] [--raw] FILE N";
  qmtool::Args rest;
  bool raw = false;
  for (const std::string& s : a) {
    if (s == "--raw")
      raw = true;
    else
      rest.push_back(s);
  }
  qmtool::CosArgs args;
  if (!qmtool::ParseCosArgs(rest, args, true) || args.engine || args.files.size() != 2) return qmtool::Fail(2, usage);
  int32_t num = 0;
  try {
    size_t used = 0;
    num = std::stoi(args.files[1], &used);
    if (used != args.files[1].size() || num < 0) return qmtool::Fail(2, usage);
  } catch (const std::exception&) {
    return qmtool::Fail(2, usage);
  }
  auto in = std::make_unique<platform::TMemoryStream>();
  try {
    in->LoadFromFile(args.files[0]);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(2, args.files[0] + ": " + e.what());
  }
  TvnPDBaseDoc doc;
  try {
    doc.LoadFromStream(in.get(), qmtool::SecurityPassword(args.password));
    TvnPDBaseObject* obj = doc.FetchObject(num);
    if (obj == nullptr || !obj->IsStream()) return qmtool::Fail(1, "object " + std::to_string(num) + " is no stream");
    auto& stream = static_cast<TvnPDStream&>(*obj);
    if (raw) {
      WriteOut(stream.ReadRawBytes());
      return 0;
    }
    TvnStreamRef chain = TvnPDFilterManager::DecodeChain(*stream.GetDict(), TvnStreamRef::Share(stream.GetStream()));
    if (!chain) return qmtool::Fail(1, "object " + std::to_string(num) + " has DecodeParms but no Filter: no stream");
    chain->Reset();
    std::string out;
    char piece[65536];
    for (;;) {
      const int64_t got = chain->Read(piece, sizeof piece);
      if (got <= 0) break;
      out.append(piece, static_cast<size_t>(got));
      if (out.size() >= (size_t(16) << 20)) {
        WriteOut(out);
        out.clear();
      }
    }
    WriteOut(out);
    const std::string problem = DecodeProblem(chain.get());
    if (!problem.empty()) std::fprintf(stderr, "qmtool: object %d: %s\n", num, problem.c_str());
    return 0;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, args.files[0] + ": " + e.what());
  }
}

}  // namespace

QMTOOL_COMMAND(cosstream, "cosstream", "[--password P] [--raw] FILE N", RunCosStream);
