#include "engine/core/xref/Recovery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "engine/core/CharClasses.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/objects/FileBytes.h"
#include "pdfbase/syntax/StreamData.h"
#include "pdfbase/syntax/StreamKeyword.h"

namespace engine {

namespace {

// Bytes past an object's recorded end that still count as its own (offsets a little off).
constexpr size_t kStreamSlack = 256;

// A number of an object stream's dictionary or header; Default when it is none or out of range.
int64_t HeaderNumber(TPDFObject* Obj, int64_t Default) {
  if (Obj == nullptr || !Obj->IsNumeric()) return Default;
  const double V = std::nearbyint(Obj->AsNumeric()->GetValue());
  if (!std::isfinite(V) || std::fabs(V) > 4.0e18) return Default;
  return static_cast<int64_t>(V);
}

bool WordAt(const std::string& T, size_t Pos, const char* Word) {
  const size_t N = std::strlen(Word);
  return Pos <= T.size() && T.size() - Pos >= N && std::memcmp(T.data() + Pos, Word, N) == 0;
}

bool WordAt(const TPDFFileBytes& T, size_t Pos, const char* Word) { return T.HasAt(Pos, Word); }

}  // namespace

template <class TText>
bool LocateStreamData(const TText& Text, size_t ValueStart, size_t DictEnd, size_t ObjectEnd, TPDFObject* LengthValue,
                      const std::function<const std::vector<size_t>&()>& EndStreamIndex, TStreamExtent& Out) {
  Out = TStreamExtent();
  const size_t Size = Text.size();
  if (DictEnd > Size || Size - DictEnd < 13) return false;

  // The object's own "stream" keyword, by the rule every reader of both libraries follows, within
  // the object's bytes.
  const size_t ScanEnd = std::min(Size, std::max(ObjectEnd, DictEnd) + kStreamSlack);
  const pdfbase::TStreamKeywordWalk Keyword = pdfbase::FindStreamKeyword(Text, ValueStart, ScanEnd);
  if (Keyword.Found != pdfbase::TStreamKeywordWalk::TFound::Stream) return false;
  const int64_t TextSize = static_cast<int64_t>(Size);
  const auto Byte = [&](int64_t I) { return I >= 0 && I < TextSize ? Text[static_cast<size_t>(I)] : '\x01'; };
  const size_t DataStart = static_cast<size_t>(pdfbase::StreamDataStart(Byte, Keyword.KeywordEnd));

  const std::vector<size_t>* EndStreams = nullptr;
  const auto NextEndStream = [&](size_t From) -> size_t {
    if (EndStreams == nullptr && EndStreamIndex) EndStreams = &EndStreamIndex();
    if (EndStreams == nullptr) return Text.find("endstream", From);
    auto It = std::lower_bound(EndStreams->begin(), EndStreams->end(), From);
    return It == EndStreams->end() ? std::string::npos : *It;
  };

  const bool HaveLength = LengthValue != nullptr && LengthValue->IsNumeric() &&
                          std::isfinite(LengthValue->AsNumeric()->GetValue()) &&
                          LengthValue->AsNumeric()->GetValue() >= 0;
  int64_t L = 0;
  if (!HaveLength) {
    Out.Repaired = true;
    Out.Repair = TStreamLengthRepair::NoUsableLength;
    // No usable Length (missing, not a number, negative, or a reference that leads nowhere): the
    // data run up to "endstream", without the end of line in front of it.
    const size_t Found = NextEndStream(DataStart);
    if (Found == std::string::npos) return false;
    L = pdfbase::DataEndBeforeEndStream(Byte, static_cast<int64_t>(DataStart), static_cast<int64_t>(Found)) -
        static_cast<int64_t>(DataStart);
  } else {
    const double Declared = std::nearbyint(LengthValue->AsNumeric()->GetValue());
    L = Declared > static_cast<double>(Size) ? TextSize : static_cast<int64_t>(Declared);
    int64_t E = std::min<int64_t>(static_cast<int64_t>(DataStart) + L, TextSize);
    L = E - static_cast<int64_t>(DataStart);
    E = std::clamp<int64_t>(pdfbase::EndStreamPlace(Byte, E), static_cast<int64_t>(DataStart), TextSize);
    if (!WordAt(Text, static_cast<size_t>(E), "endstream")) {
      // A wrong Length: the data end at the "endstream" that belongs to this object. One a little
      // later within the object's own bytes (Length too short) grows the data up to it, the end of
      // line included; else the last one before E (Length too long) ends them; only with neither
      // does a later one elsewhere count.
      const size_t Later = NextEndStream(static_cast<size_t>(E));
      const size_t Own = std::min(Size, std::max(ObjectEnd, DataStart) + kStreamSlack);
      size_t Before = std::string::npos;
      if (EndStreams == nullptr && EndStreamIndex) EndStreams = &EndStreamIndex();
      if (EndStreams != nullptr) {
        auto It = std::lower_bound(EndStreams->begin(), EndStreams->end(), static_cast<size_t>(E));
        if (It != EndStreams->begin() && *(It - 1) >= DataStart) Before = *(It - 1);
      } else if (E > static_cast<int64_t>(DataStart)) {
        // The last one that starts before E, as the sorted list gives it: a Length a few bytes too
        // long ends inside the keyword, which a search of the bytes before E alone would miss.
        Before = Text.rfind("endstream", static_cast<size_t>(E) - 1);
        if (Before != std::string::npos && Before < DataStart) Before = std::string::npos;
      }
      Out.Repaired = true;
      Out.Repair = TStreamLengthRepair::WrongLength;
      if (Later != std::string::npos && Later <= Own) {
        L += static_cast<int64_t>(Later) - E;
      } else if (Before != std::string::npos) {
        L = static_cast<int64_t>(Before - DataStart);
      } else if (Later != std::string::npos) {
        L += static_cast<int64_t>(Later) - E;
      } else {
        // With no "endstream" at all (a cut file) the declared bytes that exist are the data.
        Out.Repair = TStreamLengthRepair::NoEndStream;
      }
    }
    Out.Declared = Declared < 9.0e18 ? std::to_string(static_cast<int64_t>(Declared)) : std::string("beyond 2^63");
  }
  L = std::clamp<int64_t>(L, 0, static_cast<int64_t>(Size - DataStart));
  Out.Start = DataStart;
  Out.Size = static_cast<size_t>(L);
  return true;
}

template bool LocateStreamData(const std::string&, size_t, size_t, size_t, TPDFObject*,
                               const std::function<const std::vector<size_t>&()>&, TStreamExtent&);
template bool LocateStreamData(const TPDFFileBytes&, size_t, size_t, size_t, TPDFObject*,
                               const std::function<const std::vector<size_t>&()>&, TStreamExtent&);

void RecordStreamExtentRepair(TPDFDiagnostics* Sink, int32_t ObjectNumber, int32_t Generation, int64_t Offset,
                              const TStreamExtent& Extent) {
  if (!Extent.Repaired) return;
  RecordStreamLengthRepair(Sink, ObjectNumber, Generation, Offset, Extent.Repair,
                           Extent.Repair == TStreamLengthRepair::NoUsableLength ? std::string() : Extent.Declared,
                           static_cast<int64_t>(Extent.Size));
}

void RecordIndexRepair(TPDFDiagnostics* Sink, TIndexRepair Repair, int64_t Offset) {
  if (Repair == TIndexRepair::ShiftedNumbering) {
    RecordDiagnostic(Sink, TPDFDiagnosticKind::RepairedIndex, 0, 0, Offset,
                     "cross-reference table numbered from 1 instead of 0; its rows are taken one number lower");
  } else {
    RecordDiagnostic(
        Sink, TPDFDiagnosticKind::RepairedIndex, 0, 0, Offset,
        std::to_string(Offset) + " bytes before the PDF header; offsets are taken as counted from the header");
  }
}

void RecordStreamLengthRepair(TPDFDiagnostics* Sink, int32_t ObjectNumber, int32_t Generation, int64_t Offset,
                              TStreamLengthRepair Repair, const std::string& Declared, int64_t Taken) {
  if (Sink == nullptr) return;
  std::string What;
  switch (Repair) {
    case TStreamLengthRepair::NoUsableLength:
      What = "stream has no usable Length; its data run up to \"endstream\": ";
      break;
    case TStreamLengthRepair::WrongLength:
      What = "stream Length " + Declared + " does not end at \"endstream\"; its data end there: ";
      break;
    case TStreamLengthRepair::NoEndStream:
      What = "stream Length " + Declared + " runs past the end of the data and no \"endstream\" follows: ";
      break;
  }
  What += std::to_string(Taken) + " bytes taken";
  Sink->Add(TPDFDiagnosticKind::RecoveredStreamLength, ObjectNumber, Generation, Offset, What);
}

void DecodeObjectStream(TPDFStream& Stream, int32_t Number, int32_t Generation, int64_t Offset, std::string& Data,
                        const TPDFRefResolver& Resolver, TPDFDiagnostics* Sink) {
  Data.clear();
  try {
    Stream.DecodeWith(Data, Resolver, EngineLimits().ObjectStreamLimit());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    Data.clear();
    RecordDiagnostic(Sink, TPDFDiagnosticKind::DecodeCutShort, Number, Generation, Offset,
                     "object stream does not decode (" + CurrentFailureMessage() + "); the objects in it read as null");
    return;
  }
  // The decode does not yet say when damaged data ended it early (it keeps what it got): such a
  // stream is recorded here once the decode reports how it ended. Until then only the size limit
  // is seen.
  if (!Stream.Data.empty() && static_cast<int64_t>(Data.size()) >= EngineLimits().ObjectStreamLimit())
    RecordDiagnostic(Sink, TPDFDiagnosticKind::DecodeCutShort, Number, Generation, Offset,
                     "object stream stopped at the object-stream size limit of " + std::to_string(Data.size()) +
                         " decoded bytes; objects beyond it read as null");
}

namespace {

// The header's values when it holds nothing but whole numbers of up to 15 digits between white
// space, as every writer makes it: read here without building objects. False for anything else,
// which the object parser reads.
bool ReadPlainHeader(std::string_view Header, std::vector<int64_t>& Values) {
  Values.clear();
  size_t P = 0;
  while (P < Header.size()) {
    const char C = Header[P];
    if (C == ' ' || C == '\n' || C == '\r' || C == '\t' || C == '\f') {
      ++P;
      continue;
    }
    if (!IsPDFDigit(C)) return false;
    const size_t Start = P;
    int64_t V = 0;
    while (P < Header.size() && IsPDFDigit(Header[P])) V = V * 10 + (Header[P++] - '0');
    if (P - Start > 15) return false;
    Values.push_back(V);
  }
  return true;
}

}  // namespace

void ReadObjectStreamIndex(TPDFDictionary* Dict, const std::string& Data, TObjectStreamIndex& Out) {
  Out = TObjectStreamIndex();
  if (Dict == nullptr || Dict->GetTypeName() != "ObjStm") return;
  const int64_t N = HeaderNumber(Dict->GetValue("N", true), -1);
  const int64_t First = HeaderNumber(Dict->GetValue("First", true), -1);
  if (N <= 0 || First < 0) return;
  const std::string_view Header(Data.data(),
                                static_cast<size_t>(std::min<int64_t>(First, static_cast<int64_t>(Data.size()))));
  std::vector<int64_t> Plain;
  TPDFStructure Temp;
  TPDFArray* A = nullptr;
  if (!ReadPlainHeader(Header, Plain)) A = Temp.ParseObject("[ " + std::string(Header) + " ]")->AsArray();
  const int64_t Count = A != nullptr ? static_cast<int64_t>(A->GetCount()) : static_cast<int64_t>(Plain.size());
  // Fewer pairs than N: the header is cut or N is wrong, and no row can be trusted.
  if (Count < 2 * N) return;
  Out.Valid = true;
  Out.N = N;
  Out.First = First;
  Out.Numbers.resize(static_cast<size_t>(N));
  Out.Starts.resize(static_cast<size_t>(N));
  for (int64_t i = 0; i < N; ++i) {
    const size_t K = static_cast<size_t>(2 * i);
    Out.Numbers[K / 2] = A != nullptr ? HeaderNumber(A->GetItem(static_cast<int32_t>(K)), -1) : Plain[K];
    Out.Starts[K / 2] = A != nullptr ? HeaderNumber(A->GetItem(static_cast<int32_t>(K + 1)), 0) : Plain[K + 1];
  }
}

bool ObjectStreamSpan(const TObjectStreamIndex& Index, const std::string& Data, int64_t Hint, int32_t Number,
                      std::string_view& Text, std::string& Why) {
  Text = std::string_view();
  if (!Index.Valid) {
    Why = "the stream's Type, N, First or header of numbers and offsets is not usable";
    return false;
  }
  int64_t I = Hint;
  if (I < 0 || I >= Index.N || Index.Numbers[static_cast<size_t>(I)] != Number) {
    // The index row is a hint (often out of range or stale after an update): the stream's header
    // says which object stands where.
    if (!Index.IndexOfMade) {
      Index.IndexOfMade = true;
      for (int64_t i = 0; i < Index.N; ++i)
        Index.IndexOf.emplace(Index.Numbers[static_cast<size_t>(i)], i);  // the first one counts
    }
    const auto It = Index.IndexOf.find(Number);
    if (It == Index.IndexOf.end()) {
      Why = "the stream's header does not list the object";
      return false;
    }
    I = It->second;
  }
  // Offsets outside the data, or out of order, give no bytes rather than a read past the data.
  const int64_t Size = static_cast<int64_t>(Data.size());
  const auto At = [&](int64_t K) {
    return std::clamp<int64_t>(Index.Starts[static_cast<size_t>(K)] + Index.First, 0, Size);
  };
  const int64_t Start = At(I);
  const int64_t End = I == Index.N - 1 ? Size : At(I + 1);
  if (End > Start) Text = std::string_view(Data).substr(static_cast<size_t>(Start), static_cast<size_t>(End - Start));
  return true;
}

bool ObjectStreamText(const TObjectStreamIndex& Index, const std::string& Data, int64_t Hint, int32_t Number,
                      std::string& Text, std::string& Why) {
  std::string_view Span;
  const bool Found = ObjectStreamSpan(Index, Data, Hint, Number, Span, Why);
  Text.assign(Span);
  return Found;
}

}  // namespace engine
