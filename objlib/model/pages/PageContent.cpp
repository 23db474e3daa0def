// The page's content: its Contents read into the model, the content streams the page makes and the
// drawing calls that append to the open one. They sit above the content writer they drive, apart
// from the page's boxes and resources, which the writer itself asks for.
#include <algorithm>
#include <climits>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/FontDescription.h"
#include "objlib/model/pages/Contents.h"
#include "objlib/model/pages/Page.h"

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

void TvnPDPage::BeginContent(bool Overlay) {
  ContentWriter = nullptr;
  if (GetContents() == nullptr) {
    // No Contents, or one that is neither stream nor array (nothing a reader could draw).
    Dict->SetValue("Contents", std::make_unique<TvnPDArray>(Dict->GetDoc()));
    Contents = std::make_unique<TvnPDContents>(Document, Dict->LookupRaw("Contents"), this);
  }
  Dict->Modified = true;
  auto* List = static_cast<TvnPDContents*>(Contents.get());
  auto Add = [&](const char* Text, bool AtStart, int32_t Index) {
    TvnPDContentStream* W = MakeContentStream(Text);
    List->AddContentStream(W->GetStream(), AtStart, Index);
    return W;
  };
  if (Overlay) {
    Add("q", true, -1);
    Add("Q", false, -1);
    Add("q", false, -1);
    TvnPDContentStream* W = MakeContentStream("");
    List->AddContentStream(W->GetStream(), false, -1);
    Add("Q", false, -1);
    ContentWriter = W;
  } else {
    Add("q", true, -1);
    TvnPDContentStream* W = MakeContentStream("");
    List->AddContentStream(W->GetStream(), false, 1);
    Add("Q", false, 2);
    Add("q", false, 3);
    Add("Q", false, -1);
    ContentWriter = W;
  }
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
