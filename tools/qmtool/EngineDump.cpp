/*
 * Prints one JSON object on standard output: the trailer, the document's objects with a number
 * above 0, and the load's diagnostics, so that the text can be compared with another reader's
 * dump. RunEngineDump loads the file, takes the objects in number order and has Canon turn each
 * value into one canonical line of text. Canon writes equal values alike: dictionary keys are
 * sorted, entries that read as null are left out, and stream data appears only as a digest.
 * References are printed and not followed, so objects that refer to each other cannot make the
 * recursion endless. The diagnostics come last because reading objects may still add to them.
 */
#include "tools/qmtool/EngineDump.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/core/objects/Structure.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/DocumentArgs.h"
#include "tools/qmtool/DumpText.h"
#include "tools/qmtool/Json.h"

namespace qmtool {

namespace {

using engine::TPDFObject;

// The object a number stands for; null when it has none or cannot be read.
TPDFObject* ValueOf(engine::TPDFDocument& Doc, int32_t Num) {
  // Looked up by number alone, so a reference's generation plays no part here.
  engine::TPDFIndObj* I = Doc.FindIndObj(Num);
  if (I == nullptr) return nullptr;
  try {
    return I->GetObject();
  } catch (const std::bad_alloc&) {
    // Running out of memory ends the command, while any other failure costs only this one object,
    // which the callers show as null or "error".
    throw;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A reference to no object, or to null, reads as null, as PDF says.
bool IsDead(engine::TPDFDocument& Doc, TPDFObject* O) {
  // The null pointer is tested first, so callers may pass a missing value without a check of their
  // own.
  if (O == nullptr || O->IsNull()) return true;
  if (!O->IsIndRef()) return false;
  TPDFObject* Target = ValueOf(Doc, O->AsIndRef()->RefNumber);
  return Target == nullptr || Target->IsNull();
}

std::string RefText(engine::TPDFIndRef* R) {
  return std::to_string(R->RefNumber) + " " + std::to_string(R->RefGeneration) + " R";
}

// Appends the canonical text of O to Out. Depth counts nested arrays and dictionaries; below 600
// levels the rest is written as null, which bounds the recursion.
void Canon(engine::TPDFDocument& Doc, TPDFObject* O, std::string& Out, int Depth) {
  if (IsDead(Doc, O) || Depth > 600) {
    Out += "null";
    return;
  }
  if (O->IsBoolean()) {
    Out += O->AsBoolean()->Value ? "true" : "false";
  } else if (O->IsNumeric()) {
    Out += DumpNumber(O->AsNumeric()->Value);
  } else if (O->IsString()) {
    Out += "<" + DumpHex(O->AsString()->Value) + ">";
  } else if (O->IsName()) {
    Out += DumpName(O->AsName()->Text);
  } else if (O->IsIndRef()) {
    Out += RefText(O->AsIndRef());
  } else if (O->IsArray()) {
    engine::TPDFArray* A = O->AsArray();
    Out += "[";
    for (int32_t I = 0; I < A->GetCount(); ++I) {
      if (I > 0) Out += " ";
      TPDFObject* V = A->GetItem(I);
      // A reference to a missing object stays here as "5 0 R", because dropping or replacing an
      // element would hide what the array says. In a dictionary the same dead reference makes the
      // whole entry disappear.
      if (V != nullptr && V->IsIndRef()) {
        Out += RefText(V->AsIndRef());  // array elements keep their references, as qpdf lists them
      } else {
        Canon(Doc, V, Out, Depth + 1);
      }
    }
    Out += "]";
  } else if (O->IsDictionary() || O->IsStream()) {
    const bool IsStream = O->IsStream();
    engine::TPDFDictionary* D = IsStream ? O->AsStream()->Dict.get() : O->AsDictionary();
    std::vector<std::pair<std::string, TPDFObject*>> E;
    if (D != nullptr) {
      for (const engine::TPDFDictEntry& Entry : D->Entries) {
        // An entry whose value is null means the same as no entry. A stream's Length tells only
        // how many bytes are stored, which may differ between files with the same decoded data.
        if (Entry.Key == nullptr || IsDead(Doc, Entry.Value) || (IsStream && Entry.Key->Text == "Length")) continue;
        E.emplace_back(Entry.Key->Text, Entry.Value);
      }
    }
    // Sorted by the bytes of the key; the stable sort keeps entries with the same key in the order
    // they were read.
    std::stable_sort(E.begin(), E.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    Out += "<<";
    for (size_t I = 0; I < E.size(); ++I) {
      if (I > 0) Out += " ";
      Out += DumpName(E[I].first) + " ";
      Canon(Doc, E[I].second, Out, Depth + 1);
    }
    Out += ">>";
    if (IsStream) {
      // Digested as the decoder hands the bytes on where it can (what it gives whole comes in Data).
      engine::TPDFStream* S = O->AsStream();
      qmtool::TDumpSha256 Data;
      const engine::TPDFDecodeResult R = S->Decode(nullptr, -1, [&Data](const char* D, size_t N) { Data.Add(D, N); });
      Data.Add(R.Data.data(), R.Data.size());
      // Data from a damaged stream still counts as decoded. With any other status the digest
      // gathered so far is dropped and the stored bytes are digested instead, marked "raw" so that
      // the two cases cannot be confused.
      const bool Decoded =
          R.Status == engine::TPDFDecodeStatus::dsComplete || R.Status == engine::TPDFDecodeStatus::dsDamaged;
      Out += Decoded ? " stream sha256:" + Data.Hex() : " raw sha256:" + DumpSha256(S->Data);
    }
  } else {
    Out += "error";
  }
}

}  // namespace

int RunEngineDump(const std::string& File, const std::string& Password) {
  engine::TPDFDocument Doc;
  int32_t Result = 0;
  std::string Message;
  if (!LoadDocumentFile(File, platform::Utf8ToUtf16(Password), Doc, Result, Message)) return Fail(2, Message);
  if (int Code = RequireLoaded(File, Doc, Result); Code >= 0) return Code;
  std::string Out = "{\"reader\": \"engine\", \"trailer\": ";
  std::string T;
  Canon(Doc, Doc.Trailer, T, 0);
  Out += JsonBytes(T) + ", \"objects\": {";
  std::vector<engine::TPDFIndObj*> Objects;
  // Gathered before the loop, so that the loop runs over a fixed list while it reads the objects.
  for (const auto& I : Doc.IndObjs)
    if (I != nullptr && I->ObjectNumber > 0) Objects.push_back(I.get());
  std::stable_sort(Objects.begin(), Objects.end(), [](auto* A, auto* B) { return A->ObjectNumber < B->ObjectNumber; });
  bool First = true;
  for (engine::TPDFIndObj* I : Objects) {
    std::string Text;
    TPDFObject* V = ValueOf(Doc, I->ObjectNumber);
    // "error" marks an object that could not be read; one that was read and holds null gives
    // "null" through Canon.
    if (V == nullptr) {
      Text = "error";
    } else {
      Canon(Doc, V, Text, 0);
    }
    // Objects in an object stream have generation 0 by definition, so a compressed object 12 gets
    // the key "12 0" whatever its Generation field holds.
    Out += (First ? "" : ", ") +
           JsonBytes(std::to_string(I->ObjectNumber) + " " + std::to_string(I->Compressed ? 0 : I->Generation)) + ": " +
           JsonBytes(Text);
    First = false;
    // Written out in pieces of about 1 MiB, between whole entries, so that a large document's dump
    // is not held in memory. First must not be reset here, or the comma after the piece would be
    // missing.
    if (Out.size() > (size_t(1) << 20)) {
      std::fwrite(Out.data(), 1, Out.size(), stdout);
      Out.clear();
    }
  }
  Out += "}, \"diagnostics\": [";
  First = true;
  for (const engine::TPDFDiagnostic& D : Doc.Diagnostics.Entries()) {
    Out += std::string(First ? "" : ", ") + "{\"kind\": " + JsonBytes(engine::DiagnosticKindName(D.Kind)) +
           ", \"object\": " + std::to_string(D.ObjectNumber) + ", \"generation\": " + std::to_string(D.Generation) +
           ", \"offset\": " + std::to_string(D.Offset) + ", \"message\": " + JsonBytes(D.Message) + "}";
    First = false;
  }
  Out += "]}\n";
  std::fwrite(Out.data(), 1, Out.size(), stdout);
  return 0;
}

}  // namespace qmtool
