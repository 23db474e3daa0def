#include "objlib/cos/objects/ObjectWriter.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objlib/cos/objects/Containers.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "pdfbase/codecs/AsciiHex.h"

namespace objlib {

namespace {

bool IsComposite(const TvnPDBaseObject& Obj) { return Obj.IsArray() || Obj.IsDict() || Obj.IsStream(); }

TvnPDObjectResolver* DocOf(const TvnPDBaseObject& Obj) {
  if (Obj.IsArray()) return static_cast<const TvnPDArray&>(Obj).GetDoc();
  if (Obj.IsDict()) return static_cast<const TvnPDDictionary&>(Obj).GetDoc();
  if (Obj.IsStream()) {
    const auto& S = static_cast<const TvnPDStream&>(Obj);
    return S.GetDict() != nullptr ? S.GetDict()->GetDoc() : S.GetDoc();
  }
  return nullptr;
}

// The numbers of every reference in Obj (a stream: in its dictionary) and in the direct arrays and
// dictionaries inside it, in the order they stand.
void CollectRefs(const TvnPDBaseObject& Obj, std::vector<int32_t>& Out) {
  const TvnPDBaseObject* Top = &Obj;
  if (Obj.IsStream()) Top = static_cast<const TvnPDStream&>(Obj).GetDict();
  if (Top == nullptr) return;
  std::vector<std::pair<const TvnPDBaseObject*, int32_t>> Open{{Top, 0}};
  while (!Open.empty()) {
    auto& [C, I] = Open.back();
    const TvnPDBaseObject* V = nullptr;
    if (C->IsArray()) {
      V = static_cast<const TvnPDArray*>(C)->GetRaw(I);
    } else {
      V = static_cast<const TvnPDDictionary*>(C)->GetRawAt(I);
    }
    if (V == nullptr) {
      Open.pop_back();
      continue;
    }
    ++I;
    if (V->IsRef()) {
      Out.push_back(V->ObjNum);
    } else if (V->IsArray() || V->IsDict()) {
      Open.emplace_back(V, 0);
    }
  }
}

struct TFrame {
  TvnPDBaseObject* Obj;
  TvnPDObjectResolver* Doc;
  int32_t OldNum;
  bool Indirect;
  size_t Begin, Next, End;  // Obj's referenced numbers in the shared pending list
};

class TTreeWriter {
 public:
  TTreeWriter(TvnStream& AStream, bool AOnlyModified, TvnPDXRef* AXRef)
      : stream_(AStream), onlyModified_(AOnlyModified), xref_(AXRef) {}

  int64_t Run(TvnPDBaseObject& Root) {
    Enter(Root);
    int64_t RootBytes = 0;
    while (!frames_.empty()) {
      TFrame& F = frames_.back();
      if (F.Next < F.End) {
        Visit(pending_[F.Next++]);
        continue;
      }
      const TFrame Done = F;
      frames_.pop_back();
      pending_.resize(Done.Begin);
      const int64_t Bytes = Finish(Done);
      if (frames_.empty()) {
        RootBytes = Bytes;
      } else if (Done.Obj->Modified) {
        MarkModified(frames_.back());
      }
    }
    return RootBytes;
  }

 private:
  void Enter(TvnPDBaseObject& Obj) {
    TFrame F{&Obj, DocOf(Obj), Obj.ObjNum, Obj.IsIndirect() && xref_ != nullptr, 0, 0, 0};
    if (F.Indirect) {
      TakeObjectNumber(Obj, *xref_);
      Obj.Written = true;
    }
    F.Begin = F.Next = pending_.size();
    CollectRefs(Obj, pending_);
    F.End = pending_.size();
    frames_.push_back(F);
  }

  static void MarkModified(TFrame& F) {
    if (F.Obj->IsStream()) {
      if (TvnPDDictionary* D = static_cast<TvnPDStream*>(F.Obj)->GetDict()) D->Modified = true;
    } else {
      F.Obj->Modified = true;
    }
  }

  static int32_t ParentNumOf(const TvnPDBaseObject& Container, bool Indirect) {
    return Indirect ? Container.ObjNum : Container.ParentNum;
  }

  // One referenced object of the innermost frame.
  void Visit(int32_t Num) {
    TFrame& F = frames_.back();
    if (F.Doc == nullptr || F.Doc->IsWritten(Num)) return;
    TvnPDBaseObject* Child = F.Doc->FetchObject(Num);
    if (Child == nullptr || Child->Written) return;
    if (F.Obj->IsArray() && Child->IsNull()) return;
    if (Child->IsString() && F.Doc->EncryptionApplies()) {
      WriteEncryptedString(F, static_cast<TvnPDString&>(*Child));
      return;
    }
    Child->ParentNum = ParentNumOf(*F.Obj, F.Indirect);
    if (IsComposite(*Child)) {
      Enter(*Child);  // F is not used after this: the push may move it
      return;
    }
    Child->WriteTo(&stream_, onlyModified_, xref_);
    if (Child->Modified) MarkModified(F);
  }

  // An indirect string that an object refers to, written encrypted as its own object.
  void WriteEncryptedString(TFrame& F, TvnPDString& Str) {
    const bool ContainerModified = F.Obj->IsStream() ? (static_cast<TvnPDStream*>(F.Obj)->GetDict() != nullptr &&
                                                        static_cast<TvnPDStream*>(F.Obj)->GetDict()->Modified)
                                                     : F.Obj->Modified;
    if (onlyModified_ && !ContainerModified) return;
    std::string Out;
    const bool Indirect = Str.IsIndirect() && xref_ != nullptr;
    if (Indirect) {
      TakeObjectNumber(Str, *xref_);
      WriteObjectHeader(Str, stream_, *xref_);
    }
    Out = EncryptedHex(F.Doc, Str, Str.ObjNum, Str.GenNum);
    Str.Written = true;
    if (Indirect) Out += "\r\nendobj\r\n";
    stream_.WriteString(Out);
  }

  static std::string EncryptedHex(TvnPDObjectResolver* Doc, const TvnPDString& Str, int32_t Num, int32_t Gen) {
    // A hexadecimal string's digits decoded pair by pair: its bytes, UTF-16 text included.
    std::string Plain;
    if (Str.IsHex()) {
      pdfbase::AppendHexBytes(Str.GetRawValue().data(), Str.GetRawValue().size(), Plain);
    } else {
      Plain = Str.GetRawValue();
    }
    return "<" + BytesToHexStr(Doc->EncryptForWrite(Plain, Num, Gen)) + ">";
  }

  // The text of a direct array or dictionary C and everything inside it. Plain: no encryption (the
  // trailer's ID). Direct nesting is as deep as the parser allows, far below any stack's reach.
  void AppendBody(TvnPDBaseObject& C, bool Indirect, bool Plain, std::string& Out) {
    TvnPDObjectResolver* Doc = DocOf(C);
    const bool Encrypt = !Plain && Doc != nullptr && Doc->EncryptionApplies();
    const int32_t KeyNum = Indirect ? C.ObjNum : C.ParentNum;
    const int32_t KeyGen = Indirect ? C.GenNum : 0;
    auto Element = [&](TvnPDBaseObject& V, const std::string* Key) {
      if (V.IsRef() && Doc != nullptr && Doc->IsWritten(V.ObjNum)) {
        if (TvnPDBaseObject* Target = Doc->FetchObject(V.ObjNum)) V.ObjNum = Target->ObjNum;
      } else if (V.IsRef() && !onlyModified_ && xref_ != nullptr && Doc != nullptr) {
        // A full write renumbers everything: a reference to an object that could not be written
        // (it cannot be read) would name another object of the new file; it reads as null.
        Out += "null ";
        return;
      }
      if (C.Modified) V.Modified = true;
      if (V.IsString() && Encrypt && (Key == nullptr || (*Key != "U" && *Key != "O"))) {
        Out += EncryptedHex(Doc, static_cast<TvnPDString&>(V), KeyNum, KeyGen);
        V.Written = true;
      } else if (Key != nullptr && *Key == "ID" && V.IsArray()) {
        V.ParentNum = KeyNum;
        AppendBody(V, false, true, Out);
      } else {
        V.ParentNum = KeyNum;
        if (V.IsArray() || V.IsDict()) {
          AppendBody(V, false, Plain, Out);
        } else if (!V.IsStream()) {
          if (V.IsRef()) V.GenNum = 0;
          static_cast<TvnPDScalar&>(V).AppendValue(Out);
          V.Written = true;
        }
      }
      Out += ' ';
    };
    if (C.IsDict()) {
      Out += "<<";
      for (const TvnDictEntry& E : static_cast<TvnPDDictionary&>(C).Entries()) {
        Out += '/';
        Out += TvnPDName::EncodeEscapes(E.Key);
        Out += ' ';
        Element(*E.Value, &E.Key);
      }
      Out += ">>";
    } else {
      auto& A = static_cast<TvnPDArray&>(C);
      Out += "[ ";
      for (int32_t I = 0; I < A.GetCount(); ++I) Element(*A.GetRaw(I), nullptr);
      Out += "]";
    }
    C.Written = true;
  }

  int64_t Finish(const TFrame& F) {
    TvnPDBaseObject& Obj = *F.Obj;
    TvnPDStream* S = Obj.IsStream() ? static_cast<TvnPDStream*>(&Obj) : nullptr;
    std::shared_ptr<TvnPDDictionary> Own;
    TvnPDDictionary* D = nullptr;
    if (S != nullptr) {
      D = S->GetDict();
      if (D == nullptr) {
        Own = std::make_shared<TvnPDDictionary>(S->GetDoc());
        S->SetDict(Own);
        D = Own.get();
      }
      Obj.Modified = D->Modified;
    }
    if (onlyModified_ && !Obj.Modified) {
      if (F.Indirect) {
        Obj.ObjNum = F.OldNum;
        xref_->SetSize(xref_->GetSize() - 1);
      }
      return 0;
    }
    int64_t Bytes = 0;
    if (F.Indirect) Bytes += WriteObjectHeader(Obj, stream_, *xref_);
    std::string Out;
    if (S == nullptr) {
      AppendBody(Obj, F.Indirect, false, Out);
      if (F.Indirect) Out += "\r\nendobj\r\n";
    } else {
      std::string Made;
      const std::string_view Data = StreamData(*S, *D, F.Doc, Made);
      D->ParentNum = ParentNumOf(Obj, F.Indirect);
      AppendBody(*D, false, false, Out);
      Out += "\r\nstream\r\n";
      // The data goes out as it is, never copied into the text around it.
      Bytes += stream_.WriteString(Out) + stream_.Write(Data.data(), int64_t(Data.size()));
      Out = F.Indirect ? "\r\nendstream\r\nendobj\r\n" : "\r\nendstream";
    }
    return Bytes + stream_.WriteString(Out);
  }

  // The bytes a stream object writes, made in Data or where the stream holds them; its dictionary's
  // Length made to count them.
  std::string_view StreamData(TvnPDStream& S, TvnPDDictionary& D, TvnPDObjectResolver* Doc, std::string& Data) {
    const bool Encrypted = Doc != nullptr && Doc->IsEncrypted();
    const bool SaveSettings = Doc != nullptr && Doc->HasSaveEncryptionSettings();
    const bool CopyRaw = !S.Modified && D.LookupRaw("Filter") != nullptr && !Encrypted && !SaveSettings;
    std::string_view Held;
    if (!CopyRaw && Doc != nullptr && S.GetIsEncoded() && !Doc->EncryptionApplies() && S.GetStream() != nullptr &&
        S.GetStream()->HeldBytes(Held)) {
      // Encoded data the model holds in memory goes out from where it lies, as the encoding layer
      // would copy it.
      S.Modified = true;
      SetLength(D, int64_t(Held.size()));
      return Held;
    }
    if (CopyRaw) {
      Data = S.ReadRawBytes();
    } else {
      // Without a filter layer (or when it cannot decode the data) the bytes go out as stored, under
      // their own Filter and DecodeParms.
      if (Doc == nullptr || !Doc->EncodeStreamForWrite(S, Data)) Data = S.ReadRawBytes();
      if (Doc != nullptr && Doc->EncryptionApplies()) Data = Doc->EncryptForWrite(Data, S.ObjNum, S.GenNum);
      S.Modified = true;
    }
    SetLength(D, int64_t(Data.size()));
    return Data;
  }

  static void SetLength(TvnPDDictionary& D, int64_t Size) {
    TvnPDBaseObject* Length = D.LookupRaw("Length");
    if (Length == nullptr || !Length->IsInteger() || static_cast<TvnPDInteger*>(Length)->GetValue() != Size) {
      if (Size > INT32_MAX) throw ExLimitReached("a stream of " + std::to_string(Size) + " bytes is too long to write");
      D.SetValue("Length", std::make_unique<TvnPDInteger>(static_cast<int32_t>(Size)));
    }
  }

  TvnStream& stream_;
  bool onlyModified_;
  TvnPDXRef* xref_;
  std::vector<TFrame> frames_;
  std::vector<int32_t> pending_;
};

}  // namespace

int64_t WriteObjectTree(TvnPDBaseObject& Root, TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) {
  if (Stream == nullptr) throw ExInvalidStream("Invalid Stream");
  TTreeWriter Writer(*Stream, OnlyModified, XRef);
  return Writer.Run(Root);
}

// The containers and the stream write themselves through the walk above, defined here so that
// the object classes need nothing of the writer.
int64_t TvnPDArray::WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) {
  return WriteObjectTree(*this, Stream, OnlyModified, XRef);
}

int64_t TvnPDDictionary::WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) {
  return WriteObjectTree(*this, Stream, OnlyModified, XRef);
}

int64_t TvnPDStream::WriteTo(TvnStream* Stream, bool OnlyModified, TvnPDXRef* XRef) {
  return WriteObjectTree(*this, Stream, OnlyModified, XRef);
}

}  // namespace objlib
