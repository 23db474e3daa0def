// Makes the program's data folder at build time: the language files and help pages from the texts in
// app/data, and every picture of the program (QMD_*), drawn here with cairo at the sizes the windows
// show them. Usage: make_app_data TEXTS.tsv HELP.tsv DATA_FOLDER
#include <cairo.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<std::string>> ReadTable(const std::string& File) {
  std::ifstream In(File, std::ios::binary);
  std::vector<std::vector<std::string>> Rows;
  for (std::string Line; std::getline(In, Line);) {
    if (Line.empty() || Line[0] == '#') continue;
    std::vector<std::string> Cells;
    std::stringstream S(Line);
    for (std::string Cell; std::getline(S, Cell, '\t');) Cells.push_back(Cell);
    Rows.push_back(Cells);
  }
  return Rows;
}

void MakeFolder(const std::string& Path) {
  std::string Part;
  std::stringstream S(Path);
  for (std::string Piece; std::getline(S, Piece, '/');) {
    Part += Piece + "/";
    mkdir(Part.c_str(), 0755);
  }
}

bool WriteIfChanged(const std::string& Path, const std::string& Bytes) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Old;
  Old << In.rdbuf();
  if (In && Old.str() == Bytes) return true;
  std::ofstream Out(Path, std::ios::binary);
  Out << Bytes;
  return bool(Out);
}

std::string Html(const std::string& S) {
  std::string Out;
  for (char C : S) {
    if (C == '<')
      Out += "&lt;";
    else if (C == '>')
      Out += "&gt;";
    else if (C == '&')
      Out += "&amp;";
    else
      Out += C;
  }
  return Out;
}

bool LanguageFiles(const std::string& Texts, const std::string& Help, const std::string& Data) {
  const auto Rows = ReadTable(Texts);
  for (size_t Column : {size_t(1), size_t(2)}) {
    const std::string Code = Column == 1 ? "EN" : "FR";
    std::string File = "; Quillmark language file: " + Code + "\r\n[Texts]\r\n";
    for (const auto& R : Rows)
      if (R.size() > Column) File += R[0] + "=" + R[Column] + "\r\n";
    const std::string Folder = Data + "/NLS/" + Code;
    MakeFolder(Folder + "/Help");
    // The French file carries the UTF-8 mark its accents need; the English one is plain ASCII.
    if (!WriteIfChanged(Folder + "/" + Code + "_Quillmark.nls", (Column == 2 ? "\xEF\xBB\xBF" : "") + File))
      return false;
  }
  for (const auto& R : ReadTable(Help)) {
    if (R.size() < 3) continue;
    std::string Page = "<!DOCTYPE html>\n<html lang=\"" + R[0] + "\"><head><meta charset=\"utf-8\"><title>" +
                       Html(R[1]) + "</title></head>\n<body><h1>" + Html(R[1]) + "</h1>\n";
    for (size_t i = 2; i < R.size(); ++i) Page += "<p>" + Html(R[i]) + "</p>\n";
    Page += "</body></html>\n";
    const std::string Folder = Data + "/NLS/" + R[0] + "/Help/";
    MakeFolder(Folder);
    if (!WriteIfChanged(Folder + R[0] + "_QuillmarkDesk.html", Page) ||
        !WriteIfChanged(Folder + R[0] + "_Quillmark.html", Page))
      return false;
  }
  return true;
}

// ---- pictures ----

using TDraw = std::function<void(cairo_t*, double)>;

void Rgb(cairo_t* C, uint32_t Hex) {
  cairo_set_source_rgb(C, (Hex >> 16 & 0xFF) / 255.0, (Hex >> 8 & 0xFF) / 255.0, (Hex & 0xFF) / 255.0);
}

void RoundedSquare(cairo_t* C, double S, uint32_t Fill) {
  const double R = S * 0.18, M = S * 0.06;
  cairo_new_sub_path(C);
  cairo_arc(C, S - M - R, M + R, R, -M_PI / 2, 0);
  cairo_arc(C, S - M - R, S - M - R, R, 0, M_PI / 2);
  cairo_arc(C, M + R, S - M - R, R, M_PI / 2, M_PI);
  cairo_arc(C, M + R, M + R, R, M_PI, 3 * M_PI / 2);
  cairo_close_path(C);
  Rgb(C, Fill);
  cairo_fill_preserve(C);
  Rgb(C, 0x404040);
  cairo_set_line_width(C, std::max(1.0, S / 32));
  cairo_stroke(C);
}

void Triangle(cairo_t* C, double X0, double Y0, double X1, double Y1, double X2, double Y2, uint32_t Fill) {
  cairo_move_to(C, X0, Y0);
  cairo_line_to(C, X1, Y1);
  cairo_line_to(C, X2, Y2);
  cairo_close_path(C);
  Rgb(C, Fill);
  cairo_fill(C);
}

void Cross(cairo_t* C, double S, double Inset, uint32_t Colour, double Width) {
  Rgb(C, Colour);
  cairo_set_line_width(C, Width);
  cairo_set_line_cap(C, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(C, Inset, Inset);
  cairo_line_to(C, S - Inset, S - Inset);
  cairo_move_to(C, S - Inset, Inset);
  cairo_line_to(C, Inset, S - Inset);
  cairo_stroke(C);
}

void Disc(cairo_t* C, double S, uint32_t Fill) {
  cairo_arc(C, S / 2, S / 2, S * 0.45, 0, 2 * M_PI);
  Rgb(C, Fill);
  cairo_fill_preserve(C);
  Rgb(C, 0x303030);
  cairo_set_line_width(C, std::max(1.0, S / 32));
  cairo_stroke(C);
}

void Page(cairo_t* C, double S, uint32_t Band) {
  const double L = S * 0.2, T = S * 0.1, R = S * 0.8, B = S * 0.9, F = S * 0.2;
  cairo_move_to(C, L, T);
  cairo_line_to(C, R - F, T);
  cairo_line_to(C, R, T + F);
  cairo_line_to(C, R, B);
  cairo_line_to(C, L, B);
  cairo_close_path(C);
  Rgb(C, 0xFFFFFF);
  cairo_fill_preserve(C);
  Rgb(C, 0x404040);
  cairo_set_line_width(C, std::max(1.0, S / 24));
  cairo_stroke(C);
  Rgb(C, Band);
  cairo_rectangle(C, L + S * 0.05, S * 0.55, R - L - S * 0.1, S * 0.15);
  cairo_fill(C);
}

void CurvedArrow(cairo_t* C, double S, bool Clockwise, uint32_t Colour) {
  Rgb(C, Colour);
  cairo_set_line_width(C, S / 10);
  const double A0 = Clockwise ? M_PI : 0, A1 = Clockwise ? 2 * M_PI : M_PI;
  if (Clockwise)
    cairo_arc(C, S / 2, S * 0.55, S * 0.3, A0, A1);
  else
    cairo_arc_negative(C, S / 2, S * 0.55, S * 0.3, A0 + 2 * M_PI, A1);
  cairo_stroke(C);
  const double X = Clockwise ? S * 0.8 : S * 0.2;
  Triangle(C, X - S * 0.12, S * 0.5, X + S * 0.12, S * 0.5, X, S * 0.7, Colour);
}

// A rectangle at (X, Y), W wide and H high (fractions of S), filled with Colour.
void FillRect(cairo_t* C, double S, double X, double Y, double W, double H, uint32_t Colour) {
  Rgb(C, Colour);
  cairo_rectangle(C, S * X, S * Y, S * W, S * H);
  cairo_fill(C);
}

// The tools' colour, and how a disabled tool is drawn.
constexpr uint32_t kBlue = 0x2070D0, kGrey = 0xA0A0A0;

// ---- the pictures' drawings, each into a square of side S; the makers take what their pictures
// vary in ----

// A page turner: a triangle pointing left or right on a light button.
TDraw Arrow(bool Left, uint32_t Colour) {
  return [=](cairo_t* C, double S) {
    RoundedSquare(C, S, 0xF0F0F0);
    if (Left)
      Triangle(C, S * 0.25, S / 2, S * 0.7, S * 0.2, S * 0.7, S * 0.8, Colour);
    else
      Triangle(C, S * 0.75, S / 2, S * 0.3, S * 0.2, S * 0.3, S * 0.8, Colour);
  };
}

// Rewind or fast forward: two triangles.
TDraw DoubleArrow(bool Left, uint32_t Colour) {
  return [=](cairo_t* C, double S) {
    for (double O : {0.0, 0.3}) {
      const double X = Left ? S * (0.15 + O) : S * (0.85 - O);
      Triangle(C, X, S / 2, X + (Left ? 1 : -1) * S * 0.3, S * 0.2, X + (Left ? 1 : -1) * S * 0.3, S * 0.8, Colour);
    }
  };
}

TDraw Pin(uint32_t Head) {
  return [=](cairo_t* C, double S) {
    Rgb(C, 0x404040);
    cairo_set_line_width(C, S / 12);
    cairo_move_to(C, S / 2, S * 0.45);
    cairo_line_to(C, S / 2, S * 0.95);
    cairo_stroke(C);
    cairo_arc(C, S / 2, S * 0.3, S * 0.22, 0, 2 * M_PI);
    Rgb(C, Head);
    cairo_fill(C);
  };
}

// Save, and with a pencil at its corner, Save As.
TDraw Floppy(bool Pencil) {
  return [=](cairo_t* C, double S) {
    RoundedSquare(C, S, 0x3060C0);
    FillRect(C, S, 0.25, 0.12, 0.5, 0.3, 0xFFFFFF);
    FillRect(C, S, 0.3, 0.6, 0.4, 0.28, 0x202020);
    if (Pencil) Triangle(C, S * 0.95, S * 0.55, S * 0.55, S * 0.95, S * 0.95, S * 0.95, 0xF0B000);
  };
}

// An object kind of the editor's lists: a white square on the kind's colour.
TDraw Item(uint32_t Colour) {
  return [=](cairo_t* C, double S) {
    RoundedSquare(C, S, Colour);
    FillRect(C, S, 0.3, 0.3, 0.4, 0.4, 0xFFFFFF);
  };
}

// The message boxes' signs.
enum class TSign { Information, Warning, Question, Error };

// A bar and a dot: "i" standing on the dot's top, "!" hanging above it.
void BarAndDot(cairo_t* C, double S, bool Info) {
  cairo_rectangle(C, S * 0.44, S * (Info ? 0.42 : 0.3), S * 0.12, S * 0.34);
  cairo_fill(C);
  cairo_arc(C, S / 2, S * (Info ? 0.28 : 0.76), S * 0.07, 0, 2 * M_PI);
  cairo_fill(C);
}

// "?": a hook and a dot.
void HookAndDot(cairo_t* C, double S) {
  cairo_set_line_width(C, S * 0.1);
  cairo_arc(C, S / 2, S * 0.38, S * 0.14, M_PI, 2.3 * M_PI);
  cairo_line_to(C, S / 2, S * 0.62);
  cairo_stroke(C);
  cairo_arc(C, S / 2, S * 0.76, S * 0.06, 0, 2 * M_PI);
  cairo_fill(C);
}

// A warning stands in a triangle, dark on light; the other signs in a disc, white.
TDraw Sign(uint32_t Fill, TSign Kind) {
  return [=](cairo_t* C, double S) {
    if (Kind == TSign::Warning)
      Triangle(C, S / 2, S * 0.06, S * 0.96, S * 0.92, S * 0.04, S * 0.92, Fill);
    else
      Disc(C, S, Fill);
    const uint32_t Ink = Kind == TSign::Warning ? 0x202020 : 0xFFFFFF;
    Rgb(C, Ink);
    if (Kind == TSign::Information || Kind == TSign::Warning)
      BarAndDot(C, S, Kind == TSign::Information);
    else if (Kind == TSign::Question)
      HookAndDot(C, S);
    else
      Cross(C, S, S * 0.3, Ink, S * 0.1);
  };
}

void RenameDraw(cairo_t* C, double S) {
  RoundedSquare(C, S, 0xF0F0F0);
  Triangle(C, S * 0.8, S * 0.15, S * 0.2, S * 0.75, S * 0.3, S * 0.85, 0xE09000);
}

void CloseDraw(cairo_t* C, double S) {
  RoundedSquare(C, S, 0xF0F0F0);
  Cross(C, S, S * 0.3, 0x404040, S / 8);
}

// A plus centred on (X, Y), its bars Length long and Thickness thick (fractions of S).
void Plus(cairo_t* C, double S, double X, double Y, double Length, double Thickness, uint32_t Colour) {
  Rgb(C, Colour);
  cairo_rectangle(C, S * (X - Thickness / 2), S * (Y - Length / 2), S * Thickness, S * Length);
  cairo_rectangle(C, S * (X - Length / 2), S * (Y - Thickness / 2), S * Length, S * Thickness);
  cairo_fill(C);
}

// Place an object: a white plus on green.
void PlaceObjectDraw(cairo_t* C, double S) {
  RoundedSquare(C, S, 0x30A030);
  Plus(C, S, 0.5, 0.5, 0.6, 0.16, 0xFFFFFF);
}

// Eight dots around a ring, shading from blue.
void ProcessingDraw(cairo_t* C, double S) {
  for (int i = 0; i < 8; ++i) {
    const double A = i * M_PI / 4;
    cairo_arc(C, S / 2 + std::cos(A) * S * 0.32, S / 2 + std::sin(A) * S * 0.32, S * 0.07, 0, 2 * M_PI);
    Rgb(C, kBlue + uint32_t(i) * 0x101000);
    cairo_fill(C);
  }
}

void CancelDraw(cairo_t* C, double S) {
  Disc(C, S, 0xC02020);
  Cross(C, S, S * 0.3, 0xFFFFFF, S / 8);
}

// A page with a green plus at its top right.
void NewPDFDraw(cairo_t* C, double S) {
  Page(C, S, 0xC02020);
  Plus(C, S, 0.67, 0.19, 0.34, 0.1, 0x30A030);
}

// A folder.
void LoadPDFDraw(cairo_t* C, double S) {
  FillRect(C, S, 0.08, 0.25, 0.84, 0.6, 0xE0B040);
  FillRect(C, S, 0.08, 0.18, 0.35, 0.1, 0xC09020);
}

// A picture: a mountain under the sun.
void ImportDraw(cairo_t* C, double S) {
  RoundedSquare(C, S, 0xFFFFFF);
  Triangle(C, S * 0.15, S * 0.8, S * 0.45, S * 0.35, S * 0.7, S * 0.8, 0x30A030);
  cairo_arc(C, S * 0.7, S * 0.3, S * 0.1, 0, 2 * M_PI);
  Rgb(C, 0xF0C020);
  cairo_fill(C);
}

void FlipDraw(cairo_t* C, double S) {
  CurvedArrow(C, S, true, kBlue);
  Triangle(C, S * 0.1, S * 0.85, S * 0.9, S * 0.85, S * 0.5, S * 0.95, kBlue);
}

// A door and an arrow out of it.
void ExitDraw(cairo_t* C, double S) {
  FillRect(C, S, 0.15, 0.1, 0.45, 0.8, 0x805020);
  Triangle(C, S * 0.95, S / 2, S * 0.65, S * 0.3, S * 0.65, S * 0.7, 0x30A030);
}

struct TPictureSpec {
  const char* Name;
  int Size;
  TDraw Draw;
};

std::vector<TPictureSpec> Pictures() {
  return {
      {"QMD_Left128.png", 128, Arrow(true, kBlue)},
      {"QMD_Right128.png", 128, Arrow(false, kBlue)},
      {"QMD_PinUp24.png", 24, Pin(0x30A030)},
      {"QMD_PinDown24.png", 24, Pin(0xD03030)},
      {"QMD_PinDis24.png", 24, Pin(kGrey)},
      {"QMD_Rename24.png", 24, RenameDraw},
      {"QMD_Save24.png", 24, Floppy(false)},
      {"QMD_SaveAs24.png", 24, Floppy(true)},
      {"QMD_Delete24.png", 24, [](cairo_t* C, double S) { Cross(C, S, S * 0.2, 0xC02020, S / 6); }},
      {"QMD_Close24.png", 24, CloseDraw},
      {"QMD_Rwd27En.png", 27, DoubleArrow(true, kBlue)},
      {"QMD_Rwd27Dis.png", 27, DoubleArrow(true, kGrey)},
      {"QMD_Fwd27En.png", 27, DoubleArrow(false, kBlue)},
      {"QMD_Fwd27Dis.png", 27, DoubleArrow(false, kGrey)},
      {"QMD_PObj24.png", 24, PlaceObjectDraw},
      {"QMD_Note.png", 24, [](cairo_t* C, double S) { Page(C, S, 0xF0D000); }},
      {"QMD_MsgBoxInf.png", 64, Sign(0x2060C0, TSign::Information)},
      {"QMD_MsgBoxWar.png", 64, Sign(0xF0C020, TSign::Warning)},
      {"QMD_MsgBoxQue.png", 64, Sign(0x30A050, TSign::Question)},
      {"QMD_MsgBoxErr.png", 64, Sign(0xC02020, TSign::Error)},
      {"QMD_PDFIcon24.png", 32, [](cairo_t* C, double S) { Page(C, S, 0xC02020); }},
      {"QMD_Processing95.png", 48, ProcessingDraw},
      {"QMD_Cancel32.png", 32, CancelDraw},
      {"QMD_NewPDF48.png", 48, NewPDFDraw},
      {"QMD_LoadPDF48.png", 48, LoadPDFDraw},
      {"QMD_Import48.png", 48, ImportDraw},
      {"QMD_CCW9048.png", 48, [](cairo_t* C, double S) { CurvedArrow(C, S, false, kBlue); }},
      {"QMD_CW9048.png", 48, [](cairo_t* C, double S) { CurvedArrow(C, S, true, kBlue); }},
      {"QMD_Flip48.png", 48, FlipDraw},
      {"QMD_Delete48.png", 48, [](cairo_t* C, double S) { Cross(C, S, S * 0.2, 0xC02020, S / 7); }},
      {"QMD_Exit64.png", 64, ExitDraw},
      {"QMD_ItemMark.png", 24, Item(kBlue)},
      {"QMD_ItemSign.png", 24, Item(0x8040C0)},
      {"QMD_ItemRect.png", 24, Item(0xC02020)},
      {"QMD_ItemText.png", 24, Item(0x303030)},
      {"QMD_ItemNote.png", 24, Item(0xE0B000)},
      {"QMD_ItemStamp.png", 24, Item(0x30A030)},
      {"QMD_ItemDig.png", 24, Item(0x808080)},
  };
}

// The tool bar's pictures that a host-connected run shows disabled.
const char* const kDisabledForms[] = {"QMD_NewPDF48", "QMD_LoadPDF48", "QMD_Import48", "QMD_CCW9048",
                                      "QMD_CW9048",   "QMD_Flip48",    "QMD_Delete48", "QMD_Exit64"};

cairo_surface_t* Render(const TPictureSpec& P) {
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, P.Size, P.Size);
  cairo_t* C = cairo_create(Surface);
  P.Draw(C, P.Size);
  cairo_destroy(C);
  cairo_surface_flush(Surface);
  return Surface;
}

// Grey, half as opaque: the look of a disabled tool.
void MakeDisabled(cairo_surface_t* Surface) {
  uint8_t* Data = cairo_image_surface_get_data(Surface);
  const int Stride = cairo_image_surface_get_stride(Surface);
  for (int y = 0; y < cairo_image_surface_get_height(Surface); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(Surface); ++x) {
      uint8_t* P = Data + y * Stride + x * 4;  // premultiplied B, G, R, A
      const int Grey = (P[0] + P[1] + P[2]) / 3;
      P[0] = P[1] = P[2] = uint8_t(Grey / 2);
      P[3] = uint8_t(P[3] / 2);
    }
  cairo_surface_mark_dirty(Surface);
}

// A 24-bit bitmap cursor on white (the transparent colour): an arrow, with a plus for the copy cursor.
bool WriteCursor(const std::string& Path, bool Copy) {
  const int W = 32, H = 32;
  std::vector<uint8_t> Pixels(size_t(W) * H * 3, 255);
  auto Set = [&](int X, int Y) {
    if (X >= 0 && X < W && Y >= 0 && Y < H) {
      uint8_t* P = &Pixels[(size_t(H - 1 - Y) * W + X) * 3];  // bottom-up rows
      P[0] = P[1] = P[2] = 0;
    }
  };
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x <= y / 2 + 1 && x < 12; ++x) Set(x + 4, y + 2);
  for (int y = 18; y < 26; ++y) Set(8, y), Set(9, y);
  if (Copy)
    for (int i = 18; i < 30; ++i) Set(i, 23), Set(i, 24), Set(23, i), Set(24, i);
  std::string F = "BM";
  auto U32 = [&](uint32_t V) {
    for (int i = 0; i < 4; ++i) F += char(V >> (8 * i) & 0xFF);
  };
  auto U16 = [&](uint16_t V) {
    F += char(V & 0xFF);
    F += char(V >> 8);
  };
  U32(uint32_t(54 + Pixels.size()));
  U32(0);
  U32(54);
  U32(40);
  U32(W);
  U32(H);
  U16(1);
  U16(24);
  U32(0);
  U32(uint32_t(Pixels.size()));
  U32(3780);
  U32(3780);
  U32(0);
  U32(0);
  F.append(reinterpret_cast<const char*>(Pixels.data()), Pixels.size());
  return WriteIfChanged(Path, F);
}

bool MakePictures(const std::string& Data) {
  const std::string Folder = Data + "/Images/";
  MakeFolder(Folder);
  for (const TPictureSpec& P : Pictures()) {
    cairo_surface_t* S = Render(P);
    bool Ok = cairo_surface_write_to_png(S, (Folder + P.Name).c_str()) == CAIRO_STATUS_SUCCESS;
    const std::string Base = std::string(P.Name).substr(0, std::string(P.Name).size() - 4);
    for (const char* D : kDisabledForms)
      if (Base == D) {
        MakeDisabled(S);
        Ok = Ok && cairo_surface_write_to_png(S, (Folder + Base + "_Disabled.png").c_str()) == CAIRO_STATUS_SUCCESS;
      }
    cairo_surface_destroy(S);
    if (!Ok) return false;
  }
  return WriteCursor(Folder + "QMD_cursorMove.bmp", false) && WriteCursor(Folder + "QMD_cursorCopy.bmp", true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_app_data TEXTS.tsv HELP.tsv DATA_FOLDER\n";
    return 2;
  }
  if (!LanguageFiles(argv[1], argv[2], argv[3]) || !MakePictures(argv[3])) {
    std::cerr << "make_app_data: cannot write into " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
