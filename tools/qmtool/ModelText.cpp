// qmtool modelfonts [--password P] FILE PAGE: the fonts of a page's resources as the object-level
// model reads them: {"fonts":[{"name","subtype","type","basefont","embed","encoding","cmap",
// "vertical","bold","missingWidth"}]}. PAGE "all" loads the fonts of every page, one page after the
// other (each page's fonts are let go before the next), and prints only {"pages":n,"fonts":m} (the
// benchmark's form).
//
// qmtool modeltext [--password P] FILE PAGE: the strings the page's content shows directly (Tj, TJ,
// ' and "; forms are not entered), read with the object layer's lexer and decoded by their fonts:
// {"glyphs":[{"font","code","unicode","advance"}]}, the advance in text space per unit of font size.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "objlib/cos/file/Lexer.h"
#include "objlib/cos/file/StreamDecode.h"
#include "objlib/cos/objects/ByteStreams.h"
#include "objlib/cos/objects/ObjlibLimits.h"
#include "objlib/cos/objects/StreamObject.h"
#include "objlib/model/document/Document.h"
#include "objlib/model/fonts/Font.h"
#include "objlib/model/pages/Page.h"
#include "objlib/model/pages/Resources.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/CosArgs.h"
#include "tools/qmtool/Json.h"

namespace model_text_cmd {

using namespace objlib;

struct TModelPage {
  std::unique_ptr<platform::TFileStream> In;
  std::unique_ptr<TvnPDDocument> Doc;
  TvnPDPage* Page = nullptr;
  bool AllPages = false;  // PAGE was "all"
};

// Opens FILE and finds PAGE; an exit code other than 0 on failure.
int OpenPage(const qmtool::Args& A, const char* Usage, TModelPage& Out) {
  qmtool::CosArgs Args;
  if (!qmtool::ParseCosArgs(A, Args, true) || Args.engine || Args.files.size() != 2) return qmtool::Fail(2, Usage);
  const std::string& File = Args.files[0];
  char* End = nullptr;
  const bool All = Args.files[1] == "all";
  Out.AllPages = All;
  const long Number = All ? 1 : std::strtol(Args.files[1].c_str(), &End, 10);
  if (!All && (End == Args.files[1].c_str() || *End != '\0' || Number < 1)) return qmtool::Fail(2, Usage);
  try {
    Out.In = std::make_unique<platform::TFileStream>(File, platform::fmOpenRead | platform::fmShareDenyWrite);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    return qmtool::Fail(2, File + ": " + E.what());
  }
  Out.Doc = std::make_unique<TvnPDDocument>();
  Out.Doc->SetPassword(qmtool::SecurityPassword(Args.password));
  Out.Doc->Open(Out.In.get());
  if (Number > Out.Doc->GetPageCount()) return qmtool::Fail(1, File + ": no page " + Args.files[1]);
  Out.Page = Out.Doc->GetPage(int32_t(Number));
  if (Out.Page == nullptr) return qmtool::Fail(1, File + ": no page " + Args.files[1]);
  return 0;
}

// The page's content streams decoded and joined by line feeds; a stream that does not decode adds
// what decoded before the damage.
std::string PageContent(TvnPDPage& Page) {
  std::string All;
  TvnPDBaseObject* Contents = Page.GetDict() != nullptr ? Page.GetDict()->Lookup("Contents") : nullptr;
  std::vector<TvnPDBaseObject*> Streams;
  if (Contents != nullptr && Contents->IsStream()) Streams.push_back(Contents);
  if (TvnPDArray* List = AsArray(Contents))
    for (int32_t I = 0; I < List->GetCount(); ++I) Streams.push_back(List->Get(I));
  for (TvnPDBaseObject* S : Streams) {
    if (S == nullptr || !S->IsStream()) continue;
    std::string Data;
    DecodeStreamData(*static_cast<TvnPDStream*>(S), ObjlibLimits().MaxDecodedStreamSize, Data);
    All += Data;
    All += '\n';
  }
  return All;
}

std::string HexBytes(const std::string& Digits) {
  std::string Out;
  int High = -1;
  for (char C : Digits) {
    int V = C >= '0' && C <= '9'   ? C - '0'
            : C >= 'a' && C <= 'f' ? C - 'a' + 10
            : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                   : -1;
    if (V < 0) continue;
    if (High < 0) {
      High = V;
    } else {
      Out += char(High << 4 | V);
      High = -1;
    }
  }
  if (High >= 0) Out += char(High << 4);
  return Out;
}

std::string UnicodeJson(uint32_t Value) {
  if (Value == 0 || Value > 0x10FFFF || (Value >= 0xD800 && Value < 0xE000)) return "null";
  std::string Utf8;
  platform::AppendUtf8(Utf8, Value);
  return qmtool::JsonWide(platform::Utf8ToUtf16(Utf8));
}

int RunModelFonts(const qmtool::Args& A) {
  TModelPage P;
  if (const int Code = OpenPage(A, "usage: modelfonts [--password P] FILE PAGE", P)) return Code;
  if (P.AllPages) {
    const int32_t Pages = P.Doc->GetPageCount();
    int64_t Count = 0;
    for (int32_t N = 1; N <= Pages; ++N)
      if (TvnPDPage* Page = P.Doc->GetPage(N))
        if (TvnPDResource* R = Page->GetResources()) {
          Count += R->GetFontCount();
          // Done with this page's fonts, as a reader going page by page is: the next use reloads them.
          R->UpdateDict();
        }
    std::printf("{\"pages\":%d,\"fonts\":%lld}\n", Pages, static_cast<long long>(Count));
    return 0;
  }
  std::string Out = "{\"fonts\":[";
  if (TvnPDResource* R = P.Page->GetResources()) {
    R->GetFontCount();
    bool First = true;
    if (const auto* Fonts = R->GetFonts())
      for (const auto& F : *Fonts) {
        Out += First ? "" : ",";
        First = false;
        const std::string Subtype = F->GetDict() != nullptr ? NameOf(F->GetDict()->Lookup("Subtype")) : std::string();
        Out += "{\"name\":" + qmtool::JsonBytes(F->ResourceName) + ",\"subtype\":" + qmtool::JsonBytes(Subtype) +
               ",\"type\":" + std::to_string(F->FontType) + ",\"basefont\":" + qmtool::JsonBytes(F->BaseFont) +
               ",\"embed\":" + std::to_string(F->EmbedState) + ",\"encoding\":" + qmtool::JsonBytes(F->EncodingName) +
               ",\"cmap\":" + (F->IsMultiByte() ? qmtool::JsonBytes(F->EncodingName) : std::string("null")) +
               ",\"vertical\":" + (F->IsVertical() ? "true" : "false") +
               ",\"bold\":" + (F->IsBold() ? "true" : "false") +
               ",\"missingWidth\":" + std::to_string(F->MissingWidth) + "}";
      }
  }
  Out += "]}\n";
  std::fputs(Out.c_str(), stdout);
  return 0;
}

// Skips an inline image's data: past the first "EI" that stands between white space (or the end).
void SkipInlineImage(TvnPDLexer& Lexer) {
  int Prev2 = ' ', Prev = -1;
  for (int C = Lexer.GetChar(); C >= 0; C = Lexer.GetChar()) {
    if (Prev == 'I' && Prev2 == 'E' && IsPDFWhiteSpaceByte(C)) return;
    Prev2 = Prev;
    Prev = C;
    if (Prev2 == 'E' && Prev == 'I' && Lexer.LookChar() < 0) return;
  }
}

int RunModelText(const qmtool::Args& A) {
  TModelPage P;
  if (const int Code = OpenPage(A, "usage: modeltext [--password P] FILE PAGE", P)) return Code;
  if (P.AllPages) return qmtool::Fail(2, "usage: modeltext [--password P] FILE PAGE");
  TvnPDResource* R = P.Page->GetResources();
  auto* Source = new TvnMemoryStream;
  Source->WriteString(PageContent(*P.Page));
  Source->Reset();
  TvnPDLexer Lexer(Source, true);
  std::vector<TvnPDToken> Operands;
  TvnPDFont* Font = nullptr;
  std::string FontName;
  std::string Out = "{\"glyphs\":[";
  bool First = true;
  const auto Show = [&](const std::string& Bytes) {
    if (Font == nullptr) return;
    for (size_t I = 0; I < Bytes.size();) {
      TvnCharInfo Info;
      Font->DecodeChar(Bytes, I, Info);
      Out += First ? "" : ",";
      First = false;
      Out += "{\"font\":" + qmtool::JsonBytes(FontName) + ",\"code\":" + std::to_string(Info.Code) +
             ",\"unicode\":" + UnicodeJson(Info.Value) +
             ",\"advance\":" + qmtool::JsonNumber(Font->IsVertical() ? Info.AdvanceY : Info.AdvanceX) + "}";
      I += size_t(std::max(1, Info.BytesUsed));
    }
  };
  const auto StringOf = [](const TvnPDToken& T) {
    return T.Kind == TvnPDTokenKind::HexString ? HexBytes(T.Text) : T.Text;
  };
  const auto IsString = [](const TvnPDToken& T) {
    return T.Kind == TvnPDTokenKind::String || T.Kind == TvnPDTokenKind::HexString;
  };
  TvnPDToken T;
  for (;;) {
    Lexer.NextToken(T);
    if (T.Kind == TvnPDTokenKind::EndOfFile) break;
    if (T.Kind != TvnPDTokenKind::Command || T.Text == "[" || T.Text == "]" || T.Text == "<<" || T.Text == ">>") {
      // An operand list past any real operator's is a damaged stream: keep its end only.
      if (Operands.size() >= 4096) Operands.erase(Operands.begin(), Operands.begin() + 2048);
      Operands.push_back(T);
      continue;
    }
    const std::string& Op = T.Text;
    if (Op == "Tf" && Operands.size() >= 2 && Operands[Operands.size() - 2].Kind == TvnPDTokenKind::Name) {
      FontName = TvnPDName::DecodeEscapes(Operands[Operands.size() - 2].Text);
      Font = R != nullptr ? R->GetFont(FontName) : nullptr;
    } else if ((Op == "Tj" || Op == "'") && !Operands.empty() && IsString(Operands.back())) {
      Show(StringOf(Operands.back()));
    } else if (Op == "\"" && !Operands.empty() && IsString(Operands.back())) {
      Show(StringOf(Operands.back()));
    } else if (Op == "TJ") {
      for (const TvnPDToken& O : Operands)
        if (IsString(O)) Show(StringOf(O));
    } else if (Op == "ID") {
      SkipInlineImage(Lexer);
    }
    Operands.clear();
  }
  Out += "]}\n";
  std::fputs(Out.c_str(), stdout);
  return 0;
}

int Guarded(int (*Run)(const qmtool::Args&), const qmtool::Args& A) {
  try {
    return Run(A);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& E) {
    return qmtool::Fail(1, E.what());
  }
}

}  // namespace model_text_cmd

QMTOOL_COMMAND(modelfonts, "modelfonts", "[--password P] FILE PAGE",
               [](const qmtool::Args& A) { return model_text_cmd::Guarded(model_text_cmd::RunModelFonts, A); });
QMTOOL_COMMAND(modeltext, "modeltext", "[--password P] FILE PAGE",
               [](const qmtool::Args& A) { return model_text_cmd::Guarded(model_text_cmd::RunModelText, A); });
