// A stand-in for the native renderer library that draws nothing: it logs every call, one line each
// ("name arg arg ..."; pointers as "p", nil as "0"), and calls the shading-colour and soft-mask
// callbacks it is handed, logging what they answer. Tests read the log through NPLR_test_log.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/render/devices/libraries/NPLRExports.h"

namespace {

std::string log;
NPLRShadingColorFunc shadingColor = nullptr;
void* shadingClosure = nullptr;
int renderers = 0;

template <typename T>
void Add(std::string& Line, T Value) {
  char text[64];
  if constexpr (std::is_pointer_v<T>)
    std::snprintf(text, sizeof text, " %s", Value ? "p" : "0");
  else if constexpr (std::is_floating_point_v<T>)
    std::snprintf(text, sizeof text, " %g", double(Value));
  else
    std::snprintf(text, sizeof text, " %lld", static_cast<long long>(Value));
  Line += text;
}

template <typename... A>
void Record(const char* Name, A... Args) {
  std::string line = Name;
  (Add(line, Args), ...);
  log += line + "\n";
}

template <typename R>
R Answer(const char* Name) {
  const std::string n = Name;
  if constexpr (std::is_pointer_v<R>) {
    // Handles are distinct addresses the double never reads.
    static char handles[1024];
    return &handles[(renderers++) % 1024];
  } else if constexpr (!std::is_void_v<R>) {
    if (n == "renderer_has_softmask") return 0;
    return 1;  // has_clip and intersect_clip: something is visible
  }
}

void AfterShading() {
  if (!shadingColor) return;
  const double inputs[1] = {0.5};
  double r = -1, g = -1, b = -1;
  shadingColor(shadingClosure, inputs, 1, &r, &g, &b);
  Record("colour", r, g, b);
}

// What an entry does beyond logging, chosen by its parameters (the two callback entries) or name.
void Hook(const char*, NPLRRendererHandle, int32_t, NPLRShadingColorFunc Color, void* Closure) {
  shadingColor = Color;
  shadingClosure = Closure;
}

void Hook(const char*, NPLRRendererHandle, int32_t, NPLRSoftMaskTransferFunc Transfer, void* Closure) {
  if (!Transfer) return;
  double result = -1;
  Transfer(Closure, 0.25, &result);
  Record("transfer", 0.25, result);
}

template <typename... A>
void Hook(const char* Name, A...) {
  if (std::string_view(Name) == "draw_shading") AfterShading();
}

}  // namespace

extern "C" {

#define QM_NPLR_UNPACK(...) __VA_ARGS__
#define QM_NPLR_DOUBLE(Name, Result, Parameters, Arguments)              \
  __attribute__((visibility("default"))) Result NPLR_##Name Parameters { \
    Record(#Name, QM_NPLR_UNPACK Arguments);                             \
    Hook(#Name, QM_NPLR_UNPACK Arguments);                               \
    return Answer<Result>(#Name);                                        \
  }
QM_NPLR_EXPORTS(QM_NPLR_DOUBLE)
#undef QM_NPLR_DOUBLE

__attribute__((visibility("default"))) const char* NPLR_test_log() { return log.c_str(); }
__attribute__((visibility("default"))) void NPLR_test_reset() {
  log.clear();
  shadingColor = nullptr;
  shadingClosure = nullptr;
}
}
