// The page's content: its Contents read into the model, the content streams the page makes and the
// drawing calls that append to the open one. They sit above the content writer they drive, apart
// from the page's boxes and resources, which the writer itself asks for.
#include <algorithm>
#include <climits>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/filters/FlateStream.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/pages/Contents.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "pdfbase/content/ContentLexer.h"

namespace objlib {

TvnPDContents* TvnPDPage::GetContents() {
  if (Contents) return static_cast<TvnPDContents*>(Contents.get());
  TvnPDBaseObject* C = Dict->Lookup("Contents");
  if (C == nullptr || !(C->IsStream() || C->IsArray())) return nullptr;
  Contents = std::make_unique<TvnPDContents>(Document, C, this);
  return static_cast<TvnPDContents*>(Contents.get());
}

TvnPDContentStream* TvnPDPage::MakeContentStream(const std::string& Text) {
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  const int32_t Num = Base->NewObjectNumber();
  auto* Bytes = new TvnMemoryStream;
  const std::string Data = Text + "\r\n";
  Bytes->Write(Data.data(), int64_t(Data.size()));
  Bytes->Reset();
  auto StreamDict = std::make_shared<TvnPDDictionary>(Base);
  StreamDict->Add("Length", std::make_unique<TvnPDInteger>(int32_t(Data.size())));
  auto S = TvnPDStream::Create(TvnStreamRef::Adopt(Bytes), std::move(StreamDict), Num, 0, false);
  TvnPDStream* Made = S.get();
  Base->AddNewObject(std::move(S));
  auto Out = std::make_unique<TvnPDContentStream>(Document, Made, this);
  TvnPDContentStream* Result = Out.get();
  MadeStreams.push_back(std::move(Out));
  return Result;
}

namespace {

// The streams of a page's Contents in the order a reader draws them (elements that are no stream
// draw nothing).
std::vector<TvnPDStream*> ContentStreamsOf(TvnPDBaseObject* Contents) {
  std::vector<TvnPDStream*> Out;
  if (Contents != nullptr && Contents->IsStream()) Out.push_back(static_cast<TvnPDStream*>(Contents));
  if (TvnPDArray* List = AsArray(Contents))
    for (int32_t I = 0; I < List->GetCount(); ++I)
      if (TvnPDBaseObject* Item = List->Get(I); Item != nullptr && Item->IsStream())
        Out.push_back(static_cast<TvnPDStream*>(Item));
  return Out;
}

// What reading a page's content text found.
struct TContentText {
  int64_t Length = 0;
  bool PastLimit = false;
  // A stream's filters are not the general ones: its stored bytes stand as its text (as the engine's
  // renderer passes such data on), but other readers may take it otherwise.
  bool Unreadable = false;
};

// The bytes a stream stores, into Out; false when they are more than Most (Out then holds part of
// them). A stream read from a file is a window on it: the window's own bytes are what count, never
// the size of the file under it.
bool ReadStoredUpTo(TvnPDStream& S, int64_t Most, std::string& Out) {
  Out.clear();
  TvnStream* Raw = S.GetRawStream();
  if (Raw == nullptr) return true;
  Raw->Reset();
  constexpr int64_t kBlock = int64_t(64) << 10;
  for (;;) {
    // One byte past Most tells a stream that ends there from a longer one.
    const int64_t Want = std::min<int64_t>(kBlock, Most + 1 - int64_t(Out.size()));
    if (Want <= 0) return false;
    const size_t Had = Out.size();
    Out.resize(Had + size_t(Want));
    const int64_t Got = std::max<int64_t>(0, Raw->ReadBlock(Out.data() + Had, Want));
    Out.resize(Had + size_t(Got));
    if (int64_t(Out.size()) > Most) return false;
    if (Got < Want) return true;
  }
}

// Hands Take the text of a page's content as a reader takes it, the streams decoded in turn with a
// blank after each (a string or array left open in one runs on into the next), a piece at a time.
// Stops past Limit bytes of text, the stored bytes of every stream (each time it is named) counted
// against the same bound, so that a long list of one stream costs no more; Take has then had part
// of it. A stream that does not decode whole gives what decoded.
TContentText ReadContentText(const std::vector<TvnPDStream*>& Streams, int64_t Limit,
                             const std::function<void(std::string_view)>& Take) {
  TContentText Read;
  int64_t Stored = 0;
  for (TvnPDStream* S : Streams) {
    std::string Raw;
    if (!ReadStoredUpTo(*S, Limit - Stored, Raw)) return {Read.Length, true, Read.Unreadable};
    Stored += int64_t(Raw.size());
    auto Count = [&](std::string_view Piece) {
      Read.Length += int64_t(Piece.size());
      Take(Piece);
    };
    // The stored bytes are within the bound here; the decoded text is handed on as it is made. The
    // blank after the stream must fit too.
    const TvnDecodeStatus Status =
        DecodeStreamPieces(*S, std::move(Raw), Limit - 1 - Read.Length,
                           [&Count](const char* Data, size_t Size) { Count(std::string_view(Data, Size)); });
    if (Status == TvnDecodeStatus::Limit) return {Read.Length, true, Read.Unreadable};
    if (Status == TvnDecodeStatus::Unsupported) {
      Read.Unreadable = true;
      const std::string Bytes = S->ReadRawBytes();
      if (int64_t(Bytes.size()) > Limit - 1 - Read.Length) return {Read.Length, true, true};
      Count(Bytes);
    }
    Count(" ");
  }
  return Read;
}

std::string Repeated(const char* Line, int64_t Count) {
  std::string Text;
  for (int64_t I = 0; I < Count; ++I) Text += Line;
  return Text;
}

}  // namespace

TvnPDArray* TvnPDPage::OwnContentsArray() {
  // An array written in the page is its own. One it names may be other pages' Contents too, and a
  // single stream may be theirs or a form's: the page gets a new array of the same streams, and
  // what it adds goes there.
  if (TvnPDArray* Own = AsArray(Dict->LookupRaw("Contents"))) {
    if (!Contents || static_cast<TvnPDContents*>(Contents.get())->GetObject() != Own)
      Contents = std::make_unique<TvnPDContents>(Document, Own, this);
    return Own;
  }
  TvnPDBaseObject* Read = Dict->Lookup("Contents");
  std::unique_ptr<TvnPDArray> List;
  if (TvnPDArray* Shared = AsArray(Read)) {
    List.reset(static_cast<TvnPDArray*>(DirectCopy(*Shared, Dict->GetDoc()).release()));
  } else {
    List = std::make_unique<TvnPDArray>(Dict->GetDoc());
    // A stream written directly in the page (no reader takes one) is left out, as readers leave it.
    if (Read != nullptr && Read->IsStream() && Read->IsIndirect())
      List->Add(std::make_unique<TvnPDIndirectRef>(Read->ObjNum, Read->GenNum));
  }
  List->Modified = true;
  Dict->SetValue("Contents", std::move(List));
  Dict->Modified = true;
  TvnPDArray* Own = static_cast<TvnPDArray*>(Dict->LookupRaw("Contents"));
  Contents = std::make_unique<TvnPDContents>(Document, Own, this);
  return Own;
}

void TvnPDPage::ShieldContent() {
  // What the model draws follows the page's own content in one graphics state, and content often
  // leaves a cm, a clip or a save open at its end, or restores more than it saves: unshielded, what
  // is drawn would land shifted or clipped away. The content is read first, so that a page whose
  // content cannot be read within the bound is left as it was.
  const TObjlibLimits Limits = ObjlibLimits();
  pdfbase::TGraphicsStateBalance Balance;
  const std::vector<TvnPDStream*> Streams = ContentStreamsOf(Dict->Lookup("Contents"));
  const TContentText Text =
      ReadContentText(Streams, Limits.ContentStreamLimit(), [&Balance](std::string_view Piece) { Balance.Add(Piece); });
  if (Text.PastLimit)
    throw ExLimitReached("page " + std::to_string(PageNumber) + ": its content is longer than the " +
                         std::to_string(Limits.ContentStreamLimit()) +
                         " bytes the object layer reads of a page's content; nothing is drawn on it");
  Balance.End();
  TvnPDArray* List = OwnContentsArray();
  if (Streams.empty()) return;
  const pdfbase::TContentWrap Wrap = Balance.WrapWithin(Limits.MaxGraphicsStateDepth);
  if (Wrap.InForm || Text.Unreadable) return MoveContentIntoForm(*List, Text.Length, Limits.ContentStreamLimit());
  TvnPDContents& C = *static_cast<TvnPDContents*>(Contents.get());
  C.AddContentStream(MakeContentStream(Repeated("q\r\n", Wrap.Saves - 1) + "q")->GetStream(), true, -1);
  C.AddContentStream(MakeContentStream("\r\n" + Repeated("Q\r\n", Wrap.Restores - 1) + "Q")->GetStream(), false, -1);
}

void TvnPDPage::MoveContentIntoForm(TvnPDArray& List, int64_t TextLength, int64_t Limit) {
  // A form's content is read on its own: no restore of it reaches below the form, no string or
  // inline image of it runs on past its end, and whatever it leaves open ends with it.
  TFastFlateWriter Packed{size_t(TextLength)};
  // The same text as was read to count it, within the same bound.
  ReadContentText(ContentStreamsOf(&List), Limit, [&Packed](std::string_view Piece) { Packed.Write(Piece); });
  const std::string Data = Packed.Finish();
  TvnPDBaseDoc* Base = Document->GetBaseDoc();
  auto FormDict = std::make_shared<TvnPDDictionary>(Base);
  FormDict->Add("Type", std::make_unique<TvnPDName>("XObject"));
  FormDict->Add("Subtype", std::make_unique<TvnPDName>("Form"));
  // Where the page draws: its MediaBox (a reader's default without one).
  auto Box = std::make_unique<TvnPDArray>(Base);
  const TvnPDRect* Media = GetMediaBox();
  for (const double V : Media != nullptr ? std::vector<double>{Media->Left, Media->Bottom, Media->Right, Media->Top}
                                         : std::vector<double>{0, 0, 612, 792})
    Box->Add(std::make_unique<TvnPDReal>(V));
  FormDict->Add("BBox", std::move(Box));
  // The resources the content was drawn with, as they are before anything is added for the form.
  TvnPDResource* Res = GetResources();
  FormDict->Add("Resources", DirectCopy(*Res->GetDict(), Base));
  FormDict->Add("Filter", std::make_unique<TvnPDName>("FlateDecode"));
  FormDict->Add("Length", std::make_unique<TvnPDInteger>(int32_t(std::min<size_t>(Data.size(), INT32_MAX))));
  auto* Bytes = new TvnMemoryStream;
  Bytes->Write(Data.data(), int64_t(Data.size()));
  Bytes->Reset();
  const int32_t Num = Base->NewObjectNumber();
  auto Form = TvnPDStream::Create(TvnStreamRef::Adopt(Bytes), std::move(FormDict), Num, 0, true);
  TvnPDStream* Made = Form.get();
  Base->AddNewObject(std::move(Form));
  const std::string Name = Res->NewUnusedResourceName(rkXObject);
  AddResource(rkXObject, Name, Made);
  while (List.GetCount() > 0) List.Delete(List.GetCount() - 1);
  static_cast<TvnPDContents*>(Contents.get())
      ->AddContentStream(MakeContentStream("/" + Name + " Do")->GetStream(), false, -1);
}

void TvnPDPage::BeginContent(bool Overlay) {
  ContentWriter = nullptr;
  if (!ContentShielded) {
    ShieldContent();
    ContentShielded = true;
  }
  // The page's own content leaves nothing behind now, and what the model adds is balanced: a new
  // stream between a save and a restore goes before or after all of it.
  OwnContentsArray();
  Dict->Modified = true;
  auto* List = static_cast<TvnPDContents*>(Contents.get());
  TvnPDContentStream* W = MakeContentStream("");
  if (Overlay) {
    List->AddContentStream(MakeContentStream("q")->GetStream(), false, -1);
    List->AddContentStream(W->GetStream(), false, -1);
    List->AddContentStream(MakeContentStream("Q")->GetStream(), false, -1);
  } else {
    List->AddContentStream(MakeContentStream("q")->GetStream(), true, -1);
    List->AddContentStream(W->GetStream(), false, 1);
    List->AddContentStream(MakeContentStream("Q")->GetStream(), false, 2);
  }
  ContentWriter = W;
}

void TvnPDPage::UpdateContentLength() {
  if (ContentWriter == nullptr) return;
  if (TvnPDDictionary* D = ContentWriter->GetStream()->GetDict())
    D->SetValue("Length",
                std::make_unique<TvnPDInteger>(int32_t(std::min<int64_t>(ContentWriter->GetSize(), INT32_MAX))));
}

TvnPDContentStream* TvnPDPage::Writer() {
  if (ContentWriter == nullptr) BeginContent(true);
  return ContentWriter;
}

void TvnPDPage::MoveTo(double X, double Y) {
  Writer()->MoveTo(X, TransformY(Y));
  UpdateContentLength();
}

void TvnPDPage::LineTo(double X, double Y) {
  Writer()->LineTo(X, TransformY(Y));
  UpdateContentLength();
}

void TvnPDPage::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  Writer()->CurveTo(X1, TransformY(Y1), X2, TransformY(Y2), X3, TransformY(Y3));
  UpdateContentLength();
}

void TvnPDPage::Rectangle(double X1, double Y1, double X2, double Y2) {
  Writer()->Rectangle(X1, TransformY(Y1), X2, TransformY(Y2));
  UpdateContentLength();
}

void TvnPDPage::Stroke() {
  Writer()->Stroke();
  UpdateContentLength();
}

void TvnPDPage::Fill() {
  Writer()->Fill();
  UpdateContentLength();
}

void TvnPDPage::FillAndStroke() {
  Writer()->FillAndStroke();
  UpdateContentLength();
}

void TvnPDPage::SetFillColor(uint8_t R, uint8_t G, uint8_t B) {
  Writer()->SetFillColor(R, G, B);
  UpdateContentLength();
}

void TvnPDPage::SetStrokeColor(uint8_t R, uint8_t G, uint8_t B) {
  Writer()->SetStrokeColor(R, G, B);
  UpdateContentLength();
}

void TvnPDPage::SetLineWidth(double Width) {
  Writer()->SetLineWidth(Width);
  UpdateContentLength();
}

void TvnPDPage::SetTextRenderMode(uint8_t Mode) {
  Writer()->SetTextRenderMode(Mode);
  UpdateContentLength();
}

void TvnPDPage::SetTransparency(int32_t StrokePercent, int32_t FillPercent) {
  Writer()->SetTransparency(StrokePercent, FillPercent);
  UpdateContentLength();
}

void TvnPDPage::SetEvenOddFill(bool Value) { Writer()->FillEvenOdd = Value; }

void TvnPDPage::SetClosePath(bool Value) { Writer()->ClosePath = Value; }

void TvnPDPage::DrawText(const std::u16string& Text, const TvnFont& Font, double X, double Y, uint8_t Mode,
                         int32_t Angle) {
  const uint32_t C = Font.GetColor();
  SetFillColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
  ContentWriter->DrawText(Text, Font, X, TransformY(Y), Mode, Angle);
  UpdateContentLength();
}

void TvnPDPage::DrawImage(platform::TStream& Data, uint8_t Kind, double X, double Y, bool Inline, double W, double H,
                          int32_t Angle) {
  Writer()->DrawImage(Data, Kind, X, TransformY(Y), Inline, W, H, Angle);
  UpdateContentLength();
}

}  // namespace objlib
