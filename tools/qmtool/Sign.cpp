// qmtool sign [--password P] [--subfilter sha1|detached] [--name N] [--reason R] [--location L]
// [--contact C] FILE PAGE PFX OUT.pdf: the document component loads FILE, a 200 x 60 pt signature
// field at the lower left of PAGE (from 1) gets the certificate of PFX, whose password is one line of
// standard input (so that it shows in no process list), and the component's save signs it into a
// temporary file renamed over OUT. --password opens FILE. Prints
//   {"signed":1,"subfilter":"adbe.pkcs7.sha1","signer":NAME,"signature_bytes":N}
// Exit 1 with the reason when nothing was signed (OUT is then not written), 2 for usage or a
// missing file.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/model/component/Component.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/document/Rect.h"
#include "objlib/model/forms/PKCS7.h"
#include "objlib/model/forms/SignatureField.h"
#include "objlib/model/pages/Page.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CosArgs.h"
#include "tools/qmtool/Json.h"

namespace {

using namespace objlib;

int RunSign(const qmtool::Args& a) {
  const char* usage =
      "usage: sign [--password P] [--subfilter sha1|detached] [--name N] [--reason R] [--location L] [--contact C] "
      "FILE PAGE PFX OUT.pdf";
  std::string password, name, reason, location, contact;
  uint8_t subFilter = ssfPKCS7Sha1;
  std::vector<std::string> files;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& s = a[i];
    const bool hasValue = i + 1 < a.size();
    if (s == "--password" && hasValue) {
      password = a[++i];
    } else if (s == "--subfilter" && hasValue) {
      const std::string& v = a[++i];
      if (v != "sha1" && v != "detached") return qmtool::Fail(2, usage);
      subFilter = v == "sha1" ? ssfPKCS7Sha1 : ssfPKCS7Detached;
    } else if (s == "--name" && hasValue) {
      name = a[++i];
    } else if (s == "--reason" && hasValue) {
      reason = a[++i];
    } else if (s == "--location" && hasValue) {
      location = a[++i];
    } else if (s == "--contact" && hasValue) {
      contact = a[++i];
    } else if (s.rfind("--", 0) == 0) {
      return qmtool::Fail(2, usage);
    } else {
      files.push_back(s);
    }
  }
  if (files.size() != 4) return qmtool::Fail(2, usage);
  const std::string &file = files[0], &pfx = files[2], &target = files[3];
  int page = 0;
  try {
    page = std::stoi(files[1]);
  } catch (const std::exception&) {
  }
  if (page < 1) return qmtool::Fail(2, usage);
  for (const std::string* f : {&file, &pfx})
    if (!std::filesystem::is_regular_file(*f)) return qmtool::Fail(2, *f + ": no such file");
  std::string pfxPassword;
  std::getline(std::cin, pfxPassword);
  if (!pfxPassword.empty() && pfxPassword.back() == '\r') pfxPassword.pop_back();

  try {
    TvnPDFDocument component;
    component.SetMeasurementUnit(muPoints);
    component.OnPassword = [&](TvnCustomPDFDocument*, std::string& Password, bool& Continue, int32_t Tries) {
      if (Tries == 0)
        Password = qmtool::SecurityPassword(password);
      else
        Continue = false;
    };
    if (!component.LoadFromFile(file)) return qmtool::Fail(1, file + ": the document does not open");
    TvnPDDocument* doc = component.GetDocument();
    TvnPDPage* pageObj = page <= component.GetPageCount() ? doc->GetPage(page) : nullptr;
    if (pageObj == nullptr) return qmtool::Fail(1, file + ": the document has no page " + files[1]);

    TvnPKCS7 pkcs7;
    std::string signer;
    pkcs7.GetSignerName(pkcs7.GetCertificate(pfx, pfxPassword), signer);
    TvnPDSignatureField field;
    field.SetFieldName("Signature1");
    // Page positions run from the top left corner downwards: the lower left 200 x 60 points.
    const double height = pageObj->GetRotate() % 180 == 0 ? pageObj->GetHeight() : pageObj->GetWidth();
    field.GetRect()->SetRect(0, height, 200, height - 60);
    TvnPDSignature& sig = field.GetSignature();
    sig.CertificateFile = pfx;
    sig.Password = pfxPassword;
    sig.SubFilter = subFilter;
    sig.Name = name.empty() ? signer : name;
    sig.Reason = reason;
    sig.Location = location;
    sig.ContactInfo = contact;
    sig.Date = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;  // days since 1899-12-30
    if (!doc->AddFormField(field, page)) return qmtool::Fail(1, file + ": the document has no page " + files[1]);
    size_t signatureBytes = 0;
    TvnPDBaseDoc& base = *doc->GetBaseDoc();
    const TvnSignHook hook = base.SignHook;
    base.SignHook = [&](const std::string& Bytes, bool Detached, const std::string& CertFile,
                        const std::string& CertPassword) {
      std::string der = hook(Bytes, Detached, CertFile, CertPassword);
      signatureBytes = der.size();
      return der;
    };
    component.SaveToFile(target);
    // The writer signs whenever the field is there; a save that called no signer cannot happen.
    if (signatureBytes == 0) return qmtool::Fail(1, target + ": written without a signature");
    std::printf("{\"signed\":1,\"subfilter\":%s,\"signer\":%s,\"signature_bytes\":%zu}\n",
                qmtool::JsonBytes(TvnPDSignature::SubFilterName(subFilter)).c_str(), qmtool::JsonBytes(signer).c_str(),
                signatureBytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, file + ": " + e.what());
  }
  return 0;
}

}  // namespace

QMTOOL_COMMAND(sign, "sign",
               "[--password P] [--subfilter sha1|detached] [--name N] [--reason R] [--location L] [--contact C] FILE "
               "PAGE PFX OUT.pdf",
               RunSign);
