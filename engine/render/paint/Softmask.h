// A soft mask of a graphics state: its kind (alpha or luminosity), the backdrop colour of a
// luminosity mask and its transfer function. It lives for one gs operator; the group G that makes
// the mask is drawn by the content interpreter.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/objects/Structure.h"
#include "engine/render/paint/Functions.h"

namespace pdfbase {
class TPDFColorManager;
}

namespace engine {

class TVPLSoftmask {
 public:
  explicit TVPLSoftmask(pdfbase::TPDFColorManager* AColorManager) : ColorManager(AColorManager) {}
  ~TVPLSoftmask();
  TVPLSoftmask(const TVPLSoftmask&) = delete;
  TVPLSoftmask& operator=(const TVPLSoftmask&) = delete;

  // Reads S, BC (luminosity masks only) and TR. A transfer function that is not one input to one
  // output is dropped, which makes the transfer the identity.
  void Load(TPDFDictionary* Dict);
  // The backdrop component at Index, 0.0 outside the array.
  double GetBackdrop(int32_t Index) const;
  int32_t GetBackdropCount() const { return int32_t(Backdrop.size()); }
  // The transfer's first output for Input, or Input's first value without a function (0 when empty).
  double ApplyTransfer(const pdfbase::TPDFDoubleArray& Input);
  TPDFObject* ResolveReference(TPDFObject* Obj) const;

  TPDFDictionary* Dictionary = nullptr;
  pdfbase::TPDFColorManager* ColorManager = nullptr;
  uint8_t Kind = 0;  // 0 alpha, 1 luminosity
  TPDFRefResolver OnResolve;
  std::unique_ptr<pdfbase::TPDFFunction> Transfer;
  pdfbase::TPDFDoubleArray Backdrop;

 private:
  pdfbase::TPDFDoubleArray outputs_;
};

}  // namespace engine
