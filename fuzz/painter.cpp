// Drives the painter with operations and operands taken from the input: any double (NaN,
// infinities, huge values), any Decimals, dash array and snapshot texts. No call may raise, no
// snapshot may restore a font the owner does not hold, the content may hold no text that is not a
// PDF number where a number belongs ("nan", "inf", exponents), and each operation may add only a
// bounded number of bytes.
#include "engine/core/content/Painter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api/fonts/Font.h"

using engine::TPDFPainter;

namespace {

[[noreturn]] void FailPainter(const char* What) {
  std::fprintf(stderr, "painter: %s\n", What);
  std::abort();
}

class Reader {
 public:
  Reader(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
  bool More() const { return pos_ < size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A double: one selector byte picks a small integer, a special value or 8 raw bytes.
  double Number() {
    const uint8_t sel = Byte();
    if (sel < 160) return static_cast<double>(sel) - 40;
    if (sel < 200) return (static_cast<double>(Byte()) - 128) / 7.0;
    if (sel < 240) {
      double v = 0;
      uint8_t raw[8] = {};
      for (auto& b : raw) b = Byte();
      std::memcpy(&v, raw, sizeof v);
      return v;
    }
    static const double specials[] = {0.0 / 0.0, 1.0 / 0.0, -1.0 / 0.0, 1e308, -1e308, 4.9e-324, 1e15, 720.0001};
    return specials[sel % 8];
  }
  std::string Text() {
    const size_t n = Byte();
    std::string s;
    for (size_t i = 0; i < n && pos_ < size_; ++i) s.push_back(static_cast<char>(data_[pos_++]));
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void Step(TPDFPainter& P, Reader& R) {
  const uint8_t op = R.Byte() % 24;
  const bool f = R.Byte() & 1, s = R.Byte() & 1;
  switch (op) {
    case 0:
      P.SetFillColor(R.Number(), R.Number(), R.Number());
      break;
    case 1:
      P.SetStrokeColor(R.Number(), R.Number(), R.Number());
      break;
    case 2:
      P.SetLineWidth(R.Number());
      break;
    case 3:
      P.SetMiterLimit(R.Number());
      break;
    case 4:
      P.SetDash(R.Number(), R.Number());
      break;
    case 5:
      P.SetDashArray(R.Text());
      break;
    case 6:
      P.SaveGraphicsState();
      break;
    case 7:
      P.RestoreGraphicsState();
      break;
    case 8:
      P.Scale(R.Number());
      break;
    case 9:
      P.MoveTo(R.Number(), R.Number());
      break;
    case 10:
      P.LineTo(R.Number(), R.Number());
      break;
    case 11:
      P.CurveTo(R.Number(), R.Number(), R.Number(), R.Number(), R.Number(), R.Number());
      break;
    case 12:
      P.ClosePath();
      break;
    case 13:
      P.PaintPath(f, s);
      break;
    case 14:
      P.Clip();
      break;
    case 15:
      P.DrawLine(R.Number(), R.Number(), R.Number(), R.Number());
      break;
    case 16:
      P.DrawRectangle(f, s, R.Number(), R.Number(), R.Number(), R.Number());
      break;
    case 17:
      P.DrawRoundedRectangleXY(f, s, R.Number(), R.Number(), R.Number(), R.Number(), R.Number(), R.Number());
      break;
    case 18:
      P.DrawEllipse(f, s, R.Number(), R.Number(), R.Number(), R.Number());
      break;
    case 19:
      P.DrawArc(R.Number(), R.Number(), R.Number(), R.Number(), R.Number(), R.Byte() & 1, f, s, R.Byte() & 1);
      break;
    case 20:
      P.DrawEllipticalArc(R.Number(), R.Number(), R.Number(), R.Number(), R.Number(), R.Number(), R.Byte() & 1, f, s,
                          R.Byte() & 1);
      break;
    case 21: {
      std::string snapshot;
      P.SaveStateToText(snapshot);
      P.RestoreStateFromText(R.Byte() & 1 ? snapshot : R.Text());
      break;
    }
    case 22:
      P.Decimals = static_cast<int8_t>(R.Byte());
      break;
    default:
      P.SetContent(R.Text());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Reader r(Data, Size);
  TPDFPainter p;
  // The owner holds one font; snapshot texts naming any other address must restore none.
  static engine::TPDFFont standIn(nullptr, "F");
  engine::TPDFFont* const live = &standIn;
  p.OnFindFont = [live](uintptr_t Address) { return Address == reinterpret_cast<uintptr_t>(live) ? live : nullptr; };
  p.SetFont(live, 12);
  try {
    for (int steps = 0; r.More() && steps < 256; ++steps) {
      const size_t before = p.Content.size();
      Step(p, r);
      // Snapshots can make the state texts long, but never beyond the input.
      if (p.Content.size() > before + 8192 + Size * 2 && p.Content.size() > before)
        FailPainter("operation wrote too much");
      if (p.Font != nullptr && p.Font != live) FailPainter("a snapshot restored a font the owner does not hold");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "painter: raised %s\n", e.what());
    std::abort();
  }
  const std::string& c = p.Content;
  for (const char* bad : {"nan", "inf", "e+", "e-"})
    if (c.find(bad) != std::string::npos &&
        std::string(reinterpret_cast<const char*>(Data), Size).find(bad) == std::string::npos)
      FailPainter("a number was written in a form PDF does not have");
  return 0;
}
