// TSmartPDFWriter: a new PDF file written object by object, indexed by a classic table or a
// cross-reference stream.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "engine/core/direct/SmartAccess.h"
#include "pdfbase/codecs/Flate.h"

namespace engine {

namespace {

// Rows of a table go out in blocks of this many, so a large table needs no buffer of its size.
constexpr size_t kRowsPerBlock = 65536;

int32_t RowGeneration(int32_t Generation) { return std::clamp(Generation, 0, 65535); }

void AppendTableRow(std::string& Out, int64_t Field, int32_t Generation, char Kind) {
  if (Field < 0 || Field > 9999999999) {
    char Row[48];
    const int N = std::snprintf(Row, sizeof Row, "%010lld %05d %c \n", static_cast<long long>(Field),
                                RowGeneration(Generation), Kind);
    Out.append(Row, static_cast<size_t>(N));
    return;
  }
  // The row's twenty bytes put digit by digit: tables run to a row for every object.
  char Row[20] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', ' ', '0', '0', '0', '0', '0', ' ', Kind, ' ', '\n'};
  for (int32_t I = 9; I >= 0 && Field > 0; --I, Field /= 10) Row[I] = char('0' + Field % 10);
  int32_t G = RowGeneration(Generation);
  for (int32_t I = 15; I >= 11 && G > 0; --I, G /= 10) Row[I] = char('0' + G % 10);
  Out.append(Row, sizeof Row);
}

void AppendBigEndian(std::string& Out, uint64_t Value, int32_t Width) {
  for (int32_t i = Width - 1; i >= 0; --i) Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

void AppendStreamRow(std::string& Out, uint8_t Type, int64_t Field, int32_t Generation, int32_t W1) {
  Out.push_back(static_cast<char>(Type));
  AppendBigEndian(Out, static_cast<uint64_t>(std::max<int64_t>(Field, 0)), W1);
  AppendBigEndian(Out, static_cast<uint64_t>(RowGeneration(Generation)), 2);
}

}  // namespace

TSmartPDFWriter::TSmartPDFWriter(platform::TStream& AStream) : Stream(&AStream) {}

TSmartPDFWriter::~TSmartPDFWriter() = default;

void TSmartPDFWriter::WriteHeader(const std::string& Version) {
  Stream->WriteString("%PDF-" + Version + "\n%\xE2\xE3\xCF\xD3\n");
}

void TSmartPDFWriter::WriteObject(int32_t Number, int32_t Generation, std::string_view Text) {
  Numbers.Add(Number);
  Generations.Add(Generation);
  Positions.push_back(Stream->Position());
  // Three writes: the copier's output stream gathers them, so the text is not copied to join them.
  Stream->WriteString(IntToText(Number) + " " + IntToText(Generation) + " obj\n");
  Stream->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  Stream->WriteString(!Text.empty() && Text.back() == '\n' ? "endobj\n" : "\nendobj\n");
}

void TSmartPDFWriter::WritePacked(int32_t Number, std::string_view Text, const std::function<int32_t()>& NewNumber) {
  pendingNumbers_.push_back(Number);
  pendingOffsets_.push_back(pendingText_.size());
  pendingText_.append(Text);
  pendingText_.push_back('\n');  // so that two numbers in a row stay two
  if (pendingNumbers_.size() >= static_cast<size_t>(kPackedPerStream) || pendingText_.size() >= kPackedBytesPerStream)
    FlushPacked(NewNumber);
}

void TSmartPDFWriter::FlushPacked(const std::function<int32_t()>& NewNumber) {
  if (pendingNumbers_.empty()) return;
  std::string Data;
  for (size_t I = 0; I < pendingNumbers_.size(); ++I)
    Data += IntToText(pendingNumbers_[I]) + " " + IntToText(static_cast<int64_t>(pendingOffsets_[I])) + " ";
  Data.back() = '\n';
  const size_t First = Data.size();
  Data += pendingText_;
  const int32_t Stream = NewNumber();
  const std::string Compressed = pdfbase::FlateCompress(Data);
  std::string Text = "<< /Type /ObjStm /N " + IntToText(static_cast<int64_t>(pendingNumbers_.size())) + " /First " +
                     IntToText(static_cast<int64_t>(First)) + " /Filter /FlateDecode /Length " +
                     IntToText(static_cast<int64_t>(Compressed.size())) + " >>\nstream\n";
  Text += Compressed;
  Text += "\nendstream";
  WriteObject(Stream, 0, Text);
  for (size_t I = 0; I < pendingNumbers_.size(); ++I)
    Packed.push_back(TPacked{pendingNumbers_[I], Stream, static_cast<int32_t>(I)});
  pendingNumbers_.clear();
  pendingOffsets_.clear();
  pendingText_.clear();
}

int32_t TSmartPDFWriter::HighestNumber() const {
  int32_t Highest = 0;
  for (int32_t I = 0; I < Numbers.Count(); ++I) Highest = std::max(Highest, Numbers.GetItem(I));
  for (const TPacked& P : Packed) Highest = std::max(Highest, P.Number);
  return Highest;
}

std::vector<TSmartPDFWriter::TWritten> TSmartPDFWriter::SortedWritten(int32_t Delta) const {
  std::vector<TWritten> W;
  W.reserve(Positions.size() + Packed.size());
  for (size_t i = 0; i < Positions.size(); ++i) {
    const int32_t N = Numbers.GetItem(static_cast<int32_t>(i));
    if (N < 0) continue;
    W.push_back(TWritten{N, Positions[i] + Delta, Generations.GetItem(static_cast<int32_t>(i))});
  }
  for (const TPacked& P : Packed)
    if (P.Number >= 0) W.push_back(TWritten{P.Number, P.Stream, P.Index, 2});
  // Objects usually come in ascending order; sorting is needed only when they do not.
  const auto ByNumber = [](const TWritten& A, const TWritten& B) { return A.Number < B.Number; };
  if (!std::is_sorted(W.begin(), W.end(), ByNumber)) std::stable_sort(W.begin(), W.end(), ByNumber);
  // A number written twice counts with its first write.
  W.erase(std::unique(W.begin(), W.end(), [](const TWritten& A, const TWritten& B) { return A.Number == B.Number; }),
          W.end());
  return W;
}

namespace {

// Walks the numbers 0..Max in order and tells, for each, whether it was written and the next free
// number after it (the smallest unwritten number above it and below Max, or 0).
class TNumberWalk {
 public:
  TNumberWalk(const std::vector<int32_t>& WrittenNumbers, int32_t Max) : w_(WrittenNumbers), max_(Max) {}

  bool IsWritten(int32_t K) {
    while (at_ < w_.size() && w_[at_] < K) ++at_;
    return at_ < w_.size() && w_[at_] == K;
  }
  int32_t NextFree(int32_t K) {
    if (free_ <= K) {
      free_ = K + 1;
      while (scan_ < w_.size() && w_[scan_] < free_) ++scan_;
      while (scan_ < w_.size() && w_[scan_] == free_) {
        ++free_;
        ++scan_;
      }
    }
    return free_ < max_ ? free_ : 0;
  }

 private:
  const std::vector<int32_t>& w_;
  int32_t max_;
  size_t at_ = 0;
  size_t scan_ = 0;
  int64_t free_ = -1;
};

// One section from 0 to Max with a free row for every number not written, unless the numbers are
// so sparse (a file naming object 2,000,000,000 among a handful) that the rows would outgrow the
// objects: then a subsection per run of numbers keeps the index the size of what was written.
bool IsDense(size_t Written, int32_t Max) {
  return static_cast<int64_t>(Max) <= 4 * static_cast<int64_t>(Written) + 4096;
}

}  // namespace

void TSmartPDFWriter::WriteXRefTable(TPDFDictionary* Trailer, int32_t Delta, bool SingleSection, int64_t Prev) {
  (void)Prev;
  // A table has no rows for objects held in object streams.
  if (!Packed.empty() || !pendingNumbers_.empty())
    throw std::logic_error("objects packed in object streams need a cross-reference stream");
  const int64_t StartXRef = Stream->Position() + Delta;
  const std::vector<TWritten> W = SortedWritten(Delta);
  const int32_t Max = W.empty() ? 0 : W.back().Number;
  std::string Out = "xref\n";
  if (SingleSection && IsDense(W.size(), Max)) {
    std::vector<int32_t> Nums;
    Nums.reserve(W.size());
    for (const TWritten& X : W) Nums.push_back(X.Number);
    TNumberWalk Walk(Nums, Max);
    Out += "0 " + IntToText(static_cast<int64_t>(Max) + 1) + "\n";
    size_t Next = 0;  // next element of W
    for (int64_t K = 0; K <= Max; ++K) {
      const int32_t N = static_cast<int32_t>(K);
      if (Walk.IsWritten(N)) {
        while (W[Next].Number < N) ++Next;
        AppendTableRow(Out, W[Next].Offset, W[Next].Generation, 'n');
      } else {
        AppendTableRow(Out, Walk.NextFree(N), N == 0 ? 65535 : 1, 'f');
      }
      if ((K + 1) % static_cast<int64_t>(kRowsPerBlock) == 0) {
        Stream->WriteString(Out);
        Out.clear();
      }
    }
  } else {
    size_t I = 0;
    if (I < W.size() && W[I].Number == 0) ++I;  // entry 0 is always the head of the free list
    // The first subsection holds 0 and the written numbers directly after it.
    size_t RunEnd = I;
    while (RunEnd < W.size() && W[RunEnd].Number == static_cast<int32_t>(RunEnd - I + 1)) ++RunEnd;
    Out += "0 " + IntToText(static_cast<int64_t>(RunEnd - I) + 1) + "\n";
    Out += "0000000000 65535 f \n";
    for (; I < RunEnd; ++I) AppendTableRow(Out, W[I].Offset, W[I].Generation, 'n');
    while (I < W.size()) {
      RunEnd = I + 1;
      while (RunEnd < W.size() && W[RunEnd].Number == W[RunEnd - 1].Number + 1) ++RunEnd;
      Out += IntToText(W[I].Number) + " " + IntToText(static_cast<int64_t>(RunEnd - I)) + "\n";
      for (; I < RunEnd; ++I) {
        AppendTableRow(Out, W[I].Offset, W[I].Generation, 'n');
        if (Out.size() >= kRowsPerBlock * 20) {
          Stream->WriteString(Out);
          Out.clear();
        }
      }
    }
  }
  Out += "trailer\n";
  if (Trailer != nullptr) {
    if (SingleSection && Trailer->Owner != nullptr)
      Trailer->SetValue("Size", Trailer->Owner->NewNumeric(static_cast<double>(Max) + 1));
    const std::string Text = Trailer->WriteToString();
    Out += Text;
    if (Text.empty() || Text.back() != '\n') Out += "\n";
  } else {
    Out += "<<\n>>\n";
  }
  Out += "startxref\n" + IntToText(StartXRef) + "\n%%EOF\n";
  Stream->WriteString(Out);
}

int32_t TSmartPDFWriter::WriteXRefStream(TPDFDictionary* Trailer, int32_t Delta, bool SingleSection, int64_t Prev) {
  if (!pendingNumbers_.empty()) throw std::logic_error("an object stream is still being filled");
  const int64_t StartXRef = Stream->Position() + Delta;
  std::vector<TWritten> W = SortedWritten(Delta);
  const int32_t Max = W.empty() ? 0 : W.back().Number;
  // The stream object indexes itself too, so that Size is one more than the highest number the
  // index holds (readers check that). Above the largest number in use there may be none left: the
  // stream then takes the lowest number not written.
  int32_t X = Max < 0x7FFFFFFF ? Max + 1 : 1;
  if (X <= Max) {
    size_t I = 0;
    while (I < W.size() && W[I].Number < X) ++I;
    for (; I < W.size() && W[I].Number == X; ++I) ++X;
    W.insert(W.begin() + static_cast<std::ptrdiff_t>(I), TWritten{X, StartXRef, 0});
  } else {
    W.push_back(TWritten{X, StartXRef, 0});
  }
  const int32_t Last = W.empty() ? 0 : W.back().Number;

  // The offset field holds offsets and, in free rows, object numbers below Max.
  int64_t Largest = Last;
  for (const TWritten& E : W) Largest = std::max(Largest, E.Offset);
  int32_t W1 = 6;
  if (Largest <= 0xFFFF) {
    W1 = 2;
  } else if (Largest <= 0xFFFFFF) {
    W1 = 3;
  } else if (Largest <= 0xFFFFFFFFLL) {
    W1 = 4;
  } else if (Largest <= 0xFFFFFFFFFFLL) {
    W1 = 5;
  }

  std::string Rows;
  std::string Index;
  if (SingleSection && IsDense(W.size(), Last)) {
    std::vector<int32_t> Nums;
    Nums.reserve(W.size());
    for (const TWritten& E : W) Nums.push_back(E.Number);
    TNumberWalk Walk(Nums, Last);
    Rows.reserve((static_cast<size_t>(Last) + 1) * static_cast<size_t>(3 + W1));
    size_t Next = 0;
    for (int64_t K = 0; K <= Last; ++K) {
      const int32_t N = static_cast<int32_t>(K);
      if (Walk.IsWritten(N)) {
        while (W[Next].Number < N) ++Next;
        AppendStreamRow(Rows, W[Next].Kind, W[Next].Offset, W[Next].Generation, W1);
      } else {
        AppendStreamRow(Rows, 0, Walk.NextFree(N), N == 0 ? 65535 : 1, W1);
      }
    }
    Index = "0 " + IntToText(static_cast<int64_t>(Last) + 1) + " ";
  } else {
    size_t I = 0;
    if (I < W.size() && W[I].Number == 0) ++I;  // object 0 has no row of its own here
    Rows.reserve(W.size() * static_cast<size_t>(3 + W1));
    while (I < W.size()) {
      size_t RunEnd = I + 1;
      while (RunEnd < W.size() && W[RunEnd].Number == W[RunEnd - 1].Number + 1) ++RunEnd;
      Index += IntToText(W[I].Number) + " " + IntToText(static_cast<int64_t>(RunEnd - I)) + " ";
      for (; I < RunEnd; ++I) AppendStreamRow(Rows, W[I].Kind, W[I].Offset, W[I].Generation, W1);
    }
  }

  const std::string Compressed = pdfbase::FlateCompress(Rows);
  std::string Text;
  if (Trailer != nullptr && Trailer->Owner != nullptr) {
    TPDFStructure* A = Trailer->Owner;
    if (TPDFObject* Size = Trailer->GetValue("Size"); Size != nullptr && Size->IsNumeric())
      Size->AsNumeric()->SetValue(static_cast<double>(Last) + 1);
    else
      Trailer->SetValue("Size", A->NewNumeric(static_cast<double>(Last) + 1));
    Trailer->SetValue("Type", A->NewName("XRef"));
    Trailer->SetValue("Filter", A->NewName("FlateDecode"));
    // The rows are not predicted; parameters left from an old stream would misread them.
    Trailer->RemoveKey("DecodeParms");
    Trailer->SetValue("Index", A->ParseObject("[ " + Index + "]"));
    Trailer->SetValue("W", A->ParseObject("[ 1 " + IntToText(W1) + " 2 ]"));
    Trailer->SetValue("Length", A->NewNumeric(static_cast<double>(Compressed.size())));
    if (Prev > 0) Trailer->SetValue("Prev", A->NewNumeric(static_cast<double>(Prev)));
    Text = Trailer->WriteToString();
  } else {
    Text = "<< /Type /XRef /Size " + IntToText(static_cast<int64_t>(Last) + 1) + " /Filter /FlateDecode /Index [ " +
           Index + "] /W [ 1 " + IntToText(W1) + " 2 ] /Length " + IntToText(static_cast<int64_t>(Compressed.size())) +
           " >>";
  }
  // The same text a stream object over Trailer and the rows writes.
  Text += "stream\n";
  Text += Compressed;
  Text += "\nendstream";
  WriteObject(X, 0, Text);
  Stream->WriteString("startxref\n" + IntToText(StartXRef) + "\n%%EOF\n");
  return X;
}

}  // namespace engine
