// Damaged files on every command that reads them: one answer for one file, whichever road reads it.
// An encrypted file cut short is refused or read as encrypted, never written or drawn as plain; a
// catalog that leads to no page tree is refused in the same words everywhere, and one whose tree
// can be recovered gives the same page everywhere; the object layer reads the pages the engine
// reads where a chain of cross-reference sections breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pdfbase/document/PageTreeRule.h"
#include "tests/support/JsonReader.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/QmtoolRoads.h"
#include "tests/tools/QmtoolTestSupport.h"

namespace {

namespace fs = std::filesystem;

using qmtest::Qm;

const std::string kContent = "0 0 1 rg 20 20 160 160 re f";

std::string ContentStream() {
  return "<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n" + kContent + "\nendstream";
}

// The page's content as qpdf reads the file (decrypting it with the empty user password), or why
// the file does not pass qpdf --check.
std::string WrittenFileProblem(const fs::path& File) {
  if (const std::string Complaint = qmtest::QpdfFileComplaint(File); !Complaint.empty()) return Complaint;
  const auto R = qmtest::Run({"qpdf", "--qdf", "--object-streams=disable", File.string(), "-"}, 60);
  if (R.out.find(kContent) == std::string::npos) return File.string() + " does not hold the page's content as plain";
  return std::string();
}

int PageCount(const qmtest::RunResult& R) {
  qmtest::JsonValue V;
  if (R.exitCode != 0 || !qmtest::ParseJson(R.out, V)) return -1;
  return static_cast<int>(V["pages"].items.size());
}

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// The file as qpdf encrypts it with Options (the empty user password, so that an intact file opens
// without one).
std::string EncryptedWithQpdf(const qmtest::TempDir& Dir, const fs::path& Plain, const std::string& Name,
                              const std::vector<std::string>& Options) {
  std::vector<std::string> Argv = {"qpdf"};
  Argv.insert(Argv.end(), Options.begin(), Options.end());
  const fs::path Out = Dir / (Name + ".pdf");
  Argv.insert(Argv.end(), {Plain.string(), Out.string()});
  if (qmtest::Run(Argv, 60).exitCode != 0) return std::string();
  return qmtest::ReadFile(Out);
}

std::string OnePagePlainFile() {
  return qmtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                 ContentStream(), "<< /Title (secret title) >>"});
}

// A one-page file encrypted by qpdf with the empty user password (so that an intact file opens
// without one), cut at a table of lengths: from just after its encryption dictionary's Filter to
// the file's last byte. Every road either refuses the file with a message or reads it as the
// encrypted file it is: drawn, the page shows its content; written, the page holds it as plain.
TEST(QmtoolDamagedFiles, AnEncryptedFileCutShortIsNeverWrittenOrDrawnAsPlain) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  qmtest::TempDir Dir;
  const fs::path Plain = Dir / "plain.pdf";
  qmtest::WriteFile(Plain, OnePagePlainFile());
  const struct {
    const char* Name;
    std::vector<std::string> Options;
  } Variants[] = {
      {"rc4-40", {"--allow-weak-crypto", "--encrypt", "", "owner", "40", "--"}},
      {"rc4-128", {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--"}},
      {"aes-128", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"}},
      {"aes-256", {"--encrypt", "", "owner", "256", "--"}},
  };
  struct TCut {
    std::string Name;
    fs::path File;
    bool TrailerGone;  // cut before its trailer's keyword: only the dictionary tells the encryption
  };
  std::vector<TCut> Cuts;
  for (const auto& V : Variants) {
    const std::string Bytes = EncryptedWithQpdf(Dir, Plain, V.Name, V.Options);
    ASSERT_FALSE(Bytes.empty()) << V.Name;
    const size_t Filter = Bytes.rfind("/Standard");
    const size_t Trailer = Bytes.rfind("trailer");
    ASSERT_NE(Filter, std::string::npos) << V.Name;
    ASSERT_NE(Trailer, std::string::npos) << V.Name;
    const size_t From = Filter + 10;
    std::vector<size_t> Lengths = {Bytes.size() - 1};
    for (size_t I = 0; I < 5; ++I) Lengths.push_back(From + I * (Bytes.size() - From) / 5);
    for (size_t Length : Lengths) {
      TCut C{
          std::string(V.Name) + " cut to " + std::to_string(Length) + " of " + std::to_string(Bytes.size()) + " bytes",
          Dir / (std::string(V.Name) + "-" + std::to_string(Length) + ".pdf"), Length <= Trailer};
      qmtest::WriteFile(C.File, Bytes.substr(0, Length));
      Cuts.push_back(C);
    }
  }
  qmtest::ForEachInParallel(Cuts.size(), [&](size_t I) {
    const TCut& C = Cuts[I];
    const std::string F = C.File.string();
    const fs::path Out = Dir / ("out-" + std::to_string(I));
    fs::create_directories(Out);
    // A road that refuses says why; one that goes through reads the file as encrypted.
    const auto Refused = [&](const qmtest::RunResult& R, const char* Road) {
      if (R.exitCode == 0) return false;
      EXPECT_FALSE(R.err.empty()) << C.Name << ", " << Road << ": refused without a word";
      return true;
    };
    const auto Written = [&](const fs::path& File, const char* Road) {
      EXPECT_EQ(WrittenFileProblem(File), "") << C.Name << ", " << Road;
    };

    qmtest::JsonValue Info;
    const auto InfoRun = Qm({"info", F});
    ASSERT_TRUE(qmtest::ParseJson(InfoRun.out, Info)) << C.Name << ": " << InfoRun.out << InfoRun.err;
    EXPECT_TRUE(Info["result"].number != 0 || Info["encrypted"].boolean) << C.Name << ": " << InfoRun.out;

    const auto Render = Qm({"render", F, "1", "20", (Out / "page.png").string()});
    if (!Refused(Render, "render") && qmtest::HaveTool("convert"))
      EXPECT_EQ(qmtest::PixelOf((Out / "page.png").string(), 28, 28), "srgb(0,0,255)") << C.Name << ": render";

    if (!Refused(Qm({"save", F, (Out / "saved.pdf").string()}), "save")) Written(Out / "saved.pdf", "save");

    const auto Extract = Qm({"extract", F, "1", (Out / "extracted.pdf").string()});
    if (!Refused(Extract, "extract")) Written(Out / "extracted.pdf", "extract");
    if (C.TrailerGone) EXPECT_TRUE(Has(Extract.err, "encryption dictionary")) << C.Name << ": extract: " << Extract.err;

    if (!Refused(Qm({"split", F, (Out / "split").string()}), "split"))
      for (const auto& E : fs::directory_iterator(Out / "split")) Written(E.path(), "split");

    if (!Refused(Qm({"merge", F, Plain.string(), (Out / "merged.pdf").string()}), "merge"))
      Written(Out / "merged.pdf", "merge");

    qmtest::JsonValue Call;
    const auto CallRun = Qm({"call", "--out", (Out / "called.pdf").string(), F});
    ASSERT_TRUE(qmtest::ParseJson(CallRun.out, Call)) << C.Name << ": " << CallRun.out << CallRun.err;
    // A load refused leaves the facade its own new document, which is what it saves then.
    if (Call["load"].number == 1 && Call["saved"].number == 1) Written(Out / "called.pdf", "call");
    if (C.TrailerGone) EXPECT_NE(Call["load"].number, 1) << C.Name << ": call";

    const auto Model = Qm({"model", F});
    if (!Refused(Model, "model")) EXPECT_TRUE(Has(Model.out, "\"encryption\"")) << C.Name << ": model";
    if (C.TrailerGone) EXPECT_TRUE(Has(Model.err, "encryption dictionary")) << C.Name << ": model: " << Model.err;

    if (!Refused(Qm({"cossave", F, (Out / "cossaved.pdf").string()}), "cossave"))
      Written(Out / "cossaved.pdf", "cossave");
  });
}

// Every road over a file that must be refused as encrypted: each says so, none draws or writes it.
void ExpectRefusedAsEncryptedEverywhere(const std::string& Name, const fs::path& F, const fs::path& Out,
                                        const fs::path& Plain) {
  const std::string File = F.string();
  qmtest::JsonValue Info;
  const auto InfoRun = Qm({"info", File});
  ASSERT_TRUE(qmtest::ParseJson(InfoRun.out, Info)) << Name << ": " << InfoRun.out << InfoRun.err;
  EXPECT_TRUE(Info["result"].number != 0 && Info["encrypted"].boolean) << Name << ": info: " << InfoRun.out;
  const auto Says = [&](const qmtest::RunResult& R, const char* Road) {
    EXPECT_NE(R.exitCode, 0) << Name << ", " << Road << ": not refused";
    EXPECT_TRUE(Has(R.err, "encryption dictionary")) << Name << ", " << Road << ": " << R.err;
  };
  Says(Qm({"pages", File}), "pages");
  Says(Qm({"render", File, "1", "20", (Out / "page.png").string()}), "render");
  Says(Qm({"save", File, (Out / "saved.pdf").string()}), "save");
  Says(Qm({"extract", File, "1", (Out / "extracted.pdf").string()}), "extract");
  Says(Qm({"split", File, (Out / "split").string()}), "split");
  Says(Qm({"merge", File, Plain.string(), (Out / "merged.pdf").string()}), "merge");
  Says(Qm({"model", File}), "model");
  Says(Qm({"cossave", File, (Out / "cossaved.pdf").string()}), "cossave");
  for (const char* Written : {"saved.pdf", "extracted.pdf", "merged.pdf", "cossaved.pdf"})
    EXPECT_FALSE(fs::exists(Out / Written)) << Name << ": " << Written;
  qmtest::JsonValue Call;
  const auto CallRun = Qm({"call", File});
  ASSERT_TRUE(qmtest::ParseJson(CallRun.out, Call)) << Name << ": " << CallRun.out << CallRun.err;
  EXPECT_NE(Call["load"].number, 1) << Name << ": call";
}

// An encrypted file whose encryption dictionary is written otherwise than /Filter /Standard with O
// and U, cut before its trailer: its dictionary still says it is encrypted, and every road refuses
// it. Under RC4 the dictionary has no crypt filters, so only its handler tells it.
TEST(QmtoolDamagedFiles, AnEncryptionDictionaryWrittenAnyWayIsRefusedWhenTheTrailerIsCut) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  qmtest::TempDir Dir;
  const fs::path Plain = Dir / "plain.pdf";
  qmtest::WriteFile(Plain, OnePagePlainFile());
  const auto Replace = [](std::string& S, const std::string& From, const std::string& To) {
    const size_t At = S.find(From);
    if (At != std::string::npos) S.replace(At, From.size(), To);
  };
  // The dictionary's own text, rewritten; the rest of the file as it was.
  using TRewrite = std::function<void(std::string & Dictionary, std::string & File)>;
  const auto DropOwnerAndUser = [](std::string& D) {
    for (const char* Key : {"/O <", "/U <"}) {
      const size_t At = D.find(Key);
      if (At != std::string::npos) D.erase(At, D.find('>', At) + 1 - At);
    }
  };
  const struct {
    const char* Name;
    TRewrite Rewrite;
  } Shapes[] = {
      {"certificates",
       [&](std::string& D, std::string&) { Replace(D, "/Standard", "/Adobe.PubSec /SubFilter /adbe.pkcs7.s4"); }},
      {"the name escaped", [&](std::string& D, std::string&) { Replace(D, "/Standard", "/St#61ndard"); }},
      {"the name in an array", [&](std::string& D, std::string&) { Replace(D, "/Standard", "[/Standard]"); }},
      {"the name by reference",
       [&](std::string& D, std::string& F) {
         Replace(D, "/Standard", "99 0 R");
         const size_t Table = F.rfind("\nxref") + 1;
         F.insert(Table, "99 0 obj\n/Standard\nendobj\n");
       }},
      {"no O or U", [&](std::string& D, std::string&) { DropOwnerAndUser(D); }},
      {"its header damaged", [](std::string&, std::string&) {}},
  };
  const struct {
    const char* Name;
    std::vector<std::string> Options;
  } Ciphers[] = {
      {"aes-128", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"}},
      {"rc4-128", {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--"}},
  };
  struct TCase {
    std::string Name;
    fs::path File;
  };
  std::vector<TCase> Cases;
  for (const auto& Cipher : Ciphers) {
    const std::string Encrypted = EncryptedWithQpdf(Dir, Plain, Cipher.Name, Cipher.Options);
    ASSERT_FALSE(Encrypted.empty()) << Cipher.Name;
    const size_t Open = Encrypted.rfind("<<", Encrypted.find("/Standard"));
    const size_t Close = Encrypted.find(">>\n", Encrypted.find("/Standard")) + 2;
    const size_t Header = Encrypted.rfind(" 0 obj", Open);
    ASSERT_NE(Header, std::string::npos);
    for (const auto& Shape : Shapes) {
      std::string Dictionary = Encrypted.substr(Open, Close - Open);
      std::string File = Encrypted;
      // Under RC4 only what the shape changes may tell the dictionary.
      if (std::string(Cipher.Name) == "rc4-128") DropOwnerAndUser(Dictionary);
      Shape.Rewrite(Dictionary, File);
      File.replace(Open, Close - Open, Dictionary);
      if (std::string(Shape.Name) == "its header damaged") File.replace(Header + 3, 3, "xbj");
      File.erase(File.rfind("trailer"));
      TCase C{std::string(Cipher.Name) + ", " + Shape.Name, Dir / (std::to_string(Cases.size()) + ".pdf")};
      qmtest::WriteFile(C.File, File);
      Cases.push_back(C);
    }
  }
  qmtest::ForEachInParallel(Cases.size(), [&](size_t I) {
    const fs::path Out = Dir / ("out-" + std::to_string(I));
    fs::create_directories(Out);
    ExpectRefusedAsEncryptedEverywhere(Cases[I].Name, Cases[I].File, Out, Plain);
  });
}

// A plain file whose streams hold the bytes of an encrypted one (an encrypted PDF attached, a
// content stream that quotes an encryption dictionary, pixels that spell one and a trailer), cut
// before its own trailer: every road reads it as the plain file it is, and none takes the trailer
// or the key of what a stream holds.
TEST(QmtoolDamagedFiles, WhatAStreamHoldsIsNeverTakenForTheFilesOwn) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  qmtest::TempDir Dir;
  // The attached file draws its square red: a page read through its objects shows it.
  std::string Other = OnePagePlainFile();
  Other.replace(Other.find("0 0 1 rg"), 8, "1 0 0 rg");
  const fs::path Plain = Dir / "other.pdf";
  qmtest::WriteFile(Plain, Other);
  const std::string Encrypted =
      EncryptedWithQpdf(Dir, Plain, "aes", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"});
  ASSERT_FALSE(Encrypted.empty());
  const std::string Quoted = "7 0 obj\n<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> /O (" +
                             std::string(32, 'o') + ") /U (" + std::string(32, 'u') + ") /P -4 >>\nendobj\n";
  const auto Stream = [](const std::string& Dict, const std::string& Data) {
    return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
  };
  const std::string Page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R";
  const std::string Attached =
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.pdf) 6 0 R] >> >> >>";
  const std::string Filespec = "<< /Type /Filespec /F (a.pdf) /EF << /F 5 0 R >> >>";
  const std::string Pixels = "\n" + Quoted + "trailer\n<< /Root 1 0 R /Encrypt 7 0 R >>\n";
  const struct {
    const char* Name;
    std::vector<std::string> Objects;
  } Shapes[] = {
      {"an encrypted file attached, cut before its trailer",
       {Attached, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page + " >>", ContentStream(),
        Stream("/Type /EmbeddedFile", Encrypted.substr(0, Encrypted.rfind("trailer"))), Filespec}},
      {"an encrypted file attached whole",
       {Attached, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page + " >>", ContentStream(),
        Stream("/Type /EmbeddedFile", Encrypted), Filespec}},
      {"a content stream that quotes an encryption dictionary",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page + " >>",
        Stream("", kContent + "\n% " + Quoted)}},
      {"pixels that spell one and a trailer",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        Page + " /Resources << /XObject << /Im1 5 0 R >> >> >>",
        Stream("", kContent + "\nq 100 0 0 10 50 180 cm /Im1 Do Q"),
        Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(Pixels.size()) +
                   " /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
               Pixels)}},
  };
  for (const auto& Shape : Shapes) {
    SCOPED_TRACE(Shape.Name);
    std::string Bytes = qmtest::PdfFromObjects(Shape.Objects);
    qmtest::WriteFile(Dir / "whole.pdf", Bytes);
    ASSERT_EQ(PageCount(Qm({"pages", (Dir / "whole.pdf").string()})), 1) << "the intact file reads";
    fs::remove(Dir / "whole.pdf");
    Bytes.erase(Bytes.rfind("trailer"));
    const fs::path F = Dir / "cut.pdf";
    qmtest::WriteFile(F, Bytes);
    const fs::path Out = Dir / "out";
    fs::remove_all(Out);
    fs::create_directories(Out);
    const std::string File = F.string();

    const auto Pages = Qm({"pages", File});
    EXPECT_EQ(PageCount(Pages), 1) << Pages.err;
    qmtest::JsonValue Info;
    const auto InfoRun = Qm({"info", File});
    ASSERT_TRUE(qmtest::ParseJson(InfoRun.out, Info)) << InfoRun.out << InfoRun.err;
    EXPECT_EQ(Info["result"].number, 0) << InfoRun.out;
    EXPECT_FALSE(Info["encrypted"].boolean) << InfoRun.out;
    const auto Render = Qm({"render", File, "1", "20", (Out / "page.png").string()});
    EXPECT_EQ(Render.exitCode, 0) << Render.err;
    if (Render.exitCode == 0 && qmtest::HaveTool("convert"))
      EXPECT_EQ(qmtest::PixelOf((Out / "page.png").string(), 28, 28), "srgb(0,0,255)");
    for (const char* Road : {"save", "extract"}) {
      const fs::path Written = Out / (std::string(Road) + ".pdf");
      const auto R = Road == std::string("save") ? Qm({"save", File, Written.string()})
                                                 : Qm({"extract", File, "1", Written.string()});
      EXPECT_EQ(R.exitCode, 0) << Road << ": " << R.err;
      if (R.exitCode != 0) continue;
      EXPECT_EQ(WrittenFileProblem(Written), "") << Road;
      EXPECT_EQ(qmtest::Run({"qpdf", "--is-encrypted", Written.string()}, 60).exitCode, 2) << Road << ": encrypted";
    }
    EXPECT_EQ(Qm({"split", File, (Out / "split").string()}).exitCode, 0);
    // The object layer reads no file without a trailer; it refuses this one for that, never as
    // encrypted, and never writes it.
    for (const char* Road : {"model", "cossave"}) {
      const auto R =
          Road == std::string("model") ? Qm({"model", File}) : Qm({"cossave", File, (Out / "cossaved.pdf").string()});
      if (R.exitCode == 0) {
        if (Road == std::string("model"))
          EXPECT_EQ(PageCount(R), 1);
        else
          EXPECT_EQ(WrittenFileProblem(Out / "cossaved.pdf"), "");
      }
      EXPECT_FALSE(Has(R.err, "encrypt")) << Road << ": " << R.err;
    }
  }
}

// An intact encrypted file whose trailer's Encrypt leads to no dictionary: nothing can make its
// key, so every road refuses it, the object layer in the engine's words.
TEST(QmtoolDamagedFiles, AnEncryptEntryThatIsNoDictionaryIsRefusedEverywhere) {
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  qmtest::TempDir Dir;
  const fs::path Plain = Dir / "plain.pdf";
  qmtest::WriteFile(Plain, OnePagePlainFile());
  const std::string Encrypted =
      EncryptedWithQpdf(Dir, Plain, "aes", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"});
  ASSERT_FALSE(Encrypted.empty());
  const size_t Entry = Encrypted.find("/Encrypt ", Encrypted.rfind("trailer"));
  ASSERT_NE(Entry, std::string::npos);
  const size_t EntryEnd = Encrypted.find('R', Entry) + 1;
  const struct {
    const char* Entry;
    const char* Said;
  } Cases[] = {
      {"/Encrypt 999 0 R", "the Encrypt entry refers to object 999, which is no dictionary"},
      {"/Encrypt 42", "the Encrypt entry is no dictionary"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Entry);
    std::string Bytes = Encrypted;
    Bytes.replace(Entry, EntryEnd - Entry, C.Entry);
    const fs::path F = Dir / "broken.pdf";
    qmtest::WriteFile(F, Bytes);
    const fs::path Out = Dir / "out";
    fs::remove_all(Out);
    fs::create_directories(Out);
    for (const auto& R : {Qm({"pages", F.string()}), Qm({"render", F.string(), "1", "20", (Out / "p.png").string()}),
                          Qm({"save", F.string(), (Out / "saved.pdf").string()}), Qm({"model", F.string()}),
                          Qm({"cossave", F.string(), (Out / "cossaved.pdf").string()})}) {
      EXPECT_NE(R.exitCode, 0);
      EXPECT_TRUE(Has(R.err, C.Said)) << R.err;
    }
    EXPECT_NE(Qm({"extract", F.string(), "1", (Out / "extracted.pdf").string()}).exitCode, 0);
    for (const char* Written : {"saved.pdf", "cossaved.pdf", "extracted.pdf"}) EXPECT_FALSE(fs::exists(Out / Written));
  }
}

// One document of three pages and its table, then an update that redefines object 7 and whose
// trailer links to the first section through the Links given.
std::string UpdatedFile(const std::function<std::string(const std::string& Base, size_t Update)>& Links) {
  const std::string Base = qmtest::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>", ContentStream(), "(old)"});
  std::string Pdf = Base;
  const size_t Object = Pdf.size();
  Pdf += "7 0 obj\n(new)\nendobj\n";
  const size_t Update = Pdf.size();
  char Row[32];
  std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", Object);
  Pdf += "xref\n0 1\n0000000000 65535 f \n7 1\n" + std::string(Row) + "trailer\n<< /Size 8 /Root 1 0 R " +
         Links(Base, Update) + " >>\nstartxref\n" + std::to_string(Update) + "\n%%EOF\n";
  return Pdf;
}

std::string Prev(size_t At) { return "/Prev " + std::to_string(At); }

size_t FirstTable(const std::string& Base) { return Base.rfind("xref\n0 "); }

// A chain of sections that breaks after the newest one read whole: the object layer reads the
// pages the engine reads, says it rebuilt its index, and saves a sound file of them.
TEST(QmtoolDamagedFiles, TheObjectLayerReadsTheEnginesPagesWhereTheSectionChainBreaks) {
  using TLinks = std::function<std::string(const std::string&, size_t)>;
  const struct {
    const char* Name;
    TLinks Links;
    bool Broken;
  } Cases[] = {
      {"a sound chain", [](const std::string& B, size_t) { return Prev(FirstTable(B)); }, false},
      {"Prev a few bytes into startxref", [](const std::string& B, size_t) { return Prev(B.rfind("startxref") + 3); },
       true},
      {"Prev past the end", [](const std::string&, size_t) { return Prev(100000000); }, true},
      {"Prev at an object", [](const std::string& B, size_t) { return Prev(B.find("3 0 obj")); }, true},
      {"Prev back to the update", [](const std::string&, size_t U) { return Prev(U); }, true},
      {"XRefStm that leads nowhere",
       [](const std::string& B, size_t) {
         return "/XRefStm " + std::to_string(B.find("2 0 obj") + 4) + " " + Prev(FirstTable(B));
       },
       true},
      {"Prev negative", [](const std::string& B, size_t) { return "/Prev -" + std::to_string(FirstTable(B)); }, true},
      {"Prev a real number", [](const std::string& B, size_t) { return Prev(FirstTable(B)) + ".0"; }, true},
      {"Prev a reference", [](const std::string&, size_t) { return std::string("/Prev 7 0 R"); }, true},
      {"startxref at a stream object", [](const std::string& B, size_t) { return Prev(FirstTable(B)); }, true},
  };
  qmtest::TempDir Dir;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path File = Dir / "updated.pdf";
    std::string Pdf = UpdatedFile(C.Links);
    if (std::string(C.Name) == "startxref at a stream object") {
      const size_t Number = Pdf.rfind("startxref\n") + 10;
      Pdf.replace(Number, Pdf.find('\n', Number) - Number, std::to_string(Pdf.find("6 0 obj")));
    }
    qmtest::WriteFile(File, Pdf);
    const int Engine = PageCount(Qm({"pages", File.string()}));
    ASSERT_EQ(Engine, 3) << "the engine reads the file";
    const auto Model = Qm({"model", File.string()});
    EXPECT_EQ(PageCount(Model), Engine) << Model.err;
    const auto Dump = Qm({"cosdump", File.string()});
    EXPECT_EQ(Has(Dump.out, "\"rebuilt-index\""), C.Broken) << Dump.out.substr(Dump.out.rfind("\"diagnostics\""));
    const fs::path Saved = Dir / "saved.pdf";
    ASSERT_EQ(Qm({"cossave", File.string(), Saved.string()}).exitCode, 0);
    EXPECT_EQ(qmtest::QpdfFileComplaint(Saved), "");
    EXPECT_EQ(PageCount(Qm({"pages", Saved.string()})), Engine);
  }
}

// A catalog whose Pages the damage made into something else: every road that reads pages gives one
// answer, the same pages or the same refusal, and a road that copies what it repaired says so.
TEST(QmtoolDamagedFiles, ACatalogAndItsPagesGetOneAnswerOnEveryRoad) {
  const std::string Page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>";
  const auto File = [&](const std::string& Catalog, const std::string& Pages, bool StartXRef) {
    std::string Pdf = qmtest::PdfFromObjects({Catalog, Pages, ContentStream(), Page});
    if (!StartXRef) Pdf.replace(Pdf.rfind("startxref"), 9, "startxre_");
    return Pdf;
  };
  const std::string Catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string NoTree = "no catalog with a page tree, even after a rebuild";
  const struct {
    const char* Name;
    std::string Pdf;
    int Pages;         // -1: refused
    std::string Said;  // in what the copying roads say (on stderr), refused or not
  } Cases[] = {
      {"a hex string the damage left open, before a stream",
       File(Catalog, "<< /Type /Pages /Kids [4 0 R] /Count 1 <1e", true), 1, ""},
      {"the same, and no startxref", File(Catalog, "<< /Type /Pages /Kids [4 0 R] /Count 1 <1e", false), 1,
       "read as repaired"},
      {"a page in the node's place", File(Catalog, "<< /Type /Page /MediaBox [0 0 200 200] /Contents 3 0 R >>", true),
       1, "a node holding that one page was put above it"},
      {"the node cut to garbage", File(Catalog, std::string("<< /Type /Pag\0\xff\x13garbage\xfe(((", 27), true), -1,
       NoTree},
      {"the node cut to garbage, no startxref",
       File(Catalog, std::string("<< /Type /Pag\0\xff\x13garbage\xfe(((", 27), false), -1, NoTree},
      {"the node written in the catalog",
       File("<< /Type /Catalog /Pages << /Type /Pages /Kids [4 0 R] /Count 1 >> >>", "(unused)", true), 1, ""},
  };
  qmtest::TempDir Dir;
  const fs::path Good = Dir / "good.pdf";
  qmtest::WriteFile(Good, File(Catalog, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", true));
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path In = Dir / "damaged.pdf";
    qmtest::WriteFile(In, C.Pdf);
    const auto Pages = Qm({"pages", In.string()});
    EXPECT_EQ(PageCount(Pages), C.Pages) << Pages.err;
    const auto Render = Qm({"render", In.string(), "1", "20", (Dir / "page.png").string()});
    EXPECT_EQ(Render.exitCode == 0, C.Pages > 0) << Render.err;
    const fs::path Extracted = Dir / "extracted.pdf";
    const auto Extract = Qm({"extract", In.string(), "1", Extracted.string()});
    EXPECT_EQ(Extract.exitCode == 0, C.Pages > 0) << Extract.err;
    const fs::path Parts = Dir / "parts";
    fs::remove_all(Parts);
    const auto Split = Qm({"split", In.string(), Parts.string()});
    EXPECT_EQ(Split.exitCode == 0 ? static_cast<int>(std::distance(fs::directory_iterator(Parts), {})) : -1, C.Pages)
        << Split.err;
    const auto Merge = Qm({"merge", In.string(), Good.string(), (Dir / "merged.pdf").string()});
    EXPECT_EQ(Merge.exitCode == 0, C.Pages > 0) << Merge.err;
    for (const auto* R : {&Extract, &Split, &Merge})
      EXPECT_TRUE(Has(R->err, C.Said)) << "copying road said: " << R->err;
    if (C.Pages < 0) {
      for (const auto* R : {&Pages, &Render}) EXPECT_TRUE(Has(R->err, NoTree)) << R->err;
      continue;
    }
    EXPECT_EQ(WrittenFileProblem(Extracted), "");
    EXPECT_EQ(PageCount(Qm({"pages", (Dir / "merged.pdf").string()})), C.Pages + 1);
  }
}

// The fuzzed file the program once opened as a blank page while render, pages and info refused it:
// no startxref, a trailer naming /Root 0 0 R (a garbled header reads "0 0 obj": number 0 is never
// an object), a first catalog whose tree lists a page its dictionary cut by garbage, and a later
// catalog naming a page tree whose header is garbled. With its variants (the page whole, the later
// catalog naming a font, the page, nothing, or the tree under its own number), every road, the
// object layer and the program's page loader included, gives one answer: the same pages, or the
// same refusal.
TEST(QmtoolDamagedFiles, AFileWhoseTrailerNamesObjectZeroGetsOneAnswerOnEveryRoad) {
  const auto File = [](const std::string& LaterPages, bool PageCut, bool TreeNumbered) {
    static const char kCut[] = "/Cont\x00\xff\x13garbage\xfe(((\n";
    std::string Pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    Pdf += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    Pdf += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ";
    Pdf += PageCut ? std::string(kCut, sizeof kCut - 1) : std::string("/Contents 4 0 R >>\nendobj\n");
    Pdf += "4 0 obj\n" + ContentStream() + "\nendobj\n";
    Pdf += "5 0 obj\n<< /Type /Catalog /Pages " + LaterPages + " >>\nendobj\n";
    Pdf += "7 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
    Pdf += std::string(TreeNumbered ? "6" : "0") + " 0 obj <</Typf/Pages /Count 1 /Kids[1 0 R]>>\nendobj\n";
    return Pdf + "trailer\n<< /Size 8 /Root 0 0 R >>\n%%EOF\n";
  };
  const struct {
    const char* Name;
    std::string Pdf;
    int Pages;  // -1: refused
  } Cases[] = {
      {"as fuzzed", File("6 0 R", true, false), -1},
      {"the page whole", File("6 0 R", false, false), -1},
      {"the later catalog naming a font", File("7 0 R", false, false), 1},
      {"the later catalog naming the page", File("3 0 R", false, false), 1},
      {"the later catalog naming object 0", File("0 0 R", false, false), -1},
      {"the garbled tree under its number", File("6 0 R", false, true), 0},
  };
  qmtest::TempDir Dir;
  const fs::path Good = qmtest::WriteRoadsGoodFile(Dir.path());
  ASSERT_EQ(qmtest::QpdfFileComplaint(Good), "");
  int Index = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path In = Dir / ("fuzzed-" + std::to_string(++Index) + ".pdf");
    qmtest::WriteFile(In, C.Pdf);
    const qmtest::TRoadAnswers A = qmtest::RunRoads(In, Good, Dir / ("run-" + std::to_string(Index)));
    EXPECT_EQ(qmtest::Disagreements(A), "");
    for (const qmtest::TRoadAnswer& R : A.Roads)
      if (R.Road == "pages") EXPECT_EQ(R.Pages, C.Pages) << R.Said;
  }
}

}  // namespace

namespace {

// Page K of a generated page tree: (600 + K) pt wide, saying "PAGE K", object 10 + K under the node
// Parent (0: none, as a page written in place in Kids), its content object 20 + K.
std::string PageDict(int K, int Parent) {
  return "<< /Type /Page " + (Parent > 0 ? "/Parent " + std::to_string(Parent) + " 0 R " : std::string()) +
         "/MediaBox [0 0 " + std::to_string(600 + K) + " 200] /Contents " + std::to_string(20 + K) +
         " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
}

std::pair<int, std::string> PageContent(int K) {
  const std::string Text = "BT /F1 24 Tf 20 20 Td (PAGE " + std::to_string(K) + ") Tj ET";
  return {20 + K, "<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text + "\nendstream"};
}

// A file whose root (object 2) holds Kids and claims Count, with page objects for Pages (each under
// the node Parents names, else the root) and More objects (nodes below the root).
std::string PageTreeFile(const std::string& Kids, int Count, const std::vector<int>& Pages,
                         const std::vector<std::pair<int, std::string>>& More = {},
                         const std::vector<std::pair<int, int>>& Parents = {}) {
  std::vector<std::pair<int, std::string>> Objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Count) + " >>"},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  for (int K : Pages) {
    int Parent = 2;
    for (const auto& [Page, Node] : Parents)
      if (Page == K) Parent = Node;
    Objects.push_back({10 + K, PageDict(K, Parent)});
    Objects.push_back(PageContent(K));
  }
  Objects.insert(Objects.end(), More.begin(), More.end());
  return qmtest::PdfFromNumberedObjects(Objects);
}

// The pages of File by what they say ("PAGE k" each, one a line), as poppler reads them.
std::string SaidPages(const fs::path& File) {
  std::string Said;
  const auto Text = qmtest::Run({"pdftotext", "-layout", File.string(), "-"}, 60);
  for (size_t From = 0; (From = Text.out.find("PAGE ", From)) != std::string::npos; From += 5)
    Said += Text.out.substr(From, Text.out.find_first_of(" \n\f", From + 5) - From) + "\n";
  return Said;
}

std::string PagesSaying(const std::vector<int>& Pages) {
  std::string Said;
  for (int K : Pages) Said += "PAGE " + std::to_string(K) + "\n";
  return Said;
}

// The width of a PNG file's picture, 0 when it is none.
int PngWidth(const fs::path& File) {
  const std::string Png = qmtest::ReadFile(File);
  if (Png.size() < 24 || Png.compare(1, 3, "PNG") != 0) return 0;
  int Width = 0;
  for (size_t I = 16; I < 20; ++I) Width = Width * 256 + static_cast<unsigned char>(Png[I]);
  return Width;
}

}  // namespace

// Trees whose Kids hold what is no page (null, a number, a reference to nothing, a dictionary of
// another kind), lead back to a node met before (a loop, between pages or after them), list a page
// twice or hold one written in place, on every road. Every reader reads the same pages in the same
// order: the document load (info, pages, render), the object layer (model), the copies (extract,
// split), the program's page loader, and one run of facade calls that selects the pages out of
// order and draws on each. Every writer (the document's save, the object layer's saves, the merge)
// writes only those pages, a page listed twice as two page objects and one in place as an object
// of its own, so that qpdf finds nothing to say. Page k is (600 + k) pt wide and says "PAGE k": each
// road shows which page it took.
TEST(QmtoolDamagedFiles, EveryRoadReadsAndWritesThePagesTheTreeHolds) {
  if (!qmtest::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string Node = "<< /Type /Pages /Parent 2 0 R /Kids [";
  const std::vector<std::pair<int, int>> UnderNode = {{2, 5}, {3, 5}};
  const struct {
    const char* Name;
    std::string Pdf;
    std::vector<int> Pages;  // the pages read, by what they say
  } Cases[] = {
      {"null, a number and a reference to nothing among the pages",
       PageTreeFile("11 0 R null 7 12 0 R 9 0 R 14 0 R", 4, {1, 4}),
       {1, 4}},
      {"a page listed twice", PageTreeFile("11 0 R 11 0 R 12 0 R", 3, {1, 2}), {1, 1, 2}},
      {"a font and the root again in a node below, a page listed there again",
       PageTreeFile("11 0 R 5 0 R 12 0 R", 9, {1, 2, 3}, {{5, Node + "3 0 R 13 0 R 2 0 R 11 0 R] /Count 2 >>"}},
                    {{3, 5}}),
       {1, 3, 1, 2}},
      {"a node listing the root between pages 2 and 3",
       PageTreeFile("11 0 R 5 0 R 14 0 R", 4, {1, 2, 3, 4}, {{5, Node + "12 0 R 2 0 R 13 0 R] /Count 2 >>"}},
                    UnderNode),
       {1, 2, 3, 4}},
      {"a node listing itself between pages 2 and 3",
       PageTreeFile("11 0 R 5 0 R 14 0 R", 4, {1, 2, 3, 4}, {{5, Node + "12 0 R 5 0 R 13 0 R] /Count 2 >>"}},
                    UnderNode),
       {1, 2, 3, 4}},
      {"the same loop, the counts claiming the pages it leads to",
       PageTreeFile("11 0 R 5 0 R 14 0 R", 8, {1, 2, 3, 4}, {{5, Node + "12 0 R 2 0 R 13 0 R] /Count 6 >>"}},
                    UnderNode),
       {1, 2, 3, 4}},
      {"the root listing itself between pages 2 and 3",
       PageTreeFile("11 0 R 12 0 R 2 0 R 13 0 R 14 0 R", 4, {1, 2, 3, 4}),
       {1, 2, 3, 4}},
      {"a page written in place in the root's Kids",
       PageTreeFile("11 0 R " + PageDict(2, 0) + " 13 0 R", 3, {1, 3}, {PageContent(2)}),
       {1, 2, 3}},
      {"a page written in place in a node's Kids",
       PageTreeFile("11 0 R 5 0 R", 3, {1, 3}, {{5, Node + PageDict(2, 0) + " 13 0 R] /Count 2 >>"}, PageContent(2)},
                    {{3, 5}}),
       {1, 2, 3}},
  };
  qmtest::TempDir Dir;
  const fs::path Good = qmtest::WriteRoadsGoodFile(Dir.path());
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path In = Dir / "tree.pdf";
    qmtest::WriteFile(In, C.Pdf);
    const int Count = static_cast<int>(C.Pages.size());
    const std::string Expected = PagesSaying(C.Pages);

    const qmtest::TRoadAnswers A = qmtest::RunRoads(In, Good, Dir / "roads");
    EXPECT_EQ(qmtest::Disagreements(A), "");
    for (const qmtest::TRoadAnswer& R : A.Roads)
      if (R.Road == "pages") EXPECT_EQ(R.Pages, Count) << R.Said;

    // The document load and the object layer measure page N as the page the file has there.
    qmtest::JsonValue Measured, Modelled;
    ASSERT_TRUE(qmtest::ParseJson(Qm({"pages", In.string()}).out, Measured));
    ASSERT_TRUE(qmtest::ParseJson(Qm({"model", In.string()}).out, Modelled));
    ASSERT_EQ(Measured["pages"].items.size(), C.Pages.size());
    ASSERT_EQ(Modelled["pages"].items.size(), C.Pages.size());
    for (int N = 1; N <= Count; ++N) {
      const int Width = 600 + C.Pages[static_cast<size_t>(N) - 1];
      EXPECT_EQ(Measured["pages"].items[N - 1]["width"].number, Width) << "pages, page " << N;
      EXPECT_EQ(Modelled["pages"].items[N - 1]["media"].items[2].number, Width) << "model, page " << N;
      const fs::path Png = Dir / "page.png";
      const auto R = Qm({"render", In.string(), std::to_string(N), "72", Png.string()});
      EXPECT_EQ(R.exitCode, 0) << "render, page " << N << ": " << R.err;
      EXPECT_EQ(PngWidth(Png), Width) << "render, page " << N;
    }

    // The copies take the same pages.
    const fs::path Extracted = Dir / "extracted.pdf";
    const auto E = Qm({"extract", In.string(), "1-" + std::to_string(Count), Extracted.string()});
    ASSERT_EQ(E.exitCode, 0) << E.err;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Extracted), "");
    EXPECT_EQ(SaidPages(Extracted), Expected) << "extract";
    const fs::path Parts = Dir / "split";
    fs::remove_all(Parts);
    fs::create_directories(Parts);
    ASSERT_EQ(Qm({"split", In.string(), Parts.string()}).exitCode, 0);
    std::vector<fs::path> Files(fs::directory_iterator(Parts), fs::directory_iterator{});
    std::sort(Files.begin(), Files.end());
    std::string Split;
    for (const fs::path& F : Files) {
      EXPECT_EQ(qmtest::QpdfFileComplaint(F), "");
      Split += SaidPages(F);
    }
    EXPECT_EQ(Split, Expected) << "split";

    // The writers write the same pages.
    for (const char* Writer : {"save", "cossave", "modelsave", "merge"}) {
      SCOPED_TRACE(Writer);
      const fs::path Out = Dir / (std::string(Writer) + ".pdf");
      std::vector<std::string> Args = {Writer, In.string()};
      if (std::string(Writer) == "merge") Args.push_back(Good.string());
      Args.push_back(Out.string());
      const auto R = Qm(Args);
      ASSERT_EQ(R.exitCode, 0) << R.err;
      EXPECT_EQ(qmtest::QpdfFileComplaint(Out), "");
      EXPECT_EQ(SaidPages(Out), Expected);
      EXPECT_EQ(PageCount(Qm({"pages", Out.string()})), Count + (std::string(Writer) == "merge" ? 1 : 0));
    }

    // One run of facade calls selects the pages out of order, the odd ones from the last down and
    // then the even ones, and draws a mark on each: each lands on the page selected.
    std::string Calls;
    for (int First : {Count, Count - 1})
      for (int N = First; N >= 1; N -= 2)
        Calls += "SelectPage " + std::to_string(N) + "\nDrawText 20 100 \"MARK" + std::to_string(N) + "\"\n";
    qmtest::WriteFile(Dir / "calls.txt", Calls);
    const fs::path Called = Dir / "called.pdf";
    const auto Call = qmtest::Run({"/bin/sh", "-c", "\"$0\" call --out \"$1\" \"$2\" < \"$3\"", qmtest::QmTool(),
                                   Called.string(), In.string(), (Dir / "calls.txt").string()},
                                  60);
    ASSERT_EQ(Call.exitCode, 0) << Call.err;
    EXPECT_FALSE(Has(Call.out, "\"result\":0")) << Call.out;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Called), "");
    for (int N = 1; N <= Count; ++N) {
      const auto Text =
          qmtest::Run({"pdftotext", "-f", std::to_string(N), "-l", std::to_string(N), Called.string(), "-"}, 60).out;
      EXPECT_TRUE(Has(Text, "PAGE " + std::to_string(C.Pages[static_cast<size_t>(N) - 1])) &&
                  Has(Text, "MARK" + std::to_string(N)))
          << "call, page " << N << ": " << Text;
    }
  }
}

namespace {

struct TCountCase {
  const char* Name;
  std::string Pdf;
  int Pages;
};

// Every road over each case's file gives one answer, the case's page count by the document load
// and by the object layer, and every file the roads write passes qpdf's check.
void ExpectOneCountOnEveryRoad(const std::vector<TCountCase>& Cases) {
  qmtest::TempDir Dir;
  const fs::path Good = qmtest::WriteRoadsGoodFile(Dir.path());
  int Index = 0;
  for (const TCountCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path In = Dir / ("case-" + std::to_string(++Index) + ".pdf");
    qmtest::WriteFile(In, C.Pdf);
    const fs::path Work = Dir / ("run-" + std::to_string(Index));
    const qmtest::TRoadAnswers A = qmtest::RunRoads(In, Good, Work);
    EXPECT_EQ(qmtest::Disagreements(A), "");
    for (const qmtest::TRoadAnswer& R : A.Roads)
      if (R.Road == "pages" || R.Road == "model") EXPECT_EQ(R.Pages, C.Pages) << R.Road << ": " << R.Said;
    for (const auto& E : fs::recursive_directory_iterator(Work))
      if (E.path().extension() == ".pdf") EXPECT_EQ(qmtest::QpdfFileComplaint(E.path()), "") << E.path();
  }
}

}  // namespace

// An object defined twice, its page dictionary and a stream under the same number, in a file whose
// index must be taken from a scan (the newest section reads, but its Prev leads nowhere; or there is
// no startxref): of the two, the index takes the later one on every road, the object layer's
// included, which used to keep the row the broken chain gave. A page whose number then names the
// stream is no page anywhere; one whose later definition is the page is that page everywhere. A
// startxref a few bytes off still names its table on every road (the object layer used to rebuild
// such a file's index, and so took the stream): the rows are read, and name the page.
TEST(QmtoolDamagedFiles, AnObjectDefinedTwiceIsTheSameObjectOnEveryRoad) {
  const std::string Stream = "<< /Length 3 >>\nstream\nq Q\nendstream";
  // Pages 1 .. Count (objects 10 + k, page k 600 + k pt wide); object 10 + Twice is defined again
  // after the others (Later), the cross-reference rows naming the first definition.
  const auto File = [&](int Count, int Twice, bool PageFirst, const std::string& Tail) {
    std::vector<std::pair<int, std::string>> Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string Kids;
    std::string Later;
    for (int K = 1; K <= Count; ++K) {
      const std::string Page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(600 + K) + " 200] >>";
      Objects.push_back({10 + K, K == Twice && !PageFirst ? Stream : Page});
      if (K == Twice) Later = std::to_string(10 + K) + " 0 obj\n" + (PageFirst ? Stream : Page) + "\nendobj\n";
      Kids += std::to_string(10 + K) + " 0 R ";
    }
    Objects.push_back({2, "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Count) + " >>"});
    std::string Pdf = qmtest::PdfFromNumberedObjects(Objects, "", Tail == "Prev" ? " /Prev 99999" : "");
    const size_t Table = Pdf.rfind("xref\n0 ");
    Pdf.insert(Table, Later);
    const size_t Number = Pdf.rfind("startxref\n") + 10;
    // "off": a few bytes past the table's start, where the engine's readers still find it.
    Pdf.replace(Number, Pdf.find('\n', Number) - Number,
                std::to_string(Table + Later.size() + (Tail == "off" ? 7 : 0)));
    if (Tail == "none") Pdf.replace(Pdf.rfind("startxref"), 9, "startxre_");
    return Pdf;
  };
  ExpectOneCountOnEveryRoad({
      {"the page, then a stream; Prev leads nowhere", File(1, 1, true, "Prev"), 0},
      {"page 2, then a stream; Prev leads nowhere", File(3, 2, true, "Prev"), 2},
      {"page 2, then a stream; no startxref", File(3, 2, true, "none"), 2},
      {"a stream, then page 2; Prev leads nowhere", File(3, 2, false, "Prev"), 3},
      {"page 2, then a stream; startxref a few bytes off, the rows naming the page", File(3, 2, true, "off"), 3},
  });
}

// A page dictionary left open (damage cut its ">>"), in a file whose index is rebuilt by a scan: its
// bytes end where the next object begins, on every road. A "stream" keyword further on (in its
// own junk, or after the next object's dictionary) is no keyword of its: the page stays a page, and
// no road takes another object's data for its content. Where the number is defined again later as
// a stream, every road takes that later object, and no page. A value damage left as a bare keyword
// is written as null by the object layer, so that the keys after it keep their values.
TEST(QmtoolDamagedFiles, ADictionaryLeftOpenEndsWhereTheNextObjectBeginsOnEveryRoad) {
  const std::string Page = "1 0 obj\n<</Type/Page/Parent 4 0 R/MediaBox[0 0 300 300]/R";
  std::string Junk;
  for (int I = 0; I < 20; ++I) Junk += "qwertyuiopasdfghjkl";
  const std::string Table = "\nxref\n0 5\n0000000000 65535 f \n00000000zz 00000 n \n";
  const auto File = [](const std::string& First) {
    return "%PDF-1.4\n" + First +
           "3 0 obj\n<</Type/Catalog/Pages 4 0 R>>\nendobj\n4 0 obj\n<</Type/Pages/Kids[1 0 R]/Count 1>>\nendobj\n"
           "trailer\n<</Size 5/Root 3 0 R>>\nstartxref\n9999\n%%EOF\n";
  };
  ExpectOneCountOnEveryRoad({
      {"defined again as a stream whose Length overruns the file",
       File(Page + Junk + Table + "1 0 obj\n<</Length 99999>>\nstream\nq Q\nendstream\nendobj\n"), 0},
      {"defined again as a stream without Length or endstream",
       File(Page + Junk + Table + "1 0 obj\n<</Filter/FlateDecode>>\nstream\nxyzxyz\nendobj\n"), 0},
      {"the next object a stream", File(Page + Junk + "\n2 0 obj\n<</Length 3>>\nstream\nq Q\nendstream\nendobj\n"), 1},
      {"the next object a stream without endstream", File(Page + Junk + "\n2 0 obj\n<<>>\nstream\nq Q\n"), 1},
      {"the word stream in its own bytes", File(Page + Junk + "\nstream\nq Q\nendstream\n"), 1},
      {"closed, a bare keyword as a value",
       File("1 0 obj\n<</Type/Page/Parent 4 0 R/MediaBox[0 0 300 300]/R abc\nendstream\n>>\nendobj\n"), 1},
  });
}

// A file whose index is rebuilt by a scan, a document title or a comment after its trailer holding
// the word "trailer" and a Root naming another catalog (two pages): every road, each library's
// rebuild, takes the file's own trailer and its one page, as it does where the word is not there.
TEST(QmtoolDamagedFiles, TheWordTrailerInAStringOrCommentIsNoTrailer) {
  const auto File = [](const std::string& After) {
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>\nendobj\n"
           "20 0 obj\n<< /Type /Catalog /Pages 21 0 R >>\nendobj\n"
           "21 0 obj\n<< /Type /Pages /Kids [22 0 R 23 0 R] /Count 2 >>\nendobj\n"
           "22 0 obj\n<< /Type /Page /Parent 21 0 R /MediaBox [0 0 500 500] >>\nendobj\n"
           "23 0 obj\n<< /Type /Page /Parent 21 0 R /MediaBox [0 0 500 500] >>\nendobj\n"
           "xref\n0 24\n0000000000 65535 f \ndamaged\ntrailer\n<< /Size 24 /Root 1 0 R >>\n" +
           After + "startxref\n9999\n%%EOF\n";
  };
  ExpectOneCountOnEveryRoad({
      {"no word", File(""), 1},
      {"a title", File("4 0 obj\n<< /Title (>> trailer << /Root 20 0 R >>) >>\nendobj\n"), 1},
      {"a comment", File("% trailer << /Root 20 0 R >>\n"), 1},
  });
}

namespace {

// The words of page N of File as poppler reads them.
std::string PageText(const fs::path& File, int N) {
  return qmtest::Run({"pdftotext", "-f", std::to_string(N), "-l", std::to_string(N), File.string(), "-"}, 60).out;
}

// One run of Command (call or modelcall) over In with Calls on its standard input, saving to Out
// (call saves nothing when Out is empty).
qmtest::RunResult RunCalls(const qmtest::TempDir& Dir, const std::string& Command, const std::string& Calls,
                           const fs::path& In, const fs::path& Out) {
  qmtest::WriteFile(Dir / "calls.txt", Calls);
  const char* Line = Command == "modelcall" ? "\"$0\" modelcall \"$2\" \"$1\" < \"$3\""
                     : Out.empty()          ? "\"$0\" call \"$2\" < \"$3\""
                                            : "\"$0\" call --out \"$1\" \"$2\" < \"$3\"";
  return qmtest::Run({"/bin/sh", "-c", Line, qmtest::QmTool(), Out.string(), In.string(), (Dir / "calls.txt").string()},
                     60);
}

}  // namespace

// A tree listing one page object in two places (Kids [p1 p2 p2 p3]) is four pages on every road, and
// page N is one page whatever is done to it: a drawing, a turn, a note or a deletion on page 2
// reaches page 2 only, through the facade's calls and through the object layer's. Page k is
// (600 + k) pt wide and says "PAGE k"; the file written after the calls shows where each change
// went.
TEST(QmtoolDamagedFiles, APageListedTwiceIsTwoPagesOfTheirOwnToEveryChange) {
  if (!qmtest::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string Text = "begin overlay\ntext \"TOKEN\" Helvetica 14 000000 50 100\n";
  const struct {
    const char* Name;
    const char* Command;  // call or modelcall
    std::string Calls;
    std::vector<int> Said;    // the page each page of the output says it is
    std::vector<bool> Token;  // which pages of the output carry the token
    std::vector<int> Rotate;  // each page's Rotate in the output, when asked
  } Cases[] = {
      {"facade: draw on page 2",
       "call",
       "SelectPage 2\nDrawText 20 100 \"TOKEN\"\n",
       {1, 2, 2, 3},
       {false, true, false, false},
       {}},
      {"facade: draw on page 3",
       "call",
       "SelectPage 3\nDrawText 20 100 \"TOKEN\"\n",
       {1, 2, 2, 3},
       {false, false, true, false},
       {}},
      {"facade: turn page 3",
       "call",
       "SelectPage 3\nSetPageRotation 90\n",
       {1, 2, 2, 3},
       {false, false, false, false},
       {0, 0, 90, 0}},
      {"facade: turn page 2, draw on page 3",
       "call",
       "SelectPage 2\nSetPageRotation 270\nSelectPage 3\nDrawText 20 100 \"TOKEN\"\n",
       {1, 2, 2, 3},
       {false, false, true, false},
       {0, 270, 0, 0}},
      {"object layer: draw on page 2", "modelcall", "page 2\n" + Text, {1, 2, 2, 3}, {false, true, false, false}, {}},
      {"object layer: draw on page 3", "modelcall", "page 3\n" + Text, {1, 2, 2, 3}, {false, false, true, false}, {}},
      {"object layer: draw on page 2, delete it",
       "modelcall",
       "page 2\n" + Text + "delete 2\n",
       {1, 2, 3},
       {false, false, false},
       {}},
  };
  qmtest::TempDir Dir;
  const fs::path In = Dir / "twice.pdf";
  qmtest::WriteFile(In, PageTreeFile("11 0 R 12 0 R 12 0 R 13 0 R", 4, {1, 2, 3}));
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path Out = Dir / "out.pdf";
    fs::remove(Out);
    const auto R = RunCalls(Dir, C.Command, C.Calls, In, Out);
    ASSERT_EQ(R.exitCode, 0) << R.err;
    EXPECT_FALSE(Has(R.out, "\"result\":0")) << R.out;
    ASSERT_EQ(qmtest::QpdfFileComplaint(Out), "");
    ASSERT_EQ(PageCount(Qm({"pages", Out.string()})), static_cast<int>(C.Said.size()));
    for (size_t N = 1; N <= C.Said.size(); ++N) {
      const std::string Words = PageText(Out, static_cast<int>(N));
      EXPECT_TRUE(Has(Words, "PAGE " + std::to_string(C.Said[N - 1]))) << "page " << N << ": " << Words;
      EXPECT_EQ(Has(Words, "TOKEN"), C.Token[N - 1]) << "page " << N << ": " << Words;
    }
    if (!C.Rotate.empty()) {
      qmtest::JsonValue Pages;
      ASSERT_TRUE(qmtest::ParseJson(Qm({"pages", Out.string()}).out, Pages));
      for (size_t N = 1; N <= C.Rotate.size(); ++N)
        EXPECT_EQ(Pages["pages"].items[N - 1]["rotate"].number, C.Rotate[N - 1]) << "page " << N;
    }
  }

  // A note added to page 2 is on page 2 only, in the run that adds it and in the file it writes.
  const fs::path Noted = Dir / "noted.pdf";
  const auto R = RunCalls(Dir, "call",
                          "SelectPage 2\nAddNoteAnnotation 0 \"note\" 50 50 100 100 120 60 \"text\" 1 1 0 0\n"
                          "SelectPage 3\nGetAnnotationCount\n",
                          In, Noted);
  ASSERT_EQ(R.exitCode, 0) << R.err;
  EXPECT_TRUE(Has(R.out, "{\"call\":\"GetAnnotationCount\",\"result\":0,")) << R.out;
  ASSERT_EQ(qmtest::QpdfFileComplaint(Noted), "");
  for (int N = 1; N <= 4; ++N) {
    const auto Count = RunCalls(Dir, "call", "SelectPage " + std::to_string(N) + "\nGetAnnotationCount\n", Noted, {});
    // The note and its popup on page 2, nothing elsewhere.
    EXPECT_EQ(Has(Count.out, "{\"call\":\"GetAnnotationCount\",\"result\":0,"), N != 2)
        << "page " << N << ": " << Count.out;
  }
}

namespace {

// A page-tree shape of the test below: the file, and the pages every road keeps (page k of the file
// is 600 + k points wide and says "PAGE k").
struct TNumberedTree {
  std::string Pdf;
  std::vector<int> Kept;
};

std::vector<std::pair<int, std::string>> NumberedPage(int K, int Parent) {
  const std::string Text = "BT /F1 24 Tf 20 40 Td (PAGE " + std::to_string(K) + ") Tj ET";
  return {{10000 + 2 * K, "<< /Type /Page /Parent " + std::to_string(Parent) + " 0 R /MediaBox [0 0 " +
                              std::to_string(600 + K) + " 200] /Contents " + std::to_string(10001 + 2 * K) +
                              " 0 R /Resources << /Font << /F1 3 0 R >> >> >>"},
          {10001 + 2 * K, "<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text + "\nendstream"}};
}

const std::pair<int, std::string> kNumberedFont = {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};

// Pages in nodes of Per under the root, the pages of Lost missing, every Count as written.
TNumberedTree NodesLosing(int Pages, int Per, const std::set<int>& Lost) {
  TNumberedTree T;
  std::vector<std::pair<int, std::string>> Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, kNumberedFont};
  std::string RootKids;
  for (int First = 1, Node = 10; First <= Pages; First += Per, ++Node) {
    const int Last = std::min(Pages, First + Per - 1);
    std::string Kids;
    for (int K = First; K <= Last; ++K) {
      Kids += std::to_string(10000 + 2 * K) + " 0 R ";
      if (Lost.count(K) != 0) continue;
      T.Kept.push_back(K);
      for (auto& O : NumberedPage(K, Node)) Objects.push_back(O);
    }
    Objects.push_back({Node, "<< /Type /Pages /Parent 2 0 R /Kids [" + Kids + "] /Count " +
                                 std::to_string(Last - First + 1) + " >>"});
    RootKids += std::to_string(Node) + " 0 R ";
  }
  Objects.push_back({2, "<< /Type /Pages /Kids [" + RootKids + "] /Count " + std::to_string(Pages) + " >>"});
  T.Pdf = qmtest::PdfFromNumberedObjects(Objects);
  return T;
}

// Pages 1 .. Flat in the root and, after them, a chain of nodes down to level Levels (the root the
// first): the node one level above the last holds page Flat + 1 and the last node, which holds page
// Flat + 2. Every Count as written.
TNumberedTree ChainBelowPages(int Flat, int Levels) {
  TNumberedTree T;
  std::vector<std::pair<int, std::string>> Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, kNumberedFont};
  std::string RootKids;
  for (int K = 1; K <= Flat; ++K) {
    RootKids += std::to_string(10000 + 2 * K) + " 0 R ";
    for (auto& O : NumberedPage(K, 2)) Objects.push_back(O);
    T.Kept.push_back(K);
  }
  const auto NodeNumber = [](int L) { return L == 1 ? 2 : 10 + L; };
  for (int L = 2; L <= Levels; ++L) {
    std::string Kids;
    if (L >= Levels - 1) {
      const int K = Flat + 2 - (Levels - L);
      Kids = std::to_string(10000 + 2 * K) + " 0 R ";
      for (auto& O : NumberedPage(K, NodeNumber(L))) Objects.push_back(O);
      if (L <= pdfbase::kMaxPageTreeDepth) T.Kept.push_back(K);
    }
    if (L < Levels) Kids += std::to_string(NodeNumber(L + 1)) + " 0 R";
    Objects.push_back({NodeNumber(L), "<< /Type /Pages /Parent " + std::to_string(NodeNumber(L - 1)) + " 0 R /Kids [" +
                                          Kids + "] /Count " + std::to_string(L == Levels ? 1 : 2) + " >>"});
  }
  RootKids += std::to_string(NodeNumber(2)) + " 0 R";
  Objects.push_back({2, "<< /Type /Pages /Kids [" + RootKids + "] /Count " + std::to_string(Flat + 2) + " >>"});
  T.Pdf = qmtest::PdfFromNumberedObjects(Objects);
  return T;
}

// The widths of File's pages as qmtool pages gives them; empty when it refuses the file.
std::vector<int> PageWidths(const fs::path& File) {
  qmtest::JsonValue V;
  std::vector<int> Widths;
  const auto R = Qm({"pages", File.string()});
  if (R.exitCode != 0 || !qmtest::ParseJson(R.out, V)) return Widths;
  for (const qmtest::JsonValue& P : V["pages"].items) Widths.push_back(static_cast<int>(P["width"].number));
  return Widths;
}

// The text pdftotext finds on each page of File, in order.
std::vector<std::string> PageTexts(const fs::path& File) {
  const std::string Text = qmtest::Run({"pdftotext", File.string(), "-"}, 60).out;
  std::vector<std::string> Pages;
  for (size_t From = 0, To; (To = Text.find('\f', From)) != std::string::npos; From = To + 1)
    Pages.push_back(Text.substr(From, To - From));
  return Pages;
}

}  // namespace

// Big trees that lost page objects and trees deeper than the walk's bound: every road, the copies
// and the writers, the object layer, the program's page loader and one run of facade calls, gives
// one page count from its first answer and page N is the same page of the file everywhere (page k
// is 600 + k points wide and says "PAGE k"); a drawing lands on the page selected, and every file
// written holds exactly the pages kept and passes qpdf --check.
TEST(QmtoolDamagedFiles, BigAndDeepTreesGiveOnePageNOnEveryRoad) {
  const int Deepest = pdfbase::kMaxPageTreeDepth;
  const struct {
    const char* Name;
    TNumberedTree Tree;
    int Around;  // the page asked for next to the one before it, where the loss or the bound is
  } Shapes[] = {
      {"300 pages in nodes of 30, page 150 lost", NodesLosing(300, 30, {150}), 150},
      {"300 pages, the first and the last lost", NodesLosing(300, 30, {1, 300}), 150},
      {"10 pages and a chain of nodes as deep as the bound", ChainBelowPages(10, Deepest), 12},
      {"260 pages and a chain of nodes one level deeper", ChainBelowPages(260, Deepest + 1), 261},
  };
  qmtest::TempDir Dir;
  const fs::path Good = qmtest::WriteRoadsGoodFile(Dir.path());
  qmtest::ForEachInParallel(std::size(Shapes), [&](size_t Index) {
    const auto& S = Shapes[Index];
    SCOPED_TRACE(S.Name);
    const fs::path Work = Dir / ("shape-" + std::to_string(Index));
    fs::create_directories(Work);
    const fs::path In = Work / "tree.pdf";
    qmtest::WriteFile(In, S.Tree.Pdf);
    const int Count = static_cast<int>(S.Tree.Kept.size());
    std::vector<int> Widths;
    for (int K : S.Tree.Kept) Widths.push_back(600 + K);
    const auto WidthOf = [&](int N) { return Widths[static_cast<size_t>(N) - 1]; };

    const qmtest::TRoadAnswers A = qmtest::RunRoads(In, Good, Work / "roads");
    EXPECT_EQ(qmtest::Disagreements(A), "");
    for (const qmtest::TRoadAnswer& R : A.Roads)
      if (R.Road == "pages" || R.Road == "info") EXPECT_EQ(R.Pages, Count) << R.Road << ": " << R.Said;
    EXPECT_EQ(PageWidths(In), Widths);

    // The pages around the loss (or the bound), drawn and selected out of order.
    const int Mid = S.Around;
    const std::vector<int> Asked = {Mid, Mid - 1, Mid, 1, Count};
    for (int N : {Mid, Mid - 1}) {
      const fs::path Drawn = Work / ("page-" + std::to_string(N) + ".ppm");
      ASSERT_EQ(Qm({"render", In.string(), std::to_string(N), "72", Drawn.string()}).exitCode, 0);
      const std::string Head = qmtest::ReadFile(Drawn).substr(0, 16);
      EXPECT_EQ(Head.substr(3, Head.find(' ', 3) - 3), std::to_string(WidthOf(N))) << "render of page " << N;
    }
    std::string Calls = "GetPageCount\n";
    for (size_t I = 0; I < Asked.size(); ++I)
      Calls += "SelectPage " + std::to_string(Asked[I]) + "\nGetPageWidth\nDrawText 20 100 \"TOK" + std::to_string(I) +
               "\"\n";
    Calls += "GetPageCount\n";
    qmtest::WriteFile(Work / "calls.txt", Calls);
    const fs::path Called = Work / "called.pdf";
    const auto Run = qmtest::Run({"/bin/sh", "-c",
                                  qmtest::QmTool() + " call --out '" + Called.string() + "' '" + In.string() + "' < '" +
                                      (Work / "calls.txt").string() + "'"},
                                 180);
    qmtest::JsonValue V;
    ASSERT_TRUE(qmtest::ParseJson(Run.out, V)) << Run.out << Run.err;
    const auto& Said = V["calls"].items;
    ASSERT_EQ(Said.size(), 2 + 3 * Asked.size()) << Run.out;
    EXPECT_EQ(Said.front()["result"].number, Count);
    EXPECT_EQ(Said.back()["result"].number, Count);
    for (size_t I = 0; I < Asked.size(); ++I) {
      EXPECT_EQ(Said[1 + 3 * I]["result"].number, 1) << "SelectPage " << Asked[I];
      EXPECT_EQ(Said[2 + 3 * I]["result"].number, WidthOf(Asked[I])) << "page " << Asked[I];
      EXPECT_EQ(Said[3 + 3 * I]["result"].number, 1) << "DrawText on page " << Asked[I];
    }
    EXPECT_EQ(V["saved"].number, 1) << Run.out;
    EXPECT_EQ(qmtest::QpdfFileComplaint(Called), "");
    EXPECT_EQ(PageWidths(Called), Widths);
    const std::vector<std::string> Texts = PageTexts(Called);
    ASSERT_EQ(static_cast<int>(Texts.size()), Count);
    for (size_t I = 0; I < Asked.size(); ++I) {
      const std::string& Text = Texts[static_cast<size_t>(Asked[I]) - 1];
      EXPECT_TRUE(Has(Text, "PAGE " + std::to_string(S.Tree.Kept[static_cast<size_t>(Asked[I]) - 1])) &&
                  Has(Text, "TOK" + std::to_string(I)))
          << "page " << Asked[I] << " of the call run's file: " << Text;
    }

    // Every writer: exactly the pages kept, in order (the merges add the good file's page, which says
    // nothing).
    const std::string Expected = PagesSaying(S.Tree.Kept);
    const struct {
      const char* Name;
      std::vector<std::string> Args;
      fs::path Out;
      int Pages;
    } Writers[] = {
        {"save", {"save", In.string(), (Work / "saved.pdf").string()}, Work / "saved.pdf", Count},
        {"cossave", {"cossave", In.string(), (Work / "cossaved.pdf").string()}, Work / "cossaved.pdf", Count},
        {"modelsave", {"modelsave", In.string(), (Work / "modelsaved.pdf").string()}, Work / "modelsaved.pdf", Count},
        {"extract",
         {"extract", In.string(), "1-" + std::to_string(Count), (Work / "extracted.pdf").string()},
         Work / "extracted.pdf",
         Count},
        {"merge",
         {"merge", In.string(), Good.string(), (Work / "merged.pdf").string()},
         Work / "merged.pdf",
         Count + 1},
        {"saverow", {"saverow", (Work / "row.pdf").string(), In.string(), Good.string()}, Work / "row.pdf", Count + 1},
    };
    for (const auto& W : Writers) {
      SCOPED_TRACE(W.Name);
      const auto R = Qm(W.Args);
      ASSERT_EQ(R.exitCode, 0) << R.err;
      EXPECT_EQ(qmtest::QpdfFileComplaint(W.Out), "");
      EXPECT_EQ(SaidPages(W.Out), Expected);
      EXPECT_EQ(PageCount(Qm({"pages", W.Out.string()})), W.Pages);
    }
    const fs::path Parts = Work / "roads" / "split";
    std::vector<fs::path> Split;
    for (const auto& E : fs::directory_iterator(Parts)) Split.push_back(E.path());
    std::sort(Split.begin(), Split.end());
    ASSERT_EQ(static_cast<int>(Split.size()), Count);
    // The parts come from one writer, page by page: those around the loss or the bound stand for all.
    for (int N : {1, Mid - 1, Mid, Count}) {
      EXPECT_EQ(qmtest::QpdfFileComplaint(Split[static_cast<size_t>(N) - 1]), "");
      EXPECT_EQ(SaidPages(Split[static_cast<size_t>(N) - 1]), PagesSaying({S.Tree.Kept[static_cast<size_t>(N) - 1]}));
    }
  });
}
