// qmtool model [--password P] FILE: opens FILE as the object-level document model and prints its
// version, page layout, pages (boxes, rotation, which attributes are inherited), the colour spaces of
// each page's resources ("colorspaces": page, resource name, family, component count, the family of
// the space it converts through, and for Separation and DeviceN spaces the tint transform's outputs
// with every input 0 and with every input 1, else null), information, viewer preferences and outline
// (level, title, action kind, fit kind and page of each item) and, for an encrypted file, what its
// password check granted ("encryption": full access and the names of the permissions) as one JSON
// object. Exit 1 with the file and reason when the open fails.
//
// qmtool modelsave [--password P] FILE OUT [--insert N W H] [--delete N] [--layout L]: opens FILE,
// applies the edits in the order given, saves through the model into a temporary file renamed over
// OUT and prints {"pages": n, "bytes": b}.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "objlib/cos/objects/Exceptions.h"
#include "objlib/model/annotations/Actions.h"
#include "objlib/model/annotations/Destinations.h"
#include "objlib/model/annotations/Outline.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/graphics/ColorSpaces.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/PageAttributes.h"
#include "objlib/model/pages/Resources.h"
#include "objlib/security/EncryptionSettings.h"
#include "platform/files/ReplacingFile.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CosArgs.h"
#include "tools/qmtool/Json.h"

namespace {

using namespace objlib;

// Text of an information or outline string: UTF-16BE after a byte-order mark, else one character a byte.
std::u16string DecodedText(const std::string& Bytes) {
  std::u16string Out;
  if (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFE && static_cast<uint8_t>(Bytes[1]) == 0xFF) {
    for (size_t I = 2; I + 1 < Bytes.size(); I += 2)
      Out += static_cast<char16_t>((static_cast<uint8_t>(Bytes[I]) << 8) | static_cast<uint8_t>(Bytes[I + 1]));
    return Out;
  }
  for (char C : Bytes) Out += static_cast<char16_t>(static_cast<uint8_t>(C));
  return Out;
}

std::string StringEntry(TvnPDDictionary* Dict, const char* Key) {
  const TvnPDBaseObject* V = Dict != nullptr ? Dict->Lookup(Key) : nullptr;
  if (V == nullptr || !V->IsString()) return "null";
  return qmtool::JsonWide(DecodedText(static_cast<const TvnPDString*>(V)->GetValue()));
}

std::string BoxJson(const TvnPDRect* R) {
  if (R == nullptr) return "null";
  return "[" + qmtool::JsonNumber(R->Left) + "," + qmtool::JsonNumber(R->Bottom) + "," + qmtool::JsonNumber(R->Right) +
         "," + qmtool::JsonNumber(R->Top) + "]";
}

std::string PageJson(TvnPDPage& P) {
  TvnPDDictionary* D = P.GetDict();
  std::string Media = BoxJson(P.GetMediaBox());
  if (Media == "null") Media = "[0,0,612,792]";
  std::string Inherited;
  TvnPDInheritedProperty* I = P.GetInherited();
  auto Note = [&](const char* Key, bool Has) {
    if (D->LookupRaw(Key) != nullptr || !Has) return;
    Inherited += std::string(Inherited.empty() ? "" : ",") + "\"" + Key + "\"";
  };
  if (I != nullptr) {
    Note("MediaBox", I->GetMediaBox() != nullptr);
    Note("CropBox", I->GetCropBox() != nullptr);
    Note("Rotate", I->GetRotate() != 0);
    Note("Resources", I->GetResources() != nullptr);
  }
  return "{\"page\":" + std::to_string(P.PageNumber) + ",\"media\":" + Media + ",\"crop\":" + BoxJson(P.GetCropBox()) +
         ",\"rotate\":" + std::to_string(P.GetRotate()) + ",\"inherited\":[" + Inherited + "]}";
}

// The outputs of Space's tint transform with every input at Input, as a JSON array; null without one.
std::string TintJson(const TvnPDColorSpace& Space, double Input) {
  TvnPDFunction* Tint = Space.GetTintTransform();
  if (Tint == nullptr) return "null";
  const TvnPDColorSpace* Alternate = Space.GetAlternate();
  const int32_t Outputs =
      std::min(Alternate != nullptr ? Alternate->GetNComps() : Tint->GetOutputSize(), kMaxFunctionValues);
  double In[kMaxFunctionValues], Out[kMaxFunctionValues] = {};
  std::fill(In, In + kMaxFunctionValues, Input);
  Tint->Transform(In, Out);
  std::string Json;
  for (int32_t I = 0; I < Outputs; ++I) Json += std::string(I > 0 ? "," : "") + qmtool::JsonNumber(Out[I]);
  return "[" + Json + "]";
}

// One object per colour space of the page's resources, in the order of their dictionary.
std::string ColorSpacesJson(TvnPDPage& P) {
  std::string Out;
  TvnPDResource* R = P.FindResources();
  if (R == nullptr) return Out;
  for (const auto& S : R->GetColorSpaces()) {
    const TvnPDColorSpace* Alternate = S->GetAlternate();
    Out += std::string(Out.empty() ? "" : ",") + "{\"page\":" + std::to_string(P.PageNumber) +
           ",\"name\":" + qmtool::JsonBytes(S->GetName()) + ",\"family\":\"" + ColorSpaceFamilyName(S->GetMode()) +
           "\",\"components\":" + std::to_string(S->GetNComps()) + ",\"alternate\":" +
           (Alternate != nullptr ? "\"" + std::string(ColorSpaceFamilyName(Alternate->GetMode())) + "\"" : "null") +
           ",\"tint0\":" + TintJson(*S, 0) + ",\"tint1\":" + TintJson(*S, 1) + "}";
  }
  return Out;
}

std::string OutlineJson(TvnPDCatalog& Catalog) {
  std::string Out;
  TvnPDBookmark* Root = Catalog.FindOutlines();
  if (Root == nullptr) return Out;
  // Pre-order without recursion: the next item is the first child, else the next sibling of the
  // nearest item that has one.
  TvnPDBookmark* B = Root->GetFirstChild();
  while (B != nullptr) {
    TvnPDAction* A = B->GetAction();
    TvnPDDestination* Dest = B->GetDestination();
    if (Dest == nullptr && A != nullptr && A->GetActionType() == atGoTo) Dest = A->GetDestination();
    if (!Out.empty()) Out += ",";
    Out += "{\"level\":" + std::to_string(B->GetLevel()) + ",\"title\":" + StringEntry(B->GetDict(), "Title") +
           ",\"action\":" + std::to_string(A != nullptr ? A->GetActionType() : 0) +
           ",\"fit\":" + std::to_string(Dest != nullptr ? Dest->GetFitType() : 0) +
           ",\"page\":" + std::to_string(Dest != nullptr ? Dest->GetPageNumber() : 0) + "}";
    TvnPDBookmark* Next = B->GetFirstChild();
    while (Next == nullptr && B != nullptr) {
      Next = B->GetNext();
      if (Next == nullptr) B = B->GetParentBookmark();
    }
    B = Next;
  }
  return Out;
}

// ,"encryption":{...} for a document its password check opened; empty for one without encryption.
std::string EncryptionJson(const TvnPDDocument& Doc) {
  const TvnEncryptionSettings* S = Doc.GetBaseDoc()->GetEncryptionSettings();
  if (!Doc.IsEncrypted() || S == nullptr) return std::string();
  std::string Names;
  for (TvnUserPermissionsType T : kUserPermissionTypes)
    if (S->UserPermissions.Has(T)) Names += std::string(Names.empty() ? "" : ",") + "\"" + UserPermissionName(T) + "\"";
  return ",\"encryption\":{\"full_access\":" + std::string(S->FullAccess ? "true" : "false") + ",\"permissions\":[" +
         Names + "]}";
}

std::unique_ptr<platform::TFileStream> OpenInput(const std::string& File, std::string& Error) {
  try {
    return std::make_unique<platform::TFileStream>(File, platform::fmOpenRead | platform::fmShareDenyWrite);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    Error = File + ": " + e.what();
    return nullptr;
  }
}

int RunModel(const qmtool::Args& a) {
  qmtool::CosArgs args;
  if (!qmtool::ParseCosArgs(a, args, true) || args.engine || args.files.size() != 1)
    return qmtool::Fail(2, "usage: model [--password P] FILE");
  const std::string& file = args.files[0];
  std::string error;
  auto in = OpenInput(file, error);
  if (!in) return qmtool::Fail(2, error);
  qmtool::WarnKeptVersions(in->Handle(), file);
  try {
    TvnPDDocument doc;
    doc.SetPassword(qmtool::SecurityPassword(args.password));
    doc.Open(in.get());
    TvnPDCatalog& catalog = *doc.GetCatalog();
    std::string pages, spaces;
    for (int32_t n = 1; n <= doc.GetPageCount(); ++n) {
      pages += std::string(n > 1 ? "," : "") + PageJson(*doc.GetPage(n));
      const std::string own = ColorSpacesJson(*doc.GetPage(n));
      spaces += std::string(spaces.empty() || own.empty() ? "" : ",") + own;
    }
    TvnPDDictionary* info = doc.GetDocInfo()->GetDict();
    std::string infoJson;
    for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"})
      infoJson += std::string(infoJson.empty() ? "" : ",") + "\"" + key + "\":" + StringEntry(info, key);
    TvnPDViewerPref& v = *doc.GetViewerPreferences();
    auto b = [](bool x) { return std::string(x ? "true" : "false"); };
    const std::string viewer =
        "{\"CenterWindow\":" + b(v.GetCenterWindow()) + ",\"DisplayDocTitle\":" + b(v.GetDisplayDocTitle()) +
        ",\"FitWindow\":" + b(v.GetFitWindow()) + ",\"HideMenubar\":" + b(v.GetHideMenubar()) +
        ",\"HideToolbar\":" + b(v.GetHideToolbar()) + ",\"HideWindowUI\":" + b(v.GetHideWindowUI()) + "}";
    std::printf(
        "{\"version\":\"%d.%d\",\"layout\":%d,\"pages\":[%s],\"colorspaces\":[%s],\"info\":{%s},\"viewer\":%s,"
        "\"outline\":[%s]%s}\n",
        doc.GetMajorVersion(), doc.GetVersion(), doc.GetPageLayout(), pages.c_str(), spaces.c_str(), infoJson.c_str(),
        viewer.c_str(), OutlineJson(catalog).c_str(), EncryptionJson(doc).c_str());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, file + ": " + e.what());
  }
  return 0;
}

struct Edit {
  char kind;  // 'i' insert, 'd' delete, 'l' layout
  int32_t n = 0;
  double w = 0, h = 0;
};

bool ParseInt(const std::string& s, int32_t& v) {
  try {
    size_t used = 0;
    v = std::stoi(s, &used);
    return used == s.size();
  } catch (const std::exception&) {
    return false;
  }
}

bool ParseDouble(const std::string& s, double& v) {
  try {
    size_t used = 0;
    v = std::stod(s, &used);
    return used == s.size();
  } catch (const std::exception&) {
    return false;
  }
}

int RunModelSave(const qmtool::Args& a) {
  const char* usage = "usage: modelsave [--password P] FILE OUT [--insert N W H] [--delete N] [--layout L]";
  std::string password;
  std::vector<std::string> files;
  std::vector<Edit> edits;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& s = a[i];
    Edit e{};
    if (s == "--password" && i + 1 < a.size()) {
      password = a[++i];
    } else if (s == "--insert" && i + 3 < a.size()) {
      e.kind = 'i';
      if (!ParseInt(a[i + 1], e.n) || !ParseDouble(a[i + 2], e.w) || !ParseDouble(a[i + 3], e.h))
        return qmtool::Fail(2, usage);
      i += 3;
      edits.push_back(e);
    } else if ((s == "--delete" || s == "--layout") && i + 1 < a.size()) {
      e.kind = s == "--delete" ? 'd' : 'l';
      if (!ParseInt(a[++i], e.n)) return qmtool::Fail(2, usage);
      edits.push_back(e);
    } else if (s.rfind("--", 0) == 0) {
      return qmtool::Fail(2, usage);
    } else {
      files.push_back(s);
    }
  }
  if (files.size() != 2) return qmtool::Fail(2, usage);
  std::string error;
  auto in = OpenInput(files[0], error);
  if (!in) return qmtool::Fail(2, error);
  qmtool::WarnKeptVersions(in->Handle(), files[0]);
  try {
    TvnPDDocument doc;
    doc.SetPassword(qmtool::SecurityPassword(password));
    doc.Open(in.get());
    for (const Edit& e : edits) {
      if (e.kind == 'i' && doc.InsertPage(e.n, TvnPDRect(0, 0, e.w, e.h)) == nullptr)
        return qmtool::Fail(1, "no page can be inserted at " + std::to_string(e.n));
      if (e.kind == 'd') {
        if (e.n < 1 || e.n > doc.GetPageCount()) return qmtool::Fail(1, "no page " + std::to_string(e.n));
        doc.DeletePage(e.n);
      }
      if (e.kind == 'l') {
        if (e.n < 0 || e.n > 6) return qmtool::Fail(2, "the page layout is 0 to 6");
        doc.SetPageLayout(static_cast<uint8_t>(e.n));
      }
    }
    const int32_t pages = doc.GetPageCount();
    platform::TPDFReplacingFile out(files[1]);
    out.MadeFrom(in->Reader());
    doc.SaveToStream(&out.Stream());
    const int64_t bytes = out.Stream().Size();
    if (!out.Commit(error)) return qmtool::Fail(1, error);
    std::printf("{\"pages\": %d, \"bytes\": %lld}\n", pages, static_cast<long long>(bytes));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, files[0] + ": " + e.what());
  }
  return 0;
}

}  // namespace

QMTOOL_COMMAND(model, "model", "[--password P] FILE", RunModel);
QMTOOL_COMMAND(modelsave, "modelsave", "[--password P] FILE OUT [--insert N W H] [--delete N] [--layout L]",
               RunModelSave);
