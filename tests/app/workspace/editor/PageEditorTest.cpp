// The page editor window on the real main window, offscreen: opening, caption and arrows, keys,
// zoom and the close question.
#include <QFileDialog>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <optional>

#include "app/shell/core/PageNumbers.h"
#include "app/shell/ui/FileDialogs.h"
#include "app/workspace/pages/PagePicture.h"
#include "engine/api/Facade.h"
#include "engine/core/EngineLimits.h"
#include "tests/app/workspace/editor/EditorFixture.h"
#include "tests/support/Fidelity.h"

namespace qmtest {

TEST_F(PageEditorTest, OnePageDocumentShowsPageOneOfOneAndEscClosesAtOnce) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfium-hello_world.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfium-hello_world.pdf");
  uint8_t Nav = 255;
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EXPECT_EQ(E.ToolBarPager->Caption, "Page 1 / 1");
    EXPECT_FALSE(E.ImgLeft->isEnabled());
    EXPECT_FALSE(E.ImgRight->isEnabled());
    EXPECT_NEAR(E.Scale.DPI, 300, 0.01);
    QTest::keyClick(E.Image, Qt::Key_Right);
    QTest::keyClick(E.Image, Qt::Key_Left);
    EXPECT_TRUE(E.isVisible());
    QTest::keyClick(E.Image, Qt::Key_Escape);
    EXPECT_FALSE(E.isVisible());
    Nav = E.NavResult;
  });
  EXPECT_EQ(Nav, 1);
  EXPECT_TRUE(Messages.empty());
}

}  // namespace qmtest

namespace qmtest {

// On the last page only the left arrow leads on; the numeric entries keep to 0..100; pictures
// that are missing or hold nothing are refused; zoom, hit margins, resizing and dragging keep
// their bounds; Esc with objects asks once.
TEST_F(PageEditorTest, PanelsViewAndObjectsKeepTheirBounds) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  const std::string White = (dir / "white.png").string();
  {
    QImage W(120, 80, QImage::Format_RGB32);
    W.fill(Qt::white);
    W.save(QString::fromStdString(White));
  }
  const std::string Square = MarkPicture(100, 100, "square.png");
  app::TKQMemoryStream* Before = Strip->Thumbnail(13)->PDFStream;
  InEditor(Strip, 13, [&](app::TViewFrm& E) {
    EditorHands H{E};
    EXPECT_EQ(E.ToolBarPager->Caption, "Page 14 / 14");
    EXPECT_TRUE(E.ImgLeft->isEnabled());
    EXPECT_FALSE(E.ImgRight->isEnabled());
    QTest::keyClick(E.Image, Qt::Key_Right);
    EXPECT_TRUE(E.isVisible());
    // Typed transparencies.
    const std::pair<const char*, const char*> Typed[] = {{"250", "100"}, {"-5", "0"}, {"4x5", "45"}, {"abc", "0"}};
    for (const auto& [In, Out] : Typed) {
      E.Panels[3].Alpha->SetText(In);
      EXPECT_EQ(E.Panels[3].Alpha->Text(), Out) << In;
    }
    // Place on the Signature panel without a picture; a white picture to cut a mark from.
    H.Tab(2);
    H.Type(E.Panels[2].Content, "Name");
    H.Place(2);
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.back(), "Unspecified image file");
    H.Tab(1);
    H.Click(E.Panels[1].Extract);
    app::TViewFrm::PictureDialogHook = [&] { return White; };
    H.Click(E.Panels[1].Browse);
    EXPECT_EQ(Messages.back(), "Please select a valid image");
    EXPECT_TRUE(E.Panels[1].Image->Text().empty());
    // A square mark in colour.
    H.Click(E.Panels[1].Extract);
    app::TViewFrm::PictureDialogHook = [&] { return Square; };
    H.Click(E.Panels[1].Browse);
    H.Place(1);
    ASSERT_EQ(E.Image->LayersCount(), 2);
    platform::ui::TIELayer& L = E.Image->Layer(1);
    EXPECT_EQ(L.Width, L.Height);
    // Resized at 100 %: the smaller share of the page wins.
    E.Image->SetZoom(100);
    E.Image->centerOn(L.PosX + L.Width / 2.0, L.PosY + L.Height / 2.0);
    struct Resize {
      int W, H, WantW, WantH;
    } const Sizes[] = {{300, 200, 200, 200}, {200, 400, 200, 200}};
    for (const Resize& R : Sizes) {
      const QPoint Corner = H.At(L.PosX + L.Width, L.PosY + L.Height);
      H.Drag(Corner, Corner + QPoint(R.W - L.Width, R.H - L.Height));
      EXPECT_EQ(L.Width, R.WantW) << R.W << "x" << R.H;
      EXPECT_EQ(L.Height, R.WantH) << R.W << "x" << R.H;
    }
    // The hit margin grows as the zoom shrinks: 20 pixels at 25 %, 1 at 400 %.
    for (const double Zoom : {25.0, 400.0}) {
      E.Image->SetZoom(Zoom);
      E.Image->centerOn(L.PosX, L.PosY);
      EXPECT_EQ(E.LayerAt(L.PosX - 15, L.PosY), Zoom == 25.0 ? 1 : 0) << Zoom;
    }
    // Dragged far to the left, the mark stops against the page's left edge.
    E.Image->Fit();
    H.Select(1);
    H.Drag(H.Center(1), H.Center(1) - QPoint(2000, 0));
    EXPECT_EQ(L.PosX, -L.Width);
    // A double click fits the page and absorbs the zoom-in of its clicks; zooming out stops there.
    E.Image->SetZoom(200);
    const QPoint Empty = H.At(E.Image->BitmapWidth() / 2, E.Image->BitmapHeight() / 2);
    H.Press(Empty);
    H.Release(Empty);
    // A double click as the window system delivers it: press, release, double click, release.
    auto Send = [&](QEvent::Type Type) {
      QMouseEvent Event(Type, QPointF(Empty), E.Image->viewport()->mapToGlobal(QPointF(Empty)), Qt::LeftButton,
                        Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(E.Image->viewport(), &Event);
    };
    for (QEvent::Type T : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease})
      Send(T);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(E.Image->Zoom(), E.FitZoom);
    EXPECT_EQ(E.ZoomInSkips, 0);
    QTest::mouseClick(E.Image->viewport(), Qt::LeftButton, {}, Empty);
    EXPECT_GT(E.Image->Zoom(), E.FitZoom);
    for (int i = 0; i < 5; ++i) QTest::mouseClick(E.Image->viewport(), Qt::RightButton, {}, Empty);
    EXPECT_DOUBLE_EQ(E.Image->Zoom(), E.FitZoom);
    // Esc asks once; No closes without applying.
    const size_t Asked = Messages.size();
    Answers.push_back({platform::ui::mrNo, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
    EXPECT_EQ(Messages.size(), Asked + 1);
    EXPECT_EQ(Messages.back(), "Save changes ?");
    EXPECT_FALSE(E.isVisible());
  });
  EXPECT_EQ(Strip->Thumbnail(13)->PDFStream, Before);
}

}  // namespace qmtest

namespace qmtest {

// Favorites: a mark stored as Logo takes its picture into the Objects folder and the placed mark
// follows it; No to overwriting keeps everything; a favorite placed twice gives two pictures;
// deleting it removes its file and items while placed marks keep their picture; the next start
// lists the stored rectangle and skips a cut file with a message naming it.
TEST_F(PageEditorTest, FavoritesAreStoredPlacedDeletedAndReadAtTheNextStart) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  const std::string Mark = MarkPicture();
  app::TViewFrm::PictureDialogHook = [&] { return Mark; };
  const std::string Logo = app::ObjectsFolder + "Logo.Mark.png";
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EditorHands H{E};
    H.Tab(1);
    H.Click(E.Panels[1].Browse);
    const std::string Temp = E.Panels[1].Picture;
    ASSERT_TRUE(std::filesystem::exists(Temp));
    H.Place(1);
    Answers.push_back({platform::ui::mrOk, "Logo"});
    H.Click(E.Panels[1].Save);
    EXPECT_TRUE(std::filesystem::exists(Logo));
    EXPECT_TRUE(std::filesystem::exists(app::ObjectsFolder + "Logo.Mark.pconfig"));
    EXPECT_FALSE(std::filesystem::exists(Temp));
    EXPECT_EQ(E.LayerProperties(1)->AsMark()->Picture, Logo);
    ASSERT_EQ(app::Favorites().size(), 1u);
    EXPECT_EQ(app::Favorites()[0].Item->parentWidget(), E.Panels[1].Objects);
    // The same name again, No: nothing changes.
    H.Click(E.Panels[1].Browse);
    Answers.push_back({platform::ui::mrOk, "Logo"});
    Answers.push_back({platform::ui::mrNo, ""});
    H.Click(E.Panels[1].Save);
    EXPECT_EQ(app::Favorites().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(Logo));
    // Placed twice from the favorite: two objects, two pictures of their own.
    app::TDataObject* Item = app::Favorites()[0].Item;
    QTest::mouseClick(Item->PlacePicture, Qt::LeftButton);
    QTest::mouseClick(Item->PlacePicture, Qt::LeftButton);
    ASSERT_EQ(E.Image->LayersCount(), 4);
    const std::string P2 = E.LayerProperties(2)->AsMark()->Picture, P3 = E.LayerProperties(3)->AsMark()->Picture;
    EXPECT_NE(P2, P3);
    EXPECT_NE(P2, Logo);
    EXPECT_TRUE(std::filesystem::exists(P2) && std::filesystem::exists(P3));
    // Switching tabs takes the favorite into the All panel and back.
    H.Tab(0);
    EXPECT_EQ(Item->parentWidget(), E.Panels[0].Objects);
    // Deleted: its file and item go; the mark placed from its picture keeps a picture.
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::mouseClick(Item->DeletePicture, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_TRUE(app::Favorites().empty());
    EXPECT_FALSE(std::filesystem::exists(app::ObjectsFolder + "Logo.Mark.pconfig"));
    EXPECT_FALSE(std::filesystem::exists(Logo));
    const std::string Moved = E.LayerProperties(1)->AsMark()->Picture;
    EXPECT_NE(Moved, Logo);
    EXPECT_TRUE(std::filesystem::exists(Moved));
    // A rectangle stored as Box.
    H.Tab(3);
    Answers.push_back({platform::ui::mrOk, "Box"});
    H.Click(E.Panels[3].Save);
    Answers.push_back({platform::ui::mrNo, ""});
  });
  EXPECT_EQ(app::Favorites().size(), 1u);
  // The next start lists Box (the favorites go with the shared pictures at shutdown).
  Window.reset();
  app::ReleaseResources();
  EXPECT_TRUE(app::Favorites().empty());
  Messages.clear();
  Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf", "again.pdf");
  ASSERT_TRUE(Strip);
  ASSERT_EQ(app::Favorites().size(), 1u);
  EXPECT_EQ(app::Favorites()[0].Name, "Box");
  EXPECT_TRUE(Messages.empty());
  // Placing it draws the rectangle it stored.
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    QTest::mouseClick(app::Favorites()[0].Item->PlacePicture, Qt::LeftButton);
    ASSERT_EQ(E.Image->LayersCount(), 2);
    const app::TPropRect* R = E.LayerProperties(1)->AsRect();
    ASSERT_TRUE(R);
    EXPECT_EQ(R->OutlineWidth, 100);
    EXPECT_EQ(R->PenPixels, 3);
    EXPECT_EQ(E.Image->Layer(1).Width, app::RoundHalfUp(E.Image->BitmapWidth() / 10.0));
    Answers.push_back({platform::ui::mrNo, ""});
  });
}

}  // namespace qmtest

namespace qmtest {

namespace {

// A stamp writer standing in for the document component: it copies the file through and notes
// the stamps; it can be told to fail its save.
struct StampLog {
  std::vector<std::pair<int32_t, int32_t>> At;
  std::vector<app::TPDFStamp> Stamps;
  bool FailSave = false;
};

class RecordingStampWriter : public app::IStampWriter {
 public:
  explicit RecordingStampWriter(StampLog& Log) : log_(Log) {}
  void LoadFromFile(const std::string& FileName) override { bytes_ = ReadFile(FileName); }
  void AddStamp(int32_t Page, int32_t X, int32_t Y, const app::TPDFStamp& Stamp) override {
    EXPECT_EQ(Page, 1);
    log_.At.push_back({X, Y});
    log_.Stamps.push_back(Stamp);
  }
  void StampSize(const app::TPDFStamp&, int32_t& Width, int32_t& Height) override { Width = 40, Height = 20; }
  void SaveToFile(const std::string& FileName) override {
    if (log_.FailSave) throw platform::Exception("[TPDFSimple.SaveToFile]..disk full");
    WriteFile(FileName, bytes_);
  }

 private:
  StampLog& log_;
  std::string bytes_;
};

}  // namespace

// A stamp with no stamp writer fails saying so; a failing writer fails the same way; a page whose
// PDF does not load fails its range step. In every case the thumbnails keep their streams, and
// after the stamp is gone the rest applies.
TEST_F(PageEditorTest, FailedAppliesLeaveThePagesAsTheyWere) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  std::vector<app::TKQMemoryStream*> Before;
  for (int i = 0; i < Strip->Count(); ++i) Before.push_back(Strip->Thumbnail(i)->PDFStream);
  // Page 5's PDF is damaged.
  auto* Damaged = new app::TPDFMemoryStream;
  Damaged->Write("%PDF-1.4 broken", 15);
  Strip->Thumbnail(4)->PDFStream->AddRef();
  Strip->Thumbnail(4)->PictureStream->AddRef();
  app::TKQMemoryStream* Page5Picture = Strip->Thumbnail(4)->PictureStream;
  Strip->Thumbnail(4)->ReplacePage(Damaged, static_cast<app::TBMPMemoryStream*>(Page5Picture));
  app::TKQMemoryStream::Release(Before[4]);
  Before[4] = Damaged;
  StampLog Log;
  InEditor(Strip, 2, [&](app::TViewFrm& E) {
    EditorHands H{E};
    H.Tab(3);
    H.Place(3);
    H.Tab(6);
    H.Type(E.Panels[6].Title, "Approved (draft)");
    E.Panels[6].Alpha->SetText("20");
    H.Click(E.Panels[6].Bold);
    H.Place(6);
    ASSERT_EQ(E.Image->LayersCount(), 3);
    // Duplicating the stamp without a writer.
    app::StampWriterFactory = nullptr;
    Messages.clear();
    Answers.push_back({platform::ui::mrYes, "1-2"});
    H.Trigger(E.MenuRepLayer);
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_NE(Messages[1].find("TPDFSimple.AddStamp"), std::string::npos) << Messages[1];
    EXPECT_FALSE(E.RangeBusy);
    // Closing with Yes: the same failure, the window stays.
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
    EXPECT_TRUE(E.isVisible());
    EXPECT_NE(Messages.back().find("TPDFSimple.AddStamp"), std::string::npos) << Messages.back();
    // A writer whose save fails.
    app::StampWriterFactory = [&] { return std::make_unique<RecordingStampWriter>(Log); };
    Log.FailSave = true;
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
    EXPECT_TRUE(E.isVisible());
    EXPECT_NE(Messages.back().find("disk full"), std::string::npos) << Messages.back();
    // The rectangle to a range over the damaged page 5.
    H.Select(1);
    H.Drag(H.Center(1), H.At(600, 600));
    H.Select(1);
    ASSERT_EQ(E.SelectedLayer, 1);
    // The pages before the failed one keep what they took; the failed one and the rest keep theirs.
    Answers.push_back({platform::ui::mrYes, "4-7"});
    H.Trigger(E.MenuRepLayer);
    EXPECT_NE(Messages.back().find("(ApplyToPage)"), std::string::npos) << Messages.back();
    EXPECT_FALSE(E.RangeBusy);
    for (int i = 0; i < Strip->Count(); ++i)
      EXPECT_EQ(Strip->Thumbnail(i)->PDFStream == Before[size_t(i)], i != 3) << i;
    // With a working writer the stamp goes through it at its place in screen pixels.
    Log.FailSave = false;
    const app::TPlacedObject S = E.PlacedObjects(false).back();
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
    EXPECT_FALSE(E.isVisible());
    ASSERT_EQ(Log.Stamps.size(), 2u);
    EXPECT_EQ(Log.At.back().first, app::RoundHalfUp(S.Left * 96.0 / E.Scale.DPI));
    EXPECT_EQ(Log.At.back().second, app::RoundHalfUp(S.Top * 96.0 / E.Scale.DPI));
    EXPECT_EQ(Log.Stamps.back().Title, "Approved (draft)");
    EXPECT_EQ(Log.Stamps.back().FontSpec, "Arial;bold");
    EXPECT_EQ(Log.Stamps.back().Color, "$000000FF");
    EXPECT_EQ(Log.Stamps.back().BackColor, "$00FFFBF0");
    EXPECT_EQ(Log.Stamps.back().Transparency, 20);
  });
  app::StampWriterFactory = app::NewSimplePDFStampWriter;
  EXPECT_NE(Strip->Thumbnail(2)->PDFStream, Before[2]);
}

}  // namespace qmtest

namespace qmtest {

// A page that takes no drawing, its Contents a number or its content past what the engine reads of
// a page: a box and a text applied to page 2 on closing with Yes say the facade's reason, naming
// page 2 of the row, and leave the window open with both objects, the page's PDF and picture as they
// were and the row unchanged; the box duplicated to page 3, another such page, says it of page 3;
// closing with No then leaves everything as it was.
TEST_F(PageEditorTest, APageThatTakesNoDrawingSaysWhyAndStaysAsItWas) {
  const auto ThreePages = [](const std::string& Contents, const std::string& Extra) {
    std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 300] >>",
                                        "<< /Type /Page /Parent 2 0 R /Contents " + Contents + " >>",
                                        "<< /Type /Page /Parent 2 0 R /Contents " + Contents + " >>",
                                        "<< /Type /Page /Parent 2 0 R /Contents " + Contents + " >>"};
    if (!Extra.empty()) Objects.push_back(Extra);
    return PdfFromObjects(Objects);
  };
  const std::string Grey = "0.5 g 20 20 100 100 re f" + std::string(80, ' ');
  const struct {
    const char* Name;
    std::string Pdf;
    int64_t Limit;  // what the engine reads of a page's content while the objects are applied; 0: as set
    const char* Said;
    const char* Qpdf;  // what qpdf says of the input besides its verdict
  } Cases[] = {
      {"Contents a number", ThreePages("5", ""), 0, "its Contents is a number",
       "object is supposed to be a stream or an array of streams but is neither"},
      {"content past the bound",
       ThreePages("6 0 R", "<< /Length " + std::to_string(Grey.size()) + " >>\nstream\n" + Grey + "\nendstream"), 64,
       "its content is longer than the 64 bytes", nullptr},
  };
  int Copies = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Complaint = QpdfComplaint(C.Pdf);
    if (C.Qpdf)
      EXPECT_NE(Complaint.find(C.Qpdf), std::string::npos) << Complaint;
    else
      EXPECT_EQ(Complaint, "");
    Window.reset();
    app::TKQCollection* Strip = OpenFile(dir / ("undrawable" + std::to_string(++Copies) + ".pdf"), C.Pdf);
    ASSERT_NE(Strip, nullptr);
    ASSERT_EQ(Strip->Count(), 3);
    std::vector<app::TKQMemoryStream*> PDFs, Pictures;
    for (int i = 0; i < 3; ++i) {
      PDFs.push_back(Strip->Thumbnail(i)->PDFStream);
      Pictures.push_back(Strip->Thumbnail(i)->PictureStream);
    }
    Messages.clear();
    InEditor(Strip, 1, [&](app::TViewFrm& E) {
      engine::TScopedEngineLimits Scoped;
      if (C.Limit > 0) engine::EngineLimits().MaxContentStreamSize = C.Limit;
      EditorHands H{E};
      H.PlaceAt(3, 300, 300);
      H.PlaceAt(4, 800, 800);
      ASSERT_EQ(E.Image->LayersCount(), 3);
      const std::string Reason = std::string("Drawing on the page failed (error 411) ");
      // Closing with Yes: the objects are not drawn and the user is told why.
      Answers.push_back({platform::ui::mrYes, ""});
      QTest::keyClick(E.Image, Qt::Key_Escape);
      EXPECT_TRUE(E.isVisible());
      ASSERT_FALSE(Messages.empty());
      EXPECT_NE(Messages.back().find(Reason + "(OnApplyChanges): page 2: " + C.Said), std::string::npos)
          << Messages.back();
      EXPECT_NE(Messages.back().find("nothing is drawn on it"), std::string::npos) << Messages.back();
      EXPECT_EQ(E.Image->LayersCount(), 3);
      // The box to page 3.
      H.Select(1);
      if (E.SelectedLayer != 1) H.Select(1);
      ASSERT_EQ(E.SelectedLayer, 1);
      Answers.push_back({platform::ui::mrYes, "3"});
      H.Trigger(E.MenuRepLayer);
      EXPECT_NE(Messages.back().find(Reason + "(ApplyToPage): page 3: " + C.Said), std::string::npos)
          << Messages.back();
      EXPECT_FALSE(E.RangeBusy);
      Answers.push_back({platform::ui::mrNo, ""});
    });
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Strip->Thumbnail(i)->PDFStream, PDFs[size_t(i)]) << i;
      EXPECT_EQ(Strip->Thumbnail(i)->PictureStream, Pictures[size_t(i)]) << i;
    }
    EXPECT_FALSE(Window->Support->Rows().front()->Modified);
  }
}

}  // namespace qmtest

namespace qmtest {

// Every label of the panels shows its whole text, no control of a panel runs into another, edit
// fields are framed and texts show two lines; the pale default of the rectangle's fill and the
// stamp's background, a colour from beyond the palette, shows on the selector's face as its swatch
// alone, not as the "More ..." entry.
TEST_F(PageEditorTest, PanelControlsShowWholeAndAColourBeyondThePaletteShowsItsSwatch) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfium-hello_world.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfium-hello_world.pdf");
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    for (int32_t Index = 1; Index < 7; ++Index) {
      EditorHands{E}.Tab(Index);
      const std::vector<platform::ui::TLabel*>& Labels = E.Panels[size_t(Index)].Labels;
      for (size_t i = 0; i < Labels.size(); ++i) {
        platform::ui::TLabel* L = Labels[i];
        const platform::ui::TRect Text = L->TextRect(L->WordWrap ? L->width() : 0);
        EXPECT_LE(Text.Width(), L->width()) << L->Caption;
        EXPECT_LE(Text.Height(), L->height()) << L->Caption;
        EXPECT_LE(L->geometry().right(), L->parentWidget()->width()) << L->Caption;
      }
      QWidgetList Controls;
      for (QObject* O : E.Panels[size_t(Index)].Panel->children())
        if (auto* W = qobject_cast<QWidget*>(O); W && W->isVisible()) Controls.push_back(W);
      auto NameOf = [](QWidget* W) {
        auto* L = dynamic_cast<platform::ui::TLabel*>(W);
        return L ? L->Caption : W->objectName().toStdString();
      };
      for (qsizetype i = 0; i < Controls.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
          EXPECT_FALSE(Controls[i]->geometry().intersects(Controls[j]->geometry()))
              << NameOf(Controls[i]) << " / " << NameOf(Controls[j]);
      for (platform::ui::TEdit* Edit : {E.Panels[size_t(Index)].Image, E.Panels[size_t(Index)].Title})
        if (Edit) {
          EXPECT_TRUE(Edit->hasFrame()) << Edit->objectName().toStdString();
        }
      if (platform::ui::TMemo* Memo = E.Panels[size_t(Index)].Content) {
        EXPECT_GE(Memo->viewport()->height(), 2 * Memo->fontMetrics().lineSpacing())
            << Memo->objectName().toStdString();
      }
    }
    for (platform::ui::TAdvColorSelector* Pale : {E.Panels[3].Fill, E.Panels[6].Fill}) {
      EXPECT_EQ(Pale->SelectedColor(), 0x00FFFBF0u);
      const QImage Face = Pale->grab().toImage();
      // Right of the swatch up to the arrow: the face's own background, no text.
      int Dark = 0;
      for (int Y = 2; Y < Face.height() - 2; ++Y)
        for (int X = 30; X < Face.width() - 24; ++X) Dark += qGray(Face.pixel(X, Y)) < 128;
      EXPECT_EQ(Dark, 0) << Pale->objectName().toStdString();
      // The swatch itself in the colour.
      bool Swatch = false;
      for (int Y = 0; Y < Face.height() && !Swatch; ++Y)
        for (int X = 0; X < 30 && !Swatch; ++X) Swatch = Face.pixel(X, Y) == qRgb(0xF0, 0xFB, 0xFF);
      EXPECT_TRUE(Swatch) << Pale->objectName().toStdString();
    }
  });
}

}  // namespace qmtest

namespace qmtest {

namespace {

std::optional<RgbImage> PictureOf(app::TKQMemoryStream& S) {
  return ReadBmp(std::string(reinterpret_cast<const char*>(S.Memory()), size_t(S.Size())));
}

// The picture of a page's PDF as it is without any hatching.
std::optional<RgbImage> PlainPictureOf(app::TPDFMemoryStream& PDF) {
  engine::TVarnettePDFLibrary Facade;
  app::PrepareFacade(Facade);
  platform::TMemoryStream Picture;
  int32_t Count = 0;
  std::string Error;
  EXPECT_TRUE(app::RenderThumbnailOfStream(Facade, PDF, Picture, Count, Error)) << Error;
  return ReadBmp(std::string(reinterpret_cast<const char*>(Picture.Memory()), size_t(Picture.Size())));
}

}  // namespace

// The picture of a page the editor changed hatches the annotations the editor added, and only
// those: a note and a stamp on a page that had four annotations of its own, and a note on pages
// turned by 180, 270 and 90 degrees, each where it shows in the editor.
TEST_F(PageEditorTest, ThePicturesOfChangedPagesHatchTheAnnotationsTheEditorAdded) {
  struct Case {
    const char* File;
    int32_t Page;  // from 0
    bool Stamp;
  } const Cases[] = {{"pdf/forms-annots/pdfjs-annotation-square-circle.pdf", 0, true},
                     {"pdf/structure/qpdf-rotated.pdf", 1, false},
                     {"pdf/structure/qpdf-rotated.pdf", 2, false},
                     {"pdf/structure/qpdf-rotated.pdf", 3, false}};
  int Copies = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.File) + " page " + std::to_string(C.Page + 1));
    Window.reset();
    app::TKQCollection* Strip = OpenCopy(C.File, "copy" + std::to_string(++Copies) + ".pdf");
    if (!Strip) QM_SKIP_CORPUS(C.File);
    const int32_t Loaded = Strip->Thumbnail(C.Page)->AnnotationCount;
    if (C.Stamp) {
      EXPECT_EQ(Loaded, 4);
    }
    // The regions where a hatch may show, in the page bitmap's pixels: the note hangs an icon from
    // its point, a third of an inch at the most.
    std::vector<QRect> Regions;
    double DPI = 0;
    QSize Bitmap;
    Answers.push_back({platform::ui::mrYes, ""});
    InEditor(Strip, C.Page, [&](app::TViewFrm& E) {
      EditorHands H{E};
      DPI = E.Scale.DPI;
      Bitmap = QSize(E.Image->BitmapWidth(), E.Image->BitmapHeight());
      H.Tab(5);
      H.Place(5);
      H.Drag(H.Center(1), H.At(Bitmap.width() / 2, Bitmap.height() * 3 / 4));
      const app::TPlacedObject Note = E.PlacedObjects(true).front();
      Regions.push_back(QRect(Note.Left, Note.Top, int(DPI / 3), int(DPI / 3)));
      if (C.Stamp) {
        H.Tab(6);
        H.Type(E.Panels[6].Title, "Seen");
        H.Place(6);
        H.Drag(H.Center(2), H.At(Bitmap.width() / 4, Bitmap.height() * 3 / 5));
        const app::TPlacedObject S = E.PlacedObjects(true).front();
        Regions.push_back(QRect(S.Left, S.Top, S.Width, S.Height));
      }
      QTest::keyClick(E.Image, Qt::Key_Escape);
      EXPECT_FALSE(E.isVisible());
    });
    for (const std::string& M : Messages) EXPECT_EQ(M.find("Error"), std::string::npos) << M;
    app::TKQThumbnail* T = Strip->Thumbnail(C.Page);
    EXPECT_EQ(T->AnnotationCount, Loaded) << "the count stays the one from loading";
    const std::optional<RgbImage> Hatched = PictureOf(*T->PictureStream), Plain = PlainPictureOf(*T->PDFStream);
    ASSERT_TRUE(Hatched && Plain);
    ASSERT_EQ(Hatched->width, Plain->width);
    // The regions in the picture's pixels, a pixel wider each way.
    const app::TThumbnailGeometry G = app::ThumbnailGeometry(Bitmap.width() / DPI, Bitmap.height() / DPI);
    std::vector<QRect> InPicture;
    for (const QRect& R : Regions) {
      const double Kx = double(G.Width) / Bitmap.width(), Ky = double(G.Height) / Bitmap.height();
      InPicture.push_back(
          QRect(QPoint(G.X0 + int(std::floor(R.left() * Kx)) - 1, G.Y0 + int(std::floor(R.top() * Ky)) - 1),
                QPoint(G.X0 + int(std::ceil(R.right() * Kx)) + 1, G.Y0 + int(std::ceil(R.bottom() * Ky)) + 1)));
    }
    std::vector<int> Inside(InPicture.size(), 0);
    int Outside = 0;
    for (int Y = 0; Y < Plain->height; ++Y)
      for (int X = 0; X < Plain->width; ++X) {
        const uint8_t *A = Hatched->At(X, Y), *B = Plain->At(X, Y);
        if (std::abs(A[0] - B[0]) + std::abs(A[1] - B[1]) + std::abs(A[2] - B[2]) <= 6) continue;
        bool In = false;
        for (size_t i = 0; i < InPicture.size(); ++i)
          if (InPicture[i].contains(X, Y)) ++Inside[i], In = true;
        Outside += !In;
      }
    EXPECT_EQ(Outside, 0);
    for (size_t i = 0; i < Inside.size(); ++i) EXPECT_GT(Inside[i], 0) << "object " << i;
  }
}

}  // namespace qmtest

namespace qmtest {

// Keys typed into the panels' fields are the fields' own: "Signed: J. Tester" has a period (the
// Delete key's code) and a colon; a title with an apostrophe and a percent sign (the right and left
// arrows' codes), Delete and the arrows edit the text and leave the object and the page alone. On
// the page view Delete removes the selected object, Up and Down do nothing, and Left and Right leave
// for the previous and the next page.
TEST_F(PageEditorTest, FieldsKeepTheirKeysAndThePageViewTakesDeleteAndTheArrows) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  const struct {
    Qt::Key Arrow;
    uint8_t NavResult;
  } Leaves[] = {{Qt::Key_Right, 2}, {Qt::Key_Left, 0}};
  for (const auto& L : Leaves) {
    uint8_t Nav = 255;
    int32_t NextPage = 0;
    // The neighbour page the arrow asks for opens next, inside the wait for the first editor to go:
    // it is noted and closed from the event loop.
    QTimer Closer;
    Closer.setInterval(20);
    QObject::connect(&Closer, &QTimer::timeout, [&] {
      app::TViewFrm* Next = app::ActivePageEditor();
      if (!Next || !Next->isVisible() || Next->PageNumber == 2) return;
      NextPage = Next->PageNumber;
      Closer.stop();
      Next->close();
    });
    InEditor(Strip, 1, [&](app::TViewFrm& E) {
      EditorHands H{E};
      H.Tab(4);
      H.Type(E.Panels[4].Content, "Signed: J. Tester");
      H.Place(4);
      ASSERT_EQ(E.Image->LayersCount(), 2);
      H.Type(E.Panels[4].Content, "Signed: J. Tester");
      H.Tab(5);
      H.Type(E.Panels[5].Title, "50% o'clock.");
      for (Qt::Key K : {Qt::Key_Delete, Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End})
        QTest::keyClick(E.Panels[5].Title, K);
      H.Tab(4);
      H.Type(E.Panels[4].FontSize, "24");
      QTest::keyClick(E.Panels[4].FontSize, Qt::Key_Delete);
      EXPECT_EQ(E.Panels[4].Content->toPlainText(), "Signed: J. Tester");
      EXPECT_EQ(E.Panels[5].Title->Text(), "50% o'clock.");
      EXPECT_TRUE(E.isVisible());
      EXPECT_EQ(E.Image->LayersCount(), 2);
      EXPECT_EQ(E.SelectedLayer, 1);
      // On the page view.
      E.Image->setFocus();
      for (Qt::Key K : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Period, Qt::Key_Apostrophe, Qt::Key_Percent})
        QTest::keyClick(E.Image, K);
      EXPECT_EQ(E.Image->LayersCount(), 2);
      EXPECT_TRUE(E.isVisible());
      QTest::keyClick(E.Image, Qt::Key_Delete);
      EXPECT_EQ(E.Image->LayersCount(), 1);
      EXPECT_EQ(E.SelectedLayer, 0);
      Closer.start();
      QTest::keyClick(E.Image, L.Arrow);
      EXPECT_FALSE(E.isVisible());
      Nav = E.NavResult;
    });
    EXPECT_EQ(Nav, L.NavResult);
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    ASSERT_TRUE(QTest::qWaitFor([&] { return NextPage != 0 && app::ActivePageEditor() == nullptr; }, 60000));
    EXPECT_EQ(NextPage, L.NavResult == 2 ? 3 : 1);
  }
}

}  // namespace qmtest

namespace qmtest {

namespace {

// Columns of Shot, counted from its right edge, that hold ink (a pixel darker than mid-grey).
int32_t InkAtRightEdge(const QImage& Shot, int32_t Columns) {
  int32_t Ink = 0;
  for (int32_t Y = 0; Y < Shot.height(); ++Y)
    for (int32_t X = Shot.width() - Columns; X < Shot.width(); ++X) Ink += qGray(Shot.pixel(X, Y)) < 128;
  return Ink;
}

}  // namespace

// The panels in English and in French: each check box holds its text (a second line where the
// width cannot), and no ink of it reaches the box's right edge in its picture; the font-size box
// shows a two-digit size whole; labels and controls keep apart.
TEST_F(PageEditorTest, PanelTextsShowWholeInEnglishAndFrench) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfium-hello_world.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfium-hello_world.pdf");
  for (const char* Language : {"EN", "FR"}) {
    SCOPED_TRACE(Language);
    app::LoadLanguage(Language);
    InEditor(Strip, 0, [&](app::TViewFrm& E) {
      for (int32_t Index = 1; Index < 7; ++Index) {
        EditorHands{E}.Tab(Index);
        app::TObjectPanel& P = E.Panels[size_t(Index)];
        E.grab().save(QString::fromStdString(
            (dir / (std::string("editor_") + Language + "_" + std::to_string(Index) + ".png")).string()));
        for (QCheckBox* Box : {P.Extract, P.Date, P.Open})
          if (Box) {
            const std::string Name = Box->text().toStdString();
            EXPECT_LE(Box->sizeHint().width(), Box->width()) << Name;
            EXPECT_LE(Box->sizeHint().height(), Box->height()) << Name;
            EXPECT_EQ(InkAtRightEdge(Box->grab().toImage(), 2), 0) << Name;
          }
        for (platform::ui::TLabel* L : P.Labels) {
          const platform::ui::TRect Text = L->TextRect(L->WordWrap ? L->width() : 0);
          EXPECT_LE(Text.Width(), L->width()) << L->Caption;
          EXPECT_LE(Text.Height(), L->height()) << L->Caption;
          EXPECT_LE(L->geometry().right(), L->parentWidget()->width()) << L->Caption;
        }
        QWidgetList Controls;
        for (QObject* O : P.Panel->children())
          if (auto* W = qobject_cast<QWidget*>(O); W && W->isVisible()) Controls.push_back(W);
        for (qsizetype i = 0; i < Controls.size(); ++i)
          for (qsizetype j = 0; j < i; ++j)
            EXPECT_FALSE(Controls[i]->geometry().intersects(Controls[j]->geometry()))
                << Controls[i]->objectName().toStdString() << " / " << Controls[j]->objectName().toStdString();
        if (platform::ui::TAdvOfficeComboBoxEdit* Size = P.FontSize) {
          QStyleOptionComboBox Option;
          Option.initFrom(Size);
          Option.editable = true;
          const QRect Field =
              Size->style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, Size);
          EXPECT_GE(Field.width(), Size->fontMetrics().horizontalAdvance("24") + 4);
          EXPECT_LE(Size->geometry().right(), P.Bold->geometry().left());
        }
      }
    });
  }
  app::LoadLanguage("EN");
}

}  // namespace qmtest

namespace qmtest {

// A right click on a placed object opens its menu, whose "Delete item" takes the object off the
// page and leaves the others; with the page bare again the left arrow leads to the page before,
// and the page that was left keeps its streams.
TEST_F(PageEditorTest, AnObjectsMenuDeletesItAndTheLeftArrowLeadsToThePageBefore) {
  app::TKQCollection* Strip = OpenCopy("pdf/basic/pdfjs-tracemonkey.pdf");
  if (!Strip) QM_SKIP_CORPUS("pdf/basic/pdfjs-tracemonkey.pdf");
  app::TKQMemoryStream* Second = Strip->Thumbnail(1)->PDFStream;
  std::vector<std::string> Items;
  bool Opened = false;
  InEditor(Strip, 1, [&](app::TViewFrm& E) {
    EditorHands H{E};
    H.PlaceAt(3, 600, 600);
    H.Tab(4);
    H.Type(E.Panels[4].Content, "Kept");
    H.PlaceAt(4, 1800, 2400);
    ASSERT_EQ(E.Image->LayersCount(), 3);
    const uint8_t Text = E.LayerProperties(2)->Kind;
    H.Select(1);
    ASSERT_EQ(E.SelectedLayer, 1);
    QTimer::singleShot(50, &E, [&] {
      auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(Menu, nullptr);
      EXPECT_EQ(Menu, E.PopupMenuLayer);
      for (QAction* A : Menu->actions()) Items.push_back(A->text().toStdString());
      E.MenuDelLayer->trigger();
      Menu->close();
    });
    H.Press(H.Center(1), Qt::RightButton);
    H.Release(H.Center(1), Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Items.empty(); }, qmtest::Patience(30000)));
    QApplication::processEvents();
    ASSERT_EQ(E.Image->LayersCount(), 2);
    EXPECT_EQ(E.LayerProperties(1)->Kind, Text);
    // The last object goes by the Delete key; the bare page is left by its left arrow.
    H.Select(1);
    QTest::keyClick(E.Image, Qt::Key_Delete);
    ASSERT_EQ(E.Image->LayersCount(), 1);
    OnNextEditor(1, &Opened, [](app::TViewFrm& Next) { Next.close(); });
    QTest::mouseClick(E.ImgLeft, Qt::LeftButton);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return Opened && !app::ActivePageEditor(); }, qmtest::Patience(60000)));
  EXPECT_EQ(Items, (std::vector<std::string>{"Delete item", "Duplicate item"}));
  EXPECT_EQ(Strip->Thumbnail(1)->PDFStream, Second);
  EXPECT_FALSE(Window->Support->Rows().front()->Modified);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

}  // namespace qmtest

namespace qmtest {

// With the focus on a glow button (the "..." of the mark's picture, clicked; the "B" of the text's
// font, reached with Tab), Delete takes the placed object off the page and the right arrow leads to
// the next page, where a button would move the focus on with the arrow and the window lose the key.
// The document is three empty pages made here.
TEST_F(PageEditorTest, WithTheFocusOnAGlowButtonDeleteAndTheArrowsActOnThePage) {
  app::TKQCollection* Strip = OpenFile(dir / "three.pdf", BlankPagesPdf(3));
  ASSERT_TRUE(Strip);
  ASSERT_EQ(Strip->Count(), 3);
  const std::string Picture = MarkPicture();
  app::TViewFrm::PictureDialogHook = [Picture] { return Picture; };
  const struct {
    int32_t Panel;
    bool Click;  // clicked, else reached with Tab
    std::function<QWidget*(app::TViewFrm&)> Button;
  } Cases[] = {
      {1, true, [](app::TViewFrm& E) -> QWidget* { return E.Panels[1].Browse; }},
      {4, false, [](app::TViewFrm& E) -> QWidget* { return E.Panels[4].Bold; }},
  };
  for (const auto& C : Cases) {
    bool Opened = false;
    uint8_t Nav = 255;
    InEditor(Strip, 1, [&](app::TViewFrm& E) {
      EditorHands H{E};
      H.Tab(C.Panel);
      if (C.Panel == 1) H.Click(E.Panels[1].Browse);
      H.Place(C.Panel);
      ASSERT_EQ(E.Image->LayersCount(), 2);
      QWidget* Button = C.Button(E);
      if (C.Click)
        H.Click(Button);
      else
        for (int Presses = 0; E.focusWidget() != Button && Presses < 40; ++Presses)
          QTest::keyClick(E.windowHandle(), Qt::Key_Tab);
      ASSERT_EQ(E.focusWidget(), Button);
      // The keys as the window hands them out: to the widget that has its focus.
      QTest::keyClick(E.windowHandle(), Qt::Key_Delete);
      EXPECT_EQ(E.Image->LayersCount(), 1);
      EXPECT_EQ(E.SelectedLayer, 0);
      OnNextEditor(3, &Opened, [](app::TViewFrm& Next) { Next.close(); });
      QTest::keyClick(E.windowHandle(), Qt::Key_Right);
      EXPECT_FALSE(E.isVisible());
      Nav = E.NavResult;
    });
    EXPECT_EQ(Nav, 2) << C.Panel;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Opened && !app::ActivePageEditor(); }, qmtest::Patience(60000)));
  }
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

}  // namespace qmtest

namespace qmtest {

// The "..." of the mark's picture opens the editor's own file dialog, with the pictures the editor
// takes as its filters; cancelled, it leaves the mark's picture as it was.
TEST_F(PageEditorTest, TheMarksPictureButtonOpensTheEditorsPictureDialog) {
  app::TKQCollection* Strip = OpenFile(dir / "one.pdf", BlankPagesPdf(1));
  ASSERT_TRUE(Strip);
  ASSERT_FALSE(app::TViewFrm::PictureDialogHook);
  std::string Name;
  QStringList Filters;
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EditorHands H{E};
    H.Tab(1);
    const std::string Before = E.Panels[1].Image->Text();
    auto* Timer = new QTimer(&E);
    Timer->setInterval(20);
    QObject::connect(Timer, &QTimer::timeout, Timer, [Timer, &Name, &Filters] {
      auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!Dialog) return;
      Timer->stop();
      Timer->deleteLater();
      Name = Dialog->objectName().toStdString();
      Filters = Dialog->nameFilters();
      Dialog->reject();
    });
    Timer->start();
    H.Click(E.Panels[1].Browse);
    EXPECT_EQ(E.Panels[1].Image->Text(), Before);
  });
  EXPECT_EQ(Name, "ODImg");
  EXPECT_EQ(Filters, app::EditorImageFilters());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

}  // namespace qmtest

namespace qmtest {

// A JPEG cut short is refused as a picture of a mark (as it is, or its ink extracted) and of a
// signature with the words the page road says of it, and nothing is taken; the whole file is taken.
TEST_F(PageEditorTest, AJPEGCutShortIsRefusedAsAMarkOrSignatureWithThePagesWords) {
  app::TKQCollection* Strip = OpenFile(dir / "one.pdf", BlankPagesPdf(1));
  ASSERT_TRUE(Strip);
  const std::string Whole = (dir / "whole.jpg").string(), Cut = (dir / "cut.jpg").string();
  ASSERT_TRUE(QImage(QString::fromStdString(MarkPicture(400, 200))).save(QString::fromStdString(Whole), "JPEG", 90));
  const std::string Bytes = ReadFile(Whole);
  WriteFile(Cut, Bytes.substr(0, Bytes.size() / 2));
  const std::string Said = "Can not handle \"" + Cut + "\" image format.";
  std::string Picture;
  app::TViewFrm::PictureDialogHook = [&Picture] { return Picture; };
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EditorHands H{E};
    const struct {
      int32_t Panel;
      bool Extract;
    } Cases[] = {{1, false}, {1, true}, {2, false}};
    for (const auto& C : Cases) {
      SCOPED_TRACE(std::to_string(C.Panel) + (C.Extract ? " extracted" : ""));
      H.Tab(C.Panel);
      if (C.Panel == 1 && E.Panels[1].Extract->isChecked() != C.Extract) H.Click(E.Panels[1].Extract);
      E.Panels[size_t(C.Panel)].Image->SetText("");
      Messages.clear();
      Picture = Cut;
      H.Click(E.Panels[size_t(C.Panel)].Browse);
      EXPECT_EQ(Messages, std::vector<std::string>{Said});
      EXPECT_EQ(E.Panels[size_t(C.Panel)].Image->Text(), "");
      Messages.clear();
      Picture = Whole;
      H.Click(E.Panels[size_t(C.Panel)].Browse);
      EXPECT_TRUE(Messages.empty()) << Messages.front();
      EXPECT_NE(E.Panels[size_t(C.Panel)].Image->Text(), "");
    }
    EXPECT_EQ(E.Image->LayersCount(), 1);
  });
}

}  // namespace qmtest

namespace qmtest {

// The picture field of the mark and the signature shows the name of the picture the user chose,
// not the editor's copy of it: after browsing, for a placed object selected again, and for a
// favorite stored from it and placed again. After the next start the favorite shows its stored
// picture by that picture's name, and its mark draws that picture on the saved page.
TEST_F(PageEditorTest, ThePictureFieldShowsTheNameOfThePictureTheUserChose) {
  app::TKQCollection* Strip = OpenFile(dir / "one.pdf", BlankPagesPdf(1));
  ASSERT_TRUE(Strip);
  const std::string Logo = MarkPicture(200, 100, "company logo.png"), Hand = MarkPicture(300, 100, "my hand.png");
  std::string Chosen = Logo;
  app::TViewFrm::PictureDialogHook = [&Chosen] { return Chosen; };
  const auto IsEditorCopy = [](const std::string& File, const char* Kind) {
    return File.rfind(app::TempFolder + Kind + ".", 0) == 0 && std::filesystem::exists(File);
  };
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EditorHands H{E};
    H.Tab(1);
    H.Click(E.Panels[1].Browse);
    EXPECT_EQ(E.Panels[1].Image->Text(), "company logo.png");
    EXPECT_TRUE(IsEditorCopy(E.Panels[1].Picture, "Mark")) << E.Panels[1].Picture;
    H.PlaceAt(1, 600, 600);
    H.Tab(2);
    Chosen = Hand;
    H.Click(E.Panels[2].Browse);
    EXPECT_EQ(E.Panels[2].Image->Text(), "my hand.png");
    EXPECT_TRUE(IsEditorCopy(E.Panels[2].Picture, "Sign")) << E.Panels[2].Picture;
    H.Type(E.Panels[2].Content, "J. Doe");
    H.PlaceAt(2, 1800, 600);
    ASSERT_EQ(E.Image->LayersCount(), 3);
    // Another picture browsed for the mark; the placed mark, selected, shows its own again.
    H.Tab(1);
    Chosen = Hand;
    H.Click(E.Panels[1].Browse);
    EXPECT_EQ(E.Panels[1].Image->Text(), "my hand.png");
    H.Select(1);
    ASSERT_EQ(E.SelectedLayer, 1);
    EXPECT_EQ(E.AdvNavBar->ActiveTabIndex(), 1);
    EXPECT_EQ(E.Panels[1].Image->Text(), "company logo.png");
    EXPECT_EQ(E.Panels[1].Picture, E.LayerProperties(1)->AsMark()->Picture);
    H.Select(2);
    ASSERT_EQ(E.SelectedLayer, 2);
    EXPECT_EQ(E.Panels[2].Image->Text(), "my hand.png");
    // Stored as the favorite Logo: the picture moves beside it, the field keeps the name.
    H.Select(1);
    Answers.push_back({platform::ui::mrOk, "Logo"});
    H.Click(E.Panels[1].Save);
    ASSERT_EQ(app::Favorites().size(), 1u);
    EXPECT_EQ(E.Panels[1].Picture, app::ObjectsFolder + "Logo.Mark.png");
    EXPECT_EQ(E.Panels[1].Image->Text(), "company logo.png");
    // Placed from the favorite: a copy of its own, shown by the same name when selected.
    QTest::mouseClick(app::Favorites()[0].Item->PlacePicture, Qt::LeftButton);
    ASSERT_EQ(E.Image->LayersCount(), 4);
    EXPECT_TRUE(IsEditorCopy(E.LayerProperties(3)->AsMark()->Picture, "Mark"));
    H.Drag(H.Center(3), H.At(600, 2000));
    H.Select(2);
    H.Select(3);
    ASSERT_EQ(E.SelectedLayer, 3);
    EXPECT_EQ(E.Panels[1].Image->Text(), "company logo.png");
    EXPECT_EQ(E.Panels[1].Picture, E.LayerProperties(3)->AsMark()->Picture);
    Answers.push_back({platform::ui::mrNo, ""});
  });
  for (const std::string& M : Messages) EXPECT_EQ(M.find("Error"), std::string::npos) << M;
  ASSERT_EQ(app::Favorites().size(), 1u);

  // The next start: the favorite read from its file.
  Window.reset();
  app::ReleaseResources();
  Strip = OpenFile(dir / "again.pdf", BlankPagesPdf(1));
  ASSERT_TRUE(Strip);
  ASSERT_EQ(app::Favorites().size(), 1u);
  app::TPlacedObject Mark;
  double DPI = 0;
  InEditor(Strip, 0, [&](app::TViewFrm& E) {
    EditorHands H{E};
    DPI = E.Scale.DPI;
    H.Tab(1);
    QTest::mouseClick(app::Favorites()[0].Item->PlacePicture, Qt::LeftButton);
    ASSERT_EQ(E.Image->LayersCount(), 2);
    const std::string Copy = E.LayerProperties(1)->AsMark()->Picture;
    EXPECT_TRUE(IsEditorCopy(Copy, "Mark")) << Copy;
    EXPECT_EQ(ReadFile(Copy), ReadFile(app::ObjectsFolder + "Logo.Mark.png"));
    H.Drag(H.Center(1), H.At(1200, 1500));
    if (E.SelectedLayer != 1) H.Select(1);
    ASSERT_EQ(E.SelectedLayer, 1);
    EXPECT_EQ(E.Panels[1].Image->Text(), "Logo.Mark.png");
    EXPECT_EQ(E.Panels[1].Picture, Copy);
    Mark = E.PlacedObjects(true).front();
    Answers.push_back({platform::ui::mrYes, ""});
    QTest::keyClick(E.Image, Qt::Key_Escape);
  });
  for (const std::string& M : Messages) EXPECT_EQ(M.find("Error"), std::string::npos) << M;
  ASSERT_TRUE(app::SaveDocument(*Window->Support, Window->Support->Rows().front(), Copy.string(), true));
  EXPECT_EQ(QpdfFileComplaint(Copy), "");
  // The picture's black disc in the middle of the mark's box (a fifth transparent, as marks are).
  const Rendering R = RenderWithPdftoppm(Copy, 1, 72);
  ASSERT_TRUE(R.image) << R.error;
  const double K = 72.0 / DPI;
  const uint8_t* Middle = R.image->At(int((Mark.Left + Mark.Width / 2.0) * K), int((Mark.Top + Mark.Height / 2.0) * K));
  EXPECT_LT(Middle[0] + Middle[1] + Middle[2], 3 * 80);
}

}  // namespace qmtest
