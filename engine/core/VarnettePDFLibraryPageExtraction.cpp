#include "engine/core/VarnettePDFLibraryPageExtraction.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/VarnettePDFLibraryCachedStream.h"
#include "engine/core/VarnettePDFLibraryExtra.h"
#include "engine/core/VarnettePDFLibrarySmartAccess.h"
#include "engine/core/VarnettePDFLibrarySmartAccessDocument.h"
#include "platform/rtl/SysUtils.h"

namespace engine {

namespace {

std::u16string BytesToWide(const std::string& S) {
  std::u16string W;
  for (unsigned char C : S) W.push_back(static_cast<char16_t>(C));
  return W;
}

// Gives every reference inside Obj the new number of its target; a reference to an object that
// was not copied becomes null (a number 0 reference would be an error in the new file).
void RenumberReferences(TPDFObject* Obj, const TVPLIntegerPairList& Pairs) {
  std::vector<TPDFObject*> Walk{Obj};
  while (!Walk.empty()) {
    TPDFObject* O = Walk.back();
    Walk.pop_back();
    if (O == nullptr) continue;
    if (O->IsArray()) {
      TPDFArray* Arr = O->AsArray();
      for (int32_t I = 0; I < Arr->GetCount(); ++I) {
        TPDFObject* Item = Arr->GetItem(I);
        if (Item && Item->IsIndRef()) {
          const int32_t New = Pairs.Find(Item->AsIndRef()->RefNumber);
          if (New == 0) {
            Arr->SetItem(I, Arr->Owner->NewNull());
          } else {
            Item->AsIndRef()->RefNumber = New;
            Item->AsIndRef()->RefGeneration = 0;
          }
        } else {
          Walk.push_back(Item);
        }
      }
    } else if (O->IsDictionary()) {
      TPDFDictionary* D = O->AsDictionary();
      for (int32_t I = 0; I < D->GetCount(); ++I) {
        TPDFDictEntry E = D->GetEntry(I);
        if (E.Value && E.Value->IsIndRef()) {
          const int32_t New = Pairs.Find(E.Value->AsIndRef()->RefNumber);
          if (New == 0) {
            D->SetValue(E.Key->Text, D->Owner->NewNull());
          } else {
            E.Value->AsIndRef()->RefNumber = New;
            E.Value->AsIndRef()->RefGeneration = 0;
          }
        } else {
          Walk.push_back(E.Value);
        }
      }
    } else if (O->IsStream()) {
      Walk.push_back(O->AsStream()->Dict.get());
    }
  }
}

std::string ObjectText(TPDFObject* Obj, const TVPLIntegerPairList& Pairs) {
  if (Obj == nullptr) return "null";
  if (Obj->IsIndRef()) {
    const int32_t New = Pairs.Find(Obj->AsIndRef()->RefNumber);
    return New == 0 ? "null" : std::to_string(New) + " 0 R";
  }
  RenumberReferences(Obj, Pairs);
  return Obj->WriteToString();
}

bool IsIndexStream(TPDFObject* Obj) {
  if (Obj == nullptr || !Obj->IsStream() || Obj->AsStream()->Dict.get() == nullptr) return false;
  const std::string Type = Obj->AsStream()->Dict->GetTypeName();
  return Type == "XRef" || Type == "ObjStm";
}

// Writes through a temporary file beside Target and renames it over Target on success.
template <class Fn>
int32_t WriteReplacing(const std::string& Target, Fn&& Produce) {
  namespace fs = std::filesystem;
  std::error_code Ec;
  if (fs::is_directory(Target, Ec)) return pxOutputNotReplaced;
  const std::string Temp = Target + "." + NewRandomName() + ".tmp";
  int32_t Result = 0;
  {
    std::unique_ptr<platform::TFileStream> Out;
    try {
      Out = std::make_unique<platform::TFileStream>(Temp, platform::fmCreate);
    } catch (const std::exception&) {
      return pxOutputNotReplaced;
    }
    try {
      // Objects are written one by one; the file gets them in large writes.
      TPDFBufferedOutputStream Buffered(*Out);
      Result = Produce(Buffered);
      if (Result == 0) Buffered.Flush();
    } catch (const std::exception&) {
      Result = pxOutputNotWritten;
    }
  }
  if (Result != 0) {
    fs::remove(Temp, Ec);
    return Result;
  }
  fs::rename(Temp, Target, Ec);
  if (Ec) {
    fs::remove(Temp, Ec);
    return pxOutputNotReplaced;
  }
  return 0;
}

// The arena copies are parsed into while they are written: one for many objects, replaced when it
// holds more than a hundred or once a large stream was written from it, so that neither an arena
// per object nor one for the whole file is made, and stream data is not held long.
class TCopyArena {
 public:
  TPDFStructure* Next() {
    if (!arena_ || arena_->GetObjectCount() > 100 || held_ > (int64_t(1) << 20)) {
      arena_ = std::make_unique<TPDFStructure>();
      arena_->Decimals = kCopyDecimals;
      held_ = 0;
    }
    return arena_.get();
  }
  // Obj was copied into the arena Next gave and is written.
  void Written(TPDFObject* Obj) {
    if (Obj != nullptr && Obj->IsStream() && Obj->Owner == arena_.get())
      held_ += static_cast<int64_t>(Obj->AsStream()->Data.size());
  }

 private:
  std::unique_ptr<TPDFStructure> arena_;
  int64_t held_ = 0;  // stream data held by the arena's objects
};

std::unique_ptr<platform::TFileStream> OpenInput(const std::string& Name) {
  try {
    return std::make_unique<platform::TFileStream>(Name, platform::fmOpenRead);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

namespace {

int32_t ExtractPages(platform::TStream& Input, const std::string& Password, int32_t Options,
                     const std::string& PageRanges, platform::TStream& Output,
                     const TPageExtractionProgress& OnProgress) {
  TSmartPDFReader Reader(Input);
  if (Reader.Failure != TSmartPDFReader::FailureNone || Reader.Trailer == nullptr) return pxInputNotRead;
  TSmartPDFInfo Info(Reader, false, u"");
  const std::u16string WidePassword = BytesToWide(Password);
  if (Info.State == 0 || (Info.State == 1 && Info.CheckPassword(WidePassword))) {
    Info.SetPassword(WidePassword);
    Info.Reload();
  }
  // Encrypted bytes copied under new numbers would be unreadable: without the key, nothing is copied.
  if (Reader.Encrypted && !Info.CanCopyInClear()) return pxInputNotRead;
  Reader.PrepareTrailer();
  Reader.Trailer->RemoveKey("Prev");
  if (Reader.Encrypted) Reader.Trailer->RemoveKey("Encrypt");

  TSmartPDFDocument Doc(Reader);
  Doc.Info = &Info;
  if (Doc.Catalog == nullptr) return pxInputNotRead;
  TBriskPDFPageList Pages;
  ParsePageRange(PageRanges, 1, Doc.GetPageCount(), Pages, false, true, false, false, false);
  if (Pages.empty()) return pxNoPageSelected;
  Doc.Catalog->RemoveKey("OpenAction");
  Doc.Catalog->RemoveKey("StructTreeRoot");
  if (OnProgress) Doc.OnProgress = [&OnProgress](int32_t P) { OnProgress(P / 2); };
  Doc.SelectPages(Pages, true);
  // Numbers beyond a damaged tree find no page: nothing was selected after all.
  TPDFObject* Kids = Doc.PagesDict ? Doc.PagesDict->GetValue("Kids") : nullptr;
  if (Doc.GetSelectedPageCount() == 0 || Kids == nullptr || !Kids->IsArray() || Kids->AsArray()->GetCount() == 0)
    return pxNoPageSelected;

  TSmartPDFWriter Writer(Output);
  Writer.WriteHeader(Options == 1 ? "1.7" : "1.4");
  TVPLIntegerPairList Pairs;
  const int32_t N = Doc.GetSelectedPageCount();
  for (int32_t I = 1; I <= N; ++I) Pairs.Add(Doc.GetPageObjectNumber(I), I);
  Pairs.Sort();
  TCopyArena Arena;
  for (int32_t I = 1; I <= N; ++I) {
    if (OnProgress) OnProgress(50 + static_cast<int32_t>(static_cast<int64_t>(I) * 50 / N));
    TPDFObject* Obj = Doc.GetObject(Doc.GetPageObjectNumber(I), Arena.Next());
    Writer.WriteObject(I, 0, ObjectText(Obj, Pairs));
    Arena.Written(Obj);
  }
  TPDFStructure TrailerArena;
  TrailerArena.Decimals = kCopyDecimals;
  TPDFObject* Trailer = TrailerArena.ParseObject(Reader.Trailer->WriteToString());
  if (Trailer == nullptr || !Trailer->IsDictionary()) return pxInputNotRead;
  RenumberReferences(Trailer, Pairs);
  if (Options == 0)
    Writer.WriteXRefTable(Trailer->AsDictionary(), 0, true, 0);
  else
    Writer.WriteXRefStream(Trailer->AsDictionary(), 0, true, 0);
  return 0;
}

}  // namespace

int32_t ExtractStreamPages(platform::TStream& Input, const std::string& Password, int32_t Options,
                           const std::string& PageRanges, platform::TStream& Output,
                           const TPageExtractionProgress& OnProgress) {
  try {
    return ExtractPages(Input, Password, Options, PageRanges, Output, OnProgress);
  } catch (const platform::EConvertError&) {
    return pxInputNotRead;  // a number too large to be written again
  }
}

int32_t ExtractFilePagesEx(const std::string& InputFileName, const std::string& Password, int32_t Options,
                           const std::string& PageRanges, const std::string& OutputFileName,
                           const TPageExtractionProgress& OnProgress) {
  auto In = OpenInput(InputFileName);
  if (!In) return pxInputNotOpened;
  return WriteReplacing(OutputFileName, [&](platform::TStream& Out) {
    return ExtractStreamPages(*In, Password, Options, PageRanges, Out, OnProgress);
  });
}

namespace {

int32_t Merge(platform::TStream& First, platform::TStream& Second, platform::TStream& Output,
              const TPageExtractionProgress& OnProgress) {
  TSmartPDFReader R1(First), R2(Second);
  TSmartPDFInfo I1(R1, false, u""), I2(R2, false, u"");
  if (R1.Encrypted || R2.Encrypted || I1.State != 0 || I2.State != 0) return pxInputEncrypted;
  if (R1.Failure != TSmartPDFReader::FailureNone || R2.Failure != TSmartPDFReader::FailureNone ||
      R1.Trailer == nullptr || R2.Trailer == nullptr)
    return pxInputNotRead;
  R1.PrepareTrailer();
  R2.PrepareTrailer();
  TSmartPDFDocument D1(R1), D2(R2);
  D1.Info = &I1;
  D2.Info = &I2;
  // Without a page tree root on both sides there is nothing to hang the pages on.
  if (D1.PagesRef == nullptr || D2.PagesRef == nullptr || D1.PagesDict == nullptr || D2.PagesDict == nullptr)
    return pxInputNotRead;
  D1.EnsureForm();
  D1.FindPage(1);  // gives a root that is a page a node above it
  D2.FindPage(1);
  const int32_t Root1Number = D1.PagesRef->RefNumber, Root1Generation = D1.PagesRef->RefGeneration;
  const int32_t Root2Number = D2.PagesRef->RefNumber, Root2Generation = D2.PagesRef->RefGeneration;
  const int32_t Offset = D1.GetHighestObjectNumber();
  D2.PushDownPageAttributes();
  D2.SetRootParent(Root1Number - Offset, Root1Generation);
  D1.AppendPages(Root2Number + Offset, Root2Generation, D2.GetPageCount());
  if (D2.HasForm()) D1.MergeForm(D2.GetFormFields(), D2.GetFormCO(), D2.GetNeedAppearances(), Offset);
  if (D2.HasOutlines()) {
    if (D1.HasOutlines())
      D1.MergeOutlines(D2, Offset);
    else
      D1.SetOutlinesRef(D2.GetOutlinesRef(), Offset);
  }

  TSmartPDFWriter Writer(Output);
  Writer.WriteHeader("1.4");
  // Only the numbers that hold objects are written; the table lists just those.
  const std::vector<int32_t> Numbers1 = D1.NumbersInUse();
  const std::vector<int32_t> Numbers2 = D2.NumbersInUse();
  const size_t Total = Numbers1.size() + Numbers2.size();
  size_t Done = 0;
  auto Copy = [&](TSmartPDFDocument& Doc, const std::vector<int32_t>& Numbers, int32_t Shift) {
    TCopyArena Arena;
    for (int32_t Number : Numbers) {
      if (OnProgress && Total > 0) OnProgress(static_cast<int32_t>(++Done * 100 / Total));
      TPDFStructure* Target = Arena.Next();
      TPDFObject* Obj = Doc.GetObject(Number, Target);
      if (IsIndexStream(Obj)) continue;  // cross-reference and object streams of the old file
      if (Obj != nullptr && Shift != 0) Obj->Renumber(Shift);
      Writer.WriteObject(Number + Shift, Doc.GetGeneration(Number), Obj ? Obj->WriteToString() : "null");
      if (Obj != nullptr && Shift != 0 && Obj->Owner != Target) Obj->Renumber(-Shift);
      Arena.Written(Obj);
    }
  };
  Copy(D1, Numbers1, 0);
  Copy(D2, Numbers2, Offset);
  R1.Trailer->SetValue("Size", R1.Arena->NewNumeric(static_cast<double>(Offset) + D2.GetHighestObjectNumber() + 1));
  Writer.WriteXRefTable(R1.Trailer, 0, false, 0);
  return 0;
}

}  // namespace

int32_t MergeStreams(platform::TStream& First, platform::TStream& Second, platform::TStream& Output,
                     const TPageExtractionProgress& OnProgress) {
  try {
    return Merge(First, Second, Output, OnProgress);
  } catch (const platform::EConvertError&) {
    return pxInputNotRead;  // a number too large to be written again
  }
}

int32_t MergeFiles(const std::string& FirstFileName, const std::string& SecondFileName,
                   const std::string& OutputFileName, const TPageExtractionProgress& OnProgress) {
  auto In1 = OpenInput(FirstFileName);
  auto In2 = OpenInput(SecondFileName);
  if (!In1 || !In2) return pxInputNotOpened;
  return WriteReplacing(OutputFileName, [&](platform::TStream& Out) {
    return MergeStreams(*In1, *In2, Out, OnProgress);
  });
}

}  // namespace engine
