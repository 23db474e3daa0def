// qmtool pconfig FILE: the page editor's favorites file as one JSON object with the fields of its
// kind, e.g. {"name":"Approved","kind":5,"font":{...},"back":"$00FFFFFF","title":"APPROVED",...}.
// Colours are "$" and eight hexadecimal digits; texts are the file's UTF-8. Exit 1 with the reason
// for a file that cannot be read or is refused, 2 for usage.
#include <cstdio>
#include <string>

#include "app/workspace/objects/DataProperties.h"
#include "platform/rtl/StrUtils.h"
#include "tools/qmtool/Command.h"
#include "tools/qmtool/Json.h"

namespace {

// The result carries its own JSON quotes and escapes, so callers join it in as it is.
std::string Text(const std::string& S) { return qmtool::JsonWide(platform::Utf8ToUtf16(S)); }

// JSON has no hexadecimal numbers, so the colour becomes a quoted string: 0x0000FF80 gives
// "$0000FF80". With both quotes and the closing zero that is 12 bytes, within Buf.
std::string Color(uint32_t C) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "\"$%08X\"", C);
  return Buf;
}

// Bold and Italic pass through std::to_string, so they come out as digits, not as true or false.
std::string Font(const app::TPropFont& F) {
  return "{\"name\":" + Text(F.Name) + ",\"size\":" + std::to_string(F.Size) + ",\"bold\":" + std::to_string(F.Bold) +
         ",\"italic\":" + std::to_string(F.Italic) + ",\"color\":" + Color(F.Color) + "}";
}

// Name and kind open the object for every kind; properties that match no branch below end with
// just these two.
std::string Json(const app::TDataProperties& P) {
  std::string J = "{\"name\":" + Text(P.Name) + ",\"kind\":" + std::to_string(P.Kind);
  // Puts a comma before each member, which is right only because J already holds the name and
  // kind. Value must be finished JSON, and Name is not escaped, so it has to be a plain literal.
  const auto Field = [&J](const char* Name, const std::string& Value) {
    J += ",\"" + std::string(Name) + "\":" + Value;
  };
  const auto Number = [&Field](const char* Name, int64_t Value) { Field(Name, std::to_string(Value)); };
  // Each As call is tested as a pointer, and the first that is not null picks the fields.
  if (const auto* M = P.AsMark()) {
    Field("picture", Text(app::PictureFileName(M->Picture)));
    Field("aspect_ratio", qmtool::JsonNumber(M->AspectRatio));
    Number("transparency", M->Transparency);
    Number("width_ratio", M->WidthRatio);
  } else if (const auto* S = P.AsSign()) {
    Field("font", Font(S->Font));
    Field("text", Text(S->Text));
    Field("picture", Text(app::PictureFileName(S->Picture)));
    Field("aspect_ratio", qmtool::JsonNumber(S->AspectRatio));
    Number("transparency", S->Transparency);
    Number("width_ratio", S->WidthRatio);
  } else if (const auto* R = P.AsRect()) {
    Number("outline_width", R->OutlineWidth);
    Field("border", Color(R->BorderColor));
    Field("fill", Color(R->FillColor));
    Number("transparency", R->Transparency);
  } else if (const auto* T = P.AsText()) {
    Field("font", Font(T->Font));
    Field("text", Text(T->Text));
    Number("transparency", T->Transparency);
  } else if (const auto* N = P.AsNote()) {
    Number("note_type", N->NoteType);
    Number("show_date", N->ShowDate);
    Number("open", N->Open);
    Field("color", Color(N->Color));
    Field("title", Text(N->Title));
    Field("content", Text(N->Content));
  } else if (const auto* St = P.AsStamp()) {
    Field("font", Font(St->Font));
    Field("back", Color(St->BackColor));
    Field("title", Text(St->Title));
    Field("content", Text(St->Content));
    Number("transparency", St->Transparency);
  }
  return J + "}";
}

// An argument starting with "--" is taken for an option and refused; a file named that way can be
// given as "./--name".
int RunPConfig(const qmtool::Args& a) {
  const char* usage = "usage: pconfig FILE";
  if (a.size() != 1 || a[0].rfind("--", 0) == 0) return qmtool::Fail(2, usage);
  std::unique_ptr<app::TDataProperties> P;
  try {
    P = app::LoadDataProperties(a[0]);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is itself a std::exception, so it must be caught first, or running out of
    // memory would be reported as a refused file.
    throw;
  } catch (const std::exception& e) {
    return qmtool::Fail(1, e.what());
  }
  // The object is complete before anything is printed, so a failed load leaves standard output
  // empty.
  std::printf("%s\n", Json(*P).c_str());
  return 0;
}

}  // namespace

QMTOOL_COMMAND(pconfig, "pconfig", "FILE", RunPConfig);
