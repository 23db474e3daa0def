// Page-editor objects and their favorites files: exact bytes, round trips, picture names kept to
// their file-name part, every cut file and unknown kind refused; the favorites list entry's names,
// layout and clicks.
#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/controls/GradientShape.h"
#include "app/shell/core/ProgramState.h"
#include "app/workspace/objects/DataObject.h"
#include "app/workspace/objects/DataProperties.h"
#include "tests/support/TestSupport.h"

namespace qmtest {
namespace paths {
// Checks how page-editor objects turn into favorites files and back, and how an entry of the
// favorites list behaves. Each test gets its own temp folder and freshly set up roots, so the
// global ObjectsFolder, where SaveToFile writes, starts empty. Most checks follow one path: fill
// an object, turn it into bytes or a file, load it again and compare. The name and the bytes
// travel apart: the name lives in the file name, while the kind and the other stored values are in
// the content. The last test leaves files aside and drives the list widget with real Qt clicks.
extern const char* const kAppDataDir;
}

namespace {

using app::TDataProperties;

class DataProperties : public ::testing::Test {
 protected:
  // Runs before each test, since the objects folder is global state. The roots that may be written
  // to lie under the test's own temp folder; only DataFolder points at the real data, and it alone
  // is given with a trailing slash.
  void SetUp() override {
    app::TUtilsRoots Roots;
    Roots.ProgramFolder = (dir / "bin").string();
    Roots.DataFolder = std::string(paths::kAppDataDir) + "/";
    Roots.LocalAppData = (dir / "data").string();
    Roots.TempBase = dir.path().string();
    app::InitializeUtils(Roots);
  }
  void TearDown() override { app::FinalizeUtils(); }

  // One object of each stored kind, every text and field filled.
  static std::vector<std::unique_ptr<TDataProperties>> OneOfEach() {
    // The result is indexed by kind elsewhere, as in OneOfEach()[app::dkStamp]. That works because
    // the kinds run without gaps from dkMark, which is 0, to dkStamp, which is 5; a kind skipped
    // here would shift the rest.
    std::vector<std::unique_ptr<TDataProperties>> All;
    const app::TPropFont Font{"Liberation Sans", 14, 1, 1, 0x00123456};
    for (uint8_t Kind = app::dkMark; Kind <= app::dkStamp; ++Kind) {
      auto P = std::make_unique<TDataProperties>(Kind);
      P->Name = "Fav" + std::to_string(Kind);
      P->SetFont(Font);
      // An As... accessor gives null for an object of another kind, so of these blocks just the
      // one matching Kind fills its fields.
      if (auto* M = P->AsMark()) *M = {"/home/u/pics/Logo.png", 30, 75, 1.4142, ""};
      if (auto* S = P->AsSign()) {
        S->Text = "J. Doe";
        S->Picture = "/tmp/Sign.1.png";
        S->Transparency = 10;
        S->WidthRatio = 40;
        S->AspectRatio = 0.5;
      }
      if (auto* R = P->AsRect()) *R = {250, 0, 0x000000FF, 0x00FFFF00, 20, 0};
      if (auto* T = P->AsText()) {
        T->Text = "line one\r\nline two";
        T->Transparency = 5;
      }
      if (auto* N = P->AsNote()) *N = {3, 0x0000FF00, 1, 1, "Title", "Some content"};
      if (auto* St = P->AsStamp()) {
        St->BackColor = 0x00FFFBF0;
        St->Title = "DRAFT";
        St->Content = "by me";
        St->Transparency = 50;
      }
      All.push_back(std::move(P));
    }
    return All;
  }

  // Destroyed with the fixture, which is after TearDown, so the folder still exists while
  // FinalizeUtils runs.
  TempDir dir;
};

TEST_F(DataProperties, ApprovedStampByteForByteAndBack) {
  TDataProperties P(app::dkStamp);
  P.Name = "Approved";
  P.SetFont({"Arial", 12, 1, 0, 0x000000FF});
  P.AsStamp()->BackColor = 0x00FFFFFF;
  P.AsStamp()->Title = "APPROVED";
  P.AsStamp()->Transparency = 50;
  EXPECT_EQ(P.Resizable, 0);
  P.SaveToFile();
  EXPECT_EQ(P.Origin, 1);
  EXPECT_EQ(P.GetFileName(), app::ObjectsFolder + "Approved.Stamp.pconfig");
  // Three leading bytes, the last being the kind (5), then the font: name with its zero, 12 as 0C
  // 00, the 1 and the 0, and the colour lowest byte first. Then come BackColor, the title with its
  // zero, the empty content as a lone zero, and 50 as 32 hex: 3 + 6 + 8 + 4 + 9 + 1 + 1 = 32. The
  // length must be given, because a plain C string would end at the first zero byte. The literals
  // are split because \x05 directly before "Arial" would take the A as a hex digit.
  const std::string Want = std::string(
      "\x00\x01\x05"
      "Arial\x00"
      "\x0C\x00\x01\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00"
      "APPROVED\x00"
      "\x00"
      "\x32",
      32);
  EXPECT_EQ(ReadFile(P.GetFileName()), Want);
  const auto Back = app::LoadDataProperties(P.GetFileName());
  EXPECT_EQ(Back->Kind, app::dkStamp);
  // The name is nowhere in the bytes; it is recovered from the file name, Approved.Stamp.pconfig.
  EXPECT_EQ(Back->Name, "Approved");
  EXPECT_EQ(Back->Origin, 1);
  EXPECT_EQ(Back->SaveToBytes(), Want);
  app::TPropFont F;
  Back->GetFont(F);
  EXPECT_EQ(F.Name, "Arial");
  EXPECT_EQ(F.Color, 0x000000FFu);
  EXPECT_EQ(Back->AsStamp()->Title, "APPROVED");
  EXPECT_EQ(Back->AsStamp()->Content, "");
}

TEST_F(DataProperties, EveryKindRoundTrips) {
  for (const auto& P : OneOfEach()) {
    P->SaveToFile();
    const auto Back = app::LoadDataProperties(P->GetFileName());
    EXPECT_EQ(Back->Kind, P->Kind);
    EXPECT_EQ(Back->Name, P->Name);
    // Bytes are compared rather than fields because a loaded picture name gains the objects
    // folder: /home/u/pics/Logo.png comes back as ObjectsFolder + Logo.png, yet both store
    // Logo.png. The int cast makes the kind print as a number, not a character.
    EXPECT_EQ(Back->SaveToBytes(), P->SaveToBytes()) << int(P->Kind);
  }
}

TEST_F(DataProperties, StoredValuesAndPictureNames) {
  TDataProperties R(app::dkRect);
  R.Name = "Box";
  R.AsRect()->OutlineWidth = 3;
  R.SaveToFile();
  EXPECT_EQ(app::LoadDataProperties(R.GetFileName())->AsRect()->OutlineWidth, 3);
  R.AsRect()->OutlineWidth = 0xFFFF;  // the low 16 bits fill the whole field, upper bits zero
  R.SaveToFile();
  EXPECT_EQ(app::LoadDataProperties(R.GetFileName())->AsRect()->OutlineWidth, 0xFFFF);

  struct TCase {
    std::string Picture, Stored;
  } Cases[] = {
      {"C:\\x\\Mark.logo.png", "Mark.logo.png"},
      {"/home/u/Mark.logo.png", "Mark.logo.png"},
      {"../../etc/evil.png", "evil.png"},
      {"..", ""},
      {"", ""},
  };
  for (const auto& C : Cases) {
    TDataProperties M(app::dkMark);
    M.Name = "Logo";
    M.AsMark()->Picture = C.Picture;
    // A third has no exact binary form, so the exact comparison after loading holds only if the
    // full double is stored; a float on the way would change it.
    M.AsMark()->AspectRatio = 1.0 / 3;
    // The picture name starts right after the three leading bytes. Taking one byte more than its
    // length also checks the closing zero; for ".." that zero is all there is.
    EXPECT_EQ(M.SaveToBytes().substr(3, C.Stored.size() + 1), C.Stored + '\0');
    M.SaveToFile();
    const auto Back = app::LoadDataProperties(M.GetFileName());
    // An empty name must stay empty, or the object would take the folder itself for its picture.
    EXPECT_EQ(Back->AsMark()->Picture, C.Stored.empty() ? "" : app::ObjectsFolder + C.Stored);
    EXPECT_EQ(Back->AsMark()->AspectRatio, 1.0 / 3);
  }
  // A stored name that carries folders keeps only its file-name part when read.
  std::string Bytes =
      std::string("\x00\x01\x00", 3) + "../../x/y\\z.png" + std::string(1, '\0') + std::string(11, '\0');
  // Both kinds of slash separate folders, so ../../x/y\z.png is cut to z.png before ObjectsFolder
  // is put in front. The eleven zero bytes fill the rest of the mark's record.
  EXPECT_EQ(app::LoadDataPropertiesFromBytes("Logo.Mark.pconfig", Bytes)->AsMark()->Picture,
            app::ObjectsFolder + "z.png");

  // Only the last two dotted parts, the kind and the extension, are taken off, so a name may hold
  // dots of its own.
  WriteFile(dir / "my.name.Text.pconfig", OneOfEach()[app::dkText]->SaveToBytes());
  EXPECT_EQ(app::LoadDataProperties((dir / "my.name.Text.pconfig").string())->Name, "my.name");
}

TEST_F(DataProperties, CutFilesAndUnknownKindsAreRefused) {
  for (const auto& P : OneOfEach()) {
    const std::string Whole = P->SaveToBytes();
    // Tries each proper prefix, from no bytes at all to all but the last one, so a reader that
    // lets any single field run past the end fails here.
    for (size_t Cut = 0; Cut < Whole.size(); ++Cut)
      EXPECT_THROW(app::LoadDataPropertiesFromBytes("x.pconfig", Whole.substr(0, Cut)), app::EFavoritesFileError)
          << int(P->Kind) << " cut at " << Cut;
    EXPECT_NO_THROW(app::LoadDataPropertiesFromBytes("x.pconfig", Whole));
  }
  for (const uint8_t Kind : {6, 7, 255}) {
    std::string Bytes = OneOfEach()[app::dkStamp]->SaveToBytes();
    // Byte 2 holds the kind. The rest stays a valid stamp, so the kind alone can cause the
    // refusal, and the message has to name the file.
    Bytes[2] = static_cast<char>(Kind);
    try {
      app::LoadDataPropertiesFromBytes("/f/Odd.Stamp.pconfig", Bytes);
      ADD_FAILURE() << "kind " << int(Kind) << " read";
    } catch (const app::EFavoritesFileError& E) {
      EXPECT_NE(std::string(E.what()).find("/f/Odd.Stamp.pconfig"), std::string::npos) << E.what();
    }
  }
  EXPECT_THROW(app::LoadDataProperties((dir / "absent.Mark.pconfig").string()), platform::EFOpenError);
  // One byte over the limit is the smallest size that must be refused.
  WriteFile(dir / "big.Mark.pconfig", std::string(app::kMaxFavoritesFileBytes + 1, '\x01'));
  EXPECT_THROW(app::LoadDataProperties((dir / "big.Mark.pconfig").string()), app::EFavoritesFileError);
}

TEST_F(DataProperties, SavesThatCannotHappenChangeNothing) {
  TDataProperties N(app::dkNote);
  for (const char* Name : {"", "..", "a/b", "..\\up"}) {
    N.Name = Name;
    EXPECT_THROW(N.SaveToFile(), platform::EFCreateError) << Name;
    // A failed save must leave Origin at 0, since 1 marks an object that has a favorites file.
    EXPECT_EQ(N.Origin, 0);
  }
  TDataProperties Card(app::dkCard);
  Card.Name = "Card";
  Card.SaveToFile();  // writes nothing
  EXPECT_EQ(Card.GetFileName(), "");
  // Covers the four refused names above as well as the card: none of them left a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(app::ObjectsFolder));
  // Saving does not create missing folders. This comes after the is_empty check, which would throw
  // on a folder that does not exist.
  app::ObjectsFolder = (dir / "no" / "such" / "folder/").string();
  N.Name = "Note";
  EXPECT_THROW(N.SaveToFile(), platform::EFCreateError);
  EXPECT_EQ(N.Origin, 0);
}

TEST_F(DataProperties, CloneCopiesEverythingButTheName) {
  TDataProperties S(app::dkSign);
  S.Name = "Me";
  S.Origin = 1;
  S.AsSign()->Text = "Me";
  S.AsSign()->PictureWidth = 120;
  S.AsSign()->LineHeight = 17;
  S.AsSign()->PictureName = "my signature.png";
  const auto C = S.Clone();
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->Name, "");
  EXPECT_EQ(C->Origin, 1);
  EXPECT_EQ(C->AsSign()->Text, "Me");
  EXPECT_EQ(C->AsSign()->PictureWidth, 120);
  EXPECT_EQ(C->AsSign()->LineHeight, 17);
  EXPECT_EQ(C->AsSign()->PictureName, "my signature.png");
  // The name shown for the picture is the editor's alone: favorites files do not hold it.
  EXPECT_EQ(S.SaveToBytes().find("my signature"), std::string::npos);
  EXPECT_EQ(C->AsMark(), nullptr);
  EXPECT_EQ(TDataProperties(6).Clone(), nullptr);
  EXPECT_EQ(TDataProperties(8).Clone(), nullptr);
  EXPECT_NE(TDataProperties(app::dkCard).Clone(), nullptr);
  EXPECT_EQ(TDataProperties(app::dkCard).Resizable, 1);
  EXPECT_EQ(TDataProperties(app::dkMark).Resizable, 1);
  EXPECT_EQ(TDataProperties(app::dkText).Resizable, 0);
  // Fonts only where the kind has one.
  TDataProperties Rect(app::dkRect);
  // Filled beforehand to show that GetFont leaves the caller's font untouched for a kind without
  // one.
  app::TPropFont F{"Keep", 1, 0, 0, 7};
  Rect.GetFont(F);
  EXPECT_EQ(F.Name, "Keep");
}

TEST_F(DataProperties, FavoritesListEntries) {
  TDataProperties Mark(app::dkMark), Note(app::dkNote);
  std::unique_ptr<app::TDataObject> First(app::CreateFavoriteObject(&Mark));
  std::unique_ptr<app::TDataObject> Second(app::CreateFavoriteObject(&Note));
  // Read after both entries exist, so the second carries the count itself and the first one less,
  // whatever number the count started from.
  const int32_t N = app::DataObjectCount();
  EXPECT_EQ(First->objectName().toStdString(), "DataObj_Mark_" + std::to_string(N - 1));
  EXPECT_EQ(Second->objectName().toStdString(), "DataObj_Note_" + std::to_string(N));
  EXPECT_EQ(Second->DeletePicture->objectName().toStdString(), "DataObj_Note_" + std::to_string(N) + "_ImgDel");
  EXPECT_EQ(Second->KindPicture->objectName().toStdString(), "DataObj_Note_" + std::to_string(N) + "_ImgId");
  EXPECT_FALSE(First->KindPicture->Picture.Graphic.isNull());

  QWidget Parent;
  Parent.resize(300, 100);
  Second->setParent(&Parent);
  Second->SetCaption("A favorite");
  Second->SetBounds(0, 0, 300, 50);  // at most 200 x 32
  EXPECT_EQ(Second->width(), 200);
  EXPECT_EQ(Second->height(), 32);
  // 200 wide, less a margin of 4 and a picture of 24, gives 172; PlacePicture sits another 4 + 24
  // to the left, at 144. The label runs from 32 to 168, 4 short of DeletePicture.
  EXPECT_EQ(Second->DeletePicture->x(), 200 - 4 - 24);
  EXPECT_EQ(Second->PlacePicture->x(), 200 - 4 - 24 - 4 - 24);
  EXPECT_EQ(Second->Label->x(), 4 + 24 + 4);
  EXPECT_EQ(Second->Label->x() + Second->Label->width(), Second->DeletePicture->x() - 4);
  EXPECT_EQ(Second->Label->y(), (32 - Second->Label->height()) / 2);

  std::vector<uint8_t> Clicked;
  Second->OnClick = [&](QWidget* Sender) { Clicked.push_back(Second->TagOf(Sender)); };
  Parent.show();
  Parent.activateWindow();
  // A widget has focus only while its window is active, so the hasFocus check below depends on
  // this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Parent));
  QTest::mouseClick(Second->PlacePicture, Qt::LeftButton);
  QTest::mouseClick(Second->DeletePicture, Qt::LeftButton);
  QTest::mouseClick(Second->KindPicture, Qt::LeftButton);
  // Three clicks give two reports: 5 for PlacePicture and 6 for DeletePicture, while KindPicture
  // reports none.
  EXPECT_EQ(Clicked, (std::vector<uint8_t>{5, 6}));
  QEnterEvent Enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(Second.get(), &Enter);
  EXPECT_TRUE(Second->hasFocus());
  // Parent is declared after Second and so is destroyed first, deleting its children. Without
  // this, the entry would be deleted again by its unique_ptr.
  Second->setParent(nullptr);
}

}  // namespace
}  // namespace qmtest
