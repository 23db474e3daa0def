// The standard security handler: permissions as P gives them, the password check with the owner
// password first, files encrypted by qpdf opened with either password and their streams decrypted
// as qpdf decrypts them, and the Encrypt dictionaries this handler refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "objlib/cos/file/BaseDoc.h"
#include "objlib/cos/file/FilterManager.h"
#include "objlib/cos/objects/Containers.h"
#include "objlib/cos/objects/ObjectResolver.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/cos/objects/TextRoutines.h"
#include "objlib/cos/objects/XRef.h"
#include "objlib/security/SecurityHandler.h"
#include "pdfbase/crypto/PasswordKeys.h"
#include "tests/objlib/cos/CosFileBuilder.h"
#include "tests/support/TestSupport.h"

namespace objlib {
namespace {

using TType = TvnUserPermissionsType;

// Reads a file through the cross-reference table and decrypts through a handler once one is set.
class TEncryptedFile : public TvnPDObjectResolver {
 public:
  // Copies the bytes into file_, puts a stream over them and reads the cross-reference table
  // through that stream. No handler is set yet, so what is fetched now comes back as the file
  // stores it. That is how the Encrypt dictionary itself has to be read.
  explicit TEncryptedFile(const std::string& Bytes) {
    file_.WriteString(Bytes);
    root_ = std::make_unique<TvnFileStream>(&file_, false, 0, 0);
    xref_ = std::make_unique<TvnPDXRef>(this, root_.get());
    xref_->Read(true);
  }
  // Each object is parsed on first use and then kept in objects_, which owns it; the pointer
  // returned holds until Decrypt clears the map. Null means that the object could not be read or
  // is being read already. A failed read is not kept, so asking again reads again.
  TvnPDBaseObject* FetchObject(int32_t Num) override {
    auto It = objects_.find(Num);
    if (It != objects_.end()) return It->second.get();
    // An object that needs itself while it is being parsed, such as a stream whose Length refers
    // to its own number, gets null here instead of recursing without end. The guard below marks
    // Num for the time of the fetch.
    if (IsFetching(Num)) return nullptr;
    TFetchGuard Guard(*this, Num);
    TvnPDObjectPtr Obj = xref_->Fetch(Num);
    if (Obj->IsError()) return nullptr;
    return (objects_[Num] = std::move(Obj)).get();
  }
  // True from the moment Decrypt sets a handler. The two decrypting methods use handler_ without a
  // test, so they may be called only while this returns true.
  bool IsEncrypted() override { return handler_ != nullptr; }
  std::string DecryptString(const std::string& Cipher, int32_t Num, int32_t Gen) override {
    return handler_->Crypt(Cipher, Num, Gen);
  }
  // Num and Gen are those of the object that holds the stream: the cipher key is derived from
  // them, so another pair gives other bytes.
  TvnStreamRef DecryptStream(TvnStreamRef Raw, int32_t Num, int32_t Gen) override {
    return handler_->DecryptStream(std::move(Raw), Num, Gen);
  }
  // The handler of the file's Encrypt dictionary (raises as the handler does).
  std::unique_ptr<TvnSecurityHandler> Handler() {
    // Requires an Encrypt dictionary in the trailer, since E is dereferenced as one. The ID may be
    // missing or be no array; the handler then gets null for it.
    TvnPDDictionary* T = xref_->GetTrailer();
    TvnPDBaseObject* E = T->Lookup("Encrypt");
    TvnPDBaseObject* ID = T->Lookup("ID");
    const TvnPDBaseObject* ID0 = ID != nullptr && ID->IsArray() ? static_cast<TvnPDArray*>(ID)->Get(0) : nullptr;
    return std::make_unique<TvnSecurityHandler>(*static_cast<TvnPDDictionary*>(E), ID0);
  }
  // Sets the handler for later fetches without taking ownership, so H has to outlive its use here.
  // The cached objects are dropped because they were parsed undecrypted; pointers from earlier
  // fetches end with them.
  void Decrypt(TvnSecurityHandler* H) {
    handler_ = H;
    objects_.clear();
  }
  // Stream Num's data as the filters decode it.
  std::string Decoded(int32_t Num) {
    // Num must name a stream, as the result is cast unchecked. With a handler set the fetch gives
    // the stream through the decryption, and the filters then run on plain data; filtering first
    // would feed them ciphertext.
    auto* S = static_cast<TvnPDStream*>(FetchObject(Num));
    TvnStreamRef Chain = TvnPDFilterManager::DecodeChain(*S->GetDict(), TvnStreamRef::Share(S->GetStream()));
    Chain->Reset();
    std::string Out;
    // GetChar gives a byte as 0 to 255 and a negative value at the end, so the int must be tested
    // before it is narrowed to char: a byte FF would otherwise look like the end.
    for (int C = Chain->GetChar(); C >= 0; C = Chain->GetChar()) Out.push_back(static_cast<char>(C));
    return Out;
  }

 private:
  // The order of the members matters: root_ reads from file_ and xref_ reads through root_.
  // Members are destroyed in reverse order, so each reader goes before what it reads from.
  platform::TMemoryStream file_;
  std::unique_ptr<TvnFileStream> root_;
  std::unique_ptr<TvnPDXRef> xref_;
  std::map<int32_t, TvnPDObjectPtr> objects_;
  TvnSecurityHandler* handler_ = nullptr;
};

// The permissions named and no others; the set starts out empty.
TvnUserPermissions Only(std::initializer_list<TType> Types) {
  TvnUserPermissions P;
  for (TType T : Types) P.Set(T, true);
  return P;
}

TEST(Security, PValuesAndPermissionsFollowTheLevel) {
  using L = TvnPDFEncryptionLevel;
  // -4 is FFFFFFFC, each permission bit set. Taking away the four that revision 2 knows, 4 + 8 +
  // 16 + 32 = 60, gives the -64 of the next line.
  EXPECT_EQ(PValueOf(L::el40Bit, TvnUserPermissions::All()), -4);
  EXPECT_EQ(PValueOf(L::el40Bit, TvnUserPermissions()), -64);
  EXPECT_EQ(PValueOf(L::el128Bit, TvnUserPermissions::All()), -4);
  // -3904 is FFFFF0C0, the value with no permission bit set at 128 bits. High resolution printing
  // without AllowPrint therefore adds nothing to P.
  EXPECT_EQ(PValueOf(L::el128Bit, Only({TType::AllowHighResPrint})), -3904);  // needs AllowPrint
  // -3612 is -3904 + 4 + 32 + 256: the bits of printing, annotating and filling in forms.
  EXPECT_EQ(PermissionsOf(-3612, L::el128Bit), Only({TType::AllowPrint, TType::AllowAnnotation, TType::AllowFormFill}));
  // At 40 bits the last four flags are not P's to take.
  EXPECT_TRUE(PermissionsOf(-64, L::el40Bit).Has(TType::AllowFormFill));
  // -64 has the bits 4, 8, 16 and 32 clear, and printing is bit 4.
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
    // The user password holds one Latin-1 byte above 7F, so the test also covers how such bytes
    // reach the key. The r after it is no hexadecimal digit and ends the escape. qpdf needs the
    // weak crypto option to write RC4 files.
    std::vector<std::string> Argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "us\xe9r", "owner"};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    // qpdf needs the closing -- before the file names. The first case brings its own, the second
    // does not.
    if (Argv.back() != "--") Argv.push_back("--");
    Argv.push_back(In.string());
    Argv.push_back(Out.string());
    const int Exit = qmtest::Run(Argv).exitCode;
    ASSERT_TRUE(Exit == 0 || Exit == 3) << Exit;  // 3: warnings about the input
    TEncryptedFile F(qmtest::ReadFile(Out));
    auto H = F.Handler();
    EXPECT_EQ(H->Keys().GetR(), C.R);
    TvnEncryptionSettings Bad;
    // A refused password gives false and leaves the settings disabled; it does not raise.
    EXPECT_FALSE(H->CheckPassword(Bad, "nothing"));
    EXPECT_FALSE(Bad.Enabled);
    // The owner password opens with every permission and the user password recovered.
    TvnEncryptionSettings Owner;
    ASSERT_TRUE(H->CheckPassword(Owner, "owner"));
    // The O entry is the user password encrypted under a key made from the owner password, so
    // whoever knows the latter can get the former back. The reverse is impossible, which is why
    // the user's settings below have no owner password.
    EXPECT_EQ(Owner.UserPassword, "us\xe9r");
    EXPECT_EQ(Owner.UserPermissions, TvnUserPermissions::All());
    EXPECT_TRUE(Owner.FullAccess);
    // The user password: P's permissions, and no owner password made up.
    TvnEncryptionSettings User;
    ASSERT_TRUE(H->CheckPassword(User, "us\xe9r"));
    EXPECT_TRUE(User.OwnerPassword.empty());
    EXPECT_FALSE(User.FullAccess);
    // This bites in the revision 2 case, written with --print=n. At revision 3 the file was
    // written with --print=low, and the condition is false whatever the flag says.
    EXPECT_FALSE(User.UserPermissions.Has(TType::AllowPrint) && C.R == 2);
    // FileKeys is what lets the next step reuse the keys. Without it ForWriting makes new ones
    // with a new ID, as the test after this one shows.
    ASSERT_TRUE(User.FileKeys);
    // A save keeps the file's keys: O, U, P and ID.
    auto Save = TvnSecurityHandler::ForWriting(User, "seed");
    EXPECT_EQ(Save->Keys().GetO(), H->Keys().GetO());
    EXPECT_EQ(Save->FileID(), H->Keys().GetFileID());
    // From here on F decrypts. It has to come after a successful CheckPassword, since the file key
    // comes from the password.
    F.Decrypt(H.get());
    const auto Shown =
        qmtest::Run({"qpdf", "--password=owner", "--show-object=4", "--filtered-stream-data", Out.string()});
    ASSERT_TRUE(Shown.exitCode == 0 || Shown.exitCode == 3) << Shown.err;
    // Both sides read object 4 of the same output file, so the renumbering qpdf does when writing
    // cannot make them differ.
    EXPECT_EQ(F.Decoded(4), Shown.out);
  }
}

// Writes new keys at both levels, then reads them back through a second handler that knows nothing
// but the dictionary and the ID.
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
    // 40 bits are written as V 1 and R 2, 128 bits as V 2 and R 3. Length is written at both
    // levels, although V 1 would imply 40.
    EXPECT_EQ(static_cast<TvnPDInteger*>(Dict->Lookup("V"))->GetValue(), Bits128 ? 2 : 1);
    EXPECT_EQ(static_cast<TvnPDInteger*>(Dict->Lookup("R"))->GetValue(), Bits128 ? 3 : 2);
    EXPECT_EQ(static_cast<TvnPDInteger*>(Dict->Lookup("Length"))->GetValue(), Bits128 ? 128 : 40);
    EXPECT_EQ(static_cast<TvnPDInteger*>(Dict->Lookup("P"))->GetValue(), PValueOf(Level, S.UserPermissions));
    if (Bits128) {
      // At revision 3 the first 16 of the 32 bytes of U carry the check value. The rest is filler,
      // written here as zeros.
      EXPECT_EQ(A->Keys().GetU().substr(16), std::string(16, '\0'));
    }
    // The false marks a literal string, so the 16 bytes are taken as they are and not as digits.
    const TvnPDString ID(A->FileID(), false);
    TvnSecurityHandler Reader(*Dict, &ID);
    TvnEncryptionSettings O, U;
    EXPECT_TRUE(Reader.CheckPassword(O, "o"));
    EXPECT_EQ(O.UserPassword, "u");
    EXPECT_TRUE(Reader.CheckPassword(U, "u"));
    // RC4 adds the same key stream both ways, so Crypt undoes Crypt when the file key, object
    // number and generation agree. Reader's key comes from the password checks above, A's from the
    // settings.
    EXPECT_EQ(Reader.Crypt(A->Crypt("secret", 7, 0), 7, 0), "secret");
  }
  // An empty owner password makes the user password the owner's: it opens as owner.
  TvnEncryptionSettings S;
  S.UserPassword = "same";
  auto H = TvnSecurityHandler::ForWriting(S, "");
  const TvnPDString ID(H->FileID(), false);
  // The dictionary is a temporary that ends with this statement, so the handler must not hold on
  // to it. The ID is a local for the same reason.
  TvnSecurityHandler Reader(*H->MakeEncryptDictionary(nullptr), &ID);
  TvnEncryptionSettings Opened;
  ASSERT_TRUE(Reader.CheckPassword(Opened, "same"));
  EXPECT_TRUE(Opened.FullAccess);
  // The owner password the settings name is the one that was typed, although none was given when
  // the keys were made.
  EXPECT_EQ(Opened.OwnerPassword, "same");
}

TEST(Security, RefusesWhatItCannotReadAndNamesIt) {
  // A dictionary to refuse and a piece of text the message must contain. The first four rows have
  // no O entry either, yet have to be refused for their filter, version or key length: those
  // checks come before the look at O.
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
    // The dictionary is written as plain object 2, not as the trailer's Encrypt, so the handler
    // can be built on it directly. Its U is 64 digits, the full 32 bytes.
    TEncryptedFile F(qmtest::PdfFromObjects(
        {"<< /Type /Catalog >>", std::string("<< ") + C.Dict + " /U <" + std::string(64, '0') + "> >>"}));
    try {
      TvnPDBaseObject* E = F.FetchObject(2);
      ASSERT_NE(E, nullptr);
      // An ID of 16 bytes meets the file ID rule, so a refusal has to come from the dictionary.
      const TvnPDString ID(std::string(16, 'x'), false);
      TvnSecurityHandler H(*static_cast<TvnPDDictionary*>(E), &ID);
      // Reached when the constructor accepted the dictionary. Exceptions of other types are not
      // caught below and fail the test too.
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
    // The refusal comes from the handler's constructor, before a password is asked for.
    EXPECT_THROW(F.Handler(), ExUnsupportedSecurity) << Name;
  }
  // Revisions 2 and 3 of the same document open with their Latin-1 passwords.
  for (const char* Name : {"pdfium-encrypted_hello_world_r2.pdf", "pdfium-encrypted_hello_world_r3.pdf"}) {
    TEncryptedFile F(qmtest::ReadFile(qmtest::CorpusDir() / "pdf/encrypted" / Name));
    auto H = F.Handler();
    TvnEncryptionSettings S;
    // One S serves both checks. What is tested is that each password opens the file, not which of
    // them is the owner's.
    EXPECT_TRUE(H->CheckPassword(S, "h\xf4tel")) << Name;
    EXPECT_TRUE(H->CheckPassword(S, "\xe2ge")) << Name;
  }
}

// The first string of the trailer ID as the keys take it: its digits, or its bytes when a
// literal string is shorter than 32 bytes; exactly 16 bytes either way.
TEST(Security, FileIDRuleReadsTheFirstStringOfTheID) {
  // None of the 16 bytes is zero, so the string made from the literal keeps them all.
  const std::string Bytes = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\xBA\x98\x76\x54\x32\x10";
  const std::string Digits = "0123456789ABCDEFFEDCBA9876543210";
  // Text is what stands between the delimiters and Hex which delimiters they are. A literal of 20
  // bytes is under 32 and so counts as bytes, but 20 is not 16; one of 33 characters counts as
  // digits, one too many. An empty string is the exception to the length rule: it is accepted and
  // gives an empty ID.
  struct TCase {
    const char* Name;
    std::string Text;
    bool Hex;
    bool Valid;
    std::string Want;
  } Cases[] = {
      {"hexadecimal, 32 digits", Digits, true, true, Bytes},
      {"hexadecimal, lower case with spaces", "01234567 89abcdef fedcba98 76543210", true, true, Bytes},
      {"literal, its 16 bytes", Bytes, false, true, Bytes},
      {"literal, 32 hexadecimal characters", Digits, false, true, Bytes},
      {"literal, 20 bytes", std::string(20, 'k'), false, false, ""},
      {"literal, 8 bytes", std::string(8, 'k'), false, false, ""},
      {"literal, 33 hexadecimal characters", Digits + "0", false, false, ""},
      {"literal, 32 characters that are no digits", std::string(32, 'z'), false, false, ""},
      {"hexadecimal, 20 bytes", std::string(40, 'A'), true, false, ""},
      {"hexadecimal, 31 digits", Digits.substr(1), true, false, ""},
      {"hexadecimal, empty", "", true, true, ""},
      {"literal, empty", "", false, true, ""},
  };
  for (const TCase& C : Cases) {
    const TvnPDString ID(C.Text, C.Hex);
    if (C.Valid) {
      EXPECT_EQ(FileIDBytes(&ID), C.Want) << C.Name;
    } else {
      try {
        FileIDBytes(&ID);
        // Reached when no exception came, that is when a malformed ID was accepted.
        ADD_FAILURE() << C.Name << " was taken";
      } catch (const streams::ExInvalidFileID& E) {
        EXPECT_STREQ(E.what(), "Invalid File ID in Trailer") << C.Name;
      }
    }
  }
  // A missing ID, or one that is not a string, counts as empty and is no error, unlike a string of
  // the wrong length.
  EXPECT_EQ(FileIDBytes(nullptr), "");
  const TvnPDInteger NoString(7);
  EXPECT_EQ(FileIDBytes(&NoString), "");
}

// What a file written with chosen settings opens with: each row one file and one password.
TEST(Security, PasswordCheckEdgeCases) {
  using L = TvnPDFEncryptionLevel;
  const auto All = TvnUserPermissions::All();
  const auto Three = Only({TType::AllowPrint, TType::AllowAnnotation, TType::AllowFormFill});
  // Level to Granted describe how the file is written, Password what it is opened with, and the
  // rest the settings expected afterwards. In the last row they are what a refused password leaves
  // behind.
  struct TCase {
    const char* Name;
    L Level;
    const char* User;
    const char* Owner;
    TvnUserPermissions Granted;
    const char* Password;
    bool Opens;
    bool FullAccess;
    const char* WantUser;  // the user password the settings name
    TvnUserPermissions WantPermissions;
  } Cases[] = {
      {"owner password recovers the user password", L::el40Bit, "u", "o", Three, "o", true, true, "u", All},
      {"owner password of an empty user password", L::el128Bit, "", "o", Three, "o", true, true, "", All},
      {"user password keeps what P grants", L::el128Bit, "u", "o", Three, "u", true, false, "u", Three},
      {"empty user password opens as user", L::el128Bit, "", "o", Three, "", true, false, "", Three},
      {"empty user and owner passwords open as owner", L::el128Bit, "", "", Three, "", true, true, "", All},
      {"40 bits: the last four flags are not P's", L::el40Bit, "u", "o", Only({TType::AllowCopy}), "u", true, false,
       "u",
       Only({TType::AllowCopy, TType::AllowFormFill, TType::AllowAccessibility, TType::AllowDocAssembly,
             TType::AllowHighResPrint})},
      {"a wrong password opens nothing", L::el128Bit, "u", "o", Three, "x", false, true, "before", All},
  };
  for (const TCase& C : Cases) {
    TvnEncryptionSettings S;
    S.Level = C.Level;
    S.UserPassword = C.User;
    S.OwnerPassword = C.Owner;
    S.UserPermissions = C.Granted;
    auto W = TvnSecurityHandler::ForWriting(S, "D:20240101");
    if (C.Level == L::el128Bit && C.Granted == Three) {
      // -3904 + 4 + 32 + 256 for the three flags. The check is limited to 128 bits because at 40
      // bits form filling has no bit in P, and the value is -64 + 4 + 32 = -28.
      EXPECT_EQ(W->Keys().GetP(), -3612) << C.Name;
    }
    const TvnPDString ID(W->FileID(), false);
    TvnSecurityHandler R(*W->MakeEncryptDictionary(nullptr), &ID);
    // Filled with values that no row's file has, so that a check that fails can be seen to leave
    // them: the row with password x expects "before" and All back. Level is not set here, so what
    // the check below finds was put there by CheckPassword.
    TvnEncryptionSettings Got;
    Got.UserPassword = "before";
    Got.UserPermissions = All;
    EXPECT_EQ(R.CheckPassword(Got, C.Password), C.Opens) << C.Name;
    EXPECT_EQ(Got.Enabled, C.Opens) << C.Name;
    EXPECT_EQ(Got.FullAccess, C.FullAccess) << C.Name;
    EXPECT_EQ(Got.UserPassword, C.WantUser) << C.Name;
    EXPECT_EQ(Got.UserPermissions, C.WantPermissions) << C.Name;
    if (C.Opens) {
      EXPECT_EQ(Got.Level, C.Level) << C.Name;
      // Opening alone proves that the password fits. The round trip proves that both handlers
      // arrived at the same file key.
      EXPECT_EQ(R.Crypt(W->Crypt("text", 3, 0), 3, 0), "text") << C.Name;
    }
  }
}

// The level a file opens at follows its key: 40 bits without Length at revision 2, 128 for a
// Length of 128 or 64 (any key above 40 bits), and revision 3 counts P's high bits at any length.
TEST(Security, LevelFollowsTheKeyLength) {
  using L = TvnPDFEncryptionLevel;
  // Length is what the dictionary says, KeyBits what the keys are really made with. The last row
  // has a 40-bit key but revision 3, and its level follows the revision.
  const struct {
    int32_t V, R, Length;  // Length 0: absent
    int32_t KeyBits;       // the key the entries were made with
    L Want;
  } Cases[] = {{1, 2, 0, 40, L::el40Bit},
               {2, 3, 128, 128, L::el128Bit},
               {2, 3, 64, 64, L::el128Bit},
               {2, 3, 0, 128, L::el128Bit},  // V 2 without Length: 40 bits tried, then 128
               {2, 3, 40, 40, L::el128Bit}};
  const std::string ID(16, '\x5a');
  for (const auto& C : Cases) {
    pdfbase::TPDFSecurityParams P;
    P.R = C.R;
    pdfbase::SetSecurityKeySize(P, C.KeyBits, false);
    // No permission bit set, the high ones included, so P looks the same at each key length.
    P.P = -3904;
    P.ID0 = ID;
    // The order matters: the file key is hashed from the password, O, P and the ID, so O, P and
    // ID0 have to be in place before U is computed. O in turn needs the revision and key size set
    // above.
    P.O = pdfbase::ComputeOwnerEntry(P, "o", "u");
    P.U = pdfbase::ComputeUserEntry(P, pdfbase::ComputeRC4FileKey(P, "u"));
    // Put together by hand because some rows need a dictionary without Length, and
    // MakeEncryptDictionary writes one.
    TvnPDDictionary Dict(nullptr);
    Dict.Add("Filter", std::make_unique<TvnPDName>("Standard"));
    Dict.Add("V", std::make_unique<TvnPDInteger>(C.V));
    Dict.Add("R", std::make_unique<TvnPDInteger>(C.R));
    if (C.Length != 0) Dict.Add("Length", std::make_unique<TvnPDInteger>(C.Length));
    Dict.Add("O", std::make_unique<TvnPDString>(P.O, false));
    Dict.Add("U", std::make_unique<TvnPDString>(P.U, false));
    Dict.Add("P", std::make_unique<TvnPDInteger>(P.P));
    const TvnPDString FileID(ID, false);
    TvnSecurityHandler H(Dict, &FileID);
    // The same handler takes both passwords, so the key length settled by the first check must
    // still serve the second.
    for (const char* Password : {"u", "o"}) {
      TvnEncryptionSettings S;
      ASSERT_TRUE(H.CheckPassword(S, Password)) << C.V << " " << C.R << " " << C.Length << " " << Password;
      EXPECT_EQ(S.Level, C.Want) << C.V << " " << C.R << " " << C.Length;
      // Read after the check: for V 2 without Length the dictionary leaves the length open, and
      // the password that fits at 40 or 128 bits decides it.
      EXPECT_EQ(H.Keys().GetLengthBits(), C.KeyBits) << C.V << " " << C.R << " " << C.Length;
    }
  }
}

TEST(Security, EmptyOwnerPasswordGivesTheOwnerEntryOfTheUserPassword) {
  for (auto Level : {TvnPDFEncryptionLevel::el40Bit, TvnPDFEncryptionLevel::el128Bit}) {
    TvnEncryptionSettings Empty, Same;
    Empty.Level = Same.Level = Level;
    // The chain skips Empty.OwnerPassword, which is the point of the test: Same names "pw" as
    // owner password, Empty names none.
    Empty.UserPassword = Same.UserPassword = Same.OwnerPassword = "pw";
    // Each handler makes its own ID, but O depends on the passwords, the revision and the key
    // length alone, so the two can be compared.
    EXPECT_EQ(TvnSecurityHandler::ForWriting(Empty, "")->Keys().GetO(),
              TvnSecurityHandler::ForWriting(Same, "")->Keys().GetO());
  }
}

// A file ID given as digits, as its bytes or as a literal of its digits keys alike; a stream decrypts
// the same bytes after a Reset.
TEST(Security, FileIDFormsGiveTheSameKeyAndStreamsDecryptAgainAfterReset) {
  TvnEncryptionSettings S;
  S.UserPassword = "u";
  auto W = TvnSecurityHandler::ForWriting(S, "");
  // Encrypted as data of object 9, generation 0. DecryptStream below has to name the same pair.
  const std::string Cipher = W->Crypt("stream data of object 9", 9, 0);
  auto Dict = W->MakeEncryptDictionary(nullptr);
  // The 16 bytes as a literal, their 32 digits in hexadecimal form and the same 32 digits as a
  // literal. A form read wrongly would give another file key, and the password would then be
  // refused.
  for (const TvnPDString& ID : {TvnPDString(W->FileID(), false), TvnPDString(BytesToHexStr(W->FileID()), true),
                                TvnPDString(BytesToHexStr(W->FileID()), false)}) {
    TvnSecurityHandler R(*Dict, &ID);
    TvnEncryptionSettings Got;
    ASSERT_TRUE(R.CheckPassword(Got, "u")) << ID.GetRawValue();
    // Declared before Plain, which reads from it, and so destroyed after it. The file stream is
    // adopted by its reference, Held is not.
    platform::TMemoryStream Held;
    Held.WriteString(Cipher);
    TvnStreamRef Plain = R.DecryptStream(TvnStreamRef::Adopt(new TvnFileStream(&Held, false, 0, 0)), 9, 0);
    // The second pass is the one that tests Reset. An RC4 key stream moves on with each byte, so
    // going back to the start of the data without restarting the cipher would give garbage.
    for (int Pass = 0; Pass < 2; ++Pass) {
      Plain->Reset();
      std::string Out;
      for (int C = Plain->GetChar(); C >= 0; C = Plain->GetChar()) Out.push_back(static_cast<char>(C));
      EXPECT_EQ(Out, "stream data of object 9") << Pass;
    }
  }
}

// Files qpdf encrypts, opened by the base document: its settings are what the password check
// granted, as qpdf --show-encryption reads P; the owner password grants everything.
TEST(SecurityOracle, BaseDocumentSettingsAreWhatQpdfShows) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("pdf/basic");
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const auto In = qmtest::CorpusDir() / "pdf/basic/pdfium-hello_world.pdf";
  qmtest::TempDir Dir;
  // The options that stand between the passwords and the closing --, which is added when the
  // command is put together. The first of them is the key length and is read again below for the
  // expected level.
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;  // after the passwords
  } Cases[] = {
      {"rc4-40-restricted", {"40", "--print=n", "--modify=n", "--extract=y", "--annotate=n"}},
      {"rc4-40-all", {"40"}},
      {"rc4-128-low-print-forms", {"128", "--use-aes=n", "--print=low", "--modify=form", "--extract=n"}},
      {"rc4-128-nothing",
       {"128", "--use-aes=n", "--print=none", "--modify=none", "--extract=n", "--accessibility=n", "--assemble=n",
        "--annotate=n", "--form=n"}},
      {"rc4-128-annotate", {"128", "--use-aes=n", "--print=full", "--modify=annotate", "--extract=y"}},
  };
  // qpdf's names of the permissions, in the order of TvnUserPermissionsType.
  const std::pair<TType, const char*> Lines[] = {
      {TType::AllowCopy, "extract for any purpose"},
      {TType::AllowModify, "modify other"},
      {TType::AllowPrint, "print low resolution"},
      {TType::AllowAnnotation, "modify annotations"},
      {TType::AllowFormFill, "modify forms"},
      {TType::AllowAccessibility, "extract for accessibility"},
      {TType::AllowDocAssembly, "modify document assembly"},
      {TType::AllowHighResPrint, "print high resolution"},
  };
  for (const TCase& C : Cases) {
    // An empty user password makes a file that opens without being asked for one; it must still
    // open as user, not as owner, because the owner password differs.
    for (const char* User : {"us\xe9r", ""}) {
      SCOPED_TRACE(std::string(C.Name) + (*User ? " with a user password" : " with an empty user password"));
      const auto Out = Dir / (std::string(C.Name) + (*User ? "-u" : "-e") + ".pdf");
      std::vector<std::string> Argv = {"qpdf", "--allow-weak-crypto", "--encrypt", User, "owner"};
      Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
      Argv.insert(Argv.end(), {"--", In.string(), Out.string()});
      const auto Made = qmtest::Run(Argv);
      ASSERT_TRUE(Made.exitCode == 0 || Made.exitCode == 3) << Made.err;  // 3: warnings about the input
      const bool Bits128 = C.Args[0] == "128";
      // The file is opened once with each password, by qpdf and by the base document, and the two
      // answers are compared.
      for (const std::string& Password : {std::string(User), std::string("owner")}) {
        const auto Shown = qmtest::Run({"qpdf", "--password=" + Password, "--show-encryption", Out.string()});
        ASSERT_TRUE(Shown.exitCode == 0 || Shown.exitCode == 3) << Shown.err;
        test::TLoadedDoc L(qmtest::ReadFile(Out), Password);
        const TvnEncryptionSettings* S = L.Doc.GetEncryptionSettings();
        ASSERT_NE(S, nullptr);
        // Which password was given is taken from qpdf's own words, and the line below makes sure
        // those words were found when they should be.
        const bool Owner = Shown.out.find("Supplied password is owner password") != std::string::npos;
        EXPECT_EQ(Owner, Password == "owner");
        EXPECT_TRUE(S->Enabled);
        EXPECT_EQ(S->FullAccess, Owner) << Password;
        EXPECT_EQ(L.Doc.IsOwner(), Owner);
        EXPECT_EQ(S->Level, Bits128 ? TvnPDFEncryptionLevel::el128Bit : TvnPDFEncryptionLevel::el40Bit);
        // Holds for both passwords: opened as owner, the user password is recovered from O.
        EXPECT_EQ(S->UserPassword, User);
        if (Owner) {
          EXPECT_EQ(S->UserPermissions, TvnUserPermissions::All());
          // qpdf's lines describe P, which does not bind the owner, so there is nothing to compare
          // them with here.
          continue;
        }
        // At 40 bits P holds only the first four permissions; qpdf derives the others from them.
        for (const auto& [Type, Line] : Lines) {
          if (!Bits128 && (Type == TType::AllowFormFill || Type == TType::AllowAccessibility ||
                           Type == TType::AllowDocAssembly || Type == TType::AllowHighResPrint))
            continue;
          const bool Allowed = Shown.out.find(std::string(Line) + ": allowed") != std::string::npos;
          // One of the two wordings has to be there; otherwise a line that qpdf words differently
          // would pass for a permission denied. ": allowed" does not occur within ": not allowed",
          // so the searches cannot be confused.
          ASSERT_TRUE(Allowed || Shown.out.find(std::string(Line) + ": not allowed") != std::string::npos) << Line;
          EXPECT_EQ(S->UserPermissions.Has(Type), Allowed) << Line << "\n" << Shown.out;
        }
      }
    }
  }
}

// The base document applies the file identifier rule: the ID qpdf wrote opens in either string
// form, a 20-byte ID or one of 40 digits is refused.
TEST(SecurityOracle, BaseDocumentAppliesTheFileIDRule) {
  if (qmtest::CorpusDir().empty()) QM_SKIP_CORPUS("pdf/basic");
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  qmtest::TempDir Dir;
  const auto Out = Dir / "e.pdf";
  const auto Made = qmtest::Run({"qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--",
                                 (qmtest::CorpusDir() / "pdf/basic/pdfium-hello_world.pdf").string(), Out.string()});
  ASSERT_TRUE(Made.exitCode == 0 || Made.exitCode == 3) << Made.err;
  const std::string File = qmtest::ReadFile(Out);
  // The trailer follows the table: replacing its ID moves no object.
  const size_t Trailer = File.rfind("trailer");
  ASSERT_NE(Trailer, std::string::npos);
  const size_t Open = File.find("/ID [<", Trailer);
  ASSERT_NE(Open, std::string::npos);
  // First is the position of the opening <, five characters into the text searched for. With 32
  // digits the closing > is 33 further on, which the next line checks before the digits are cut
  // out.
  const size_t First = Open + 5, End = File.find('>', First);
  ASSERT_EQ(End - First, 33u);
  const std::string Digits = File.substr(First + 1, 32);
  const std::string Bytes = HexTextToBytes(Digits);
  std::string Escaped;
  // Each byte becomes a backslash and three octal digits, 28 hexadecimal as \050, so parentheses
  // and backslashes in the ID cannot break the literal. Three digits keep a following digit out of
  // the escape. The loop variable is unsigned because a negative char would print as far more than
  // three digits; five chars hold the escape and its end.
  for (unsigned char C : Bytes) {
    char Octal[5];
    std::snprintf(Octal, sizeof Octal, "\\%03o", C);
    Escaped += Octal;
  }
  struct TCase {
    const char* Name;
    std::string ID;
    bool Opens;
  } Cases[] = {
      {"as qpdf wrote it", "<" + Digits + ">", true},
      {"a literal of its digits", "(" + Digits + ")", true},
      {"a literal of its bytes", "(" + Escaped + ")", true},
      {"20 bytes", "(" + Escaped + "\\001\\002\\003\\004)", false},
      {"40 digits", "<" + Digits + "01020304>", false},
  };
  for (const TCase& C : Cases) {
    // Replaces the first ID string with its delimiters and leaves the second as it is.
    const std::string Changed = File.substr(0, First) + C.ID + File.substr(End + 1);
    try {
      // More than the form is tested: the ID is part of the file key, so the password u fits only
      // if the same 16 bytes were read.
      test::TLoadedDoc L(Changed, "u");
      EXPECT_TRUE(C.Opens) << C.Name;
      EXPECT_TRUE(L.Doc.GetRootDict()->IsDictOfType("Catalog")) << C.Name;
    } catch (const streams::ExInvalidFileID& E) {
      // Only the exception for a bad ID is caught. A refused password or a parse error ends the
      // test as a failure, even in the rows that must not open.
      EXPECT_FALSE(C.Opens) << C.Name;
      EXPECT_STREQ(E.what(), "Invalid File ID in Trailer");
    }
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
  // Set before the parser reads, since the string is decrypted while it is being parsed.
  Doc.Encrypted = true;
  TvnPDParser Parser(&Doc, true, std::make_unique<TvnPDLexer>(Doc.Root().MakeSubStream(0, 0, false), true));
  // 5 and 0 are the number and generation the string is decrypted under; the expected value below
  // uses the same 5.
  TvnPDObjectPtr S = Parser.GetObject("Crpt", 5, 0);
  ASSERT_TRUE(S->IsString());
  // The length 4 is given because the third byte is zero and would end the string early. Had FE FF
  // been taken as a UTF-16 mark, the cipher would have got the text "A" and not these four bytes.
  EXPECT_EQ(static_cast<TvnPDString*>(S.get())->GetValue(),
            test::TCosTestDocument::Xor(std::string("\xfe\xff\x00\x41", 4), 5));
}

}  // namespace
}  // namespace objlib
