/*
 * Unpacks a container stream into separate objects at construction, then serves them by position
 * or number. Read checks the dictionary, decodes the data, reads the number and offset pairs at
 * its front, and parses one object from each window between neighbouring offsets. A failure before
 * that last step leaves the container empty. After it objects_ and objNums_ run in parallel:
 * GetObject clones a slot, while Take empties it but keeps its number, which is why lookups test
 * the slot as well as the number.
 */
#include "objlib/cos/file/ObjectStream.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "objlib/cos/file/Parser.h"
#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/Diagnostics.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"

namespace objlib {

TvnObjectStream::TvnObjectStream(TvnPDObjectPtr StreamObj, TvnPDObjectResolver* Doc, int32_t AStreamNum)
    : streamNum_(AStreamNum) {
  Read(std::move(StreamObj), Doc);
}

void TvnObjectStream::Read(TvnPDObjectPtr Obj, TvnPDObjectResolver* Doc) {
  // Notes carry streamNum_, which the constructor sets before it calls Read; they are dropped when
  // there is no document or it keeps no diagnostics.
  auto Note = [&](TvnPDDiagnosticKind Kind, const std::string& What) {
    if (Doc != nullptr && Doc->Diagnostics() != nullptr)
      Doc->Diagnostics()->Add(Kind, streamNum_, 0, -1, "object stream: " + What);
  };
  if (Obj == nullptr || !Obj->IsStream()) {
    Note(TvnPDDiagnosticKind::ObjectReadAsError, "not a stream");
    return;
  }
  auto& S = static_cast<TvnPDStream&>(*Obj);
  TvnPDDictionary* D = S.GetDict();
  // A stream of another Type holds no objects for the engine's readers either: read as one, its
  // data would give objects (and pages) that no other road finds.
  TvnPDBaseObject* Type = D != nullptr ? D->LookupRaw("Type") : nullptr;
  if (Type == nullptr || !Type->IsName() || static_cast<TvnPDName*>(Type)->GetValue() != "ObjStm") {
    Note(TvnPDDiagnosticKind::ObjectReadAsError, "its Type is not ObjStm");
    return;
  }
  int32_t N = 0, First = 0;
  if (D == nullptr || !IntValue(D->Lookup("N"), N) || !IntValue(D->Lookup("First"), First) || N <= 0 || First < 0) {
    Note(TvnPDDiagnosticKind::ObjectReadAsError, "N or First is missing or out of range");
    return;
  }
  const int64_t Limit = ObjlibLimits().ObjectStreamLimit();
  std::string Data;
  const TvnDecodeStatus Status = DecodeStreamData(S, Limit, Data);
  if (Status == TvnDecodeStatus::Limit) {
    Note(TvnPDDiagnosticKind::LimitReached, "decodes to more than " + std::to_string(Limit) + " bytes");
    return;
  }
  if (Status == TvnDecodeStatus::Unsupported) {
    Note(TvnPDDiagnosticKind::ObjectReadAsError, "its filter cannot be decoded");
    return;
  }
  // Damage alone does not end the read: the bytes decoded before it may still hold the header and
  // some objects, and the checks below measure against what was really decoded.
  if (Status == TvnDecodeStatus::Damaged) Note(TvnPDDiagnosticKind::ObjectReadAsError, "its data is damaged");
  const auto Size = static_cast<int64_t>(Data.size());
  // Each pair takes at least four bytes ("1 0 "), the last three: N beyond that is not believed.
  if (First > Size || N > (int64_t(First) + 1) / 4) {
    Note(TvnPDDiagnosticKind::ObjectReadAsError,
         "N " + std::to_string(N) + " pairs do not fit a header of " + std::to_string(First) + " bytes");
    return;
  }
  platform::TMemoryStream Mem;
  for (size_t Done = 0; Done < Data.size();) {
    const size_t Piece = std::min<size_t>(Data.size() - Done, size_t(1) << 30);
    Mem.Write(Data.data() + Done, static_cast<int32_t>(Piece));
    Done += Piece;
  }
  std::string().swap(Data);
  TvnFileStream Root(&Mem, false, 0, 0);

  std::vector<int32_t> Nums, Offsets;
  // N was bounded by the header's length above, so a huge N in the dictionary cannot force a huge
  // allocation here. A First of 11 admits (11 + 1) / 4 = 3 pairs, as in "1 0 2 5 3 9".
  Nums.reserve(static_cast<size_t>(N));
  Offsets.reserve(static_cast<size_t>(N));
  {
    TvnPDParser Header(Doc, false, std::make_unique<TvnPDLexer>(Root.MakeSubStream(0, First, true), true));
    for (int32_t I = 0; I < N; ++I) {
      TvnPDObjectPtr Num = Header.GetObject();
      TvnPDObjectPtr Off = Header.GetObject();
      int32_t NumValue = 0, OffValue = 0;
      // Offsets may repeat but not fall, and none may pass the decoded data, so no window cut from
      // them below has a negative length. Returning here leaves objects_ empty, since it is filled
      // after the whole header has passed.
      if (!IntValue(Num.get(), NumValue) || !IntValue(Off.get(), OffValue) || NumValue < 0 || OffValue < 0 ||
          (!Offsets.empty() && OffValue < Offsets.back()) || int64_t(First) + OffValue > Size) {
        Note(TvnPDDiagnosticKind::ObjectReadAsError, "pair " + std::to_string(I) + " of its header is damaged");
        return;
      }
      Nums.push_back(NumValue);
      Offsets.push_back(OffValue);
    }
  }
  objects_.reserve(static_cast<size_t>(N));
  for (int32_t I = 0; I < N; ++I) {
    const int64_t Start = int64_t(First) + Offsets[static_cast<size_t>(I)];
    // With First 11, offsets 0, 5 and 9 and 40 decoded bytes, the windows are 11 to 16, 16 to 20
    // and 20 to 40.
    const int64_t End = I + 1 < N ? int64_t(First) + Offsets[static_cast<size_t>(I) + 1] : Size;
    TvnPDParser P(Doc, false, std::make_unique<TvnPDLexer>(Root.MakeSubStream(Start, End - Start, true), true));
    objects_.push_back(P.GetObject());
    objNums_.push_back(Nums[static_cast<size_t>(I)]);
  }
}

TvnPDObjectPtr TvnObjectStream::Take(int32_t Index, int32_t& ObjNum) {
  // An index out of range leaves ObjNum untouched; a slot taken earlier also gives null, but sets
  // ObjNum.
  if (Index < 0 || Index >= GetCount()) return nullptr;
  ObjNum = objNums_[static_cast<size_t>(Index)];
  return std::move(objects_[static_cast<size_t>(Index)]);
}

int32_t TvnObjectStream::Find(int32_t Index, int32_t ObjNum) const {
  // The index is tried first so that a number listed twice can be told apart: with numbers 7 and
  // 7, index 1 gives slot 1, where the search by number would give slot 0.
  if (Index >= 0 && Index < GetCount() && objNums_[static_cast<size_t>(Index)] == ObjNum) return Index;
  // A row whose index is off still finds its object by number in the header.
  auto It = std::find(objNums_.begin(), objNums_.end(), ObjNum);
  return It == objNums_.end() ? -1 : static_cast<int32_t>(It - objNums_.begin());
}

bool TvnObjectStream::Holds(int32_t Index, int32_t ObjNum) const {
  const int32_t At = Find(Index, ObjNum);
  return At >= 0 && objects_[static_cast<size_t>(At)] != nullptr;
}

TvnPDObjectPtr TvnObjectStream::GetObject(int32_t Index, int32_t ObjNum) const {
  const int32_t At = Find(Index, ObjNum);
  if (At < 0 || !objects_[static_cast<size_t>(At)]) return std::make_unique<TvnPDError>();
  return objects_[static_cast<size_t>(At)]->Clone();
}

}  // namespace objlib
