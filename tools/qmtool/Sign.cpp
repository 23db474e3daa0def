// qmtool sign [--password P] [--subfilter sha1|detached] [--name N] [--reason R] [--location L]
// [--contact C] FILE PAGE PFX OUT.pdf: a 200 x 60 pt signature field at the lower left of PAGE
// (from 1) gets the certificate of PFX, whose password is one line of standard input (so that it
// shows in no process list), and the document is written signed into a temporary file renamed over
// OUT. --password opens FILE. Prints
//   {"signed":1,"subfilter":"adbe.pkcs7.sha1","signer":NAME,"signature_bytes":N}
// Exit 1 with the reason when nothing was signed (OUT is then not written), 2 for usage or a
// missing file.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "objlib/cos/BaseDoc.h"
#include "objlib/cos/Exceptions.h"
#include "objlib/cos/Objects.h"
#include "objlib/model/PKCS7.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ReplacingFile.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CosArgs.h"
#include "tools/qmtool/Json.h"

namespace {

using namespace objlib;

TvnPDDictionary* AsDict(TvnPDBaseObject* O) {
  return O != nullptr && O->IsDict() ? static_cast<TvnPDDictionary*>(O) : nullptr;
}

// The page dictionary numbered Page (from 1) and its object number, walking Kids with a guard
// against loops; null when the tree has no such page.
TvnPDDictionary* FindPage(TvnPDBaseDoc& Doc, int Page, int32_t& Num) {
  TvnPDDictionary* Root = Doc.GetRootDict();
  TvnPDBaseObject* Top = Root != nullptr ? Root->LookupRaw("Pages") : nullptr;
  if (Top == nullptr || !Top->IsRef()) return nullptr;
  std::set<int32_t> Seen;
  int Left = Page;
  // Each step looks into one node: a page counts down, a node's Kids are searched in order.
  std::vector<std::pair<int32_t, int32_t>> Stack{{Top->ObjNum, 0}};
  while (!Stack.empty()) {
    auto& [NodeNum, Next] = Stack.back();
    TvnPDDictionary* Node = AsDict(Doc.FetchObject(NodeNum));
    if (Node == nullptr) return nullptr;
    TvnPDBaseObject* KidsObj = Node->Lookup("Kids");
    if (KidsObj == nullptr || !KidsObj->IsArray()) {
      if (--Left == 0) {
        Num = NodeNum;
        return Node;
      }
      Stack.pop_back();
      continue;
    }
    auto* Kids = static_cast<TvnPDArray*>(KidsObj);
    if (Next >= Kids->GetCount()) {
      Stack.pop_back();
      continue;
    }
    TvnPDBaseObject* Kid = Kids->GetRaw(Next++);
    if (Kid == nullptr || !Kid->IsRef() || !Seen.insert(Kid->ObjNum).second) continue;
    Stack.emplace_back(Kid->ObjNum, 0);
  }
  return nullptr;
}

// The lower left corner of the page's MediaBox, inherited through its parents.
void LowerLeft(TvnPDDictionary* Page, double& X, double& Y) {
  X = Y = 0;
  for (int Depth = 0; Page != nullptr && Depth < 64; ++Depth) {
    TvnPDBaseObject* Box = Page->Lookup("MediaBox");
    if (Box != nullptr && Box->IsArray() && static_cast<TvnPDArray*>(Box)->GetCount() == 4) {
      auto* A = static_cast<TvnPDArray*>(Box);
      const auto Num = [&](int I) {
        TvnPDBaseObject* V = A->Get(I);
        return V == nullptr     ? 0.0
               : V->IsInteger() ? double(static_cast<TvnPDInteger*>(V)->GetValue())
               : V->IsReal()    ? double(static_cast<TvnPDReal*>(V)->GetValue())
                                : 0.0;
      };
      X = std::min(Num(0), Num(2));
      Y = std::min(Num(1), Num(3));
      return;
    }
    Page = AsDict(Page->Lookup("Parent"));
  }
}

std::unique_ptr<TvnPDBaseObject> Number(double V) { return std::make_unique<TvnPDReal>(V); }

// Adds the signature field, its widget on the page and the form; the value holds the placeholder
// the writer fills.
void AddSignatureField(TvnPDBaseDoc& Doc, TvnPDDictionary* Page, int32_t PageNum) {
  double X, Y;
  LowerLeft(Page, X, Y);
  auto Value = std::make_unique<TvnPDDictionary>(&Doc, Doc.NewObjectNumber(), 0);
  Value->SetValue("Corvelle", std::make_unique<TvnPDName>(std::string(3400, ' ')));
  auto Field = std::make_unique<TvnPDDictionary>(&Doc, Doc.NewObjectNumber(), 0);
  Field->SetValue("FT", std::make_unique<TvnPDName>("Sig"));
  Field->SetValue("T", std::make_unique<TvnPDString>("Signature" + std::to_string(Field->ObjNum), false));
  Field->SetValue("V", std::make_unique<TvnPDIndirectRef>(Value->ObjNum, 0));
  Field->SetValue("Type", std::make_unique<TvnPDName>("Annot"));
  Field->SetValue("Subtype", std::make_unique<TvnPDName>("Widget"));
  Field->SetValue("F", std::make_unique<TvnPDInteger>(4));
  Field->SetValue("P", std::make_unique<TvnPDIndirectRef>(PageNum, 0));
  auto Rect = std::make_unique<TvnPDArray>(&Doc);
  for (double V : {X, Y, X + 200, Y + 60}) Rect->Add(Number(V));
  Field->SetValue("Rect", std::move(Rect));
  const int32_t FieldNum = Field->ObjNum;
  Doc.AddNewObject(std::move(Value));
  Doc.AddNewObject(std::move(Field));

  TvnPDBaseObject* Annots = Page->Lookup("Annots");
  if (Annots == nullptr || !Annots->IsArray()) {
    Page->SetValue("Annots", std::make_unique<TvnPDArray>(&Doc));
    Annots = Page->Lookup("Annots");
  }
  static_cast<TvnPDArray*>(Annots)->Add(std::make_unique<TvnPDIndirectRef>(FieldNum, 0));
  TvnPDDictionary* Root = Doc.GetRootDict();
  TvnPDDictionary* Form = AsDict(Root->Lookup("AcroForm"));
  if (Form == nullptr) {
    Root->SetValue("AcroForm", std::make_unique<TvnPDDictionary>(&Doc));
    Form = AsDict(Root->Lookup("AcroForm"));
  }
  TvnPDBaseObject* Fields = Form->Lookup("Fields");
  if (Fields == nullptr || !Fields->IsArray()) {
    Form->SetValue("Fields", std::make_unique<TvnPDArray>(&Doc));
    Fields = Form->Lookup("Fields");
  }
  static_cast<TvnPDArray*>(Fields)->Add(std::make_unique<TvnPDIndirectRef>(FieldNum, 0));
  Form->SetValue("SigFlags", std::make_unique<TvnPDInteger>(3));
}

int RunSign(const qmtool::Args& a) {
  const char* usage =
      "usage: sign [--password P] [--subfilter sha1|detached] [--name N] [--reason R] [--location L] [--contact C] "
      "FILE PAGE PFX OUT.pdf";
  std::string password, subFilter = "adbe.pkcs7.sha1", name, reason, location, contact;
  std::vector<std::string> files;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& s = a[i];
    const bool hasValue = i + 1 < a.size();
    if (s == "--password" && hasValue) {
      password = a[++i];
    } else if (s == "--subfilter" && hasValue) {
      const std::string& v = a[++i];
      if (v != "sha1" && v != "detached") return qmtool::Fail(2, usage);
      subFilter = "adbe.pkcs7." + v;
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

  std::unique_ptr<platform::TFileStream> in;
  try {
    in = std::make_unique<platform::TFileStream>(file, platform::fmOpenRead | platform::fmShareDenyWrite);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(2, file + ": " + e.what());
  }
  try {
    TvnPDBaseDoc doc;
    doc.LoadFromStream(in.get(), qmtool::SecurityPassword(password));
    int32_t pageNum = -1;
    TvnPDDictionary* pageDict = FindPage(doc, page, pageNum);
    if (pageDict == nullptr) return qmtool::Fail(1, file + ": the document has no page " + files[1]);
    const TvnPKCS7 pkcs7;
    std::string signer;
    pkcs7.GetSignerName(pkcs7.GetCertificate(pfx, pfxPassword), signer);
    AddSignatureField(doc, pageDict, pageNum);
    TvnPDSaveOptions options;
    options.NewFile = true;
    doc.SetSaveOptions(options);
    size_t signatureBytes = 0;
    const TvnSignHook hook = PKCS7SignHook();
    doc.SignHook = [&](const std::string& Bytes, bool Detached, const std::string& CertFile,
                       const std::string& CertPassword) {
      std::string der = hook(Bytes, Detached, CertFile, CertPassword);
      signatureBytes = der.size();
      return der;
    };
    doc.SignOnSave = true;
    TvnSignature& sig = doc.GetSignature();
    sig.CertFile = pfx;
    sig.CertPassword = pfxPassword;
    sig.SubFilter = subFilter;
    sig.Name = name.empty() ? signer : name;
    sig.Reason = reason;
    sig.Location = location;
    sig.ContactInfo = contact;
    sig.SigningTime = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;  // days since 1899-12-30
    // The writer reads its output back to sign it: the save goes to memory first.
    platform::TMemoryStream signed_;
    doc.SaveToStream(&signed_);
    if (signatureBytes == 0) return qmtool::Fail(1, file + ": the document has no signature to sign");
    platform::TPDFReplacingFile out(target);
    out.Stream().WriteString(signed_.AsString());
    std::string error;
    if (!out.Commit(error)) return qmtool::Fail(1, error);
    std::printf("{\"signed\":1,\"subfilter\":%s,\"signer\":%s,\"signature_bytes\":%zu}\n",
                qmtool::JsonBytes(subFilter).c_str(), qmtool::JsonBytes(signer).c_str(), signatureBytes);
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
