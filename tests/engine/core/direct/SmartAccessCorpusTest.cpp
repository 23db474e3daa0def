// The direct-access reader on every corpus PDF, one corpus folder per test: its index agrees with
// qpdf --show-xref, and every object it reads (decrypted where the file is encrypted and the
// manifest gives its password) agrees with the objects qpdf lists in its JSON form, raw stream data
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/direct/SmartAccess.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Unicode.h"
#include "platform/rtl/Classes.h"
#include "tests/engine/core/document/QpdfJsonObjects.h"
#include "tests/engine/core/xref/XRefTestFiles.h"
#include "tests/support/TestSupport.h"

using namespace engine;
using namespace qpdfjson;

namespace {

// ============================================================================== comparison

struct TPassword {
  bool Known = true;
  std::string UTF8;
  bool Latin1 = false;  // revisions 2 to 4 take the Latin-1 bytes
};

// Passwords by corpus path ("pdf/..."), from the manifest's encryption column.
std::map<std::string, TPassword> ManifestPasswords() {
  std::map<std::string, TPassword> Result;
  std::ifstream In(qmtest::CorpusDir() / "MANIFEST.tsv");
  std::string Line;
  while (std::getline(In, Line)) {
    std::vector<std::string> Cols;
    std::stringstream SS(Line);
    std::string C;
    while (std::getline(SS, C, '\t')) Cols.push_back(C);
    if (Cols.size() < 8 || Cols[0].rfind("pdf/", 0) != 0) continue;
    const std::string& E = Cols[7];
    if (E.find("password") == std::string::npos) continue;
    TPassword P;
    const size_t Q1 = E.find('"', E.find("password"));
    const size_t Q2 = Q1 == std::string::npos ? std::string::npos : E.find('"', Q1 + 1);
    if (Q2 == std::string::npos) {
      P.Known = false;
    } else {
      P.UTF8 = E.substr(Q1 + 1, Q2 - Q1 - 1);
      if (E.find("repeated 5 times") != std::string::npos) P.UTF8 = P.UTF8 + P.UTF8 + P.UTF8 + P.UTF8 + P.UTF8;
    }
    P.Latin1 = E.rfind("R2", 0) == 0 || E.rfind("R3", 0) == 0 || E.rfind("R4", 0) == 0;
    Result[Cols[0]] = P;
  }
  return Result;
}

std::u16string Wide(const std::string& UTF8) {
  std::u16string W;
  UTF8ToWide(UTF8, W);
  return W;
}

std::string Latin1(const std::string& UTF8) {
  std::string Out;
  for (char16_t C : Wide(UTF8)) Out.push_back(static_cast<char>(C < 256 ? C : '?'));
  return Out;
}

struct TCounts {
  int Files = 0, Rows = 0, Objects = 0, Streams = 0;
  std::string Said;  // what qpdf last said of a file it read with a word or did not read
};

std::vector<std::string> QpdfArgs(const std::string& Option, const std::string& Path, const TPassword* P) {
  std::vector<std::string> A{"qpdf", Option};
  if (P != nullptr && P->Known) A.push_back("--password=" + (P->Latin1 ? Latin1(P->UTF8) : P->UTF8));
  A.push_back(Path);
  return A;
}

void CheckFile(const std::filesystem::path& File, const TPassword* Password, TCounts& Counts,
               std::vector<std::string>& Problems) {
  const std::string Path = File.string();
  const std::string Bytes = qmtest::ReadFile(File);
  platform::TMemoryStream Stream;
  if (!Bytes.empty()) Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  TSmartPDFReader Reader(Stream);
  std::unique_ptr<TSmartPDFInfo> Info;
  if (Reader.Failure == 0) Info = std::make_unique<TSmartPDFInfo>(Reader, false, Wide(Password ? Password->UTF8 : ""));

  // Every object reads without fault; of a big file, an even sample of them.
  {
    auto Arena = std::make_unique<TPDFStructure>();
    const int32_t Step = std::max(1, Reader.GetHighestObjectNumber() / 3000);
    for (int32_t n = 1; n <= Reader.GetHighestObjectNumber(); n += Step) {
      if (Arena->GetObjectCount() > 5000) Arena = std::make_unique<TPDFStructure>();
      Reader.GetObject(n, Arena.get());
    }
  }

  // Only a file that qpdf reads through its own index without a word is a reference.
  const qmtest::RunResult X = qmtest::RunCached(QpdfArgs("--show-xref", Path, Password), 60);
  if (X.exitCode != 0 || !X.err.empty() || X.out.empty()) {
    Counts.Said = "exit " + std::to_string(X.exitCode) + ": " + X.err.substr(0, 2000);
    return;
  }
  ++Counts.Files;
  if (Reader.Failure != 0) {
    Problems.push_back("not opened (failure " + std::to_string(Reader.Failure) + ")");
    return;
  }
  const auto Listing = xreftest::ParseXRefListing(X.out);
  for (const auto& [N, Row] : Listing) {
    const TSmartPDFEntry* E = Reader.FindEntry(static_cast<int32_t>(N));
    ++Counts.Rows;
    // A row that points outside the data is kept as it stands (the object is looked for by scan
    // when it is fetched), as qpdf lists it.
    const bool Same =
        E != nullptr && (Row.Compressed ? (E->Kind == 'c' && E->Offset == Row.A && E->Generation == Row.B)
                                        : (E->Kind == 'n' && E->Offset == Row.A && E->Generation == Row.B));
    if (!Same) Problems.push_back("row " + std::to_string(N) + " differs");
    if (Problems.size() > 5) return;
  }
  if (Info && !Info->CanCopyInClear()) return;  // no password: objects stay as stored

  std::vector<std::string> J = QpdfArgs("--json=2", Path, Password);
  J.insert(J.begin() + 2, {"--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none"});
  // A big file's objects are compared on an even sample, named to qpdf, instead of all of them: the
  // index above is still compared whole.
  const size_t Sample = 600;
  const bool Sampled = Listing.size() > 2 * Sample;
  if (Sampled) {
    const size_t Step = Listing.size() / Sample;
    size_t I = 0;
    for (const auto& [N, Row] : Listing)
      if (I++ % Step == 0) J.insert(J.begin() + 2, "--json-object=" + std::to_string(N));
  }
  const qmtest::RunResult R = qmtest::RunCached(J, 120);
  if (R.exitCode != 0 || !R.err.empty()) return;
  TPDFStructure Theirs;
  std::map<int64_t, std::pair<int64_t, TPDFObject*>> Listed;
  TLive Live;
  // References to objects outside the sample count as live when the index lists them.
  if (Sampled)
    for (const auto& [N, Row] : Listing) Live.insert(N);
  if (!ReadObjects(
          R.out, Theirs, [&](int64_t N) { return Reader.GetGeneration(static_cast<int32_t>(N)); }, Listed, Live)) {
    Problems.push_back("qpdf's JSON did not parse");
    return;
  }
  auto Arena = std::make_unique<TPDFStructure>();
  for (const auto& [N, GV] : Listed) {
    if (Arena->GetObjectCount() > 5000) Arena = std::make_unique<TPDFStructure>();
    TPDFObject* Ref = GV.second;
    // qpdf knows the cross-reference streams it read whatever their rows say.
    if (Ref->IsStream() && Ref->AsStream()->Dict->GetTypeName() == "XRef") continue;
    TPDFObject* Ours = Reader.GetObject(static_cast<int32_t>(N), Arena.get());
    ++Counts.Objects;
    const std::string A = Canon(Ours, Live), B = Canon(Ref, Live);
    if (A != B) {
      size_t At = 0;
      while (At < A.size() && At < B.size() && A[At] == B[At]) ++At;
      At = At > 60 ? At - 60 : 0;
      Problems.push_back("object " + std::to_string(N) + ": ours ..." + A.substr(At, 200) + " qpdf ..." +
                         B.substr(At, 200));
    } else if (Ref->IsStream()) {
      ++Counts.Streams;
      if (Ours->AsStream()->Data != Ref->AsStream()->Data)
        Problems.push_back("stream " + std::to_string(N) + " data differs (" +
                           std::to_string(Ours->AsStream()->Data.size()) + " bytes, qpdf " +
                           std::to_string(Ref->AsStream()->Data.size()) + ")");
    }
    if (Problems.size() > 5) return;
  }
}

class SmartReaderCorpus : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(SmartReaderCorpus, IndexAndObjectsAgreeWithQpdf) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string Folder = GetParam();
  const auto Files = qmtest::CorpusFiles("pdf/" + Folder, ".pdf");
  if (Files.empty()) QM_SKIP_CORPUS("no corpus files in pdf/" + Folder);
  const auto Passwords = ManifestPasswords();
  TCounts Counts;
  for (const auto& File : Files) {
    const std::string Rel = "pdf/" + std::filesystem::relative(File, qmtest::CorpusDir() / "pdf").string();
    const auto It = Passwords.find(Rel);
    std::vector<std::string> Problems;
    CheckFile(File, It != Passwords.end() ? &It->second : nullptr, Counts, Problems);
    if (!Problems.empty()) {
      std::string All;
      for (const auto& P : Problems) All += "\n  " + P;
      ADD_FAILURE() << Rel << All;
    }
  }
  std::printf("%s: %zu files, %d compared: %d rows, %d objects, %d streams\n", Folder.c_str(), Files.size(),
              Counts.Files, Counts.Rows, Counts.Objects, Counts.Streams);
  // A file qpdf reads with a word is no reference; a folder none of whose files it reads checked nothing.
  if (Counts.Files == 0)
    qmtest::OracleGaveNoAnswer("qpdf", "it read no file of pdf/" + Folder + " without a word; last " + Counts.Said);
}

INSTANTIATE_TEST_SUITE_P(Folders, SmartReaderCorpus,
                         ::testing::Values("basic", "damaged", "encrypted", "fonts", "forms-annots", "images", "large",
                                           "metadata", "real", "shading", "structure", "transparency", "xref-stream"),
                         [](const ::testing::TestParamInfo<const char*>& I) {
                           std::string N = I.param;
                           std::replace(N.begin(), N.end(), '-', '_');
                           return N;
                         });
