// Document resources, Info and optional content: transparency states, page rotation, Info mirrored
// into XMP and written at save, XFA written at save, optional content visibility.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/api/fonts/Font.h"
#include "engine/core/EngineLimits.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Unicode.h"
#include "tests/engine/core/document/DocumentTestFiles.h"

namespace {

using namespace engine;

std::string InfoText(TPDFDocument& Doc, const std::string& Key) {
  TPDFObject* V = Doc.GetInfo()->GetValue(Key, true);
  if (V == nullptr || !V->IsString()) return "<none>";
  std::u16string W;
  PDFTextToWide(V->AsString()->Value, W);
  std::string U;
  for (char16_t C : W) U += C < 128 ? static_cast<char>(C) : '?';
  return U;
}

// Loads saved bytes into the caller's document and returns its metadata text. The document is
// passed in so that the caller can go on to inspect its objects. The load is checked with EXPECT
// because ASSERT returns without a value and cannot be used in a function that returns a string;
// after a failed load the text is still fetched and the test carries on.
std::string Reloaded(const std::string& Bytes, TPDFDocument& Doc) {
  EXPECT_EQ(doctest::LoadBytes(Doc, Bytes), TPDFDocument::LoadOK);
  return Doc.GetMetadataText();
}

// ================================================================================ resources

TEST(DocumentResources, EmptyListsAnswerNothing) {
  TPDFDocument Doc;
  Doc.NewDocument();
  EXPECT_EQ(Doc.GetFontCount(), 0);
  // With a count of 0, index 0 is already one past the end and -1 lies before the start; both must
  // answer null rather than index the list.
  EXPECT_EQ(Doc.GetFont(0), nullptr);
  EXPECT_EQ(Doc.GetFont(-1), nullptr);
  EXPECT_FALSE(Doc.HasFont(nullptr));
  EXPECT_EQ(Doc.GetImageCount(), 0);
  EXPECT_EQ(Doc.GetImage(0), nullptr);
  EXPECT_FALSE(Doc.HasImage(nullptr));
  Doc.SetVersion("1.7");
  // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
  // test: the version just set must form the header line.
  EXPECT_EQ(Doc.SaveToString().rfind("%PDF-1.7\n", 0), 0u);
}

// A font of the document that is never set up: the painter compares its address and names it.
TPDFOwned<TPDFFont> StandInFont(engine::TPDFStructure* Arena) {
  // The owner gets an explicit deleter that calls plain delete, so taking an entry out of the font
  // list really destroys the font. The snapshot test depends on that to obtain a freed address.
  return TPDFOwned<TPDFFont>(new TPDFFont(Arena, "F"), [](TPDFFont* F) { delete F; });
}

// Formats an address the way a snapshot's font field holds it: sixteen upper-case hexadecimal
// digits, padded with zeros. The buffer is 17 characters to leave room for the terminating zero.
std::string AddressText(const void* P) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(P)));
  return text;
}

// A state snapshot is text that may come from anywhere: its font field gives a font only when it
// names one the document holds now; anything else restores no font, and nothing is followed.
TEST(DocumentResources, SnapshotFontsAreOnlyTheDocumentsLiveFonts) {
  TPDFDocument Doc;
  Doc.NewDocument();
  Doc.Fonts.push_back(StandInFont(Doc.Arena.get()));
  Doc.Fonts.push_back(StandInFont(Doc.Arena.get()));
  TPDFFont* const live = Doc.Fonts[0].get();
  // The address is turned into text while the second font still exists; after the pop_back there
  // is no object left to ask.
  const std::string freed = AddressText(Doc.Fonts[1].get());
  Doc.Fonts.pop_back();
  TPDFPainter& Painter = *Doc.PageTree->Painter;
  Painter.SetFont(live, 12);
  std::string snapshot;
  Painter.SaveStateToText(snapshot);
  // The font is the first field and ends at the first tab. The rest keeps that tab, so any field
  // text put in front of it forms a complete snapshot whose other values are unchanged.
  const std::string rest = snapshot.substr(snapshot.find('\t'));
  std::string lower = AddressText(live);
  for (char& C : lower) C = char(std::tolower(static_cast<unsigned char>(C)));
  // Each case replaces the font field alone. The address plus one is computed on a char pointer to
  // move by a single byte, not by a whole font. The 0x case drops two leading digits to keep the
  // length at sixteen, so it fails for its prefix and not for its length, while the "too long"
  // case adds a zero that leaves the numeric value the same.
  const struct {
    const char* what;
    std::string field;
    TPDFFont* font;
  } cases[] = {
      {"a live font, as saved", AddressText(live), live},
      {"a live font in small letters", lower, live},
      {"no font", "0000000000000000", nullptr},
      {"a freed font's former address", freed, nullptr},
      {"a made-up address", "00007F3A5C2E1000", nullptr},
      {"the largest address", "FFFFFFFFFFFFFFFF", nullptr},
      {"a live font's address plus one", AddressText(reinterpret_cast<const char*>(live) + 1), nullptr},
      {"not hexadecimal", "00007F3A5C2E10ZZ", nullptr},
      {"with a 0x prefix", "0x" + AddressText(live).substr(2), nullptr},
      {"too long", "0" + AddressText(live), nullptr},
      {"a sign", "-1", nullptr},
      {"empty", "", nullptr},
  };
  for (const auto& c : cases) {
    // The live font is selected again before every case. Without that, a null left by the previous
    // case could pass for a restore that cleared the font, when in fact it had done nothing.
    Painter.SetFont(live, 12);
    Painter.RestoreStateFromText(c.field + rest);
    EXPECT_EQ(Painter.Font, c.font) << c.what;
    // A refused font field must not spoil the rest of the snapshot: the text size still comes out
    // as 12.
    EXPECT_EQ(Painter.TextSize, 12) << c.what;
  }
  // A painter of no document knows no live font.
  TPDFPainter Alone;
  // The snapshot names a font that is still in the document's list here, so the null result comes
  // from the painter having no document to look it up in.
  Alone.RestoreStateFromText(snapshot);
  EXPECT_EQ(Alone.Font, nullptr);
  // A font the document lets go of is not restored afterwards.
  Painter.SetFont(live, 12);
  // Saved while the font is listed, restored after the list is cleared: the same kind of text that
  // gave the live font in the first case now gives null.
  Painter.SaveStateToText(snapshot);
  Doc.Fonts.clear();
  Painter.RestoreStateFromText(snapshot);
  EXPECT_EQ(Painter.Font, nullptr);
}

// Setting 50, 50 and 25 must leave two graphics states, since the repeated 50 reuses the first
// entry. A state is registered in the page's ExtGState resources under its own name and selected
// in the content by that name, so the entry, the resource and the operator have to agree.
TEST(DocumentResources, OneGraphicsStatePerTransparencyValue) {
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, doctest::OnePageFile()), TPDFDocument::LoadOK);
  Doc.SetTransparency(50);
  Doc.SetTransparency(50);
  Doc.SetTransparency(25);
  ASSERT_EQ(Doc.GraphicsStates.size(), 2u);
  // This is a reference into the list itself, so no further transparency value may be set while it
  // is in use: a growing list could move its entries.
  const TPDFGraphicsStateEntry& Half = Doc.GraphicsStates[0];
  EXPECT_EQ(Half.Value, 50);
  EXPECT_EQ(Half.Name.rfind("BriskPDFGS", 0), 0u);
  // The prefix is 10 characters long, which leaves 8 for the part that tells one state from
  // another.
  EXPECT_EQ(Half.Name.size(), 18u);
  TPDFDictionary* State = Half.Ref->Resolve()->AsDictionary();
  ASSERT_NE(State, nullptr);
  // The percentage becomes a fraction, 50 / 100 = 0.5. That value is exact in binary floating
  // point, so a plain equality check is enough.
  EXPECT_EQ(State->GetValue("ca")->AsNumeric()->Value, 0.5);
  EXPECT_EQ(State->GetValue("CA")->AsNumeric()->Value, 0.5);
  EXPECT_EQ(State->GetValue("SMask")->AsName()->Text, "None");
  EXPECT_EQ(State->GetTypeName(), "ExtGState");
  TPDFDictionary* States = Doc.PageTree->GetResources()->GetValue("ExtGState", true)->AsDictionary();
  ASSERT_NE(States, nullptr);
  EXPECT_EQ(States->GetCount(), 2);
  // The resource entry must be a reference to the same object as the one in the list, not a second
  // copy of the dictionary.
  EXPECT_EQ(States->GetValue(Half.Name)->AsIndRef()->RefNumber, Half.Ref->RefNumber);
  // The painter selected it, and the page's marked stream holds that already.
  const std::string Selects = "/" + Half.Name + " gs\n";
  EXPECT_NE(Doc.PageTree->Painter->Content.find(Selects), std::string::npos);
  EXPECT_NE(Doc.PageTree->ContentStreams.back()->Data.find(Selects), std::string::npos);
}

TEST(DocumentResources, RotationIsInheritedAndSetInMultiplesOfNinety) {
  TPDFDocument Doc;
  // The rotation sits on the page tree node, object 2, and is itself a reference to object 5
  // holding 90. Reading it therefore takes both inheritance from the parent and resolving a
  // reference.
  xreftest::TPdfBuilder B =
      doctest::OnePageBuilder({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 5 0 R >>"}, {5, "90"}});
  ASSERT_EQ(doctest::LoadBytes(Doc, doctest::Finish(B)), TPDFDocument::LoadOK);
  EXPECT_EQ(Doc.GetPageRotation(), 90);
  EXPECT_FALSE(Doc.SetPageRotation(45));
  // A refused angle must leave the page dictionary untouched, so the page goes on inheriting 90.
  EXPECT_EQ(Doc.PageTree->PageDict->GetValue("Rotate"), nullptr);
  struct TCase {
    int32_t Angle;
  } Cases[] = {{-90}, {180}, {450}, {0}};
  // Angles are stored and read back as given, without being brought into the range 0 to 270: -90
  // stays -90 and 450 stays 450. The 0 comes last and must be written out as an entry, because
  // leaving Rotate out would let the parent's 90 show through again.
  for (const TCase& C : Cases) {
    EXPECT_TRUE(Doc.SetPageRotation(C.Angle));
    EXPECT_EQ(Doc.PageTree->PageDict->GetValue("Rotate")->AsNumeric()->Value, C.Angle);
    EXPECT_EQ(Doc.GetPageRotation(), C.Angle);
  }
  // A document that was never loaded or created has no page to rotate: reading gives 0 and setting
  // reports failure.
  TPDFDocument Empty;
  EXPECT_EQ(Empty.GetPageRotation(), 0);
  EXPECT_FALSE(Empty.SetPageRotation(90));
}

// ===================================================================================== Info

TEST(DocumentInfo, InfoIsMadeWhenMissingAndMirroredIntoXMP) {
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, doctest::OnePageFile()), TPDFDocument::LoadOK);
  // Both checks confirm the starting point: neither an Info dictionary nor a packet exists, so
  // whatever is found after SetInfo was made by that call.
  ASSERT_EQ(Doc.Trailer->GetValue("Info"), nullptr);
  ASSERT_EQ(Doc.XMP, nullptr);
  Doc.SetInfo("Title", u"The title");
  TPDFObject* Info = Doc.Trailer->GetValue("Info");
  ASSERT_TRUE(Info != nullptr && Info->IsIndRef());
  // The new dictionary is held through a reference in the trailer, and GetInfo must return that
  // very object.
  EXPECT_EQ(Info->AsIndRef()->Resolve(), Doc.GetInfo());
  ASSERT_NE(Doc.XMP, nullptr);
  EXPECT_EQ(Doc.XMP->Title, u"The title");
  // Pairs an Info key with the packet field it is mirrored into, given as a pointer to member. The
  // names do not line up: Author goes to Creator, while the Info key Creator goes to CreatorTool.
  // Dates change form as well: D:20240102030405+01'00' is mirrored as 2024-01-02T03:04:05+01:00,
  // while Info keeps the original text.
  struct TCase {
    const char* Key;
    std::u16string TVarnettePDFLibraryXMP::*Cache;
    std::u16string Value, Mirrored;
  } Cases[] = {
      {"Author", &TVarnettePDFLibraryXMP::Creator, u"Ann", u"Ann"},
      {"Subject", &TVarnettePDFLibraryXMP::Description, u"About", u"About"},
      {"Keywords", &TVarnettePDFLibraryXMP::Keywords, u"a, b", u"a, b"},
      {"Creator", &TVarnettePDFLibraryXMP::CreatorTool, u"Tool", u"Tool"},
      {"Producer", &TVarnettePDFLibraryXMP::Producer, u"Maker", u"Maker"},
      {"CreationDate", &TVarnettePDFLibraryXMP::CreateDate, u"D:20240102030405+01'00'", u"2024-01-02T03:04:05+01:00"},
      {"ModDate", &TVarnettePDFLibraryXMP::ModifyDate, u"D:20240102030405Z", u"2024-01-02T03:04:05Z"},
  };
  for (const TCase& C : Cases) {
    Doc.SetInfo(C.Key, C.Value);
    EXPECT_EQ((*Doc.XMP).*C.Cache, C.Mirrored) << C.Key;
    std::string Ascii;
    // The narrowing cast loses nothing because every value in the table is ASCII.
    for (char16_t Ch : C.Value) Ascii += static_cast<char>(Ch);
    EXPECT_EQ(InfoText(Doc, C.Key), Ascii) << C.Key;
  }
  // A key with the dc: prefix goes to the packet and must not leave an entry of that name in Info.
  Doc.SetInfo("dc:subject", u"tags");
  EXPECT_EQ(Doc.XMP->Subject, u"tags");
  EXPECT_EQ(Doc.GetInfo()->GetValue("dc:subject"), nullptr);
  Doc.SetInfo("Custom", u"x");
  EXPECT_EQ(InfoText(Doc, "Custom"), "x");
}

TEST(DocumentInfo, ExistingValuesAreChangedInPlaceOrReplaced) {
  TPDFDocument Doc;
  // Three kinds of existing value: Title refers to a string object, Author refers to a stream, and
  // Subject is a number placed directly in the dictionary.
  const std::string File = doctest::OnePageFile(
      {{5, "<< /Title 6 0 R /Author 7 0 R /Subject 12 >>"}, {6, "(Old)"}, {7, doctest::StreamBody("stream text")}},
      "/Info 5 0 R");
  ASSERT_EQ(doctest::LoadBytes(Doc, File), TPDFDocument::LoadOK);
  Doc.SetInfo("Title", u"New \u03a9");
  EXPECT_EQ(Doc.GetInfo()->GetValue("Title")->AsIndRef()->RefNumber, 6) << "the string object itself changes";
  // Omega has no code in the single-byte PDF encoding, so the whole string is stored as big-endian
  // UTF-16: a 2-byte mark and five units of 2 bytes, 12 in all. The length is passed explicitly
  // because the zero bytes would otherwise end the literal early.
  EXPECT_EQ(Doc.FindIndObj(6)->GetObject()->AsString()->Value, std::string("\xFE\xFF\0N\0e\0w\0 \x03\xA9", 12));
  Doc.SetInfo("Author", u"Ann");
  // A stream cannot be changed into a string in place, so the Info entry itself becomes a direct
  // string and the old stream, object 7, is emptied.
  EXPECT_TRUE(Doc.GetInfo()->GetValue("Author")->IsString());
  EXPECT_EQ(Doc.FindIndObj(7)->GetObject()->AsStream()->Data, "");
  // The number 12 is not a string either; it is replaced and must read back as text.
  Doc.SetInfo("Subject", u"S");
  EXPECT_EQ(InfoText(Doc, "Subject"), "S");
}

TEST(DocumentInfo, InfoAndXMPCarryTheSameText) {
  // Texts XML cannot hold are made the same in both copies; a literal escape the format ignores
  // loses its backslash when a title is read from the file and mirrored.
  struct TCase {
    std::u16string Value, Expected;
  } Cases[] = {
      {std::u16string(u"a\xD800"
                      u"b"),
       u"a\xFFFD"
       u"b"},
      {std::u16string(u"a\0b", 3), u"ab"},
      {u"tab\tline\nend", u"tab\tline\nend"},
      {u"\xFFFD", u"\xFFFD"},
      {u"pair \xD83D\xDE00", u"pair \xD83D\xDE00"},
  };
  // The cases cover an unpaired surrogate, which becomes U+FFFD; a zero character, which is
  // dropped so that three characters become two; and tab, line feed and a proper surrogate pair,
  // which stay as they are. Each case gets a fresh document so that no earlier title can show
  // through, and the text is compared in Info, in the packet in memory and in the saved file.
  for (const TCase& C : Cases) {
    TPDFDocument Doc;
    ASSERT_EQ(doctest::LoadBytes(Doc, doctest::OnePageFile()), TPDFDocument::LoadOK);
    Doc.SetInfo("Title", C.Value);
    const std::string& Raw = Doc.GetInfo()->GetValue("Title", true)->AsString()->Value;
    EXPECT_EQ(Raw.find('\x7F'), std::string::npos)
        << "an undefined byte of the encoding would read differently elsewhere";
    std::u16string Info;
    PDFTextToWide(Raw, Info);
    EXPECT_EQ(Info, C.Expected);
    EXPECT_EQ(Doc.XMP->Title, C.Expected);
    TPDFDocument Back;
    ASSERT_EQ(doctest::LoadBytes(Back, Doc.SaveToString()), TPDFDocument::LoadOK);
    const std::string Packet = Back.GetMetadataText();
    const size_t Title = Packet.find("<dc:title>");
    ASSERT_NE(Title, std::string::npos);
    // Finds the end of the first list item after the title tag, then goes back to the nearest '>'
    // before it, which closes the item's opening tag. The text lies between the two; this works
    // because none of the titles contains a '>' itself.
    const size_t End = Packet.find("</rdf:li>", Title), Start = Packet.rfind('>', End) + 1;
    std::u16string Written;
    UTF8ToWide(Packet.substr(Start, End - Start), Written);
    EXPECT_EQ(Written, C.Expected);
  }
  TPDFDocument Doc;
  // The doubled backslash is C++ escaping: the file holds (a\qb). PDF defines no escape \q, so the
  // backslash is ignored and the title reads aqb.
  ASSERT_EQ(doctest::LoadBytes(Doc, doctest::OnePageFile({{5, "<< /Title (a\\qb) >>"}}, "/Info 5 0 R")),
            TPDFDocument::LoadOK);
  EXPECT_EQ(InfoText(Doc, "Title"), "aqb");
}

// ======================================================================== save: XMP and XFA

TEST(DocumentInfo, SaveWritesThePacketAsTheMetadataStream) {
  TPDFDocument Doc;
  Doc.NewDocument();
  Doc.SetInfo("Title", u"Saved");
  // Kept just to compare addresses: saving replaces the packet object, so this pointer must not be
  // followed afterwards.
  TVarnettePDFLibraryXMP* Before = Doc.XMP.get();
  const std::string Bytes = Doc.SaveToString();
  ASSERT_FALSE(Bytes.empty());
  ASSERT_NE(Doc.XMP, nullptr);
  EXPECT_NE(Doc.XMP.get(), Before) << "a new object loaded from the written packet";
  std::string Again;
  Doc.XMP->SaveToString(Again);

  TPDFDocument Back;
  const std::string Packet = Reloaded(Bytes, Back);
  // The document's new packet object, written out again, must equal what a reader finds in the
  // file, so memory and file agree after a save.
  EXPECT_EQ(Packet, Again);
  EXPECT_NE(Packet.find("<rdf:li xml:lang=\"x-default\">Saved</rdf:li>"), std::string::npos);
  const size_t End = Packet.rfind("<?xpacket end=\"w\"?>");
  ASSERT_NE(End, std::string::npos);
  // The 1024 bytes before the closing marker are padding, 1023 spaces and a line feed, which lets
  // other programs edit the packet in place without moving anything in the file.
  EXPECT_EQ(Packet.substr(End - 1024, 1024), std::string(1023, ' ') + "\n");
  TPDFStream* Stream = Back.GetRoot()->GetValue("Metadata", true)->AsStream();
  ASSERT_NE(Stream, nullptr);
  // The stream must carry no filter, so that the packet can be found by a plain text search
  // through the file.
  EXPECT_EQ(Stream->Dict->GetValue("Filter"), nullptr);
  EXPECT_EQ(Stream->Dict->GetValue("Subtype")->AsName()->Text, "XML");
}

TEST(DocumentInfo, ACompressedPacketIsRewrittenPlain) {
  const std::string Packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer>Old</pdf:Producer></rdf:Description>"
      "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  TPDFStructure Scratch;
  // The scratch structure is used to deflate the packet; its Data then holds the compressed bytes
  // that are pasted into the file below, with the Length taken from them.
  TPDFStream* Packed = Scratch.NewStream(Packet, true);
  const std::string Body =
      "<< /Type /Metadata /Subtype /XML /Filter /FlateDecode /DecodeParms << /Columns 1 >> "
      "/Length " +
      std::to_string(Packed->Data.size()) + " >>\nstream\n" + Packed->Data + "\nendstream";
  xreftest::TPdfBuilder B =
      doctest::OnePageBuilder({{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>"}, {5, Body}});
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, doctest::Finish(B)), TPDFDocument::LoadOK);
  Doc.SetInfo("Producer", u"New");
  TPDFDocument Back;
  const std::string Text = Reloaded(Doc.SaveToString(), Back);
  EXPECT_NE(Text.find("<pdf:Producer>New</pdf:Producer>"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Old"), std::string::npos);
  // The packet is written back into the same object 5. Its decoding parameters must go along with
  // the filter, since the data is now the plain text itself.
  TPDFStream* Stream = Back.FindIndObj(5)->GetObject()->AsStream();
  EXPECT_EQ(Stream->Dict->GetValue("DecodeParms"), nullptr);
  EXPECT_EQ(Stream->Data, Text);
}

TEST(DocumentInfo, AnUnreadablePacketIsLeftAsItIs) {
  // Entity expansion ten levels deep: a billion copies of "lol" if a parser expanded it.
  std::string Laughs = "<!DOCTYPE x [<!ENTITY a \"lol\">";
  // Entity b holds ten references to a, c holds ten to b, and so on up to j. That is nine levels
  // of ten, so a single &j; stands for 10^9 copies of the innermost text.
  for (char Level = 'b'; Level <= 'j'; ++Level) {
    Laughs += std::string("<!ENTITY ") + Level + " \"";
    for (int k = 0; k < 10; ++k) Laughs += std::string("&") + static_cast<char>(Level - 1) + ";";
    Laughs += "\">";
  }
  Laughs += "]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&j;</x:xmpmeta>";
  // Broken markup, an entity that points to a local file, an external DTD, and the nested
  // entities. None of them may be expanded, fetched or rewritten.
  const std::string Packets[] = {
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF> unclosed & broken",
      "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&e;</x:xmpmeta>",
      "<!DOCTYPE x:xmpmeta SYSTEM \"http://xmp.invalid/packet.dtd\"><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
      Laughs,
  };
  for (const std::string& Junk : Packets) {
    // Each packet is tried plain and deflated, because keeping it as stored has to hold for the
    // raw bytes and the Filter entry together.
    for (const bool Compressed : {false, true}) {
      SCOPED_TRACE(Junk.substr(0, 40) + (Compressed ? " (compressed)" : ""));
      TPDFStructure Scratch;
      const std::string Stored = Compressed ? Scratch.NewStream(Junk, true)->Data : Junk;
      xreftest::TPdfBuilder B =
          doctest::OnePageBuilder({{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>"},
                                   {5, doctest::StreamBody(Stored, std::string("/Type /Metadata /Subtype /XML") +
                                                                       (Compressed ? " /Filter /FlateDecode" : ""))}});
      TPDFDocument Doc;
      ASSERT_EQ(doctest::LoadBytes(Doc, doctest::Finish(B)), TPDFDocument::LoadOK);
      // The title can still be set: it goes into Info, while the unreadable packet keeps its old
      // content.
      Doc.SetInfo("Title", u"Kept apart");
      const std::string Saved = Doc.SaveToString();
      ASSERT_FALSE(Saved.empty());
      TPDFDocument Back;
      // The decoded text is compared here and the stored bytes below; the second check would catch
      // a packet that was decoded and then compressed anew or written plain.
      EXPECT_EQ(Reloaded(Saved, Back), Junk);
      TPDFStream* Stream = Back.GetRoot()->GetValue("Metadata", true)->AsStream();
      ASSERT_NE(Stream, nullptr);
      EXPECT_EQ(Stream->Data, Stored) << "the stored bytes, filter and all";
      EXPECT_EQ(Stream->Dict->GetValue("Filter") != nullptr, Compressed);
      EXPECT_EQ(InfoText(Back, "Title"), "Kept apart");
      // The packet the file keeps is never expanded into the saved file.
      EXPECT_EQ(Saved.find("lollol"), std::string::npos);
    }
  }
}

// A packet past the metadata limit is not decoded whole to be edited: it stays as stored, and the
// diagnostics say why.
TEST(DocumentInfo, APacketPastTheMetadataLimitIsLeftAsItIs) {
  TScopedEngineLimits Scoped;
  // The packet holds more than 4096 bytes of text, well past this limit, yet its run of spaces
  // deflates to far less than 1024. It is the decoded size that has to trigger the limit.
  EngineLimits().MaxMetadataSize = 1024;
  const std::string Packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" +
      std::string(4096, ' ') + "</x:xmpmeta><?xpacket end=\"w\"?>";
  TPDFStructure Scratch;
  const std::string Stored = Scratch.NewStream(Packet, true)->Data;
  xreftest::TPdfBuilder B =
      doctest::OnePageBuilder({{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>"},
                               {5, doctest::StreamBody(Stored, "/Type /Metadata /Subtype /XML /Filter /FlateDecode")}});
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, doctest::Finish(B)), TPDFDocument::LoadOK);
  Doc.SetInfo("Title", u"Kept apart");
  // Checked before saving: the skipped packet is already reported by the time SetInfo returns.
  EXPECT_TRUE(Doc.Diagnostics.Has(TPDFDiagnosticKind::LimitSkipped));
  const std::string Saved = Doc.SaveToString();
  ASSERT_FALSE(Saved.empty());
  TPDFDocument Back;
  ASSERT_EQ(doctest::LoadBytes(Back, Saved), TPDFDocument::LoadOK);
  TPDFStream* Stream = Back.GetRoot()->GetValue("Metadata", true)->AsStream();
  ASSERT_NE(Stream, nullptr);
  // The limit is still in force for the second document, so the stored bytes are compared and not
  // the decoded text.
  EXPECT_EQ(Stream->Data, Stored);
  EXPECT_EQ(InfoText(Back, "Title"), "Kept apart");
}

TEST(DocumentInfo, AnEncryptedDocumentKeepsItsPacketOutOfTheFile) {
  // The encrypted input is made by an external program, so the test is skipped, not failed, when
  // that program is missing or cannot do the job.
  if (!qmtest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  qmtest::TempDir Dir;
  qmtest::WriteFile(Dir / "plain.pdf", doctest::OnePageFile());
  const qmtest::RunResult R = qmtest::Run({"qpdf", "--encrypt", "", "owner", "128", "--use-aes=y", "--",
                                           (Dir / "plain.pdf").string(), (Dir / "aes.pdf").string()},
                                          60);
  if (!qmtest::OracleAnswered("qpdf", R)) GTEST_SKIP() << "qpdf could not encrypt";
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, qmtest::ReadFile(Dir / "aes.pdf")), TPDFDocument::LoadOK);
  Doc.SetInfo("Title", u"Secret");
  const std::string Bytes = Doc.SaveToString();
  // The packet exists in memory, yet the saved catalog must have no Metadata entry. The title
  // still survives the round trip through Info.
  EXPECT_NE(Doc.XMP, nullptr);
  TPDFDocument Back;
  ASSERT_EQ(doctest::LoadBytes(Back, Bytes), TPDFDocument::LoadOK);
  EXPECT_EQ(Back.GetRoot()->GetValue("Metadata"), nullptr);
  EXPECT_EQ(InfoText(Back, "Title"), "Secret");
}

TEST(DocumentInfo, SaveWritesTheFormsXFAPackets) {
  xreftest::TPdfBuilder B = doctest::OnePageBuilder(
      {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>"}, {5, "<< /Fields [] /XFA [] >>"}});
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, doctest::Finish(B)), TPDFDocument::LoadOK);
  // The form is built by hand from object 5 and given its two XFA texts directly, so this covers
  // the writing at save and not the reading of XFA.
  Doc.Form = std::make_unique<TPDFForm>();
  Doc.Form->Load(Doc.FindIndObj(5)->GetObject()->AsDictionary());
  Doc.Form->XFAHolder = std::make_unique<TPDFXFAHolder>();
  Doc.Form->XFAHolder->DatasetsText = "<xfa:datasets/>";
  Doc.Form->XFAHolder->TemplateText = "<template/>";
  TPDFDocument Back;
  ASSERT_EQ(doctest::LoadBytes(Back, Doc.SaveToString()), TPDFDocument::LoadOK);
  TPDFArray* XFA = Back.FindIndObj(5)->GetObject()->AsDictionary()->GetValue("XFA", true)->AsArray();
  ASSERT_NE(XFA, nullptr);
  // The file's empty array is filled with pairs of a name and a stream reference. Two packets make
  // four items, with the streams at 1 and 3, datasets before template.
  ASSERT_EQ(XFA->GetCount(), 4);
  std::string Data;
  XFA->GetItem(1)->AsIndRef()->Resolve()->AsStream()->GetDecodedData(Data);
  EXPECT_EQ(Data, "<xfa:datasets/>");
  XFA->GetItem(3)->AsIndRef()->Resolve()->AsStream()->GetDecodedData(Data);
  EXPECT_EQ(Data, "<template/>");
}

// ========================================================================== optional content

TEST(DocumentOptionalContent, ViewStatesFollowTheDefaultConfigurationAndUsage) {
  // Groups 10 (Name A), 11 (Name B), 12 (Name C); D turns 10 and 11 off, a View usage names "B".
  xreftest::TPdfBuilder B =
      doctest::OnePageBuilder({{1,
                                "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R 11 0 R 12 0 R 13] "
                                "/D << /OFF [10 0 R 11 0 R] /AS [<< /Event /View /OCGs [14 0 R] >> << /Event /Print "
                                "/OCGs [10 0 R] >>] >> >> >>"},
                               {10, "<< /Type /OCG /Name (A) >>"},
                               {11, "<< /Type /OCG /Name (B) >>"},
                               {12, "<< /Type /OCG /Name (C) >>"},
                               {14, "<< /Type /OCG /Name (B) >>"}});
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, doctest::Finish(B)), TPDFDocument::LoadOK);
  // The fourth item of OCGs is the bare number 13. It still counts and keeps its place, so
  // positions go on matching the array, but it yields no reference. Positions start at 1, which
  // puts both 0 and 5 out of range for four items.
  EXPECT_EQ(Doc.GetOCGCount(), 4);
  EXPECT_EQ(Doc.GetOCGRef(1)->RefNumber, 10);
  EXPECT_EQ(Doc.GetOCGRef(4), nullptr) << "not a reference";
  EXPECT_EQ(Doc.GetOCGRef(0), nullptr);
  EXPECT_EQ(Doc.GetOCGRef(5), nullptr);
  std::vector<TPDFOCGState> States;
  // Gives one state for each OCGs item in array order, counted from 0 here. A is off by the
  // default configuration. B is off too, but the View usage lists object 14, a different object
  // with the same name, and that match turns it on. C is mentioned nowhere and stays visible.
  Doc.GetOCGViewStates(States);
  ASSERT_EQ(States.size(), 4u);
  EXPECT_FALSE(States[0].Visible);
  EXPECT_TRUE(States[1].Visible) << "a View usage names a group with its Name";
  EXPECT_TRUE(States[2].Visible);
  EXPECT_EQ(States[3].Ref, nullptr);
  // The same group is hidden for View but visible for Print, because the Print usage lists object
  // 10; the event passed in decides which usage entries apply.
  EXPECT_TRUE(Doc.IsOCGVisible(Doc.GetOCGRef(1), "Print"));
}

TEST(DocumentOptionalContent, BaseStateOffAndAMissingUsageArray) {
  xreftest::TPdfBuilder B = doctest::OnePageBuilder(
      {{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R 11 0 R] /D 5 0 R >> >>"},
       {5, "<< /BaseState /OFF /ON [11 0 R] >>"},
       {10, "<< /Type /OCG /Name (A) >>"},
       {11, "<< /Type /OCG /Name (B) >>"}});
  TPDFDocument Doc;
  ASSERT_EQ(doctest::LoadBytes(Doc, doctest::Finish(B)), TPDFDocument::LoadOK);
  // With a base state of OFF, a group is hidden unless ON lists it: group 10 is not listed, group
  // 11 is.
  EXPECT_FALSE(Doc.IsOCGVisible(Doc.GetOCGRef(1), "View"));
  EXPECT_TRUE(Doc.IsOCGVisible(Doc.GetOCGRef(2), "View"));
  // The configuration in the file has no AS entry, so the one found here was added to the loaded
  // dictionary, not read from it.
  TPDFObject* AS = Doc.FindIndObj(5)->GetObject()->AsDictionary()->GetValue("AS");
  ASSERT_NE(AS, nullptr) << "an empty AS is added";
  EXPECT_EQ(AS->AsArray()->GetCount(), 0);

  TPDFDocument None;
  ASSERT_EQ(doctest::LoadBytes(None, doctest::OnePageFile()), TPDFDocument::LoadOK);
  EXPECT_EQ(None.GetOCGCount(), 0);
  // The list starts with one entry so that an empty result proves that the call clears it, even
  // when the document has no groups.
  std::vector<TPDFOCGState> States{{nullptr, false}};
  None.GetOCGViewStates(States);
  EXPECT_TRUE(States.empty());
  // Object 3 is not an optional content group here, and the document has no configuration to hide
  // anything, so the answer falls back to visible.
  TPDFIndRef* Any = None.Arena->NewIndRef(3, 0);
  EXPECT_TRUE(None.IsOCGVisible(Any, "View"));
}

}  // namespace
