// Document resources, Info and optional content: the page tree of a loaded document, the font,
// image and graphics-state lists the content writer uses, page rotation, the Info entries mirrored
// into XMP, the XMP and XFA data written at save, and the visibility of optional content groups.
#include <algorithm>
#include <unordered_set>

#include "engine/core/EngineLimits.h"
#include "engine/core/content/Painter.h"
#include "engine/core/document/Document.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Unicode.h"

namespace engine {

namespace {

// Page count, rotation and transparency all go through PageTree, which CreatePageTree wires back
// to the document with callbacks and ClearResources swaps for an empty tree. SetInfo writes a
// value to the Info dictionary and to an XMP object made on first use; StoreXMPMetadataForSave
// later turns that object into the catalog's metadata stream. Optional content is answered from
// the catalog: ReadVisibility gathers the settings for one event, and IsVisible then tests a group
// against them.
TPDFObject* ResolvedValue(TPDFObject* Obj) { return Dereference(Obj); }

// A missing value or one of another type just compares unequal, so look-ups can be passed in
// unchecked.
bool IsName(TPDFObject* Obj, const char* Text) {
  return Obj != nullptr && Obj->IsName() && Obj->AsName()->Text == Text;
}

// What decides the visibility of the groups for one event, read once for all groups.
struct TOCGVisibility {
  // While this is false every group counts as visible, whatever the other fields hold.
  bool HasProperties = false;
  bool HasDefault = false;
  // Chooses the list that counts: when true a group is hidden by being in Off, when false it is
  // shown by being in On.
  bool BaseOn = true;
  // Elements are compared as written text, such as "12 0 R", so the list items and the tested
  // group must be written the same way.
  std::unordered_set<std::string> Off, On;  // PDF texts of the elements of OFF and ON
  // Two groups that share a name are not told apart here.
  std::unordered_set<std::string> Named;    // Name of every group a usage application of the event names
};

// The Name of a group (a reference or a dictionary); False when it has none.
bool GroupName(TPDFObject* Group, std::string& Name) {
  TPDFObject* Value = ResolvedValue(Group);
  TPDFDictionary* Dict = Value != nullptr ? Value->AsDictionary() : nullptr;
  TPDFObject* Text = Dict != nullptr ? Dict->GetValue("Name", true) : nullptr;
  // Name keeps its old content on failure, so test the result first: ReadVisibility reuses one
  // string for many groups.
  if (Text == nullptr || !Text->IsString()) return false;
  Name = Text->AsString()->Value;
  return true;
}

}  // namespace

// ================================================================================== page tree

void TPDFDocument::CreatePageTree(TPDFDictionary* Root) {
  PagesRoot = Root;
  // The callbacks capture this, so the tree must not outlive the document. The object count is a
  // callback too, so that it is current whenever the tree asks.
  PageTree = std::make_unique<TPDFPageTree>(
      Root, [this]() { return static_cast<int32_t>(IndObjs.size()); }, &Diagnostics,
      [this](TPDFIndRef* Ref, TPageTreeKind& Kind) {
        TPDFIndObj* Obj = FindIndObj(Ref->RefNumber);
        // False means that the short read gave no answer: the object is unknown, already loaded,
        // not plain enough, or its kind is Pages.
        return Obj != nullptr && Obj->TellPageKind(Kind);
      },
      [this](TPDFIndRef* Ref, pdfbase::TPlainPageTreeNode& Node) {
        TPDFIndObj* Obj = FindIndObj(Ref->RefNumber);
        return Obj != nullptr && Obj->ReadPlainNode(Node);
      });
  PageTree->OnFindPageNumber = [this](TPDFIndRef* Ref) { return PageNumberOfRef(Ref); };
  PageTree->Painter->OnFindFont = [this](uintptr_t Address) { return FindFontAt(Address); };
}

int32_t TPDFDocument::GetPageCount() { return PageTree->GetPageCount(); }

int32_t TPDFDocument::PageNumberOfRef(TPDFIndRef* Ref) { return PageTree->FindPageNumberByLookup(Ref); }

void TPDFDocument::ClearResources() {
  // Callers use PageTree without a null check, so a tree without a root takes the old one's place.
  // The painter belongs to the tree, which is why its font hook is set again.
  PageTree = std::make_unique<TPDFPageTree>(nullptr);
  PageTree->Painter->OnFindFont = [this](uintptr_t Address) { return FindFontAt(Address); };
  Fonts.clear();
  Images.clear();
  // This list and the next hold borrowed pointers to fonts that images own, so they must be
  // emptied along with Images.
  MetafileFonts.clear();
  LastImageFonts.clear();
  NoEmbedFonts.clear();
  GraphicsStates.clear();
  XMP.reset();
  Form.reset();
}

// ============================================================================ fonts and images

TPDFFont* TPDFDocument::GetFont(int32_t Index) const {
  return Index >= 0 && Index < GetFontCount() ? Fonts[static_cast<size_t>(Index)].get() : nullptr;
}

// Compares addresses without following the pointer, so a caller's handle can be tested before it
// is used.
bool TPDFDocument::HasFont(const TPDFFont* Font) const {
  return Font != nullptr &&
         std::any_of(Fonts.begin(), Fonts.end(), [Font](const TPDFOwned<TPDFFont>& F) { return F.get() == Font; });
}

// Searches Fonts first, then the metafile fonts. The address is only compared, and one that
// matches no held font gives null.
TPDFFont* TPDFDocument::FindFontAt(uintptr_t Address) const {
  for (const TPDFOwned<TPDFFont>& F : Fonts)
    if (reinterpret_cast<uintptr_t>(F.get()) == Address) return F.get();
  // Fonts a metafile image made are held by the image's list, not by Fonts.
  for (TPDFFont* F : MetafileFonts)
    if (reinterpret_cast<uintptr_t>(F) == Address) return F;
  return nullptr;
}

TPDFImage* TPDFDocument::GetImage(int32_t Index) const {
  return Index >= 0 && Index < GetImageCount() ? Images[static_cast<size_t>(Index)].get() : nullptr;
}

bool TPDFDocument::HasImage(const TPDFImage* Image) const {
  return Image != nullptr &&
         std::any_of(Images.begin(), Images.end(), [Image](const TPDFOwned<TPDFImage>& I) { return I.get() == Image; });
}

// =============================================================================== transparency

void TPDFDocument::SetTransparency(int32_t Value) {
  // One state is kept per value, so asking for 50 twice reuses the same name and object.
  auto It = std::find_if(GraphicsStates.begin(), GraphicsStates.end(),
                         [Value](const TPDFGraphicsStateEntry& E) { return E.Value == Value; });
  if (It == GraphicsStates.end()) {
    TPDFDictionary* State = Arena->NewDictionary();
    State->SetValue("Type", Arena->NewName("ExtGState"));
    State->SetValue("SMask", Arena->NewName("None"));
    // The percentage becomes a fraction, the same for fills (ca) and strokes (CA): 50 gives 0.5,
    // 100 is opaque and 0 invisible.
    State->SetValue("ca", Arena->NewNumeric(Value / 100.0));
    State->SetValue("CA", Arena->NewNumeric(Value / 100.0));
    GraphicsStates.push_back({Value, "BriskPDFGS" + NewRandomName(), MakeIndirect(State)});
    // push_back may move the entries, so the iterator is taken afresh.
    It = GraphicsStates.end() - 1;
  }
  // Done for a reused state as well as a new one, and before the painter refers to the name.
  PageTree->AddExtGStateResource(It->Name, It->Ref);
  PageTree->Painter->SetGraphicsState(It->Name);
  // The page's stream follows the painter at once, as after any drawing.
  PageTree->Painter->Changed();
}

// =================================================================================== rotation

TPDFObject* TPDFDocument::GetInheritedValue(TPDFDictionary* Page, const std::string& Key) {
  return FindInheritedValue(Page, Key);
}

// Reads the selected page, falling back on its parent nodes. No page, no entry or a non-numeric
// entry gives 0; a stored value comes back as it is, not brought into 0 to 359.
int32_t TPDFDocument::GetPageRotation() {
  TPDFDictionary* Page = PageTree->FindPage(PageTree->SelectedPage);
  if (Page == nullptr) return 0;
  TPDFObject* Rotate = GetInheritedValue(Page, "Rotate");
  return Rotate != nullptr && Rotate->IsNumeric() ? Rotate->AsNumeric()->GetInteger() : 0;
}

bool TPDFDocument::SetPageRotation(int32_t Angle) {
  // Any multiple of 90 passes, negative or past a full turn: -90 and 450 are both stored
  // unchanged.
  if (Angle % 90 != 0) return false;
  TPDFDictionary* Page = PageTree->FindPage(PageTree->SelectedPage);
  if (Page == nullptr) return false;
  // Only the page's own entry is replaced. A Rotate inherited from a parent node stays there for
  // the other pages and is overridden for this one.
  Page->DeleteKey("Rotate");
  Page->SetValue("Rotate", Arena->NewNumeric(Angle));
  return true;
}

// ======================================================================================= Info

TPDFDictionary* TPDFDocument::GetInfo() {
  // An Info that is absent or no dictionary is replaced by a new indirect one, so a call made just
  // to read can change the trailer.
  TPDFObject* Info = Trailer->GetValue("Info", true);
  if (Info != nullptr && Info->IsDictionary()) return Info->AsDictionary();
  TPDFDictionary* Fresh = Arena->NewDictionary();
  Trailer->SetValue("Info", MakeIndirect(Fresh));
  return Fresh;
}

std::string TPDFDocument::GetMetadataText() {
  bool TooLarge = false;
  return GetMetadataText(TooLarge);
}

// Empty text stands for several cases: no stream, other type names, or a packet over the limit.
// TooLarge singles out the last, which SetInfo must not treat as a missing packet.
std::string TPDFDocument::GetMetadataText(bool& TooLarge) {
  TooLarge = false;
  TPDFObject* Metadata = GetRoot()->GetValue("Metadata", true);
  if (Metadata == nullptr || !Metadata->IsStream()) return std::string();
  TPDFDictionary* Dict = Metadata->AsStream()->Dict;
  if (!IsName(Dict->GetValue("Type", true), "Metadata")) return std::string();
  // Both spellings of the key are accepted on reading; the save writes "Subtype".
  if (!IsName(Dict->GetValue("Subtype", true), "XML") && !IsName(Dict->GetValue("SubType", true), "XML"))
    return std::string();
  // A packet past the metadata limit is no packet this reader edits: it reads as none.
  const int64_t Most = EngineLimits().MaxMetadataSize;
  TPDFDecodeResult R = Metadata->AsStream()->DecodeUpTo(nullptr, Most);
  if (R.Cut) {
    TooLarge = true;
    // The shift turns bytes into whole megabytes for the message: 67108864 reads as 64.
    Diagnostics.AddFailure(TPDFFailureKind::LimitReached, Metadata->ObjectNumber, Metadata->Generation, -1,
                           "XMP metadata decodes past the metadata limit of " + std::to_string(Most >> 20) +
                               " MB; it is not read and stays as stored");
    return std::string();
  }
  // Data is a member of R, so a plain return would copy the whole packet.
  return std::move(R.Data);
}

namespace {

// The text both Info and the XMP packet can carry. XML 1.0 holds no NUL, no other C0 control but
// tab, LF and CR, no U+FFFE or U+FFFF and no lone surrogate, so those are dropped or replaced before
// either copy is made: otherwise the two would tell different titles.
std::u16string TextForInfoAndXMP(const std::u16string& Wrapped) {
  std::u16string Value;
  UnwrapLengthPrefixedWide(Wrapped, Value);
  std::u16string Out;
  Out.reserve(Value.size());
  for (size_t I = 0; I < Value.size(); ++I) {
    const char16_t C = Value[I];
    // A high surrogate followed by a low one is kept whole, as in D83D DE00. The increment steps
    // over the low half, which the next round would otherwise take for a lone one.
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Value.size() && Value[I + 1] >= 0xDC00 && Value[I + 1] <= 0xDFFF) {
      Out += C;
      Out += Value[++I];
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      // A surrogate that gets here has no partner; one unit becomes one replacement character.
      Out += char16_t(0xFFFD);
    } else if ((C < 0x20 && C != 9 && C != 10 && C != 13) || C == 0xFFFE || C == 0xFFFF) {
      continue;
    } else {
      Out += C;
    }
  }
  return Out;
}

}  // namespace

void TPDFDocument::SetInfo(const std::string& Key, const std::u16string& AValue, bool /*Flag*/) {
  const std::u16string Value = TextForInfoAndXMP(AValue);
  // The file's packet is read once, on the first change. Later calls add to the same object, so
  // entries set earlier are still there at save.
  if (!XMP) {
    XMP = std::make_unique<TVarnettePDFLibraryXMP>();
    bool TooLarge = false;
    const std::string Packet = GetMetadataText(TooLarge);
    // A packet too large to read is kept as the file has it rather than replaced by a new one.
    XMP->Disabled = TooLarge;
    XMP->LoadFromString(Packet);
  }
  // "dc:subject" goes to the XMP packet alone and gets no Info entry.
  if (Key != "dc:subject") {
    std::string Bytes;
    WideToPDFText(Value, Bytes);
    TPDFDictionary* Info = GetInfo();
    TPDFObject* Old = Info->GetValue(Key, true);
    if (Old != nullptr && Old->IsString()) {
      // The string is changed in place, so an Info entry that is a reference keeps its object, and
      // anything else that refers to that object sees the new text.
      Old->AsString()->SetValue(Bytes);
    } else {
      // Info stops pointing at this stream, but that alone does not remove the object, so its
      // content is emptied.
      if (Old != nullptr && Old->IsStream()) Old->AsStream()->SetContent(std::string(), false);
      Info->SetValue(Key, Arena->NewString(Bytes, false));
    }
  }
  // The names do not match one to one: "Subject" sets the XMP description, while "dc:subject" sets
  // the XMP subject. A key not listed here changes Info alone.
  if (Key == "Title") {
    XMP->SetTitle(Value);
  } else if (Key == "Author") {
    XMP->SetCreator(Value);
  } else if (Key == "Subject") {
    XMP->SetDescription(Value);
  } else if (Key == "Keywords") {
    XMP->SetKeywords(Value);
  } else if (Key == "Creator") {
    XMP->SetCreatorTool(Value);
  } else if (Key == "Producer") {
    XMP->SetProducer(Value);
  } else if (Key == "CreationDate") {
    XMP->SetCreateDate(Value);
  } else if (Key == "ModDate") {
    XMP->SetModifyDate(Value);
  } else if (Key == "dc:subject") {
    XMP->SetSubject(Value);
  }
}

// ============================================================================ save: XMP and XFA

void TPDFDocument::StoreXMPMetadataForSave() {
  // Without an earlier SetInfo there is no XMP object, and the file's metadata is left alone.
  if (!XMP) return;
  std::string Packet;
  XMP->SaveToString(Packet);
  // A packet the XML parser could not read serialises as nothing; the file's own stream then stays
  // as it is rather than being replaced by an empty one.
  if (Packet.empty()) return;
  // In any other encryption state the catalog's stream is not touched, though the reload at the
  // end still takes place.
  if (GetEncryptionState() == 0) {
    TPDFDictionary* Catalog = GetRoot();
    TPDFObject* Metadata = Catalog->GetValue("Metadata", true);
    TPDFStream* Stream = Metadata != nullptr ? Metadata->AsStream() : nullptr;
    if (Stream == nullptr) {
      Stream = Arena->NewStream(std::string(), false);
      Catalog->SetValue("Metadata", MakeIndirect(Stream));
    }
    Stream->Dict->SetValue("Type", Arena->NewName("Metadata"));
    Stream->Dict->SetValue("Subtype", Arena->NewName("XML"));
    // Old decode parameters describe the data being replaced and would not fit the new packet.
    Stream->Dict->DeleteKey("DecodeParms");
    Stream->SetContent(Packet, false);
  }
  // The object is rebuilt from the packet just made, so changes after a save start from that text.
  auto Fresh = std::make_unique<TVarnettePDFLibraryXMP>();
  Fresh->LoadFromString(Packet);
  XMP = std::move(Fresh);
}

void TPDFDocument::FlushFormXFAForSave() {
  if (Form) Form->FlushXFA();
}

// ========================================================================== optional content

namespace {

// Each early return leaves the remaining fields at their defaults, which lean towards visible:
// without a D dictionary, no group is hidden.
TOCGVisibility ReadVisibility(TPDFDocument& Doc, const std::string& Event) {
  TOCGVisibility V;
  TPDFObject* Props = Doc.GetRoot()->GetValue("OCProperties", true);
  if (Props == nullptr || !Props->IsDictionary()) return V;
  V.HasProperties = true;
  TPDFObject* D = Props->AsDictionary()->GetValue("D", true);
  if (D == nullptr || !D->IsDictionary()) return V;
  TPDFDictionary* Config = D->AsDictionary();
  V.HasDefault = true;
  // Anything but the name OFF counts as on, including a missing BaseState.
  V.BaseOn = !IsName(Config->GetValue("BaseState", true), "OFF");
  const auto Texts = [&](const char* Key, std::unordered_set<std::string>& Out) {
    TPDFObject* List = Config->GetValue(Key, true);
    if (List == nullptr || !List->IsArray()) return;
    // Items are written without being resolved first, so a reference stays a reference in the text
    // and can match what IsVisible writes.
    for (TPDFObject* Item : List->AsArray()->Items)
      if (Item != nullptr) Out.insert(Item->WriteToString());
  };
  Texts("OFF", V.Off);
  Texts("ON", V.On);
  TPDFObject* AS = Config->GetValue("AS", true);
  if (AS == nullptr) {
    // A query can thus change the document: a missing AS is added as an empty array.
    Config->SetValue("AS", Doc.Arena->NewArray());
    return V;
  }
  if (!AS->IsArray()) return V;
  for (TPDFObject* Item : AS->AsArray()->Items) {
    TPDFObject* Usage = ResolvedValue(Item);
    if (Usage == nullptr || !Usage->IsDictionary()) continue;
    // Only usage applications for the asked event count; one for "Print" adds no names when Event
    // is "View".
    if (!IsName(Usage->AsDictionary()->GetValue("Event", true), Event.c_str())) continue;
    TPDFObject* Groups = Usage->AsDictionary()->GetValue("OCGs", true);
    if (Groups == nullptr || !Groups->IsArray()) continue;
    std::string Name;
    for (TPDFObject* Group : Groups->AsArray()->Items)
      if (GroupName(Group, Name)) V.Named.insert(Name);
  }
  return V;
}

bool IsVisible(const TOCGVisibility& V, TPDFIndRef* Ref) {
  if (!V.HasProperties) return true;
  bool Visible = true;
  if (V.HasDefault) {
    const std::string Text = Ref->WriteToString();
    // With "12 0 R" in Off, that group is hidden while BaseOn is true. With BaseOn false, Off is
    // ignored and the group shows only if On holds it.
    Visible = V.BaseOn ? V.Off.count(Text) == 0 : V.On.count(Text) != 0;
  }
  std::string Name;
  // Must follow the list test, since it overrides it: a group in Off that the event names ends up
  // visible. Being named can turn a group on but not off.
  if (GroupName(Ref, Name) && V.Named.count(Name) != 0) Visible = true;
  return Visible;
}

TPDFArray* OCGList(TPDFDocument& Doc) {
  TPDFObject* Props = Doc.GetRoot()->GetValue("OCProperties", true);
  if (Props == nullptr || !Props->IsDictionary()) return nullptr;
  TPDFObject* Groups = Props->AsDictionary()->GetValue("OCGs", true);
  return Groups != nullptr ? Groups->AsArray() : nullptr;
}

}  // namespace

int32_t TPDFDocument::GetOCGCount() {
  TPDFArray* Groups = OCGList(*this);
  return Groups != nullptr ? Groups->GetCount() : 0;
}

TPDFIndRef* TPDFDocument::GetOCGRef(int32_t N) {
  TPDFArray* Groups = OCGList(*this);
  // N counts from 1, so 1 reads item 0 and the count itself is the last valid value.
  if (Groups == nullptr || N < 1 || N > Groups->GetCount()) return nullptr;
  TPDFObject* Item = Groups->GetItem(N - 1);
  return Item != nullptr ? Item->AsIndRef() : nullptr;
}

// A null reference counts as visible. The settings are read again on each call, so use
// GetOCGViewStates to ask about all groups.
bool TPDFDocument::IsOCGVisible(TPDFIndRef* Ref, const std::string& Event) {
  if (Ref == nullptr) return true;
  return IsVisible(ReadVisibility(*this, Event), Ref);
}

void TPDFDocument::GetOCGViewStates(std::vector<TPDFOCGState>& States) {
  States.clear();
  const int32_t Count = GetOCGCount();
  // Leaving here also keeps ReadVisibility from adding an AS array when there are no groups.
  if (Count == 0) return;
  const TOCGVisibility V = ReadVisibility(*this, "View");
  for (int32_t n = 1; n <= Count; ++n) {
    TPDFIndRef* Ref = GetOCGRef(n);
    // An item that is no reference still gets an entry, null and visible, so States[n - 1] belongs
    // to group n.
    States.push_back({Ref, Ref != nullptr ? IsVisible(V, Ref) : true});
  }
}

}  // namespace engine
