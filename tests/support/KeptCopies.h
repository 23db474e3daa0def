// What the tests of kept versions share (platform/files/KeptVersions.h): a file with three names,
// and saves into it stopped inside the write in place.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/InPlaceWrite.h"
#include "platform/files/ReplacingFile.h"
#include "tests/support/TestSupport.h"

namespace qmtest {

// A file with three names: o/real.pdf, its second hard link p/other.pdf in another folder, and the
// symbolic link d/doc.pdf to the first. A save through any of them is written in place.
struct TThreeNames {
  TThreeNames() {
    for (const char* Folder : {"o", "p", "d"}) std::filesystem::create_directory(Dir.path() / Folder);
    Real = std::filesystem::canonical(Dir.path() / "o") / "real.pdf";
    Other = Dir.path() / "p" / "other.pdf";
    Link = Dir.path() / "d" / "doc.pdf";
  }
  // The file written an hour ago, so that a save that wrote nothing into it tells from one that did
  // whatever the clock's grain.
  void Make(const std::string& Bytes) {
    WriteFile(Real, Bytes);
    const struct timespec Ago[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, Real.c_str(), Ago, 0);
    std::filesystem::create_hard_link(Real, Other);
    std::filesystem::create_symlink("../o/real.pdf", Link);
  }
  std::vector<std::filesystem::path> Names() const { return {Link, Real, Other}; }
  // The copies in the real file's folder, by name.
  std::vector<std::string> CopiesBeside() const {
    std::vector<std::string> Copies;
    for (const auto& E : std::filesystem::directory_iterator(Real.parent_path()))
      if (E.path().filename().string().find("~quillmark-new") != std::string::npos) Copies.push_back(E.path().string());
    std::sort(Copies.begin(), Copies.end());
    return Copies;
  }
  TempDir Dir;
  std::filesystem::path Real, Other, Link;
};

// A PDF of two pages, Tag written in a comment, for versions of a file that tell apart.
inline std::string PdfOfTwoPages(const std::string& Tag) {
  const std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"};
  std::string Pdf = "%PDF-1.4\n% " + Tag + "\n";
  std::vector<size_t> Offsets;
  for (size_t I = 0; I < Objects.size(); ++I) {
    Offsets.push_back(Pdf.size());
    Pdf += std::to_string(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
  }
  const size_t XRef = Pdf.size();
  Pdf += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t At : Offsets) {
    const std::string Number = std::to_string(At);
    Pdf += std::string(10 - Number.size(), '0') + Number + " 00000 n \n";
  }
  Pdf += "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(XRef) + "\n%%EOF\n";
  return Pdf;
}

// Saves Bytes over Through by the replacing writer; "" or the commit's error. With Reason, a write
// in place stops with it once it has written At bytes.
inline std::string SaveBytesThrough(const std::filesystem::path& Through, const std::string& Bytes, int Reason = 0,
                                    int64_t At = 0) {
  if (Reason != 0)
    platform::SetInPlaceWriteProgress([Reason, At](int64_t Written) { return Written >= At ? Reason : 0; });
  std::string Error;
  {
    platform::TPDFReplacingFile Out(Through.string());
    Out.Stream().Write(Bytes.data(), int32_t(Bytes.size()));
    if (!Out.Commit(Error) && Error.empty()) Error = "not written";
  }
  platform::SetInPlaceWriteProgress(nullptr);
  return Error;
}

// A save through the link of a file with three names stopped inside its write in place, then what
// Words (a library's words on the file it loads by a name) says by every name: that the file may be
// part written, and where the copy is. Then a second save, stopped once its whole version was
// written, and a save that ended: the second copy went with it (it held what the file held before),
// and the first is named as an older version by every name. Version gives whole files by a tag.
inline void ExpectTheCopyNamedByEveryName(const std::function<std::string(const std::string& Tag)>& Version,
                                          const std::function<std::string(const std::filesystem::path&)>& Words) {
  TThreeNames F;
  F.Make(Version("old"));
  ASSERT_NE(SaveBytesThrough(F.Link, Version("new"), EIO, 1), "");
  const std::vector<std::string> Copies = F.CopiesBeside();
  ASSERT_EQ(Copies.size(), 1u);
  for (const std::filesystem::path& Name : F.Names()) {
    const std::string Said = Words(Name);
    EXPECT_NE(Said.find("\"" + Name.string() + "\" did not end, and the file may be part written"), std::string::npos)
        << Said;
    EXPECT_NE(Said.find("\"" + Copies[0] + "\""), std::string::npos) << Said;
  }
  ASSERT_NE(SaveBytesThrough(F.Link, Version("second"), EIO, 1), "");
  ASSERT_EQ(F.CopiesBeside().size(), 2u);
  ASSERT_EQ(SaveBytesThrough(F.Other, Version("later")), "");
  ASSERT_EQ(F.CopiesBeside(), Copies);
  for (const std::filesystem::path& Name : F.Names()) {
    const std::string Said = Words(Name);
    EXPECT_EQ(Said.find("may be part written"), std::string::npos) << Said;
    EXPECT_NE(Said.find("\"" + Copies[0] + "\", and the file was saved whole after it: that copy is an older version"),
              std::string::npos)
        << Said;
  }
}

}  // namespace qmtest
