// The special colour spaces read from small hand-made arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "engine/render/paint/ColorSpaces.h"

namespace engine {
namespace {

using namespace std::string_literals;

// Holds parsed objects under chosen numbers so that a reference such as 30 0 R in a test array
// finds its target. The resolver captures this, so a copied fixture would still look things up in
// the original's map.
class TSpaceFixture {
 public:
  TSpaceFixture() {
    Arena.OnResolve = [this](TPDFIndRef* Ref) -> TPDFObject* {
      auto it = Objects.find(Ref->RefNumber);
      // A number that was never added resolves to null, as a reference to a missing object.
      return it == Objects.end() ? nullptr : it->second;
    };
  }
  // Number goes both onto the object and into the map; adding a second object under the same
  // number replaces the first for later lookups.
  TPDFObject* Add(int32_t Number, TPDFObject* Obj) {
    Obj->SetObjectID(Number, 0);
    return Objects[Number] = Obj;
  }
  TPDFObject* Stream(int32_t Number, const std::string& DictText, const std::string& Data) {
    return Add(Number, Arena.NewStreamWith(Data, Arena.ParseObject(DictText)->AsDictionary()));
  }
  TPDFArray* Array(const std::string& Text) {
    TPDFObject* obj = Arena.ParseObject(Text);
    // A failed expectation only records the error and goes on to AsArray, so Text has to be an
    // array.
    EXPECT_TRUE(obj->IsArray()) << Text;
    return obj->AsArray();
  }
  TPDFStructure Arena;
  std::map<int32_t, TPDFObject*> Objects;
  // One manager serves all the spaces of a test and keeps state between them: converting a Lab
  // colour leaves that space's range in it.
  pdfbase::TPDFSimpleColorManager Manager;
};

// Tint transforms used below: identity, gold in CMYK, and RGB/Lab/out-of-range results.
const char* const kIdentity = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>";
const char* const kGold = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] >>";

TEST(ColorSpacesTest, Separation) {
  TSpaceFixture f;
  f.Stream(20, "<< /N 1 >>", "");
  f.Stream(21, "<< /N 3 >>", "");
  const struct {
    const char* name;
    std::string array;
    double tint;
    // Red is in the low byte, so 0x0000FF is pure red. A tint of 0.25 gives 0.25 * 255 = 63.75,
    // rounded to 64, hence 0x404040. A value of -1 means the colour is not checked, just as an
    // empty text is not.
    int32_t color;
    std::string text;
    std::string alternate;
  } cases[] = {
      {"grey alternate, identity", "[/Separation /Spot /DeviceGray "s + kIdentity + "]", 0.25, 0x404040,
       "0.25 0.25 0.25 setrgbcolor", "DeviceGray"},
      {"Gold in CMYK", "[/Separation /Gold /DeviceCMYK "s + kGold + "]", 0.5, -1,
       "0 0.5 1 0 (Gold) findcmykcustomcolor 0.5 setcustomcolor", "DeviceCMYK"},
      {"RGB alternate", "[/Separation /Red /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] >>]", 1,
       0x0000FF, "1 0 0 setrgbcolor", "DeviceRGB"},
      {"RGB outputs clamped",
       "[/Separation /Hot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1.5 -1 0.5] >>]", 1, 0x8000FF,
       "1 0 0.5 setrgbcolor", "DeviceRGB"},
      {"grey output clamped", "[/Separation /G /DeviceGray << /FunctionType 2 /Domain [0 1] /C1 [1.5] >>]", 1, 0xFFFFFF,
       "1 1 1 setrgbcolor", "DeviceGray"},
      {"tint clamped to 0..1", "[/Separation /Spot /DeviceGray "s + kIdentity + "]", 7, 0xFFFFFF, "1 1 1 setrgbcolor",
       "DeviceGray"},
      {"ICC alternate by N", "[/Separation /S [/ICCBased 20 0 R] "s + kIdentity + "]", 1, 0xFFFFFF, "1 1 1 setrgbcolor",
       "DeviceGray"},
      {"Lab alternate", "[/Separation /L /Lab << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [100 0 0] >>]", 1,
       0xFFFFFF, "1 1 1 setrgbcolor", "Lab"},
      {"CMYK alternate with too few outputs reads 0",
       "[/Separation /K /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>]", 1, -1, "", "DeviceCMYK"},
      {"no tint transform", "[/Separation /None /DeviceCMYK]", 0.5, 0, "0.5 setgray", "DeviceCMYK"},
      {"two-input transform", "[/Separation /Two /DeviceGray << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>]",
       0.5, 0, "0.5 setgray", "DeviceGray"},
      {"Pattern alternate: no space", "[/Separation /X /Pattern "s + kIdentity + "]", 0.5, 0, "0.5 setgray", ""},
      {"malformed", "[/Separation]", 0.5, 0, "0.5 setgray", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFSeparationColorSpace s(&f.Manager);
    s.Load(f.Array(c.array), "/CS0");
    EXPECT_EQ(s.Key, "/CS0");
    EXPECT_EQ(s.AlternateName, c.alternate);
    // The flag asks for the colour only; with false the PostScript text is built as well. For a
    // CMYK alternate that text names the colour by its components at full tint, 0 0.5 1 0 for
    // Gold, and gives the tint separately.
    s.SetTint(false, c.tint);
    if (c.color >= 0) {
      EXPECT_EQ(s.Color, c.color);
    }
    if (!c.text.empty()) {
      EXPECT_EQ(s.PostScript, c.text);
    }
    const std::string text = s.PostScript;
    s.SetTint(true, c.tint);
    EXPECT_EQ(s.PostScript, text);  // a colour-only call leaves the text
  }
  // Gold at 0.5 is the CMYK of the transform at 0.5; CMYK only K = 1 via the polynomial.
  TPDFSeparationColorSpace gold(&f.Manager);
  gold.Load(f.Array("[/Separation /Gold /DeviceCMYK "s + kGold + "]"), "");
  gold.SetTint(true, 0.5);
  // Each component runs from C0 to C1: magenta is 0.5 * 0.5 = 0.25 and yellow 0.5 * 1 = 0.5. These
  // values are exact in binary, so plain equality works.
  EXPECT_EQ(gold.CMYK, (pdfbase::TPDFCMYK{0, 0.25, 0.5, 0}));
  TPDFSeparationColorSpace black(&f.Manager);
  black.Load(
      f.Array("[/Separation /Black /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] >>]"), "");
  black.SetTint(true, 1);
  // Full black ink becomes a dark grey, red 0x23, green 0x1F and blue 0x20, not 0. The CMYK case
  // of the Indexed test expects the same value.
  EXPECT_EQ(black.Color, 0x201F23);
  TPDFSeparationColorSpace shortK(&f.Manager);
  shortK.Load(f.Array("[/Separation /K /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C1 [1] >>]"), "");
  shortK.SetTint(true, 1);
  // The transform has a single output, 1, which becomes cyan; the three outputs it lacks read 0.
  EXPECT_EQ(shortK.CMYK, (pdfbase::TPDFCMYK{1, 0, 0, 0}));
}

TEST(ColorSpacesTest, DeviceN) {
  TSpaceFixture f;
  const std::string sum = "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>";
  // The two inputs are already on the stack when the program starts, so pushing two zeros gives
  // the four outputs that Range asks for. It has to be a stream, since the program is the stream's
  // data.
  f.Stream(30, sum, "{ 0 0 }");  // Cyan, Magenta -> C M 0 0
  const struct {
    const char* name;
    std::string array;
    std::vector<double> tints;
    int32_t color;
    std::string text;
  } cases[] = {
      {"cyan and magenta in CMYK",
       "[/DeviceN [/Cyan /Magenta] /DeviceCMYK 30 0 R]",
       {1, 0},
       -1,
       "1 0 0 0 ([Cyan,Magenta]) findcmykcustomcolor 1 0 setcustomcolor"},
      {"grey alternate",
       "[/DeviceN [/Spot] /DeviceGray "s + kIdentity + "]",
       {0.5},
       0x808080,
       "0.5 0.5 0.5 setrgbcolor"},
      {"RGB alternate clamped",
       "[/DeviceN [/A] /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [2 0.5 -3] >>]",
       {1},
       0x0080FF,
       "1 0.5 0 setrgbcolor"},
      {"tint count other than the inputs", "[/DeviceN [/Cyan /Magenta] /DeviceCMYK 30 0 R]", {1}, 0, "0.5 setgray"},
      {"no transform", "[/DeviceN [/A /B] /DeviceCMYK]", {1, 1}, 0, "0.5 setgray"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDeviceNColorSpace d(&f.Manager);
    d.Load(f.Array(c.array), "/N0");
    // The colour-only flag comes last here, whereas SetTint takes it first. When the tints cannot
    // be run through the transform, the text is 0.5 setgray whatever they are: both {1} and {1, 1}
    // give it.
    d.SetTints(c.tints, false);
    if (c.color >= 0) {
      EXPECT_EQ(d.Color, c.color);
    }
    EXPECT_EQ(d.PostScript, c.text);
  }
  TPDFDeviceNColorSpace cm(&f.Manager);
  cm.Load(f.Array("[/DeviceN [/Cyan /Magenta /7 (x)] /DeviceCMYK 30 0 R]"), "");
  // The string (x) is no name, yet it still counts as a colorant. Only NamesText leaves it out.
  EXPECT_EQ(cm.ColorantCount, 4);
  EXPECT_EQ(cm.NamesText, "[Cyan,Magenta,7]");
  // Cached single tints: the colour-only call fills the entry, a later text call builds its text.
  TPDFDeviceNColorSpace one(&f.Manager);
  one.Load(f.Array("[/DeviceN [/Spot] /DeviceGray "s + kIdentity + "]"), "");
  one.SetTints({0.25}, true);
  EXPECT_EQ(one.Color, 0x404040);
  one.SetTints({0.25}, false);
  EXPECT_EQ(one.PostScript, "0.25 0.25 0.25 setrgbcolor");
  // Moving to another tint first means the last call has to bring back the colour for 0.25, not
  // just leave the current one standing.
  one.SetTints({1}, false);
  EXPECT_EQ(one.Color, 0xFFFFFF);
  one.SetTints({0.25}, true);
  EXPECT_EQ(one.Color, 0x404040);
}

TEST(ColorSpacesTest, Lab) {
  TSpaceFixture f;
  TPDFLabColorSpace lab;
  lab.Load(f.Array("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-50 50 -60 60] >>]"));
  // Range lists the a limits and then the b limits, so AMin is the first number and BMax the
  // fourth.
  EXPECT_EQ(lab.Range.AMin, -50);
  EXPECT_EQ(lab.Range.BMax, 60);
  const pdfbase::TPDFLab white{100, 0, 0}, black{0, 0, 0}, over{120, 0, 0};
  EXPECT_EQ(lab.ToRGB(white, &f.Manager), 0xFFFFFF);
  EXPECT_EQ(lab.ToRGB(black, &f.Manager), 0);
  // Lightness above 100 is clipped, so 120 gives the same white as 100.
  EXPECT_EQ(lab.ToRGB(over, &f.Manager), 0xFFFFFF);
  EXPECT_EQ(over[0], 120);  // the caller's array is left alone
  EXPECT_EQ(f.Manager.LabRange.AMin, -50);
  // The first argument is a sample and the second its largest value, mapped linearly onto the
  // range: -50 + 255 / 255 * 100 = 50.
  EXPECT_DOUBLE_EQ(lab.ScaleA(255, 255), 50);
  EXPECT_DOUBLE_EQ(lab.ScaleB(0, 255), -60);
  // A largest value of 0 gives the lower limit instead of a division by zero.
  EXPECT_DOUBLE_EQ(lab.ScaleB(7, 0), -60);
  // Malformed: the default range and an unusable white point, which the manager replaces.
  TPDFLabColorSpace bad;
  bad.Load(f.Array("[/Lab << /WhitePoint [1 2] /Range [1 2 3] >>]"));
  EXPECT_EQ(bad.Range.AMin, -100);
  EXPECT_EQ(bad.ToRGB(white, &f.Manager), 0xFFFFFF);
  EXPECT_EQ(f.Manager.WhitePoint.X, 0.9505);
  TPDFLabColorSpace none;
  none.Load(f.Array("[/Lab]"));
  // An array without a dictionary still loads, with the white point left at 0.
  EXPECT_EQ(none.WhitePoint.X, 0);
}

TEST(ColorSpacesTest, Indexed) {
  TSpaceFixture f;
  f.Stream(40, "<< /N 1 >>", "");
  f.Stream(41, "<< /N 3 /Alternate /DeviceRGB >>", "");
  // Stream 42 holds the same six bytes as the hex string in the first case, so a lookup table can
  // be checked in either form.
  f.Stream(42, "<< >>", "\x10\x20\x30\x40\x50\x60"s);
  const struct {
    const char* name;
    std::string array;
    int32_t index;
    // Entry 1 of an RGB table is bytes 3 to 5; 40 50 60 reads as 0x605040 because red is lowest.
    // With only five bytes the missing blue is 0, giving 0x005040. In the Lab case, FF8080 scales
    // to L = 100 and a = b = -128 + 128 / 255 * 255 = 0, which is white.
    int32_t color;
  } cases[] = {
      {"RGB", "[/Indexed /DeviceRGB 1 <102030405060>]", 1, 0x605040},
      {"RGB from a stream", "[/Indexed /DeviceRGB 1 42 0 R]", 0, 0x302010},
      {"index above HiVal clipped", "[/Indexed /DeviceRGB 1 <102030405060>]", 9, 0x605040},
      {"negative index clipped", "[/Indexed /DeviceRGB 1 <102030405060>]", -3, 0x302010},
      {"short lookup reads 0", "[/Indexed /DeviceRGB 2 <1020304050>]", 1, 0x005040},
      {"grey base", "[/Indexed /DeviceGray 1 <80FF>]", 0, 0x808080},
      {"ICC grey base", "[/Indexed [/ICCBased 40 0 R] 1 <80FF>]", 1, 0xFFFFFF},
      {"ICC RGB base", "[/Indexed [/ICCBased 41 0 R] 0 <0000FF>]", 0, 0xFF0000},
      {"CMYK base", "[/Indexed /DeviceCMYK 0 <000000FF>]", 0, 0x201F23},
      {"Lab base", "[/Indexed [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] 0 <FF8080>]", 0,
       0xFFFFFF},
      {"unknown base", "[/Indexed /Pattern 1 <00>]", 0, 0xFFFFFF},
      {"HiVal a million over three bytes", "[/Indexed /DeviceRGB 1000000 <102030>]", 999999, 0},
      {"HiVal negative", "[/Indexed /DeviceRGB -5 <102030>]", 3, 0x302010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFIndexedColorSpace s;
    s.Load(f.Array(c.array));
    // The index is clipped to 0..HiVal before the lookup. With HiVal cut to 255, index 999999
    // becomes 255, whose bytes start at 765, far past a three-byte table, so the colour is 0. A
    // HiVal of -5 leaves just entry 0, which index 3 then reads.
    EXPECT_EQ(s.GetColor(c.index, &f.Manager), c.color);
    EXPECT_LE(s.HiVal, 255);
  }
  TPDFIndexedColorSpace big;
  big.Load(f.Array("[/Indexed /DeviceRGB 1000000 <102030>]"));
  EXPECT_EQ(big.HiVal, 255);
  EXPECT_EQ(big.BaseName, "DeviceRGB");
  // The table keeps the three bytes it was given and is not padded to the 256 * 3 = 768 that HiVal
  // would allow.
  EXPECT_EQ(big.Lookup.size(), 3u);
  TPDFIndexedColorSpace icc;
  icc.Load(f.Array("[/Indexed [/ICCBased 40 0 R] 1 <80FF>]"));
  // The name stays that of the ICC space, although its colours are read as grey because the
  // profile's N is 1.
  EXPECT_EQ(icc.BaseName, "ICCBased");
}

TEST(ColorSpacesTest, Numbers) {
  // Numbers are cut to three decimals and end in a space, so that the next operand or operator can
  // follow directly.
  EXPECT_EQ(ColorNumberText(0.12345), "0.123 ");
  // Huge values are limited to 9 * 10^18, which still fits a signed 64-bit integer, whose largest
  // value is about 9.22 * 10^18.
  EXPECT_EQ(ColorNumberText(1e300), "9000000000000000000 ");
  EXPECT_EQ(ColorNumberText(std::nan("")), "0 ");
}

}  // namespace
}  // namespace engine
