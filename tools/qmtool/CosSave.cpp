// qmtool cossave [--password P] [--incremental] [--encrypt 40|128 USER OWNER] FILE OUT: loads FILE
// with the object layer's base document and writes it with its writer into a temporary file that
// is renamed over OUT: a full write (a new file, header "%PDF-1.x" of the input, at least 1.4), or
// with --incremental an update appended to a copy of FILE; --encrypt writes it encrypted (RC4 at
// 40 or 128 bits, every permission granted). Prints {"objects": N, "bytes": B}.
// Exit 1 with the reason when the file does not load or the write fails, 2 for usage or a missing file.
#include <cstdio>
#include <memory>
#include <string>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/objects/Exceptions.h"
#include "objlib/security/EncryptionSettings.h"
#include "platform/files/ReplacingFile.h"
#include "platform/rtl/Classes.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CosArgs.h"

namespace {

using namespace objlib;

// "%PDF-1.x" of the input's first line, at least 1.4.
std::string HeaderOf(platform::TStream& In) {
  char Head[8] = {};
  In.Seek(0, platform::TSeekOrigin::soBeginning);
  const int32_t Got = In.Read(Head, sizeof Head);
  In.Seek(0, platform::TSeekOrigin::soBeginning);
  char Minor = Got == 8 && std::string(Head, 7) == "%PDF-1." ? Head[7] : '4';
  if (Minor < '4' || Minor > '9') Minor = '4';
  return std::string("%PDF-1.") + Minor;
}

int RunCosSave(const qmtool::Args& a) {
  const char* usage = "usage: cossave [--password P] [--incremental] [--encrypt 40|128 USER OWNER] FILE OUT";
  qmtool::CosArgs args;
  if (!qmtool::ParseCosArgs(a, args, false) || args.files.size() != 2) return qmtool::Fail(2, usage);
  if (args.incremental && args.encryptBits != 0) return qmtool::Fail(2, "--incremental keeps the file's encryption");
  const std::string& file = args.files[0];
  const std::string& target = args.files[1];
  // Read through the file, not copied into memory: the peak stays the objects' size.
  std::unique_ptr<platform::TFileStream> in;
  try {
    in = std::make_unique<platform::TFileStream>(file, platform::fmOpenRead | platform::fmShareDenyWrite);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(2, file + ": " + e.what());
  }
  qmtool::WarnKeptVersions(in->Handle(), file);
  TvnPDBaseDoc doc;
  try {
    doc.LoadFromStream(in.get(), qmtool::SecurityPassword(args.password));
    TvnPDSaveOptions options;
    options.Header = HeaderOf(*in);
    options.Incremental = args.incremental;
    options.NewFile = !args.incremental;
    doc.SetSaveOptions(options);
    if (args.encryptBits != 0) {
      TvnEncryptionSettings s;
      s.UserPermissions = TvnUserPermissions::All();
      s.UserPassword = qmtool::SecurityPassword(args.userPassword);
      s.OwnerPassword = qmtool::SecurityPassword(args.ownerPassword);
      s.Level = args.encryptBits == 128 ? TvnPDFEncryptionLevel::el128Bit : TvnPDFEncryptionLevel::el40Bit;
      s.Enabled = true;
      doc.SetEncryptionSettings(s);
    }
    platform::TPDFReplacingFile out(target);
    out.MadeFrom(in->Reader());
    doc.SaveToStream(&out.Stream());
    const int64_t bytes = out.Stream().Size();
    std::string error;
    if (!out.Commit(error)) return qmtool::Fail(1, error);
    std::printf("{\"objects\": %d, \"bytes\": %lld}\n", doc.GetLastSaveObjectCount(), static_cast<long long>(bytes));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, file + ": " + e.what());
  }
  return 0;
}

}  // namespace

QMTOOL_COMMAND(cossave, "cossave", "[--password P] [--incremental] [--encrypt 40|128 USER OWNER] FILE OUT", RunCosSave);
