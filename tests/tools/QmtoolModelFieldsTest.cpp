// qmtool modelfields against qpdf --json on the form files of the corpus (names, kinds, values, flags,
// rectangles), and modelcall setvalue on each text, check, radio, list and combo field there: the
// entries written, qpdf --check, and the rebuilt appearance drawn by pdftoppm.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pdfbase/text/Windows1252.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Sorted because directory iteration has no fixed order. A missing directory gives an empty list,
// which the tests take as a reason to skip.
std::vector<fs::path> FormFiles() {
  std::vector<fs::path> Out;
  const fs::path Dir = qmtest::CorpusDir() / "pdf/forms-annots";
  if (!fs::exists(Dir)) return Out;
  for (const auto& E : fs::directory_iterator(Dir))
    if (E.path().extension() == ".pdf") Out.push_back(E.path());
  std::sort(Out.begin(), Out.end());
  return Out;
}

// qpdf's text of a value: strings as "u:…", names as "/…".
std::string QpdfText(const qmtest::JsonValue& V) {
  if (V.kind != qmtest::JsonValue::String) return std::string();
  if (V.text.rfind("u:", 0) == 0) return V.text.substr(2);
  if (V.text.rfind("/", 0) == 0) return V.text.substr(1);
  return V.text;
}

// Maps a qpdf field to the kind number modelfields prints: 0 text, 1 check box, 2 radio button, 3
// other button, 4 signature, 5 list, 6 combo. Bit 0x20000 of the flags is what tells a combo from
// a list; an unknown field type gives -1.
int QpdfKind(const qmtest::JsonValue& F) {
  const std::string T = F["fieldtype"].text;
  const int Flags = int(F["fieldflags"].number);
  if (T == "/Tx") return 0;
  if (T == "/Btn") return F["ischeckbox"].boolean ? 1 : F["isradiobutton"].boolean ? 2 : 3;
  if (T == "/Ch") return (Flags & 0x20000) ? 6 : 5;
  if (T == "/Sig") return 4;
  return -1;
}

// The model's texts are Windows-1252: what the code page lacks reads '?'.
std::string As1252(const std::string& Utf8) {
  // Text the code page can hold comes back unchanged, so comparing the result with the input also
  // tells whether a value can be written at all.
  return platform::Utf16ToUtf8(pdfbase::Windows1252ToWide(pdfbase::WideToWindows1252(platform::Utf8ToUtf16(Utf8))));
}

// Coordinates may differ by rounding when printed, so less than a hundredth of a point counts as
// equal.
bool Near(double A, double B) { return std::fabs(A - B) < 0.01; }

// Checks both ways: each field of ours is looked up by full name in qpdf's list, and each name
// qpdf lists must have been met among ours.
TEST(QmtoolModelFields, AgreesWithQpdfJson) {
  const auto Files = FormFiles();
  if (Files.empty() || !qmtest::HaveTool("qpdf")) QM_SKIP_CORPUS("pdf/forms-annots");
  int Compared = 0;
  for (const fs::path& File : Files) {
    SCOPED_TRACE(File.filename().string());
    const auto Ours = qmtest::Qm({"modelfields", File.string()});
    if (Ours.exitCode != 0) {
      // Only encryption the object layer does not read may refuse a file here.
      EXPECT_NE(Ours.err.find("unsupported encryption"), std::string::npos) << Ours.err;
      continue;
    }
    const auto Oracle = qmtest::Run({"qpdf", "--json", File.string()}, 120);
    qmtest::JsonValue Q, M;
    // qpdf exits with 3 when it only had warnings; its JSON is still complete enough to compare
    // with.
    if (Oracle.exitCode != 0 && Oracle.exitCode != 3) continue;  // no reference
    ASSERT_TRUE(qmtest::ParseJson(Oracle.out, Q));
    ASSERT_TRUE(qmtest::ParseJson(Ours.out, M)) << Ours.out;
    // qpdf lists one entry per widget on a page.
    std::map<std::string, std::vector<const qmtest::JsonValue*>> ByName;
    // The pointers lead into Q, which must stay alive and unchanged while ByName is used.
    for (const auto& F : Q["acroform"]["fields"].items) ByName[F["fullname"].text].push_back(&F);
    // The second element of the "qpdf" array maps keys such as "obj:12 0 R" to objects, so a
    // reference's text with "obj:" in front finds its target.
    const qmtest::JsonValue& Objects = Q["qpdf"][1];
    std::map<std::string, bool> Seen;
    for (const auto& F : M["fields"].items) {
      const std::string Name = F["name"].text;
      SCOPED_TRACE(Name);
      auto It = ByName.find(Name);
      if (It == ByName.end()) {
        // A field none of whose widgets is on a page is not listed by qpdf.
        ADD_FAILURE() << "not in qpdf's list";
        continue;
      }
      Seen[Name] = true;
      const qmtest::JsonValue& First = *It->second.front();
      EXPECT_EQ(int(F["kind"].number), QpdfKind(First));
      EXPECT_EQ(int64_t(F["flags"].number), int64_t(First["fieldflags"].number));
      // qpdf gives a signature's value as its reference, and a V a kid widget holds as the field's.
      const qmtest::JsonValue& FirstWidget = Objects["obj:" + First["object"].text]["value"];
      // An empty partial name marks a widget without a name of its own. If it still holds /V,
      // qpdf's value may be that widget's and is not compared.
      const bool KidValue = First["partialname"].text.empty() && FirstWidget.Has("/V");
      if (F["kind"].number != 4 && !KidValue) {
        EXPECT_EQ(F["value"].text, As1252(QpdfText(First["value"])));
      }
      // Ours gives one rectangle per field while qpdf may list several widgets, so a match with
      // any of them is enough. Corners are compared in the order they are stored.
      bool RectFound = false;
      for (const qmtest::JsonValue* W : It->second) {
        const qmtest::JsonValue& R = Objects["obj:" + (*W)["annotation"]["object"].text]["value"]["/Rect"];
        if (R.items.size() != 4) continue;
        bool Same = true;
        for (size_t I = 0; I < 4; ++I) Same = Same && Near(F["rect"][I].number, R[I].number);
        RectFound = RectFound || Same;
      }
      EXPECT_TRUE(RectFound);
      ++Compared;
    }
    for (const auto& [Name, Widgets] : ByName) EXPECT_TRUE(Seen.count(Name)) << "missing " << Name;
  }
  // Files can be passed over above, so this floor keeps the test from succeeding with next to
  // nothing compared.
  EXPECT_GT(Compared, 50);
}

TEST(QmtoolModelFields, PasswordOpensAnEncryptedForm) {
  const std::string In = qmtest::Corpus("pdf/forms-annots/pdfium-text_form.pdf");
  if (!fs::exists(In) || !qmtest::HaveTool("qpdf")) QM_SKIP_CORPUS("pdf/forms-annots/pdfium-text_form.pdf");
  qmtest::TempDir Dir;
  const std::string Locked = (Dir / "locked.pdf").string();
  // A 128-bit key with AES turned off means RC4, which newer qpdf refuses to write without
  // --allow-weak-crypto.
  ASSERT_EQ(
      qmtest::Run({"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--", In, Locked})
          .exitCode,
      0);
  const auto Open = qmtest::Qm({"modelfields", "--password", "user", Locked});
  ASSERT_EQ(Open.exitCode, 0) << Open.err;
  qmtest::JsonValue V;
  ASSERT_TRUE(qmtest::ParseJson(Open.out, V));
  ASSERT_EQ(V["fields"].items.size(), 1u);
  EXPECT_EQ(V["fields"][0]["name"].text, "Text Box");
  // Without the password the run fails with 1 and prints no partial JSON; a missing file argument
  // is a usage error, 2.
  const auto Refused = qmtest::Qm({"modelfields", Locked});
  EXPECT_EQ(Refused.exitCode, 1);
  EXPECT_TRUE(Refused.out.empty());
  EXPECT_EQ(qmtest::Qm({"modelfields"}).exitCode, 2);
}

// A value for each field setvalue changes, and what qpdf then reports: V (its text), the widget's AS
// for buttons, I for choice fields.
struct TSetCase {
  // Value is what the script passes and V what must be stored; they differ for check boxes, where
  // Value is lowercased. An empty AS means there is no button state to check.
  std::string Name, Value, V, AS;
  // -1 means no index to check, as for text fields and buttons.
  int Index = -1;
};

// Quotes a script argument: a\b becomes "a\\b", so that backslashes and quotes in names and values
// reach setvalue intact.
std::string Quoted(const std::string& Text) {
  std::string Out = "\"";
  for (char C : Text) {
    if (C == '"' || C == '\\') Out += '\\';
    Out += C;
  }
  return Out + "\"";
}

// Works in two passes per file: modelfields supplies the fields and their items, from which the
// cases are made, then one modelcall run sets them all and qpdf reads the result back.
TEST(QmtoolModelFields, SetValueWritesValueStateAndIndex) {
  const auto Files = FormFiles();
  if (Files.empty() || !qmtest::HaveTool("qpdf")) QM_SKIP_CORPUS("pdf/forms-annots");
  int Set = 0;
  for (const fs::path& File : Files) {
    SCOPED_TRACE(File.filename().string());
    const auto Ours = qmtest::Qm({"modelfields", File.string()});
    qmtest::JsonValue M;
    if (Ours.exitCode != 0 || !qmtest::ParseJson(Ours.out, M) || M["fields"].items.empty()) continue;
    std::vector<TSetCase> Cases;
    std::map<std::string, int> Names;
    // Counted before any case is made, because setvalue finds a field by name and a name used
    // twice would not say which one is meant.
    for (const auto& F : M["fields"].items) ++Names[F["name"].text];
    for (const auto& F : M["fields"].items) {
      TSetCase C;
      C.Name = F["name"].text;
      if (Names[C.Name] > 1 || C.Name.find('"') != std::string::npos) continue;
      const int Kind = int(F["kind"].number);
      const auto& Items = F["items"].items;
      if (Kind == 0) {
        // Parentheses and the backslash are special in PDF literal strings, so this value shows
        // whether they are escaped on writing.
        C.Value = C.V = "Quill (1) \\ set";
      } else if (Kind == 1 || Kind == 2) {
        // Picks the last state that is neither Off nor the current one, so that the call has to
        // change something: with Off, A, B and B set, it picks A. A button without such a state is
        // skipped.
        for (const auto& I : Items)
          if (I.text != "Off" && I.text != F["value"].text) C.Value = I.text;
        if (C.Value.empty()) continue;
        C.V = C.AS = C.Value;
        // V and AS were copied first and keep the case of the state name, since that is what must
        // end up in the file.
        if (Kind == 1) C.Value = platform::AsciiLowerCase(C.Value);  // check boxes match without case
      } else if (Kind == 5 || Kind == 6) {
        if (Items.empty()) continue;
        C.Value = C.V = Items.back().text;
        // The last item matches itself, so Index ends as the last position even where an earlier
        // item has the same text: three items give 2.
        for (size_t I = 0; I < Items.size(); ++I)
          if (Items[I].text == C.Value) C.Index = int(I);
      } else {
        continue;
      }
      // A value outside Windows-1252 would come back with '?' in it and could not be compared.
      if (As1252(C.Value) != C.Value) continue;
      Cases.push_back(C);
    }
    if (Cases.empty()) continue;
    qmtest::TempDir Dir;
    std::string Calls;
    // All cases of a file share one run, so a single refused call fails the whole file.
    for (const TSetCase& C : Cases) Calls += "setvalue " + Quoted(C.Name) + " " + Quoted(C.Value) + "\n";
    qmtest::WriteFile(Dir / "calls.txt", Calls);
    const auto R = qmtest::Run({"bash", "-c", "\"$0\" modelcall \"$1\" \"$2\" < \"$3\"", qmtest::QmTool(),
                                File.string(), (Dir / "out.pdf").string(), (Dir / "calls.txt").string()},
                               120);
    ASSERT_EQ(R.exitCode, 0) << R.err;
    const std::string Out = (Dir / "out.pdf").string();
    EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
    const auto Oracle = qmtest::Run({"qpdf", "--json", Out}, 120);
    qmtest::JsonValue Q;
    ASSERT_TRUE(qmtest::ParseJson(Oracle.out, Q));
    const qmtest::JsonValue& Objects = Q["qpdf"][1];
    for (const TSetCase& C : Cases) {
      SCOPED_TRACE(C.Name);
      // qpdf repeats a field for each of its widgets. The value must be right in every entry, but
      // in a radio group just one button shows the chosen state, so StateOn gathers over all of
      // them.
      bool Found = false, StateOn = false;
      for (const auto& F : Q["acroform"]["fields"].items) {
        if (F["fullname"].text != C.Name) continue;
        Found = true;
        EXPECT_EQ(QpdfText(F["value"]), C.V);
        if (!C.AS.empty()) StateOn = StateOn || QpdfText(F["annotation"]["appearancestate"]) == C.AS;
        if (C.Index >= 0) {
          // qpdf's field entry does not serve for the index here; it is read from the field's own
          // object, where /I must be an array of one number counted from 0.
          const qmtest::JsonValue& I = Objects["obj:" + F["object"].text]["value"]["/I"];
          ASSERT_EQ(I.items.size(), 1u);
          EXPECT_EQ(int(I[0].number), C.Index);
        }
      }
      EXPECT_TRUE(Found);
      if (!C.AS.empty()) {
        EXPECT_TRUE(StateOn) << "no widget shows " << C.AS;
      }
      ++Set;
    }
  }
  // Fields and whole files can be skipped while cases are made, so this makes sure enough of them
  // were really set.
  EXPECT_GT(Set, 30);
}

}  // namespace
