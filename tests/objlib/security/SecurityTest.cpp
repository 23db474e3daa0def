// The standard security handler: permissions as P gives them, the password check with the owner
// password first, files encrypted by qpdf opened with either password and their streams decrypted
// as qpdf decrypts them, and the Encrypt dictionaries this handler refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "objlib/cos/Containers.h"
#include "objlib/cos/ObjectResolver.h"
#include "objlib/cos/StreamObject.h"
#include "objlib/cos/XRef.h"
#include "objlib/filters/FilterManager.h"
#include "objlib/security/SecurityHandler.h"
#include "tests/support/TestSupport.h"

namespace objlib {
namespace {

using TType = TvnUserPermissionsType;

// Reads a file through the cross-reference table and decrypts through a handler once one is set.
class TEncryptedFile : public TvnPDObjectResolver {
 public:
  explicit TEncryptedFile(const std::string& Bytes) {
    file_.WriteString(Bytes);
    root_ = std::make_unique<TvnFileStream>(&file_, false, 0, 0);
    xref_ = std::make_unique<TvnPDXRef>(this, root_.get());
    xref_->Read(true);
  }
  TvnPDBaseObject* FetchObject(int32_t Num) override {
    auto It = objects_.find(Num);
    if (It != objects_.end()) return It->second.get();
    if (IsFetching(Num)) return nullptr;
    TFetchGuard Guard(*this, Num);
    TvnPDObjectPtr Obj = xref_->Fetch(Num);
    if (Obj->IsError()) return nullptr;
    return (objects_[Num] = std::move(Obj)).get();
  }
  bool IsEncrypted() override { return handler_ != nullptr; }
  std::string DecryptString(const std::string& Cipher, int32_t Num, int32_t Gen) override {
    return handler_->Crypt(Cipher, Num, Gen);
  }
  TvnStreamRef DecryptStream(TvnStreamRef Raw, int32_t Num, int32_t Gen) override {
    return handler_->DecryptStream(std::move(Raw), Num, Gen);
  }
  // The handler of the file's Encrypt dictionary (raises as the handler does).
  std::unique_ptr<TvnSecurityHandler> Handler() {
    TvnPDDictionary* T = xref_->GetTrailer();
    TvnPDBaseObject* E = T->Lookup("Encrypt");
    TvnPDBaseObject* ID = T->Lookup("ID");
    std::string ID0;
    if (ID != nullptr && ID->IsArray() && static_cast<TvnPDArray*>(ID)->Get(0)->IsString())
      ID0 = static_cast<TvnPDString*>(static_cast<TvnPDArray*>(ID)->Get(0))->GetValue();
    return std::make_unique<TvnSecurityHandler>(*static_cast<TvnPDDictionary*>(E), ID0);
  }
  void Decrypt(TvnSecurityHandler* H) {
    handler_ = H;
    objects_.clear();
  }
  // Stream Num's data as the filters decode it.
  std::string Decoded(int32_t Num) {
    auto* S = static_cast<TvnPDStream*>(FetchObject(Num));
    TvnStreamRef Chain = TvnPDFilterManager::DecodeChain(*S->GetDict(), TvnStreamRef::Share(S->GetStream()));
    Chain->Reset();
    std::string Out;
    for (int C = Chain->GetChar(); C >= 0; C = Chain->GetChar()) Out.push_back(static_cast<char>(C));
    return Out;
  }

 private:
  platform::TMemoryStream file_;
  std::unique_ptr<TvnFileStream> root_;
  std::unique_ptr<TvnPDXRef> xref_;
  std::map<int32_t, TvnPDObjectPtr> objects_;
  TvnSecurityHandler* handler_ = nullptr;
};

TvnUserPermissions Only(std::initializer_list<TType> Types) {
  TvnUserPermissions P;
  for (TType T : Types) P.Set(T, true);
  return P;
}

TEST(Security, PValuesAndPermissionsFollowTheLevel) {
  using L = TvnPDFEncryptionLevel;
  EXPECT_EQ(PValueOf(L::el40Bit, TvnUserPermissions::All()), -4);
  EXPECT_EQ(PValueOf(L::el40Bit, TvnUserPermissions()), -64);
  EXPECT_EQ(PValueOf(L::el128Bit, TvnUserPermissions::All()), -4);
  EXPECT_EQ(PValueOf(L::el128Bit, Only({TType::AllowHighResPrint})), -3904);  // needs AllowPrint
  EXPECT_EQ(PermissionsOf(-3612, L::el128Bit), Only({TType::AllowPrint, TType::AllowAnnotation, TType::AllowFormFill}));
  // At 40 bits the last four flags are not P's to take.
  EXPECT_TRUE(PermissionsOf(-64, L::el40Bit).Has(TType::AllowFormFill));
  EXPECT_FALSE(PermissionsOf(-64, L::el40Bit).Has(TType::AllowPrint));
}

TEST(SecurityOracle, QpdfFilesOpenWithEitherPasswordAndDecryptAsQpdfDoes) {
  if (!std::filesystem::exists(qmtest::CorpusDir() / "pdf/encrypted")) QM_SKIP_CORPUS("pdf/encrypted");
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const auto In = qmtest::CorpusDir() / "pdf/basic/pdfium-hello_world.pdf";
  qmtest::TempDir Dir;
  struct TCase {
    std::vector<std::string> Args;
    int R;
  } Cases[] = {{{"40", "--print=n", "--"}, 2}, {{"128", "--use-aes=n", "--print=low", "--modify=none"}, 3}};
  for (const auto& C : Cases) {
    const auto Out = Dir / ("r" + std::to_string(C.R) + ".pdf");
    std::vector<std::string> Argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "us\xe9r", "owner"};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    if (Argv.back() != "--") Argv.push_back("--");
    Argv.push_back(In.string());
    Argv.push_back(Out.string());
    const int Exit = qmtest::Run(Argv).exitCode;
    ASSERT_TRUE(Exit == 0 || Exit == 3) << Exit;  // 3: warnings about the input
    TEncryptedFile F(qmtest::ReadFile(Out));
    auto H = F.Handler();
    EXPECT_EQ(H->Keys().GetR(), C.R);
    TvnEncryptionSettings Bad;
    EXPECT_FALSE(H->CheckPassword(Bad, "nothing"));
    EXPECT_FALSE(Bad.Enabled);
    // The owner password opens with every permission and the user password recovered.
    TvnEncryptionSettings Owner;
    ASSERT_TRUE(H->CheckPassword(Owner, "owner"));
    EXPECT_EQ(Owner.UserPassword, "us\xe9r");
    EXPECT_EQ(Owner.UserPermissions, TvnUserPermissions::All());
    EXPECT_TRUE(Owner.FullAccess);
    // The user password: P's permissions, and no owner password made up.
    TvnEncryptionSettings User;
    ASSERT_TRUE(H->CheckPassword(User, "us\xe9r"));
    EXPECT_TRUE(User.OwnerPassword.empty());
    EXPECT_FALSE(User.FullAccess);
    EXPECT_FALSE(User.UserPermissions.Has(TType::AllowPrint) && C.R == 2);
    ASSERT_TRUE(User.FileKeys);
    // A save keeps the file's keys: O, U, P and ID.
    auto Save = TvnSecurityHandler::ForWriting(User, "seed");
    EXPECT_EQ(Save->Keys().GetO(), H->Keys().GetO());
    EXPECT_EQ(Save->FileID(), H->Keys().GetFileID());
    F.Decrypt(H.get());
    const auto Shown =
        qmtest::Run({"qpdf", "--password=owner", "--show-object=4", "--filtered-stream-data", Out.string()});
    ASSERT_TRUE(Shown.exitCode == 0 || Shown.exitCode == 3) << Shown.err;
    EXPECT_EQ(F.Decoded(4), Shown.out);
  }
}

TEST(Security, NewKeysOpenWithBothPasswordsAndNeverShareAnID) {
  for (auto Level : {TvnPDFEncryptionLevel::el40Bit, TvnPDFEncryptionLevel::el128Bit}) {
    TvnEncryptionSettings S;
    S.Level = Level;
    S.UserPassword = "u";
    S.OwnerPassword = "o";
    S.UserPermissions = Only({TType::AllowPrint});
    auto A = TvnSecurityHandler::ForWriting(S, "D:20080305");
    auto B = TvnSecurityHandler::ForWriting(S, "D:20080305");
    EXPECT_NE(A->FileID(), B->FileID());  // equal dates and passwords, different key streams
    EXPECT_EQ(A->Keys().GetFileID().size(), 16u);
    auto Dict = A->MakeEncryptDictionary(nullptr);
    const bool Bits128 = Level == TvnPDFEncryptionLevel::el128Bit;
    EXPECT_EQ(static_cast<TvnPDInteger*>(Dict->Lookup("V"))->GetValue(), Bits128 ? 2 : 1);
    EXPECT_EQ(static_cast<TvnPDInteger*>(Dict->Lookup("R"))->GetValue(), Bits128 ? 3 : 2);
    EXPECT_EQ(static_cast<TvnPDInteger*>(Dict->Lookup("Length"))->GetValue(), Bits128 ? 128 : 40);
    EXPECT_EQ(static_cast<TvnPDInteger*>(Dict->Lookup("P"))->GetValue(), PValueOf(Level, S.UserPermissions));
    if (Bits128) {
      EXPECT_EQ(A->Keys().GetU().substr(16), std::string(16, '\0'));
    }
    TvnSecurityHandler Reader(*Dict, A->FileID());
    TvnEncryptionSettings O, U;
    EXPECT_TRUE(Reader.CheckPassword(O, "o"));
    EXPECT_EQ(O.UserPassword, "u");
    EXPECT_TRUE(Reader.CheckPassword(U, "u"));
    EXPECT_EQ(Reader.Crypt(A->Crypt("secret", 7, 0), 7, 0), "secret");
  }
  // An empty owner password makes the user password the owner's: it opens as owner.
  TvnEncryptionSettings S;
  S.UserPassword = "same";
  auto H = TvnSecurityHandler::ForWriting(S, "");
  TvnSecurityHandler Reader(*H->MakeEncryptDictionary(nullptr), H->FileID());
  TvnEncryptionSettings Opened;
  ASSERT_TRUE(Reader.CheckPassword(Opened, "same"));
  EXPECT_TRUE(Opened.FullAccess);
  EXPECT_EQ(Opened.OwnerPassword, "same");
}

TEST(Security, RefusesWhatItCannotReadAndNamesIt) {
  struct TCase {
    const char* Dict;
    const char* Named;
  } Cases[] = {
      {"/Filter /Other /V 1 /R 2", "Other"},
      {"/Filter /Standard /V 4 /R 4 /Length 128", "V 4 R 4"},
      {"/Filter /Standard /V 5 /R 6", "V 5 R 6"},
      {"/Filter /Standard /V 2 /R 3 /Length 256", "256"},
      {"/Filter /Standard /V 1 /R 2 /O <0102>", "O is 2 bytes"},
  };
  for (const auto& C : Cases) {
    TEncryptedFile F(qmtest::PdfFromObjects(
        {"<< /Type /Catalog >>", std::string("<< ") + C.Dict + " /U <" + std::string(64, '0') + "> >>"}));
    try {
      TvnPDBaseObject* E = F.FetchObject(2);
      ASSERT_NE(E, nullptr);
      TvnSecurityHandler H(*static_cast<TvnPDDictionary*>(E), std::string(16, 'x'));
      ADD_FAILURE() << C.Dict;
    } catch (const ExUnsupportedSecurity& E) {
      EXPECT_NE(std::string(E.what()).find(C.Named), std::string::npos) << E.what();
    }
  }
}

TEST(SecurityCorpus, RevisionsFourToSixAreRefused) {
  if (!std::filesystem::exists(qmtest::CorpusDir() / "pdf/encrypted")) QM_SKIP_CORPUS("pdf/encrypted");
  for (const char* Name :
       {"pdfium-encrypted.pdf", "pdfium-encrypted_hello_world_r5.pdf", "pdfium-encrypted_hello_world_r6.pdf"}) {
    TEncryptedFile F(qmtest::ReadFile(qmtest::CorpusDir() / "pdf/encrypted" / Name));
    EXPECT_THROW(F.Handler(), ExUnsupportedSecurity) << Name;
  }
  // Revisions 2 and 3 of the same document open with their Latin-1 passwords.
  for (const char* Name : {"pdfium-encrypted_hello_world_r2.pdf", "pdfium-encrypted_hello_world_r3.pdf"}) {
    TEncryptedFile F(qmtest::ReadFile(qmtest::CorpusDir() / "pdf/encrypted" / Name));
    auto H = F.Handler();
    TvnEncryptionSettings S;
    EXPECT_TRUE(H->CheckPassword(S, "h\xf4tel")) << Name;
    EXPECT_TRUE(H->CheckPassword(S, "\xe2ge")) << Name;
  }
}

}  // namespace
}  // namespace objlib

#include "tests/objlib/cos/CosTestDocument.h"

namespace objlib {
namespace {

TEST(Security, EncryptedHexStringsAreDecryptedAsTheirBytes) {
  // Ciphertext that starts with FE FF is no UTF-16 text: every byte reaches the cipher.
  test::TCosTestDocument Doc("<FEFF0041>");
  Doc.Encrypted = true;
  TvnPDParser Parser(&Doc, true, std::make_unique<TvnPDLexer>(Doc.Root().MakeSubStream(0, 0, false), true));
  TvnPDObjectPtr S = Parser.GetObject("Crpt", 5, 0);
  ASSERT_TRUE(S->IsString());
  EXPECT_EQ(static_cast<TvnPDString*>(S.get())->GetValue(),
            test::TCosTestDocument::Xor(std::string("\xfe\xff\x00\x41", 4), 5));
}

}  // namespace
}  // namespace objlib
