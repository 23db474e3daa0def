// What the handlers of one content run see of it: the resources names are looked up in, the graphics
// state and its stack, the path-open flag and the device. The interpreter is the only implementation;
// handlers that live in units of their own (XObjects, graphics-state dictionaries, annotations) work
// through this view so that they change the run exactly as an operator of the run would.
#pragma once

#include "engine/core/objects/Matrix.h"

namespace engine {

class TPDFDictionary;
class TPDFGenericCanvas;
class TPDFObject;
class TPDFRenderView;
class TPDFVantrel;
struct TPDFGraphicsState;

class TPDFContentFrame {
 public:
  // What every run of this render shares (transformation, caches, error report, nesting guard).
  virtual TPDFRenderView& FrameView() = 0;
  // Where this run finds fonts, colour spaces, XObjects and graphics-state dictionaries; may be nil.
  virtual TPDFDictionary* FrameResources() = 0;
  virtual TPDFGraphicsState& FrameState() = 0;
  virtual TPDFGenericCanvas* FrameCanvas() = 0;
  // Nil when the canvas takes no paint state.
  virtual TPDFVantrel* FrameDevice() = 0;
  virtual bool& FramePathOpen() = 0;
  // False inside hidden optional content.
  virtual bool FramePaintingEnabled() const = 0;
  // q and Q of the run (Q re-selects the state's font when asked).
  virtual void FrameSave() = 0;
  virtual void FrameRestore(bool RestoreFont) = 0;
  // A user-space point as the device takes it (device pixels, or user space on matrix devices and EPS).
  virtual TPDFPoint FramePoint(double X, double Y) const = 0;
  // Whether content marked with this OC entry (an optional-content group or membership dictionary,
  // or nil) is shown.
  virtual bool FrameIsVisible(TPDFObject* OC) = 0;
  // Strokes the current path with the state's stroke colour, width, dash, caps and joins, as S does.
  virtual void FrameStroke() = 0;
  // Fills the current path with the state's fill colour or pattern by the nonzero rule, as f does.
  virtual void FrameFill() = 0;
  // The fill's colour or pattern, opacity and blend mode given to the device, nothing painted.
  virtual void FrameApplyFillState() = 0;

 protected:
  ~TPDFContentFrame() = default;
};

}  // namespace engine
