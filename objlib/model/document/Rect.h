// The model's rectangle: four reals in the order of a PDF rectangle array. Read from an array, it
// writes every change back into that array's element (a real takes the value, an integer the value
// rounded half to even).
#pragma once

#include "objlib/cos/objects/Containers.h"

namespace objlib {

class TvnPDRect : public TvnObject {
 public:
  // A free rectangle with all four values -1.
  TvnPDRect() = default;
  TvnPDRect(double ALeft, double ABottom, double ARight, double ATop);
  // Elements 0..3 of Array; a missing or non-numeric element reads 0.
  static std::unique_ptr<TvnPDRect> CreateFromArray(TvnPDArray* Array);
  static std::unique_ptr<TvnPDRect> CreateWithValues(double ALeft, double ABottom, double ARight, double ATop);

  void SetLeft(double Value) { Set(0, Value); }
  void SetBottom(double Value) { Set(1, Value); }
  void SetRight(double Value) { Set(2, Value); }
  void SetTop(double Value) { Set(3, Value); }
  void SetRect(double ALeft, double ABottom, double ARight, double ATop);
  void Assign(const TvnPDRect* Source);
  // The same values, bound to no array.
  std::unique_ptr<TvnPDRect> FreeCopy() const;
  TvnPDArray* GetArray() const { return Array; }

  TvnPDArray* Array = nullptr;
  double Left = -1, Bottom = -1, Right = -1, Top = -1;
  bool Modified = false;

 private:
  void Set(int Index, double Value);
};

}  // namespace objlib
