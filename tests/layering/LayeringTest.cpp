// The layers of the tree, read from the include lines: a library includes only what lies below it,
// and only the application touches Qt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The engine's layers from the bottom up: a unit includes its own layer and those below it. Inside
// render the rooms are layered the same way, the door (the renderer and its page entry points, at
// render's root) on top.
const char* const kEngineLayers[] = {"core", "codecs", "render", "api"};
const char* const kRenderRooms[] = {"paint", "devices", "images", "fonts", "content", ""};
// objlib's rooms from the bottom up: the object classes, the decoding filters over bytes and
// parameters, the security handler, the side of cos that reads and writes whole files (and turns a
// stream's dictionary into its filter chain) over all three, the TIFF image class, and the document
// model on top.
const char* const kObjlibRooms[] = {"cos/objects", "filters", "security", "cos/file", "images", "model"};
// Inside the model, from the bottom up: the document with the element and rectangle every part derives from,
// colour spaces and functions, fonts, pages (tree, page, contents, resources), annotations with
// actions, destinations and the outline, forms and their fields, and the component over them all.
// Every file of cos and of the model lies in one of these rooms.
// Every file of cos lies in one of its two rooms, which sit apart in the order above.
const char* const kCosRooms[] = {"objects", "file"};
const char* const kModelRooms[] = {"document", "graphics", "fonts", "pages", "annotations", "forms", "component"};
// engine/core's rooms by level from the bottom up: the limits, diagnostics and character classes at
// core's root; the text helpers and the ciphers; the object layer; the cross-reference index and the
// content painter over the objects; the document; the security handler, which opens and encrypts a
// document; and the direct access that copies pages between files without loading them whole. A
// room includes itself and the levels below it, never a room of its own level.
struct TRoom {
  const char* Name;
  int Level;
};
const TRoom kCoreRooms[] = {{"", 0},        {"text", 1},     {"crypto", 1},   {"objects", 2}, {"xref", 3},
                            {"content", 3}, {"document", 4}, {"security", 5}, {"direct", 6}};
// The api's rooms: fonts and images side by side, the metafile player (and the image that plays one)
// over both, and the facade, the program's door, at the api's root on top.
const TRoom kApiRooms[] = {{"fonts", 0}, {"images", 0}, {"metafiles", 1}, {"", 2}};
// The content interpreter's rooms from the bottom up: the lexer and the operator table; the view and
// graphics state a content run draws through; the handlers of the resources it meets (XObjects,
// patterns, graphics-state dictionaries); annotation drawing with the standard stamps; and the
// interpreter with its text showing at the folder's root.
const TRoom kContentRooms[] = {{"syntax", 0}, {"state", 1}, {"resources", 2}, {"annotations", 3}, {"", 4}};
// The drawing device's rooms from the bottom up: the drawing libraries bound at run time; what the
// back ends are handed (their interface, the device state, the canvas, settings, image coding); the
// outputs that are no screen (EPS, printers, text collection); the back ends; and the device with the
// devices built on it at the folder's root. No back end, nothing they are handed, reaches the device,
// so that each back end is a unit of its own rather than one knot with the device.
const TRoom kDeviceRooms[] = {{"libraries", 0}, {"state", 1}, {"outputs", 2}, {"backends", 3}, {"", 4}};
// The Windows API stand-in's rooms: the basic types at the root; code pages and the time zone, and
// what the process holds (modules, resources, COM, the environment); files and folders over them;
// the registry store and the window messages (whose host link lives in a private folder) on top.
const TRoom kWin32Rooms[] = {{"", 0}, {"locale", 1}, {"process", 1}, {"files", 2}, {"registry", 3}, {"messages", 3}};
// The platform's ground: memory that needs nothing else (huge pages, packed blocks and the spool
// behind them) under the run-time library (streams, strings, exceptions), under the writers of
// files (the replacing writer, work files, permissions), which every other stand-in may use.
const TRoom kPlatformRooms[] = {{"memory", 0}, {"rtl", 1}, {"files", 2}};

// Folders whose rooms are ordered by level, each with the rule it states; in a closed folder every
// file lies in one of the rooms.
struct TLeveledFolder {
  const char* Base;
  std::span<const TRoom> Rooms;
  bool Closed;
  const char* Rule;
};
const TLeveledFolder kLeveledFolders[] = {
    {"engine/core", kCoreRooms, false,
     "engine/core's rooms (the root < text, crypto < objects < xref, content < document < security < direct) are "
     "included only from a higher level"},
    {"engine/api", kApiRooms, true,
     "the api's rooms (fonts, images < metafiles < the facade) are included only from a higher level"},
    {"engine/render/content", kContentRooms, true,
     "the interpreter's rooms (syntax < state < resources < annotations < the interpreter) are included only "
     "from above"},
    {"engine/render/devices", kDeviceRooms, true,
     "the device's rooms (libraries < state < outputs < backends < the device) are included only from above"},
    {"platform", kPlatformRooms, false,
     "the platform's ground (memory < rtl < files) is included only from a higher level"},
    {"platform/win32", kWin32Rooms, true,
     "the Windows API stand-in's rooms (the root < locale, process < files < registry, messages) are included "
     "only from a higher level"},
};

// Includes that run up a layer or past a door on purpose, each with its reason: the core makes,
// lists and places the api's images and fonts, and reaches their classes only in these units; the
// object layer reaches the filters and the security handler only where it decodes a stream and
// reads or writes a whole file; the program replaces the engine's GDI+ entry table at start-up.
struct TAllowance {
  const char* File;
  const char* Header;
  const char* Why;
};
const TAllowance kAllowed[] = {
    {"engine/core/document/DocumentImages.cpp", "engine/api/images/Image.h",
     "the document makes, loads and owns its images"},
    {"engine/core/document/PageTreeImages.cpp", "engine/api/images/Image.h",
     "the page lists an image and what its Form draws"},
    {"engine/core/content/PainterImages.cpp", "engine/api/images/Image.h",
     "the painter places an image by name, kind and mask"},
    {"engine/core/document/DocumentFonts.cpp", "engine/api/fonts/Font.h",
     "the document makes, sets up and owns its fonts"},
    {"engine/core/document/PageTreeFonts.cpp", "engine/api/fonts/Font.h",
     "the page lists a font by name and reference"},
    {"engine/core/content/PainterText.cpp", "engine/api/fonts/Font.h",
     "the painter selects a font by its resource name"},
    {"app/shell/engine/GDIPlusHook.cpp", "engine/render/devices/libraries/GDIPlus.h",
     "the shell replaces the engine's GDI+ entry table at start-up"},
};

bool Allowed(const std::string& File, const std::string& Header) {
  return std::any_of(std::begin(kAllowed), std::end(kAllowed),
                     [&](const TAllowance& A) { return File == A.File && Header == A.Header; });
}

bool Under(const std::string& Path, const std::string& Folder) { return Path.rfind(Folder + "/", 0) == 0; }

int ObjlibRoomRank(const std::string& Path) {
  for (size_t i = 0; i < std::size(kObjlibRooms); ++i)
    if (Under(Path, std::string("objlib/") + kObjlibRooms[i])) return int(i);
  return -1;
}

// The program's doors into the libraries: the engine's facade, objlib's simple PDF interface (whose
// folder alone uses objlib's model) and its TIFF image class.
bool EngineDoor(const std::string& Header) {
  static const std::regex Facade(R"(^engine/api/Facade[A-Za-z]*\.h$)");
  return std::regex_match(Header, Facade);
}

bool ObjlibDoor(const std::string& File, const std::string& Header) {
  return Header == "objlib/images/TIFFImage.h" || Under(File, "app/workspace/SimplePDF");
}

// The shell starts and frames the program; the workspace is what the main window shows and what the
// host's closing reports on. Only those two units of the shell reach into the workspace's rooms; the
// workspace uses the shell freely.
bool ShellReachesWorkspace(const std::string& File) {
  return File == "app/shell/ui/MainForm.cpp" || File == "app/shell/ui/HostClose.cpp";
}

bool IsQtHeader(const std::string& Name) {
  static const std::regex Qt(R"(^(Qt[A-Za-z]*/.*|Q[A-Z][A-Za-z0-9]*|q[a-z0-9_]+\.h)$)");
  return std::regex_match(Name, Qt);
}

// The rank of Path's first folder below Base in Layers (a file right in Base counts as the room ""),
// -1 when it is in none of them.
int RankBelow(const std::string& Path, const std::string& Base, const char* const* Layers, size_t Count) {
  if (!Under(Path, Base)) return -1;
  const std::string Rest = Path.substr(Base.size() + 1);
  const size_t Slash = Rest.find('/');
  const std::string Room = Slash == std::string::npos ? std::string() : Rest.substr(0, Slash);
  for (size_t i = 0; i < Count; ++i)
    if (Room == Layers[i]) return int(i);
  return -1;
}

// The room of Folder that Path lies in (a file right in the folder counts as the room ""); nil when
// it lies in none of them.
const TRoom* RoomOf(const std::string& Path, const TLeveledFolder& Folder) {
  if (!Under(Path, Folder.Base)) return nullptr;
  const std::string Rest = Path.substr(std::string(Folder.Base).size() + 1);
  const size_t Slash = Rest.find('/');
  const std::string Room = Slash == std::string::npos ? std::string() : Rest.substr(0, Slash);
  for (const TRoom& R : Folder.Rooms)
    if (Room == R.Name) return &R;
  return nullptr;
}

// The rule an include of Header from File (both relative to the tree's root) breaks; empty when
// none.
std::string BrokenRule(const std::string& File, const std::string& Header) {
  // Tests and tools follow the layer of the folder they mirror or serve for Qt; the library rules
  // are about the libraries themselves.
  const std::string Mirrored = Under(File, "tests") ? File.substr(6) : File;
  if (IsQtHeader(Header) && !Under(Mirrored, "app") && !Under(Mirrored, "platform/ui"))
    return "Qt is used only by app/ and platform/ui/";
  if ((Under(File, "pdfbase") || Under(File, "engine") || Under(File, "objlib")) && Under(Header, "platform/ui"))
    return "the libraries never use platform/ui";
  if (Under(File, "objlib") && Under(Header, "engine")) return "objlib does not use the engine";
  if (Under(File, "app") && Under(Header, "engine") && !EngineDoor(Header) && !Allowed(File, Header))
    return "the program enters the engine by engine/api/Facade*.h only";
  if (Under(File, "app") && Under(Header, "objlib") && !ObjlibDoor(File, Header) && !Allowed(File, Header))
    return "the program enters objlib by its simple PDF interface and TIFF image class only";
  if (Under(File, "app/shell") && Under(Header, "app/workspace") && !ShellReachesWorkspace(File))
    return "the shell reaches the workspace only from the main window and the host close";
  if (Under(File, "platform") &&
      (Under(Header, "pdfbase") || Under(Header, "engine") || Under(Header, "objlib") || Under(Header, "app")))
    return "platform/ lies below the libraries and the application";
  if (Under(File, "pdfbase") && (Under(Header, "engine") || Under(Header, "objlib") || Under(Header, "app")))
    return "pdfbase/ includes only itself and platform/";
  const size_t Layers = std::size(kEngineLayers), Rooms = std::size(kRenderRooms);
  const int FileLayer = RankBelow(File, "engine", kEngineLayers, Layers);
  const int HeaderLayer = RankBelow(Header, "engine", kEngineLayers, Layers);
  const int FileRoom = RankBelow(File, "engine/render", kRenderRooms, Rooms);
  const int HeaderRoom = RankBelow(Header, "engine/render", kRenderRooms, Rooms);
  if (FileLayer >= 0 && HeaderLayer > FileLayer && !Allowed(File, Header))
    return "engine layers (core < codecs < render < api) are included only from above";
  if (FileRoom >= 0 && HeaderRoom > FileRoom)
    return "render's rooms (paint < devices < images < fonts < content < the renderer) are included only from above";
  for (const TLeveledFolder& Folder : kLeveledFolders) {
    const TRoom* FileRoomIn = RoomOf(File, Folder);
    const TRoom* HeaderRoomIn = RoomOf(Header, Folder);
    if (Folder.Closed && Under(File, Folder.Base) && FileRoomIn == nullptr)
      return std::string("every file of ") + Folder.Base + " lies in one of its rooms";
    if (FileRoomIn != nullptr && HeaderRoomIn != nullptr && FileRoomIn != HeaderRoomIn &&
        HeaderRoomIn->Level >= FileRoomIn->Level)
      return Folder.Rule;
  }
  const int FileObjlibRoom = ObjlibRoomRank(File), HeaderObjlibRoom = ObjlibRoomRank(Header);
  if (FileObjlibRoom >= 0 && HeaderObjlibRoom > FileObjlibRoom && !Allowed(File, Header))
    return "objlib's rooms (cos/objects < filters < security < cos/file < images < model) are included only from "
           "above";
  if ((Under(File, "objlib/cos") && RankBelow(File, "objlib/cos", kCosRooms, std::size(kCosRooms)) < 0) ||
      (Under(File, "objlib/model") && RankBelow(File, "objlib/model", kModelRooms, std::size(kModelRooms)) < 0))
    return "every file of objlib/cos and objlib/model lies in one of their rooms";
  const int FileModelRoom = RankBelow(File, "objlib/model", kModelRooms, std::size(kModelRooms));
  const int HeaderModelRoom = RankBelow(Header, "objlib/model", kModelRooms, std::size(kModelRooms));
  if (FileModelRoom >= 0 && HeaderModelRoom > FileModelRoom && !Allowed(File, Header))
    return "the model's rooms (document < graphics < fonts < pages < annotations < forms < component) are included "
           "only from above";
  return std::string();
}

// "file: #include <header>: rule" for every include below Root that breaks a rule.
std::vector<std::string> LayeringProblems(const fs::path& Root) {
  static const std::regex Include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  const char* const Folders[] = {"pdfbase", "engine", "objlib", "platform", "app", "tools", "tests", "fuzz", "bench"};
  std::vector<std::string> Problems;
  for (const char* Folder : Folders) {
    std::error_code Ec;
    if (!fs::is_directory(Root / Folder, Ec)) continue;
    for (auto It = fs::recursive_directory_iterator(Root / Folder, Ec); It != fs::recursive_directory_iterator();
         It.increment(Ec)) {
      if (Ec) break;
      const std::string Ext = It->path().extension().string();
      if (!It->is_regular_file() || (Ext != ".h" && Ext != ".cpp" && Ext != ".hpp" && Ext != ".cc" && Ext != ".inc"))
        continue;
      const std::string File = It->path().lexically_relative(Root).generic_string();
      std::ifstream In(It->path());
      std::string Line;
      while (std::getline(In, Line)) {
        std::smatch M;
        if (Line.find("include") == std::string::npos || !std::regex_search(Line, M, Include)) continue;
        std::string Header = M[2].str();
        // A quoted include relative to the including file counts as the file it names.
        if (M[1].str() == "\"") {
          const fs::path Near = (It->path().parent_path() / Header).lexically_normal();
          if (fs::exists(Near, Ec) && !fs::exists(Root / Header, Ec))
            Header = Near.lexically_relative(Root).generic_string();
        }
        const std::string Rule = BrokenRule(File, Header);
        if (!Rule.empty()) Problems.push_back(File + ": #include " + M[1].str() + M[2].str() + ": " + Rule);
      }
    }
  }
  std::sort(Problems.begin(), Problems.end());
  return Problems;
}

// The loops of units (a header and its source, by their common name) below Folder that reach each
// other through their includes, each as the sorted names of its units; empty when the folder's
// units are layered.
std::vector<std::string> IncludeLoops(const fs::path& Root, const std::string& Folder) {
  static const std::regex Include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::map<std::string, std::set<std::string>> Reaches;
  std::vector<std::pair<std::string, std::string>> Includes;
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(Root / Folder, Ec); It != fs::recursive_directory_iterator();
       It.increment(Ec)) {
    if (Ec) break;
    const std::string Ext = It->path().extension().string();
    if (!It->is_regular_file() || (Ext != ".h" && Ext != ".cpp")) continue;
    std::string Unit = It->path().lexically_relative(Root).generic_string();
    Unit.resize(Unit.size() - Ext.size());
    Reaches[Unit];
    std::ifstream In(It->path());
    std::string Line;
    while (std::getline(In, Line)) {
      std::smatch M;
      if (!std::regex_search(Line, M, Include)) continue;
      std::string Header = M[1].str();
      const fs::path Near = (It->path().parent_path() / Header).lexically_normal();
      if (fs::exists(Near, Ec) && !fs::exists(Root / Header, Ec))
        Header = Near.lexically_relative(Root).generic_string();
      Includes.emplace_back(Unit, Header.substr(0, Header.rfind('.')));
    }
  }
  for (const auto& [From, To] : Includes)
    if (From != To && Reaches.count(To)) Reaches[From].insert(To);
  // A unit is in a loop with every unit it reaches that reaches it back.
  std::map<std::string, std::set<std::string>> Closure = Reaches;
  for (bool Grew = true; Grew;) {
    Grew = false;
    for (auto& [Unit, Set] : Closure)
      for (const std::string& Next : std::set<std::string>(Set))
        for (const std::string& Further : Closure[Next]) Grew = Set.insert(Further).second || Grew;
  }
  std::set<std::string> Loops;
  for (const auto& [Unit, Set] : Closure) {
    if (!Set.count(Unit)) continue;
    std::string Loop;
    for (const std::string& Other : Set)
      if (Closure[Other].count(Unit)) Loop += (Loop.empty() ? "" : " ") + Other;
    Loops.insert(Loop);
  }
  return {Loops.begin(), Loops.end()};
}

std::string Joined(const std::vector<std::string>& Lines) {
  std::string All;
  for (const auto& L : Lines) All += L + "\n";
  return All;
}

TEST(Layering, TheTreeKeepsItsLayers) {
  ASSERT_TRUE(fs::is_directory(qmtest::SourceDir() / "engine")) << qmtest::SourceDir();
  const auto Problems = LayeringProblems(qmtest::SourceDir());
  EXPECT_TRUE(Problems.empty()) << Joined(Problems);
}

TEST(Layering, TheDeviceUnitsFormNoLoop) {
  const auto Loops = IncludeLoops(qmtest::SourceDir(), "engine/render/devices");
  EXPECT_TRUE(Loops.empty()) << Joined(Loops);
}

// objlib's units, the model's rooms among them, are layered unit by unit too: a base never reaches the
// classes derived from it, a part never reaches the part that owns it.
TEST(Layering, TheObjlibUnitsFormNoLoop) {
  const auto Loops = IncludeLoops(qmtest::SourceDir(), "objlib");
  EXPECT_TRUE(Loops.empty()) << Joined(Loops);
}

TEST(Layering, PlantedObjlibLoopsAreFound) {
  struct TCase {
    std::vector<std::pair<const char*, const char*>> Files;  // name below objlib/model, include line
    std::vector<std::string> Loops;
  };
  const TCase Cases[] = {
      {{{"pages/Page.cpp", "#include \"objlib/model/pages/PageTree.h\""},
        {"pages/PageTree.cpp", "#include \"objlib/model/pages/Page.h\""},
        {"pages/Page.h", "#include <string>"},
        {"pages/PageTree.h", "#include <string>"}},
       {"objlib/model/pages/Page objlib/model/pages/PageTree"}},
      {{{"fonts/Font.cpp", "#include \"objlib/model/fonts/SimpleFont.h\""},
        {"fonts/SimpleFont.h", "#include \"objlib/model/fonts/Font.h\""},
        {"fonts/Font.h", "#include <string>"}},
       {"objlib/model/fonts/Font objlib/model/fonts/SimpleFont"}},
      {{{"fonts/FontFactory.cpp", "#include \"objlib/model/fonts/SimpleFont.h\""},
        {"fonts/SimpleFont.h", "#include \"objlib/model/fonts/Font.h\""},
        {"fonts/Font.h", "#include <string>"}},
       {}},
  };
  for (const TCase& C : Cases) {
    qmtest::TempDir Dir;
    for (const auto& [Name, Line] : C.Files) {
      const fs::path File = Dir.path() / "objlib/model" / Name;
      fs::create_directories(File.parent_path());
      qmtest::WriteFile(File, std::string("// planted\n") + Line + "\n");
    }
    EXPECT_EQ(IncludeLoops(Dir.path(), "objlib"), C.Loops) << C.Files.front().second;
  }
}

// Folders whose units are layered one by one, not only room by room: the renderer (the CMap reader
// below the font knowledge that reads CMaps, whose built-in data is a unit under both; the back ends
// below the device), the api, and the GDI and Windows API stand-ins (the object table below the
// printer, the font faces below the font calls).
TEST(Layering, TheRenderApiAndStandInUnitsFormNoLoop) {
  for (const char* Folder : {"engine/render", "engine/api", "platform/gdi", "platform/win32"}) {
    const auto Loops = IncludeLoops(qmtest::SourceDir(), Folder);
    EXPECT_TRUE(Loops.empty()) << Folder << "\n" << Joined(Loops);
  }
}

TEST(Layering, PlantedLoopsAreFound) {
  struct TCase {
    std::vector<std::pair<const char*, const char*>> Files;  // name, include line
    std::vector<std::string> Loops;
  };
  const TCase Cases[] = {
      {{{"Device.h", "#include \"engine/render/devices/BackEnd.h\""},
        {"BackEnd.cpp", "#include \"engine/render/devices/Device.h\""}},
       {"engine/render/devices/BackEnd engine/render/devices/Device"}},
      {{{"Device.cpp", "#include \"engine/render/devices/backends/Cairo.h\""},
        {"backends/Cairo.h", "#include \"../BackEnd.h\""},
        {"BackEnd.h", "#include <vector>"}},
       {}},
      {{{"Device.cpp", "#include \"engine/render/devices/backends/Cairo.h\""},
        {"backends/Cairo.cpp", "#include \"../Device.h\""},
        {"Device.h", "#include <vector>"}},
       {"engine/render/devices/Device engine/render/devices/backends/Cairo"}},
  };
  for (const TCase& C : Cases) {
    qmtest::TempDir Dir;
    for (const auto& [Name, Line] : C.Files) {
      const fs::path File = Dir.path() / "engine/render/devices" / Name;
      fs::create_directories(File.parent_path());
      qmtest::WriteFile(File, std::string("// planted\n") + Line + "\n");
    }
    EXPECT_EQ(IncludeLoops(Dir.path(), "engine/render/devices"), C.Loops) << C.Files.front().second;
  }
}

TEST(Layering, PlantedIncludesAreFound) {
  struct TCase {
    const char* File;
    const char* Line;
    bool Broken;
  };
  const TCase Cases[] = {
      {"engine/core/Bad.cpp", "#include \"engine/render/Device.h\"", true},
      {"engine/core/Bad.cpp", "#include \"engine/api/Document.h\"", true},
      {"engine/core/Bad.cpp", "#include \"../api/Document.h\"", true},
      {"engine/core/document/Bad.cpp", "#include \"engine/render/Renderer.h\"", true},
      {"engine/core/document/Bad.cpp", "#include \"engine/codecs/JPEG.h\"", true},
      {"engine/codecs/Bad.cpp", "#include \"engine/render/paint/ColorSpaces.h\"", true},
      {"engine/codecs/jbig2/Bad.cpp", "#include \"engine/render/devices/Vantrel.h\"", true},
      {"engine/render/paint/Bad.cpp", "#include \"engine/render/devices/Vantrel.h\"", true},
      {"engine/render/devices/Bad.cpp", "#include \"engine/render/fonts/CMap.h\"", true},
      {"engine/render/fonts/Bad.cpp", "#include \"engine/render/content/resources/XObjects.h\"", true},
      {"engine/render/images/Bad.cpp", "#include \"engine/render/Renderer.h\"", true},
      {"engine/render/content/Bad.cpp", "#include \"engine/render/Renderer.h\"", true},
      {"engine/render/Bad.cpp", "#include \"engine/api/Document.h\"", true},
      {"engine/core/document/Good.cpp", "#include \"engine/core/objects/Structure.h\"", false},
      {"engine/render/devices/backends/Bad.cpp", "#include \"engine/render/devices/Vantrel.h\"", true},
      {"engine/render/devices/backends/Bad.h", "#include \"../Vantrel.h\"", true},
      {"engine/render/devices/state/DeviceBackEnd.h", "#include \"engine/render/devices/Vantrel.h\"", true},
      {"engine/render/devices/state/DeviceState.h", "#include \"engine/render/devices/RecordingDevice.h\"", true},
      {"engine/render/devices/state/ImageCoding.cpp", "#include \"engine/render/devices/Vantrel.h\"", true},
      {"engine/render/devices/backends/Good.cpp", "#include \"engine/render/devices/state/DeviceBackEnd.h\"", false},
      {"engine/render/devices/libraries/Bad.cpp", "#include \"engine/render/devices/state/DeviceState.h\"", true},
      {"engine/render/devices/state/Bad.h", "#include \"engine/render/devices/outputs/EPS.h\"", true},
      {"engine/render/devices/outputs/Bad.cpp", "#include \"engine/render/devices/backends/CairoBackEnd.h\"", true},
      {"engine/render/devices/outputs/Bad.cpp", "#include \"engine/render/devices/Vantrel.h\"", true},
      {"engine/render/devices/state/Good.h", "#include \"engine/render/devices/libraries/GDIPlus.h\"", false},
      {"engine/render/devices/outputs/Good.h", "#include \"engine/render/devices/state/GenericCanvas.h\"", false},
      {"engine/render/devices/backends/Good.cpp", "#include \"engine/render/devices/outputs/Printing.h\"", false},
      {"engine/render/devices/Good.cpp", "#include \"engine/render/devices/backends/GDIBackEnd.h\"", false},
      {"engine/render/devices/spare/Loose.cpp", "#include <string>", true},
      {"engine/render/content/syntax/Bad.cpp", "#include \"engine/render/content/state/RenderView.h\"", true},
      {"engine/render/content/state/Bad.h", "#include \"engine/render/content/resources/XObjects.h\"", true},
      {"engine/render/content/resources/Bad.cpp", "#include \"engine/render/content/annotations/Stamps.h\"", true},
      {"engine/render/content/annotations/Bad.cpp", "#include \"engine/render/content/Interpretation.h\"", true},
      {"engine/render/content/state/Good.h", "#include \"engine/render/content/syntax/ContentOperators.h\"", false},
      {"engine/render/content/annotations/Good.cpp", "#include \"engine/render/content/resources/XObjects.h\"", false},
      {"engine/render/content/Good.cpp", "#include \"engine/render/content/annotations/Annotations.h\"", false},
      {"engine/render/content/Loose/Bad.cpp", "#include <string>", true},
      {"engine/api/fonts/Bad.cpp", "#include \"engine/api/images/Image.h\"", true},
      {"engine/api/images/Bad.cpp", "#include \"engine/api/fonts/Font.h\"", true},
      {"engine/api/images/Bad.cpp", "#include \"engine/api/metafiles/Metafile.h\"", true},
      {"engine/api/metafiles/Bad.cpp", "#include \"engine/api/Facade.h\"", true},
      {"engine/api/metafiles/Good.cpp", "#include \"engine/api/fonts/Font.h\"", false},
      {"engine/api/metafiles/Good.cpp", "#include \"engine/api/images/Image.h\"", false},
      {"engine/api/Good.cpp", "#include \"engine/api/metafiles/Metafile.h\"", false},
      {"engine/api/text/Loose.h", "#include <string>", true},
      {"platform/win32/Bad.cpp", "#include \"platform/win32/locale/CodePages.h\"", true},
      {"platform/win32/locale/Bad.cpp", "#include \"platform/win32/process/Environment.h\"", true},
      {"platform/win32/process/Bad.cpp", "#include \"platform/win32/files/FileApi.h\"", true},
      {"platform/win32/files/Bad.cpp", "#include \"platform/win32/registry/Registry.h\"", true},
      {"platform/win32/registry/Bad.cpp", "#include \"platform/win32/messages/Messages.h\"", true},
      {"platform/win32/messages/Bad.h", "#include \"platform/win32/registry/RegistryObject.h\"", true},
      {"platform/win32/threads/Loose.cpp", "#include \"platform/win32/WinTypes.h\"", true},
      {"platform/win32/files/Good.cpp", "#include \"platform/win32/process/Environment.h\"", false},
      {"platform/win32/messages/Good.cpp", "#include \"platform/win32/files/PrivateFolder.h\"", false},
      {"platform/win32/locale/Good.h", "#include \"platform/win32/WinTypes.h\"", false},
      {"platform/memory/Bad.cpp", "#include \"platform/rtl/Classes.h\"", true},
      {"platform/rtl/Bad.cpp", "#include \"platform/files/ReplacingFile.h\"", true},
      {"platform/files/Good.cpp", "#include \"platform/rtl/Classes.h\"", false},
      {"platform/rtl/Good.cpp", "#include \"platform/memory/PackedMemory.h\"", false},
      {"engine/render/devices/Vantrel.cpp", "#include \"engine/render/devices/backends/CairoBackEnd.h\"", false},
      {"engine/render/devices/RecordingDevice.h", "#include \"engine/render/devices/Vantrel.h\"", false},
      {"tests/engine/render/devices/backends/Good.cpp", "#include \"engine/render/devices/Vantrel.h\"", false},
      {"engine/codecs/Good.cpp", "#include \"engine/core/EngineLimits.h\"", false},
      {"engine/render/Good.cpp", "#include \"engine/render/content/resources/XObjects.h\"", false},
      {"engine/render/content/Good.cpp", "#include \"engine/render/paint/Pattern.h\"", false},
      {"engine/render/Good.cpp", "#include \"engine/codecs/JBIG2.h\"", false},
      {"engine/api/Good.cpp", "#include \"engine/render/Renderer.h\"", false},
      {"engine/codecs/Bad.cpp", "#include <QImage>", true},
      {"engine/api/Bad.cpp", "  #  include <QtCore/QString>", true},
      {"platform/gdi/Bad.cpp", "#include <QPainter>", true},
      {"tools/qmtool/Bad.cpp", "#include <qglobal.h>", true},
      {"tests/engine/core/Bad.cpp", "#include <QByteArray>", true},
      {"tests/engine/core/Good.cpp", "#include \"engine/render/Renderer.h\"", false},
      {"app/shell/Good.cpp", "#include <QWidget>", false},
      {"platform/ui/Good.cpp", "#include <QtWidgets/QWidget>", false},
      {"tests/platform/ui/Good.cpp", "#include <QApplication>", false},
      {"engine/core/Bad.cpp", "#include \"platform/ui/Controls.h\"", true},
      {"objlib/cos/Bad.cpp", "#include \"platform/ui/Controls.h\"", true},
      {"objlib/model/Bad.cpp", "#include \"engine/core/Structure.h\"", true},
      {"objlib/model/pages/Good.cpp", "#include \"platform/rtl/Classes.h\"", false},
      {"platform/rtl/Bad.cpp", "#include \"engine/core/Structure.h\"", true},
      {"engine/core/Good.cpp", "#include <Qt.h>", false},
      {"engine/core/Good.cpp", "// #include \"engine/api/Document.h\" is not an include", false},
      {"pdfbase/codecs/Bad.cpp", "#include \"engine/core/EngineLimits.h\"", true},
      {"pdfbase/codecs/CCITT.cpp", "#include \"engine/core/Diagnostics.h\"", true},
      {"pdfbase/codecs/jbig2/Bad.cpp", "#include \"engine/core/text/Extra.h\"", true},
      {"pdfbase/crypto/Digest.h", "#include \"objlib/cos/objects/Objects.h\"", true},
      {"pdfbase/functions/Bad.cpp", "#include \"app/shell/Main.h\"", true},
      {"pdfbase/color/Bad.cpp", "#include \"platform/ui/Controls.h\"", true},
      {"platform/rtl/Bad.cpp", "#include \"pdfbase/codecs/Flate.h\"", true},
      {"pdfbase/codecs/jbig2/Good.cpp", "#include \"pdfbase/codecs/CCITTCodes.h\"", false},
      {"pdfbase/functions/Good.cpp", "#include \"pdfbase/CheckedMath.h\"", false},
      {"pdfbase/crypto/Encrypt.cpp", "#include \"platform/crypto/Hash.h\"", false},
      {"engine/core/Good.cpp", "#include \"pdfbase/codecs/Flate.h\"", false},
      {"objlib/cos/objects/Good.cpp", "#include \"pdfbase/crypto/PasswordKeys.h\"", false},
      {"engine/render/paint/Good.cpp", "#include \"pdfbase/functions/FunctionEval.h\"", false},
      {"engine/core/crypto/AES.cpp", "#include \"engine/core/EngineLimits.h\"", false},
      {"engine/core/Bad.cpp", "#include \"engine/core/text/Extra.h\"", true},
      {"engine/core/text/Bad.cpp", "#include \"engine/core/objects/Structure.h\"", true},
      {"engine/core/text/Bad.cpp", "#include \"engine/core/crypto/AES.h\"", true},
      {"engine/core/crypto/Bad.cpp", "#include \"engine/core/text/Unicode.h\"", true},
      {"engine/core/objects/Bad.cpp", "#include \"engine/core/xref/XRef.h\"", true},
      {"engine/core/xref/Bad.cpp", "#include \"engine/core/content/Painter.h\"", true},
      {"engine/core/content/Bad.cpp", "#include \"engine/core/xref/XRef.h\"", true},
      {"engine/core/content/Bad.cpp", "#include \"engine/core/document/Document.h\"", true},
      {"engine/core/document/Bad.cpp", "#include \"engine/core/security/DocumentSecurity.h\"", true},
      {"engine/core/security/Bad.cpp", "#include \"engine/core/direct/SmartAccess.h\"", true},
      {"engine/core/direct/Good.cpp", "#include \"engine/core/direct/MergeChain.h\"", false},
      {"engine/core/direct/Good.cpp", "#include \"engine/core/security/DocumentSecurity.h\"", false},
      {"engine/core/security/DocumentSecurity.cpp", "#include \"engine/core/document/Document.h\"", false},
      {"engine/core/security/Good.cpp", "#include \"engine/core/crypto/AES.h\"", false},
      {"engine/core/document/Good.cpp", "#include \"engine/core/content/Painter.h\"", false},
      {"engine/core/xref/Good.cpp", "#include \"engine/core/objects/Structure.h\"", false},
      {"engine/core/content/Good.cpp", "#include \"engine/core/text/Unicode.h\"", false},
      {"engine/core/objects/Good.cpp", "#include \"engine/core/Diagnostics.h\"", false},
      {"engine/core/Good.cpp", "#include \"engine/core/EngineLimits.h\"", false},
      {"engine/core/content/PainterImages.cpp", "#include \"engine/api/images/Image.h\"", false},
      {"engine/core/content/PainterImages.cpp", "#include \"engine/api/fonts/Font.h\"", true},
      {"engine/core/content/Bad.cpp", "#include \"engine/api/images/Image.h\"", true},
      {"app/shell/core/Bad.cpp", "#include \"engine/core/document/PageTree.h\"", true},
      {"app/workspace/Bad.cpp", "#include \"engine/render/fonts/GlyphMaskCache.h\"", true},
      {"app/workspace/editor/Bad.cpp", "#include \"engine/api/images/Image.h\"", true},
      {"app/workspace/editor/Bad.cpp", "#include \"../../../engine/api/Document.h\"", true},
      {"app/workspace/Good.cpp", "#include \"engine/api/Facade.h\"", false},
      {"app/workspace/Good.cpp", "#include \"engine/api/FacadePageSource.h\"", false},
      {"app/shell/engine/GDIPlusHook.cpp", "#include \"engine/render/devices/libraries/GDIPlus.h\"", false},
      {"app/shell/engine/GDIPlusHook.cpp", "#include \"engine/render/Renderer.h\"", true},
      {"app/shell/core/Bad.cpp", "#include \"engine/render/devices/libraries/GDIPlus.h\"", true},
      {"app/workspace/Good.cpp", "#include \"objlib/images/TIFFImage.h\"", false},
      {"app/workspace/SimplePDF/Good.cpp", "#include \"objlib/model/document/Document.h\"", false},
      {"app/workspace/Bad.cpp", "#include \"objlib/model/document/Document.h\"", true},
      {"app/shell/ui/Bad.cpp", "#include \"objlib/cos/objects/Objects.h\"", true},
      {"app/shell/ui/ComponentSettings.cpp", "#include \"objlib/model/component/Component.h\"", true},
      {"app/workspace/SimplePDF/ComponentSettingsHook.cpp",
       "#include \"objlib/model/component/ComponentInformation.h\"", false},
      {"tests/app/workspace/Good.cpp", "#include \"engine/render/Renderer.h\"", false},
      {"app/shell/ui/MainForm.cpp", "#include \"app/workspace/Workspace.h\"", false},
      {"app/shell/ui/HostClose.cpp", "#include \"app/workspace/rows/Liner.h\"", false},
      {"app/shell/ui/MainForm.h", "#include \"app/workspace/Workspace.h\"", true},
      {"app/shell/ui/Resources.cpp", "#include \"app/workspace/objects/Favorites.h\"", true},
      {"app/shell/core/Bad.h", "#include \"app/workspace/objects/DataProperties.h\"", true},
      {"app/shell/core/Bad.cpp", "#include \"app/workspace/pages/PagePicture.h\"", true},
      {"app/workspace/editor/Good.cpp", "#include \"app/shell/ui/Resources.h\"", false},
      {"app/workspace/Good.cpp", "#include \"app/shell/core/Utils.h\"", false},
      {"tests/app/shell/Good.cpp", "#include \"app/workspace/objects/Favorites.h\"", false},
      {"objlib/cos/Bad.cpp", "#include \"objlib/filters/FlateStream.h\"", true},
      {"objlib/cos/Bad.h", "#include \"objlib/model/document/Document.h\"", true},
      {"objlib/filters/Bad.cpp", "#include \"objlib/security/SecurityHandler.h\"", true},
      {"objlib/security/Bad.cpp", "#include \"objlib/model/document/Element.h\"", true},
      {"objlib/images/Bad.cpp", "#include \"objlib/model/pages/Page.h\"", true},
      {"objlib/cos/file/StreamDecode.cpp", "#include \"objlib/cos/file/FilterManager.h\"", false},
      {"objlib/security/Bad.cpp", "#include \"objlib/cos/file/StreamDecode.h\"", true},
      {"objlib/filters/Bad.cpp", "#include \"objlib/cos/file/FilterManager.h\"", true},
      {"objlib/cos/objects/Bad.cpp", "#include \"objlib/security/SecurityHandler.h\"", true},
      {"objlib/cos/file/BaseDoc.cpp", "#include \"objlib/security/SecurityHandler.h\"", false},
      {"objlib/cos/file/Bad.cpp", "#include \"objlib/images/TIFFImage.h\"", true},
      {"objlib/filters/Good.cpp", "#include \"objlib/cos/objects/StreamObject.h\"", false},
      {"objlib/security/Good.cpp", "#include \"objlib/filters/DecodeStream.h\"", false},
      {"objlib/model/component/Good.cpp", "#include \"objlib/images/TIFFImage.h\"", false},
      {"objlib/cos/objects/Bad.cpp", "#include \"objlib/cos/file/Parser.h\"", true},
      {"objlib/cos/objects/Bad.h", "#include \"objlib/filters/FlateStream.h\"", true},
      {"objlib/cos/objects/XRef.cpp", "#include \"objlib/cos/file/ObjectStream.h\"", true},
      {"objlib/cos/file/Good.cpp", "#include \"objlib/cos/objects/Objects.h\"", false},
      {"objlib/cos/file/Writer.cpp", "#include \"objlib/security/SecurityHandler.h\"", false},
      {"objlib/cos/Loose.h", "#include <string>", true},
      {"objlib/model/Loose.cpp", "#include \"objlib/cos/objects/Objects.h\"", true},
      {"objlib/model/shapes/Bad.cpp", "#include <string>", true},
      {"objlib/model/document/Bad.h", "#include \"objlib/model/forms/FormField.h\"", true},
      {"objlib/model/document/Document.cpp", "#include \"objlib/model/pages/PageTree.h\"", true},
      {"objlib/model/document/Document.cpp", "#include \"objlib/model/annotations/Outline.h\"", true},
      {"objlib/model/document/Document.cpp", "#include \"objlib/model/component/Component.h\"", true},
      {"objlib/model/graphics/Bad.cpp", "#include \"objlib/model/fonts/Font.h\"", true},
      {"objlib/model/graphics/GraphicsState.h", "#include \"objlib/model/pages/PageAttributes.h\"", true},
      {"objlib/model/fonts/Bad.cpp", "#include \"objlib/model/pages/Page.h\"", true},
      {"objlib/model/pages/Bad.cpp", "#include \"objlib/model/annotations/Annot.h\"", true},
      {"objlib/model/annotations/Bad.cpp", "#include \"objlib/model/forms/FormField.h\"", true},
      {"objlib/model/forms/Bad.cpp", "#include \"objlib/model/component/Component.h\"", true},
      {"objlib/model/pages/Good.cpp", "#include \"objlib/model/fonts/Font.h\"", false},
      {"objlib/model/forms/Good.cpp", "#include \"objlib/model/annotations/Annot.h\"", false},
      {"objlib/model/component/Good.cpp", "#include \"objlib/model/forms/FormField.h\"", false},
      {"objlib/model/fonts/Good.cpp", "#include \"objlib/model/document/Document.h\"", false},
      {"tests/objlib/model/fonts/Good.cpp", "#include \"objlib/model/component/Component.h\"", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.File) + ": " + C.Line);
    qmtest::TempDir Dir;
    fs::create_directories((Dir.path() / C.File).parent_path());
    fs::create_directories(Dir.path() / "engine/api");
    qmtest::WriteFile(Dir.path() / "engine/api/Document.h", "#pragma once\n");
    fs::create_directories(Dir.path() / "engine/render/devices");
    qmtest::WriteFile(Dir.path() / "engine/render/devices/Vantrel.h", "#pragma once\n");
    qmtest::WriteFile(Dir.path() / C.File, std::string("// planted\n") + C.Line + "\nint x;\n");
    const auto Problems = LayeringProblems(Dir.path());
    EXPECT_EQ(Problems.size(), C.Broken ? 1u : 0u) << Joined(Problems);
  }
}

}  // namespace
