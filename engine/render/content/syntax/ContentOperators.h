// The operators of content streams, by the interpreter's numbering.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// Operators the interpreter knows, in the order the trace lists their counts.
enum class TPDFContentOp : uint8_t {
  q,
  Q,
  cm,
  w,
  J,
  j,
  M,
  d,
  ri,
  gs,
  m,
  l,
  c,
  v,
  y,
  re,
  h,
  S,
  s,
  f,
  F,
  fStar,
  B,
  BStar,
  b,
  bStar,
  n,
  W,
  WStar,
  CS,
  cs,
  SC,
  SCN,
  G,
  RG,
  K,
  sc,
  scn,
  g,
  rg,
  k,
  sh,
  Do,
  BI,
  BT,
  ET,
  Tc,
  Tw,
  Tz,
  TL,
  Ts,
  Tr,
  Tf,
  Tm,
  Td,
  TD,
  TStar,
  Tj,
  TJ,
  Quote,
  DoubleQuote,
  BMC,
  BDC,
  EMC,
  d1,
  Array,
  Count
};
constexpr size_t kContentOpCount = static_cast<size_t>(TPDFContentOp::Count);
const char* ContentOpName(TPDFContentOp Op);

}  // namespace engine
