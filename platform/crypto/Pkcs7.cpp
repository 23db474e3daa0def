/*
 * Reads certificates and private keys from PKCS#12 data and signs data as PKCS#7 with OpenSSL. An
 * import parses the file, checks its MAC, opens its safes, gathers their bags and then pairs each
 * certificate with a key; a store is handed out only when that succeeds. Iteration counts are
 * charged to one budget before the derivations they belong to run. Import and signing both work
 * inside a TContextScope, which switches the thread to the library context that has the legacy
 * algorithms.
 */
#include "platform/crypto/Pkcs7.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <fstream>
#include <new>

#include "platform/rtl/StrUtils.h"

namespace platform::crypto {

namespace {

// PKCS#12 files of older exports use RC2-40 and single DES, which OpenSSL 3 keeps in its legacy
// provider. It is loaded into a library context of our own, so that nothing else in the process
// gets the legacy algorithms by default. Made once, kept for the process (keys refer to it).
OSSL_LIB_CTX* OwnContext() {
  // The initialiser runs once even when threads race, and its result is kept, null included: a
  // failed creation is not tried again.
  static OSSL_LIB_CTX* const Context = [] {
    OSSL_LIB_CTX* C = OSSL_LIB_CTX_new();
    if (!C) return static_cast<OSSL_LIB_CTX*>(nullptr);
    if (!OSSL_PROVIDER_load(C, "default")) {
      OSSL_LIB_CTX_free(C);
      return static_cast<OSSL_LIB_CTX*>(nullptr);
    }
    // Without the module the legacy files fail to decrypt, cleanly.
    OSSL_PROVIDER_load(C, "legacy");
    // A legacy module that does not load leaves errors in the thread's queue, which a later caller
    // would take for its own.
    ERR_clear_error();
    return C;
  }();
  return Context;
}

// Makes our context this thread's default for one operation (the PKCS#12 calls take no context of
// their own) and leaves the thread's error queue empty.
class TContextScope {
 public:
  TContextScope() : context_(OwnContext()) {
    // The default is set per thread, so other threads keep theirs. When our context could not be
    // made, the operation runs in the thread's current one and the destructor has nothing to
    // restore.
    if (context_) previous_ = OSSL_LIB_CTX_set0_default(context_);
  }
  ~TContextScope() {
    if (context_) OSSL_LIB_CTX_set0_default(previous_);
    ERR_clear_error();
  }
  TContextScope(const TContextScope&) = delete;
  TContextScope& operator=(const TContextScope&) = delete;

 private:
  OSSL_LIB_CTX* context_;
  OSSL_LIB_CTX* previous_ = nullptr;
};

// The password as PKCS#12 calls take it: NUL-terminated; cleansed when it goes.
class TPassword {
 public:
  explicit TPassword(const std::string& Text) : text_(Text) {}
  // Unlike a plain memset before the memory is released, this write is not optimised away. It
  // wipes this copy; the caller's string is left as it is.
  ~TPassword() { OPENSSL_cleanse(text_.data(), text_.size()); }
  TPassword(const TPassword&) = delete;
  TPassword& operator=(const TPassword&) = delete;
  const char* Chars() const { return text_.c_str(); }
  // The cast holds for a password that passed Usable, which bounds the size far below INT_MAX.
  int Length() const { return static_cast<int>(text_.size()); }
  // A NUL inside cannot reach PKCS#12's key derivation.
  bool Usable() const { return text_.find('\0') == std::string::npos && text_.size() < INT_MAX / 4; }

 private:
  std::string text_;
};

// One deleter with an overload per OpenSSL type, so that TOwned picks the right call by itself.
// The two stack overloads free the elements along with the stack.
struct TFree {
  void operator()(PKCS12* P) const { PKCS12_free(P); }
  void operator()(PKCS7* P) const { PKCS7_free(P); }
  void operator()(X509* P) const { X509_free(P); }
  void operator()(EVP_PKEY* P) const { EVP_PKEY_free(P); }
  void operator()(BIO* P) const { BIO_free(P); }
  void operator()(PKCS8_PRIV_KEY_INFO* P) const { PKCS8_PRIV_KEY_INFO_free(P); }
  void operator()(STACK_OF(PKCS7) * P) const { sk_PKCS7_pop_free(P, PKCS7_free); }
  void operator()(STACK_OF(PKCS12_SAFEBAG) * P) const { sk_PKCS12_SAFEBAG_pop_free(P, PKCS12_SAFEBAG_free); }
  void operator()(GENERAL_NAMES* P) const { GENERAL_NAMES_free(P); }
  void operator()(PBEPARAM* P) const { PBEPARAM_free(P); }
  void operator()(PBE2PARAM* P) const { PBE2PARAM_free(P); }
  void operator()(PBKDF2PARAM* P) const { PBKDF2PARAM_free(P); }
};
template <typename T>
using TOwned = std::unique_ptr<T, TFree>;

// The iterations a count names; absent means 1. Values that do not fit are over any budget.
uint64_t CountOf(const ASN1_INTEGER* Iterations) {
  if (!Iterations) return 1;
  uint64_t V = 0;
  // A negative number or one wider than 64 bits fails here. The value returned is refused by any
  // budget smaller than UINT64_MAX.
  if (ASN1_INTEGER_get_uint64(&V, Iterations) != 1) return UINT64_MAX;
  return V;
}

// The iterations an encryption algorithm's key derivation runs: PKCS#12's own and PKCS#5 v1 schemes
// (PBEPARAM) and PBES2 with PBKDF2. Anything else (scrypt, unknown parameters) counts as over budget.
uint64_t IterationsOf(const X509_ALGOR* Algorithm) {
  if (!Algorithm) return UINT64_MAX;
  const ASN1_OBJECT* Oid = nullptr;
  int Type = 0;
  const void* Value = nullptr;
  X509_ALGOR_get0(&Oid, &Type, &Value, Algorithm);
  if (Type != V_ASN1_SEQUENCE || !Value) return UINT64_MAX;
  // A wrapper on the stack for the unpack calls, which want an ASN1_TYPE. The sequence stays the
  // algorithm's: unpacking decodes it into a new structure, and nothing here frees the original.
  ASN1_TYPE Parameter;
  Parameter.type = V_ASN1_SEQUENCE;
  Parameter.value.sequence = const_cast<ASN1_STRING*>(static_cast<const ASN1_STRING*>(Value));
  if (OBJ_obj2nid(Oid) != NID_pbes2) {
    TOwned<PBEPARAM> P(static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), &Parameter)));
    return P ? CountOf(P->iter) : UINT64_MAX;
  }
  // PBES2 nests its parameters: the outer structure names the key derivation, whose own parameter
  // holds the count, so two unpackings are needed where the older schemes take one.
  TOwned<PBE2PARAM> P(static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), &Parameter)));
  if (!P || !P->keyfunc || OBJ_obj2nid(P->keyfunc->algorithm) != NID_id_pbkdf2 || !P->keyfunc->parameter)
    return UINT64_MAX;
  TOwned<PBKDF2PARAM> K(
      static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), P->keyfunc->parameter)));
  return K ? CountOf(K->iter) : UINT64_MAX;
}

// The key derivations of one import, counted against kMaxPfxIterations.
class TIterationBudget {
 public:
  explicit TIterationBudget(uint64_t Limit) : left_(Limit) {}
  // Compared before subtracting, so the unsigned remainder cannot wrap. With 10 left, taking 6
  // leaves 4; a request for 5 is then refused and the 4 remain. Many small counts add up in this
  // way as one large count would.
  bool Take(uint64_t Iterations) {
    if (Iterations > left_) return false;
    left_ -= Iterations;
    return true;
  }

 private:
  uint64_t left_;
};

// What the bags of all safes yield together. A key and its certificate often lie in different
// safes, so pairing has to wait until the last one is read.
struct TBagContents {
  std::vector<TOwned<X509>> Certificates;
  std::vector<std::shared_ptr<EVP_PKEY>> Keys;
};

std::shared_ptr<EVP_PKEY> KeyOf(const PKCS8_PRIV_KEY_INFO* Info) {
  if (!Info) return nullptr;
  EVP_PKEY* Key = EVP_PKCS82PKEY(Info);
  // A key OpenSSL cannot build gives null, and ReadBags then leaves that key out and goes on.
  // Ownership is shared because several certificates may carry the same public key.
  if (!Key) return nullptr;
  return std::shared_ptr<EVP_PKEY>(Key, EVP_PKEY_free);
}

// The certificates and keys of one safe's bags; false (Result set) when a key cannot be decrypted.
bool ReadBags(const STACK_OF(PKCS12_SAFEBAG) * Bags, const char* Password, int Length, TIterationBudget& Budget,
              TBagContents& Out, TPfxResult& Result) {
  for (int I = 0; I < sk_PKCS12_SAFEBAG_num(Bags); ++I) {
    const PKCS12_SAFEBAG* Bag = sk_PKCS12_SAFEBAG_value(Bags, I);
    switch (PKCS12_SAFEBAG_get_nid(Bag)) {
      case NID_keyBag:
        if (auto Key = KeyOf(PKCS12_SAFEBAG_get0_p8inf(Bag))) Out.Keys.push_back(std::move(Key));
        break;
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* Algorithm = nullptr;
        if (const X509_SIG* Sig = PKCS12_SAFEBAG_get0_pkcs8(Bag)) X509_SIG_get0(Sig, &Algorithm, nullptr);
        // Charged before PKCS12_decrypt_skey, which runs the derivation. A bag without an
        // algorithm counts as UINT64_MAX iterations and so normally ends as LimitReached.
        if (!Budget.Take(IterationsOf(Algorithm))) {
          Result = TPfxResult::LimitReached;
          return false;
        }
        // A null password means none at all, and its length must then be 0.
        TOwned<PKCS8_PRIV_KEY_INFO> Info(PKCS12_decrypt_skey(Bag, Password, Password ? Length : 0));
        if (!Info) {
          Result = TPfxResult::WrongPassword;
          return false;
        }
        if (auto Key = KeyOf(Info.get())) Out.Keys.push_back(std::move(Key));
        break;
      }
      case NID_certBag:
        // Bags of another certificate type, and certificates that do not decode, are passed over
        // without failing the import. The "get1" call gives a reference of our own, which Out
        // takes over.
        if (PKCS12_SAFEBAG_get_bag_nid(Bag) == NID_x509Certificate)
          if (X509* X = PKCS12_SAFEBAG_get1_cert(Bag)) Out.Certificates.emplace_back(X);
        break;
      default:  // CRLs, secrets and nested safes hold nothing a signer uses
        break;
    }
  }
  return true;
}

}  // namespace

// Key stays null when no key of the file matches the certificate.
struct TCertificate::Impl {
  TOwned<X509> Certificate;
  std::shared_ptr<EVP_PKEY> Key;
};

namespace {

// Certificates is filled only after the last safe has been read, so an error result leaves the
// vector as the caller passed it.
TPfxResult Import(const void* Data, size_t Size, const std::string& Text, uint64_t IterationLimit,
                  std::vector<PCertificate>& Certificates) {
  if (Size > kMaxPfxBytes) return TPfxResult::TooLarge;
  if (Size == 0) return TPfxResult::NotPfx;
  // Declared before the OpenSSL objects below, so it is destroyed after them: they are freed while
  // our context is still the default, and errors they leave are cleared.
  TContextScope Scope;
  const auto* Cursor = static_cast<const unsigned char*>(Data);
  // The size check above keeps the cast to long in range. The call advances Cursor, so Data itself
  // is not touched.
  TOwned<PKCS12> Pfx(d2i_PKCS12(nullptr, &Cursor, static_cast<long>(Size)));
  if (!Pfx) return TPfxResult::NotPfx;
  TPassword Password(Text);
  if (!Password.Usable()) return TPfxResult::WrongPassword;
  // An empty password is tried as none too, as exporters write both.
  const char* Chars = Password.Chars();
  int Length = Password.Length();
  TIterationBudget Budget(IterationLimit);
  const bool HasMac = PKCS12_mac_present(Pfx.get()) == 1;
  if (HasMac) {
    const ASN1_INTEGER* Iterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &Iterations, Pfx.get());
    if (!Budget.Take(CountOf(Iterations))) return TPfxResult::LimitReached;
    if (PKCS12_verify_mac(Pfx.get(), Chars, Length) != 1) {
      // PKCS#12 derives different keys from an empty string, which still has its two-byte
      // terminator, and from no password. Once the MAC confirms the second form, Chars becomes
      // null so that the safes and bags below are opened in the same way.
      if (Length != 0 || PKCS12_verify_mac(Pfx.get(), nullptr, 0) != 1) return TPfxResult::WrongPassword;
      Chars = nullptr;
    }
  }
  TOwned<STACK_OF(PKCS7)> Safes(PKCS12_unpack_authsafes(Pfx.get()));
  if (!Safes) return TPfxResult::Damaged;
  TBagContents Contents;
  TPfxResult Result = TPfxResult::Ok;
  for (int I = 0; I < sk_PKCS7_num(Safes.get()); ++I) {
    PKCS7* Safe = sk_PKCS7_value(Safes.get(), I);
    TOwned<STACK_OF(PKCS12_SAFEBAG)> Bags;
    switch (OBJ_obj2nid(Safe->type)) {
      case NID_pkcs7_data:
        // The safe itself is not encrypted, but key bags inside it may be; ReadBags decrypts those
        // one by one.
        Bags.reset(PKCS12_unpack_p7data(Safe));
        if (!Bags) return TPfxResult::Damaged;
        break;
      case NID_pkcs7_encrypted: {
        // Either pointer may be missing in a malformed file. The null algorithm is then counted as
        // over budget by IterationsOf, before the contents are touched.
        const X509_ALGOR* Algorithm =
            Safe->d.encrypted && Safe->d.encrypted->enc_data ? Safe->d.encrypted->enc_data->algorithm : nullptr;
        if (!Budget.Take(IterationsOf(Algorithm))) return TPfxResult::LimitReached;
        Bags.reset(PKCS12_unpack_p7encdata(Safe, Chars, Chars ? Length : 0));
        // With a verified MAC the password is right: the part itself cannot be read.
        if (!Bags) return HasMac ? TPfxResult::Damaged : TPfxResult::WrongPassword;
        break;
      }
      default:  // public-key-protected safes are not read
        // Goes on to the next safe; a break would only leave the switch and pass null Bags to
        // ReadBags.
        continue;
    }
    if (!ReadBags(Bags.get(), Chars, Length, Budget, Contents, Result)) return Result;
  }
  // The order of the bags is kept, which decides what FirstWithPrivateKey returns. The first
  // matching key wins, and a certificate without one is stored all the same. Each mismatch leaves
  // an error in the queue, which Scope clears at the end.
  for (auto& X : Contents.Certificates) {
    auto Entry = std::make_unique<TCertificate::Impl>();
    // The key whose public half is this certificate's, whatever the bags' local key IDs say.
    for (const auto& Key : Contents.Keys)
      if (X509_check_private_key(X.get(), Key.get()) == 1) {
        Entry->Key = Key;
        break;
      }
    // Moved only now, as the key comparison above still needs X.
    Entry->Certificate = std::move(X);
    Certificates.push_back(std::make_shared<const TCertificate>(std::move(Entry)));
  }
  return TPfxResult::Ok;
}

std::string Utf8Of(const ASN1_STRING* Value) {
  if (!Value) return {};
  unsigned char* Out = nullptr;
  const int Length = ASN1_STRING_to_UTF8(&Out, Value);
  // On failure no buffer was allocated, so there is nothing to free.
  if (Length < 0) return {};
  std::string Text(reinterpret_cast<const char*>(Out), static_cast<size_t>(Length));
  OPENSSL_free(Out);
  return Text;
}

}  // namespace

const char* PfxResultText(TPfxResult Result) {
  switch (Result) {
    case TPfxResult::Ok:
      return "ok";
    case TPfxResult::Unreadable:
      return "the certificate file cannot be read";
    case TPfxResult::TooLarge:
      return "the certificate file is larger than 1 MiB";
    case TPfxResult::NotPfx:
      return "the certificate file is no PKCS#12 file";
    case TPfxResult::WrongPassword:
      return "the password does not open the certificate file";
    case TPfxResult::Damaged:
      return "the certificate file is damaged";
    case TPfxResult::LimitReached:
      return "the certificate file asks for more key derivation than allowed";
  }
  return "unknown";
}

TCertificate::TCertificate(std::unique_ptr<Impl> Data) : impl_(std::move(Data)) {}
TCertificate::~TCertificate() = default;

bool TCertificate::HasPrivateKey() const { return impl_->Key != nullptr; }

std::string TCertificate::SimpleDisplayName() const {
  std::string Name;
  const X509_NAME* Subject = X509_get_subject_name(impl_->Certificate.get());
  // Tried in this order until one gives text. An attribute that is present but empty or not
  // convertible leaves Name empty, so the search goes on, lastly to the e-mail addresses among the
  // alternative names.
  for (const int Nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    const int At = Subject ? X509_NAME_get_index_by_NID(Subject, Nid, -1) : -1;
    if (At >= 0) Name = Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(Subject, At)));
    if (!Name.empty()) break;
  }
  if (Name.empty()) {
    TOwned<GENERAL_NAMES> Alternatives(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(impl_->Certificate.get(), NID_subject_alt_name, nullptr, nullptr)));
    for (int I = 0; Alternatives && I < sk_GENERAL_NAME_num(Alternatives.get()) && Name.empty(); ++I) {
      const GENERAL_NAME* G = sk_GENERAL_NAME_value(Alternatives.get(), I);
      if (G->type == GEN_EMAIL) Name = Utf8Of(G->d.rfc822Name);
    }
  }
  // No TContextScope is active here, so errors of the look-ups above are cleared by hand.
  ERR_clear_error();
  std::u16string Wide = Utf8ToUtf16(Name);
  if (Wide.size() > 255) {
    size_t Cut = 255;
    // Keeps a surrogate pair whole. If units 254 and 255 form one character, unit 254 is a high
    // surrogate and Cut drops to 254, leaving the character out instead of half of it.
    if (Wide[Cut - 1] >= 0xD800 && Wide[Cut - 1] < 0xDC00) --Cut;
    Wide.resize(Cut);
  }
  return Utf16ToUtf8(Wide);
}

std::string TCertificate::Der() const {
  // With a null pointer i2d_X509 allocates the buffer itself, and the caller has to free it.
  unsigned char* Out = nullptr;
  const int Length = i2d_X509(impl_->Certificate.get(), &Out);
  if (Length <= 0) return {};
  std::string Bytes(reinterpret_cast<const char*>(Out), static_cast<size_t>(Length));
  OPENSSL_free(Out);
  return Bytes;
}

std::unique_ptr<TCertificateStore> TCertificateStore::ImportPfx(const void* Data, size_t Size,
                                                                const std::string& Password, TPfxResult* Result,
                                                                uint64_t IterationLimit) {
  std::vector<PCertificate> Certificates;
  const TPfxResult R = Import(Data, Size, Password, IterationLimit, Certificates);
  if (Result) *Result = R;
  // Ok says that the file was read, not that it holds a key or even a certificate: the store may
  // be empty.
  if (R != TPfxResult::Ok) return nullptr;
  auto Store = std::make_unique<TCertificateStore>();
  Store->certificates_ = std::move(Certificates);
  return Store;
}

std::unique_ptr<TCertificateStore> TCertificateStore::OpenPfxFile(const std::string& FileName,
                                                                  const std::string& Password, TPfxResult* Result) {
  std::ifstream In(FileName, std::ios::binary);
  if (!In) {
    if (Result) *Result = TPfxResult::Unreadable;
    return nullptr;
  }
  // One byte more than allowed tells a file that is too large without reading all of it.
  std::string Bytes(kMaxPfxBytes + 1, '\0');
  In.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // A file shorter than the buffer sets the end and fail flags, which is the normal case, so only
  // bad() counts as an error. gcount() then gives the true size; an empty file goes on with 0
  // bytes and ends as NotPfx.
  if (In.bad()) {
    if (Result) *Result = TPfxResult::Unreadable;
    return nullptr;
  }
  Bytes.resize(static_cast<size_t>(In.gcount()));
  return ImportPfx(Bytes.data(), Bytes.size(), Password, Result);
}

PCertificate TCertificateStore::FirstWithPrivateKey() const {
  // Null when no certificate has a key, so the caller has to test the result before signing.
  for (const auto& C : certificates_)
    if (C->HasPrivateKey()) return C;
  return nullptr;
}

std::string SignPkcs7(const TCertificate& Signer, const void* Data, size_t Size, bool Detached) {
  const TCertificate::Impl& S = Signer.Data();
  // The size goes to OpenSSL as an int, hence the upper bound. A missing key and a failed signing
  // step both give an empty string; a failed allocation of the input BIO throws instead.
  if (!S.Key || Size > INT_MAX || (!Data && Size > 0)) return {};
  TContextScope Scope;
  // BIO_new_mem_buf refuses a null pointer, which would look like a lack of memory below. An empty
  // message therefore points at this byte with length 0.
  static const char Empty = 0;
  TOwned<BIO> In(BIO_new_mem_buf(Size ? Data : &Empty, static_cast<int>(Size)));
  if (!In) throw std::bad_alloc();
  // PARTIAL leaves the message open, so that the signer can be added with a chosen digest before
  // PKCS7_final completes it. BINARY keeps line ends as they are, and NOATTR makes the signature
  // cover the content directly, without signed attributes such as a signing time. DETACHED leaves
  // the content out of the result.
  const int Flags = PKCS7_BINARY | PKCS7_NOATTR | PKCS7_NOSMIMECAP | PKCS7_PARTIAL | (Detached ? PKCS7_DETACHED : 0);
  TOwned<PKCS7> Message(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, Flags));
  if (!Message) return {};
  // Adds the signer's certificate to the message too. The signer info returned belongs to Message
  // and is not freed here.
  if (!PKCS7_sign_add_signer(Message.get(), S.Certificate.get(), S.Key.get(), EVP_sha1(), Flags)) return {};
  if (PKCS7_final(Message.get(), In.get(), Flags) != 1) return {};
  unsigned char* Out = nullptr;
  const int Length = i2d_PKCS7(Message.get(), &Out);
  if (Length <= 0) return {};
  std::string Der(reinterpret_cast<const char*>(Out), static_cast<size_t>(Length));
  OPENSSL_free(Out);
  return Der;
}

}  // namespace platform::crypto
