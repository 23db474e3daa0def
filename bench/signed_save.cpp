// Signed saves against unsigned ones through the document component: each run loads FILE, adds a
// 200 x 60 pt signature field on page 1 and saves; the signed run's field names a certificate file,
// the unsigned run's does not, so the difference is the signing alone (the written file read back,
// its SHA-1 and one RSA operation). Prints one JSON object of median times and their ratio.
// Usage: bench_signed_save PFX RUNS OUT FILE... (the PFX's password is one line of standard input;
// OUT is the file each save replaces)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "objlib/model/component/Component.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/document/Rect.h"
#include "objlib/model/forms/SignatureField.h"
#include "objlib/model/pages/Page.h"

namespace {

using namespace objlib;
using Clock = std::chrono::steady_clock;

double SaveOnce(const std::string& File, const std::string& Pfx, const std::string& Password, const std::string& Out) {
  const auto Start = Clock::now();
  TvnPDFDocument Component;
  Component.SetMeasurementUnit(muPoints);
  if (!Component.LoadFromFile(File)) throw std::runtime_error(File + ": does not open");
  TvnPDDocument* Doc = Component.GetDocument();
  TvnPDPage* Page = Doc->GetPage(1);
  TvnPDSignatureField Field;
  Field.SetFieldName("Signature1");
  const double H = Page->GetHeight();
  Field.GetRect()->SetRect(0, H, 200, H - 60);
  Field.GetSignature().CertificateFile = Pfx;
  Field.GetSignature().Password = Password;
  Doc->AddFormField(Field, 1);
  Component.SaveToFile(Out);
  return std::chrono::duration<double>(Clock::now() - Start).count();
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_signed_save PFX RUNS OUT FILE...\n");
    return 2;
  }
  const std::string Pfx = argv[1];
  const int Runs = std::max(1, std::atoi(argv[2]));
  std::string Password;
  std::getline(std::cin, Password);
  const std::string Out = argv[3];
  std::printf("{\"files\":[");
  double SumSigned = 0, SumUnsigned = 0;
  for (int I = 4; I < argc; ++I) {
    std::vector<double> Signed, Unsigned;
    try {
      SaveOnce(argv[I], Pfx, Password, Out);  // warm-up: the file in the page cache
      for (int R = 0; R < Runs; ++R) {
        Unsigned.push_back(SaveOnce(argv[I], "", "", Out));
        Signed.push_back(SaveOnce(argv[I], Pfx, Password, Out));
      }
    } catch (const std::exception& E) {
      std::fprintf(stderr, "%s\n", E.what());
      return 1;
    }
    const double S = Median(Signed), U = Median(Unsigned);
    SumSigned += S;
    SumUnsigned += U;
    std::printf("%s{\"file\":\"%s\",\"unsigned_ms\":%.1f,\"signed_ms\":%.1f,\"ratio\":%.3f}", I > 4 ? "," : "",
                std::filesystem::path(argv[I]).filename().c_str(), U * 1000, S * 1000, S / U);
  }
  std::printf("],\"ratio_of_sums\":%.3f}\n", SumSigned / SumUnsigned);
  return 0;
}
