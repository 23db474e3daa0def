// qmtool cosdump [--engine] [--password P] FILE: every in-use object of the newest revision as the object
// layer reads it, in one canonical text that the corpus tests also make from qpdf's JSON:
//   {"reader": "objlib", "trailer": TEXT, "objects": {"N G": TEXT, ...}, "diagnostics": [...]}
// TEXT: dictionary keys sorted (entries whose value is null left out), strings as <hex> of their
// (decrypted) bytes, names with #xx for bytes outside the printable range, numbers with at most six
// decimals, references "N G R", a stream as its dictionary without Length followed by
// "stream sha256:HEX" of its data decoded by the general filters (or "raw sha256:HEX" of the bytes
// stored when they cannot be), and "error" where an object cannot be read.
// --engine makes the same dump from the engine's reading of the file (reader "engine").
// Exit 1 with the reason when the file does not load, 2 for usage or a missing file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "pdfbase/codecs/AsciiHex.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CosArgs.h"
#include "tools/qmtool/DumpText.h"
#include "tools/qmtool/EngineDump.h"
#include "tools/qmtool/Json.h"

namespace {

using namespace objlib;

using qmtool::DumpName;
using qmtool::DumpNumber;
using qmtool::DumpSha256;

// A reference to a number without a row in use reads as null, as PDF says.
// So does a reference to an object that cannot be read or is null.
bool IsDead(TvnPDBaseObject* O, TvnPDXRef* X) {
  if (O == nullptr || O->IsNull()) return true;
  if (!O->IsRef()) return false;
  const TvnPDXRef::TRow* Row = X->GetEntry(O->ObjNum);
  if (Row == nullptr || (Row->InUse != 1 && Row->InUse != 2)) return true;
  TvnPDBaseObject* Target = X->GetDoc() != nullptr ? X->GetDoc()->FetchObject(O->ObjNum) : nullptr;
  return Target == nullptr || Target->IsNull();
}

void Canon(TvnPDBaseObject* O, std::string& Out, TvnPDXRef* X, int Depth) {
  if (IsDead(O, X) || Depth > 600) {
    Out += "null";
    return;
  }
  switch (O->GetObjectKind()) {
    case TvnPDObjectKind::Boolean:
      Out += static_cast<TvnPDBoolean*>(O)->GetValue() ? "true" : "false";
      return;
    case TvnPDObjectKind::Integer:
      Out += DumpNumber(static_cast<double>(static_cast<TvnPDInteger*>(O)->GetValue64()));
      return;
    case TvnPDObjectKind::Real:
      Out += DumpNumber(static_cast<TvnPDReal*>(O)->GetValue());
      return;
    case TvnPDObjectKind::String: {
      auto* S = static_cast<TvnPDString*>(O);
      std::string Bytes;
      if (S->IsHex()) {
        pdfbase::AppendHexBytes(S->GetRawValue().data(), S->GetRawValue().size(), Bytes);
      } else {
        Bytes = S->GetRawValue();
      }
      Out += "<" + qmtool::DumpHex(Bytes) + ">";
      return;
    }
    case TvnPDObjectKind::Name:
      Out += DumpName(static_cast<TvnPDName*>(O)->GetValue());
      return;
    case TvnPDObjectKind::IndirectRef:
      Out += std::to_string(O->ObjNum) + " " + std::to_string(O->GenNum) + " R";
      return;
    case TvnPDObjectKind::Array: {
      auto* A = static_cast<TvnPDArray*>(O);
      Out += "[";
      for (int32_t I = 0; I < A->GetCount(); ++I) {
        if (I > 0) Out += " ";
        // Array elements keep their references whatever they point to (as qpdf lists them).
        TvnPDBaseObject* V = A->GetRaw(I);
        if (V != nullptr && V->IsRef()) {
          Out += std::to_string(V->ObjNum) + " " + std::to_string(V->GenNum) + " R";
        } else {
          Canon(V, Out, X, Depth + 1);
        }
      }
      Out += "]";
      return;
    }
    case TvnPDObjectKind::Dictionary:
    case TvnPDObjectKind::Stream: {
      const bool IsStream = O->IsStream();
      TvnPDDictionary* D = IsStream ? static_cast<TvnPDStream*>(O)->GetDict() : static_cast<TvnPDDictionary*>(O);
      std::vector<std::pair<std::string, TvnPDBaseObject*>> E;
      if (D != nullptr) {
        for (const TvnDictEntry& E0 : D->Entries()) {
          if (IsDead(E0.Value.get(), X) || (IsStream && E0.Key == "Length")) continue;
          E.emplace_back(E0.Key, E0.Value.get());
        }
      }
      std::sort(E.begin(), E.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
      Out += "<<";
      for (size_t I = 0; I < E.size(); ++I) {
        if (I > 0) Out += " ";
        Out += DumpName(E[I].first) + " ";
        Canon(E[I].second, Out, X, Depth + 1);
      }
      Out += ">>";
      if (IsStream) {
        // The decoded data are digested piece by piece as they are made, never held whole; a stream
        // past the object layer's decoded-size limit is digested as it is stored.
        auto* S = static_cast<TvnPDStream*>(O);
        const std::string Raw = S->ReadRawBytes();
        qmtool::TDumpSha256 Data;
        const TvnDecodeStatus St = DecodeStreamPieces(*S, Raw, ObjlibLimits().MaxDecodedStreamSize,
                                                      [&Data](const char* D, size_t N) { Data.Add(D, N); });
        Out += St == TvnDecodeStatus::Decoded || St == TvnDecodeStatus::Damaged ? " stream sha256:" + Data.Hex()
                                                                                : " raw sha256:" + DumpSha256(Raw);
      }
      return;
    }
    default:
      Out += "error";
      return;
  }
}

int RunCosDump(const qmtool::Args& a) {
  const char* usage = "usage: cosdump [--engine] [--password P] FILE";
  qmtool::CosArgs args;
  if (!qmtool::ParseCosArgs(a, args, true) || args.files.size() != 1) return qmtool::Fail(2, usage);
  const std::string& file = args.files[0];
  if (args.engine) return qmtool::RunEngineDump(file, args.password);
  // The whole file in memory: the reader's windows then cost no system calls.
  auto in = std::make_unique<platform::TMemoryStream>();
  try {
    in->LoadFromFile(file);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(2, file + ": " + e.what());
  }
  TvnPDBaseDoc doc;
  try {
    doc.LoadFromStream(in.get(), qmtool::SecurityPassword(args.password));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, file + ": " + e.what());
  }
  std::string out = "{\"reader\": \"objlib\", \"trailer\": ";
  TvnPDXRef* x = doc.GetReader()->GetXRef();
  std::string t;
  Canon(doc.GetTrailer(), t, x, 0);
  out += qmtool::JsonBytes(t) + ", \"objects\": {";
  bool first = true;
  for (int32_t n : x->GetRowNumbers()) {
    if (n == 0) continue;
    const TvnPDXRef::TRow* row = x->GetEntry(n);
    if (row == nullptr || (row->InUse != 1 && row->InUse != 2)) continue;
    std::string text;
    TvnPDBaseObject* obj = doc.FetchObject(n);
    if (obj == nullptr) {
      text = "error";
    } else {
      Canon(obj, text, x, 0);
    }
    out += (first ? "" : ", ") +
           qmtool::JsonBytes(std::to_string(n) + " " + std::to_string(row->InUse == 1 ? row->GenNum : 0)) + ": " +
           qmtool::JsonBytes(text);
    first = false;
    if (out.size() > (size_t(1) << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  out += "}, \"diagnostics\": [";
  first = true;
  for (const TvnPDDiagnostic& d : doc.GetDiagnostics().Entries()) {
    out += std::string(first ? "" : ", ") + "{\"kind\": " + qmtool::JsonBytes(DiagnosticKindName(d.Kind)) +
           ", \"object\": " + std::to_string(d.ObjectNumber) + ", \"generation\": " + std::to_string(d.Generation) +
           ", \"offset\": " + std::to_string(d.Offset) + ", \"message\": " + qmtool::JsonBytes(d.Message) + "}";
    first = false;
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

QMTOOL_COMMAND(cosdump, "cosdump", "[--engine] [--password P] FILE", RunCosDump);
