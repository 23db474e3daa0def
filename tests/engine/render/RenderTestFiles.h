// Helpers of the renderer tests: one-page files around a content text, traced on a recording device.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/document/Document.h"
#include "engine/render/Renderer.h"
#include "engine/render/devices/RecordingDevice.h"
#include "tests/engine/core/document/DocumentTestFiles.h"

namespace rendertest {

// Catalog 1, Pages 2, Page 3 (MediaBox 200 x 200 unless PageExtra gives one), content 4, then Extra.
inline std::string PageFile(const std::string& Content, const std::string& PageExtra = "",
                            const std::vector<doctest::TExtra>& Extra = {}, const std::string& CatalogExtra = "") {
  xreftest::TPdfBuilder B("%PDF-1.5\n");
  B.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>");
  B.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  const bool ownBox = PageExtra.find("/MediaBox") != std::string::npos;
  const bool ownContents = PageExtra.find("/Contents") != std::string::npos;
  B.Obj(3, "<< /Type /Page /Parent 2 0 R " + std::string(ownBox ? "" : "/MediaBox [0 0 200 200] ") +
               std::string(ownContents ? "" : "/Contents 4 0 R ") + PageExtra + " >>");
  B.Obj(4, doctest::StreamBody(Content));
  for (const doctest::TExtra& E : Extra) B.Obj(E.Number, E.Body);
  return doctest::Finish(B);
}

struct TTrace {
  std::vector<std::string> Calls;
  std::string Error;
  int32_t Width = 0, Height = 0;
  double Resolution = 0;
  engine::TPDFMatrix Matrix{};
  int32_t Rotation = 0;
  int32_t AnnotationPasses = 0;       // passes over the content (the highlight pass under it not counted)
  std::vector<std::string> EPSLines;  // kind 3: what the EPS writer wrote
};

// Renders page 1 of File with kind 0 at Dpi on a recording device; Setup may change the renderer first.
inline TTrace TraceFile(const std::string& File, double Dpi = 72,
                        const std::function<void(engine::TPDFRenderer&)>& Setup = nullptr) {
  TTrace t;
  engine::TPDFDocument doc;
  if (doctest::LoadBytes(doc, File) != 0) {
    t.Error = "not loaded";
    return t;
  }
  engine::TPDFRenderer r;
  r.Page = doc.PageTree->FindPage(1);
  r.PageTree = doc.PageTree.get();
  r.Resolution = Dpi;
  doc.GetOCGViewStates(r.OCGStates);
  r.DeviceFactory = [&t]() {
    auto d = std::make_unique<engine::TPDFRecordingDevice>();
    d->Target = &t.Calls;
    return std::unique_ptr<engine::TPDFVantrel>(std::move(d));
  };
  r.OnDrawPageAnnotations = [&t](engine::TPDFRenderer&, bool Highlights) {
    if (!Highlights) ++t.AnnotationPasses;
  };
  if (Setup) Setup(r);
  // A device that the set-up makes records into the trace as well.
  auto factory = r.DeviceFactory;
  r.DeviceFactory = [factory, &t]() {
    std::unique_ptr<engine::TPDFVantrel> d = factory();
    if (auto* rec = dynamic_cast<engine::TPDFRecordingDevice*>(d.get())) rec->Target = &t.Calls;
    return d;
  };
  // Kind 3 draws through the EPS writer: its colour texts are recorded as the device records them.
  if (r.OutputKind == 3)
    r.EPSExport->OnColorText = [&t](const std::string& Text) {
      std::string quoted;
      for (const char c : Text) quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
      t.Calls.push_back(R"({"op":"SetColorText","text":")" + quoted + "\"}");
    };
  r.Render();
  t.EPSLines = r.EPSExport->Lines();
  t.Error = r.ErrorText;
  t.Width = r.PixelWidth;
  t.Height = r.PixelHeight;
  t.Resolution = r.Resolution;
  t.Matrix = r.PageMatrix;
  t.Rotation = r.PageRotation;
  return t;
}

inline TTrace TraceContent(const std::string& Content, double Dpi = 72, const std::string& PageExtra = "",
                           const std::vector<doctest::TExtra>& Extra = {}) {
  return TraceFile(PageFile(Content, PageExtra, Extra), Dpi);
}

inline std::string Joined(const std::vector<std::string>& Lines) {
  std::string r;
  for (const std::string& l : Lines) r += l + "\n";
  return r;
}

// The stroke state as the recorder writes it, for black strokes.
inline std::string StrokeLine(const std::string& Width = "1", const std::string& Dash = "",
                              const std::string& Extra = "") {
  return R"({"op":"Stroke","stroke":"#000000","strokeAlpha":1,"width":)" + Width +
         R"(,"cap":0,"join":0,"miter":10,"dash":[)" + Dash + R"(],"phase":)" + (Extra.empty() ? "0" : Extra) + "}";
}

}  // namespace rendertest
