// Destinations: an explicit destination array read into a page, a fit kind and up to four numbers,
// and the document's named destinations (the catalog's Dests dictionary and the Names tree's Dests),
// read once into one look-up table, bounded and safe against trees that loop.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "objlib/model/document/Element.h"
#include "objlib/model/document/Rect.h"

namespace objlib {

class TvnPDPage;

enum TvnFitType : uint8_t { ftNone = 0, ftXYZ, ftFit, ftFitH, ftFitV, ftFitR, ftFitB, ftFitBH, ftFitBV };

// The fit kind of a name; ftNone for any other.
uint8_t FitTypeOfName(const std::string& Name);

class TvnNamedDestinations : public TvnObject {
 public:
  explicit TvnNamedDestinations(TvnPDDictionary* Catalog) : catalog_(Catalog) {}
  // The destination array a name or string names; null when found nowhere.
  TvnPDArray* Find(const TvnPDBaseObject* Name);
  size_t GetCount();

 private:
  void Load();
  TvnPDDictionary* catalog_;
  bool loaded_ = false;
  std::unordered_map<std::string, TvnPDBaseObject*> byName_, byString_;
};

class TvnPDDestination : public TvnPDElement {
 public:
  // Over an explicit destination array (may be null: an empty destination).
  TvnPDDestination(TvnPDDocument* ADoc, TvnPDArray* AArray, TvnPDElement* AOwner);
  static std::unique_ptr<TvnPDDestination> CreateEmpty() {
    return std::make_unique<TvnPDDestination>(nullptr, nullptr, nullptr);
  }

  uint8_t GetFitType();
  // The page element 0 refers to; null when it names no page of the document.
  TvnPDPage* GetPage();
  // The page's number in the walk, else the number set; 0 when unknown.
  int32_t GetPageNumber();
  TvnPDRect* GetRect();
  void SetFitType(uint8_t Kind) { fitType_ = Kind; }
  void SetPage(TvnPDPage* APage) { page_ = APage; }
  void SetPageNumber(int32_t Value) { pageNumber_ = Value; }
  TvnPDArray* GetArray() const { return array_; }
  // Fills the rectangle from Array for Fit (the table of fit kinds); unlisted kinds leave it.
  static void ReadNumbers(TvnPDArray* Array, uint8_t Fit, TvnPDRect& Rect);

 private:
  TvnPDArray* array_;
  TvnPDPage* page_ = nullptr;
  bool pageRead_ = false;
  uint8_t fitType_ = ftNone;
  int32_t pageNumber_ = 0;
  TvnPDRect rect_;
  bool rectRead_ = false;
};

}  // namespace objlib
