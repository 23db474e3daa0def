// Read access to the annotations of the selected page as numbered properties, one annotation at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

class TPDFArray;
class TPDFDictionary;
class TPDFIndRef;

// Property tags asked for by the facade.
enum : int32_t {
  annSubtype = 101,
  annContents = 102,
  annName = 103,
  annModified = 104,
  annLeft = 105,
  annTop = 106,
  annWidth = 107,
  annHeight = 108,
  annFlags = 109,
  annTitle = 110,
  annURI = 111,
  annActionType = 112,
  annLaunchWinFile = 113,
  annLaunchFile = 114,
  annGoToRFile = 115,
  annGoToRPage = 116,
  annColorSpace = 118,
  annGray = 119,
  annRed = 120,
  annGreen = 121,
  annBlue = 122,
  annCyan = 123,
  annMagenta = 124,
  annYellow = 125,
  annBlack = 126,
  annSubject = 127,
  annInReplyTo = 128,
  annLaunchUnicodeFile = 129,
  annGoToRUnicodeFile = 130,
  annGoToPage = 131,
  annBorderWidth = 132,
  annNewWindow = 133,
  annJavaScript = 134
};

// Annotation subtypes whose T entry is not a title (for those, T is something else or absent).
extern const char* const AnnotSubtypesWithoutTitle;

class TPDFAnnots {
 public:
  struct TIntegerProperty {
    int32_t Tag;
    int32_t Value;
  };
  struct TNumberProperty {
    int32_t Tag;
    double Value;
  };
  struct TTextProperty {
    int32_t Tag;
    std::u16string Value;
  };

  TPDFArray* Annots = nullptr;  // borrowed: the page's Annots array
  std::vector<TIntegerProperty> IntegerProperties;
  std::vector<TNumberProperty> NumberProperties;
  std::vector<TTextProperty> TextProperties;
  int32_t LoadedIndex = -1;
  // Page number of a page reference (the page tree's look-up).
  std::function<int32_t(TPDFIndRef* PageRef)> PageNumberOf;

  TPDFAnnots() = default;
  void Reset();
  void SetAnnots(TPDFArray* AAnnots);
  int32_t GetCount() const;
  void LoadAnnotation(int32_t Index);
  double GetNumberProperty(int32_t Tag) const;
  int32_t GetIntegerProperty(int32_t Tag) const;
  // Empty when the tag was not stored.
  std::u16string GetTextProperty(int32_t Tag) const;

 private:
  void ReadAction(TPDFDictionary* Action);
  void ReadColor(TPDFArray* Color);
  void AddInteger(int32_t Tag, int32_t Value) { IntegerProperties.push_back({Tag, Value}); }
  void AddNumber(int32_t Tag, double Value) { NumberProperties.push_back({Tag, Value}); }
  void AddText(int32_t Tag, std::u16string Value) { TextProperties.push_back({Tag, std::move(Value)}); }
};

}  // namespace engine
