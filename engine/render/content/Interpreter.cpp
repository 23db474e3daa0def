// The content-stream interpreter: one left-to-right pass over the content text, operands kept as
// views of their token text, operators dispatched to the graphics-state, path, painting, colour and
// marked-content handlers. Every stack a file can grow is bounded, and nothing a file writes stops
// the render: a failing content ends with a report and its caller goes on.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <string_view>

#include "engine/core/EngineLimits.h"
#include "engine/core/content/ContentNumber.h"
#include "engine/core/document/PageTree.h"
#include "engine/core/objects/Structure.h"
#include "engine/core/text/Encoding.h"
#include "engine/core/text/Extra.h"
#include "engine/render/content/Interpretation.h"
#include "engine/render/content/annotations/Annotations.h"
#include "engine/render/content/resources/ExtGState.h"
#include "engine/render/content/resources/PatternPaint.h"
#include "engine/render/content/resources/XObjects.h"
#include "engine/render/content/state/ContentFrame.h"
#include "engine/render/content/state/RenderView.h"
#include "engine/render/fonts/FontRasterizer.h"
#include "engine/render/fonts/GlyphRasterizer.h"
#include "engine/render/images/InlineImage.h"
#include "engine/render/paint/ColorSpaceReader.h"
#include "engine/render/paint/Pattern.h"

namespace engine {

namespace {

// Runs the text of one content against a canvas. Interpret makes an interpretation, whose Run
// loads resources and text and feeds the lexer's tokens to Dispatch. Tokens that are no operator
// wait on operands_, and the operator that follows pops them last first. Handlers change state_
// and the transformation shared through the renderer; the paint operators hand state_ to the
// device just before they paint. Colour spaces pass between handlers as text keys, such as
// Indexed12, which SetColor turns back into the object.
constexpr const char* kOpNames[] = {
    "q",  "Q",  "cm", "w",   "J",  "j",  "M",  "d",  "ri", "gs", "m",   "l",   "c",   "v",  "y",  "re",  "h",
    "S",  "s",  "f",  "F",   "f*", "B",  "B*", "b",  "b*", "n",  "W",   "W*",  "CS",  "cs", "SC", "SCN", "G",
    "RG", "K",  "sc", "scn", "g",  "rg", "k",  "sh", "Do", "BI", "BT",  "ET",  "Tc",  "Tw", "Tz", "TL",  "Ts",
    "Tr", "Tf", "Tm", "Td",  "TD", "T*", "Tj", "TJ", "'",  "\"", "BMC", "BDC", "EMC", "d1", "["};
// This checks the number of names, not their order. ContentOpName indexes the table with the
// operator's number, so a new operator must take the same place here as in TPDFContentOp.
static_assert(sizeof(kOpNames) / sizeof(kOpNames[0]) == kContentOpCount);

using Op = TPDFContentOp;

// Dispatch sends operators to their family by number: each family is one run of the numbering.
static_assert(Op::q < Op::WStar && Op::WStar < Op::CS && Op::CS < Op::sh && Op::sh < Op::Do && Op::Do < Op::BI &&
              Op::BI < Op::BT && Op::BT < Op::DoubleQuote && Op::DoubleQuote < Op::BMC);

// Returns Op::Count for a token that is no operator here, and Dispatch then keeps it as an
// operand. Names and numbers take this way, and so do content operators without an entry, such as
// i and d0. The match is on the exact length and letters, so /q is a name and q an operator.
Op LookupOperator(std::string_view t) {
  // Packs two characters into one number so that a switch can tell them apart: c and m, 0x63 and
  // 0x6D, give 0x636D. The casts to uint8_t come first because a plain char may be signed, and a
  // byte from 0x80 up would then spread its sign over the upper bits.
  auto two = [](char a, char b) {
    return (static_cast<unsigned>(static_cast<uint8_t>(a)) << 8) | static_cast<uint8_t>(b);
  };
  switch (t.size()) {
    case 1:
      switch (t[0]) {
        case 'q':
          return Op::q;
        case 'Q':
          return Op::Q;
        case 'w':
          return Op::w;
        case 'J':
          return Op::J;
        case 'j':
          return Op::j;
        case 'M':
          return Op::M;
        case 'd':
          return Op::d;
        case 'm':
          return Op::m;
        case 'l':
          return Op::l;
        case 'c':
          return Op::c;
        case 'v':
          return Op::v;
        case 'y':
          return Op::y;
        case 'h':
          return Op::h;
        case 'S':
          return Op::S;
        case 's':
          return Op::s;
        case 'f':
          return Op::f;
        case 'F':
          return Op::F;
        case 'B':
          return Op::B;
        case 'b':
          return Op::b;
        case 'n':
          return Op::n;
        case 'W':
          return Op::W;
        case 'G':
          return Op::G;
        case 'K':
          return Op::K;
        case 'g':
          return Op::g;
        case 'k':
          return Op::k;
        case '\'':
          return Op::Quote;
        case '"':
          return Op::DoubleQuote;
        case '[':
          return Op::Array;
        default:
          return Op::Count;
      }
    case 2:
      switch (two(t[0], t[1])) {
        case two('c', 'm'):
          return Op::cm;
        case two('r', 'i'):
          return Op::ri;
        case two('g', 's'):
          return Op::gs;
        case two('r', 'e'):
          return Op::re;
        case two('f', '*'):
          return Op::fStar;
        case two('B', '*'):
          return Op::BStar;
        case two('b', '*'):
          return Op::bStar;
        case two('W', '*'):
          return Op::WStar;
        case two('C', 'S'):
          return Op::CS;
        case two('c', 's'):
          return Op::cs;
        case two('S', 'C'):
          return Op::SC;
        case two('s', 'c'):
          return Op::sc;
        case two('R', 'G'):
          return Op::RG;
        case two('r', 'g'):
          return Op::rg;
        case two('s', 'h'):
          return Op::sh;
        case two('D', 'o'):
          return Op::Do;
        case two('B', 'I'):
          return Op::BI;
        case two('B', 'T'):
          return Op::BT;
        case two('E', 'T'):
          return Op::ET;
        case two('T', 'c'):
          return Op::Tc;
        case two('T', 'w'):
          return Op::Tw;
        case two('T', 'z'):
          return Op::Tz;
        case two('T', 'L'):
          return Op::TL;
        case two('T', 's'):
          return Op::Ts;
        case two('T', 'r'):
          return Op::Tr;
        case two('T', 'f'):
          return Op::Tf;
        case two('T', 'm'):
          return Op::Tm;
        case two('T', 'd'):
          return Op::Td;
        case two('T', 'D'):
          return Op::TD;
        case two('T', '*'):
          return Op::TStar;
        case two('T', 'j'):
          return Op::Tj;
        case two('T', 'J'):
          return Op::TJ;
        case two('d', '1'):
          return Op::d1;
        default:
          return Op::Count;
      }
    case 3:
      if (t == "SCN") return Op::SCN;
      if (t == "scn") return Op::scn;
      if (t == "BMC") return Op::BMC;
      if (t == "BDC") return Op::BDC;
      if (t == "EMC") return Op::EMC;
      return Op::Count;
    default:
      return Op::Count;
  }
}

int32_t RoundToInt(double v) {
  // Written as a negated comparison so that NaN, which fails every comparison, lands here too and
  // becomes 0. Values beyond either end take the nearest int32_t, since converting them directly
  // would be undefined behaviour.
  if (!(v > -2147483648.0)) return std::isnan(v) ? 0 : std::numeric_limits<int32_t>::min();
  if (!(v < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  // In the default rounding mode nearbyint takes halves to the even neighbour: 2.5 gives 2 and 3.5
  // gives 4.
  return static_cast<int32_t>(std::nearbyint(v));
}

// The colour text of a packed colour, for spaces whose text is their converted colour.
std::string PackedColorText(int32_t Color) {
  // Red sits in the lowest byte of a packed colour and blue in the third, so 0x0000FF is written
  // as the components 1, 0, 0.
  return ColorNumberText((Color & 0xFF) / 255.0) + ColorNumberText(((Color >> 8) & 0xFF) / 255.0) +
         ColorNumberText(((Color >> 16) & 0xFF) / 255.0) + "setrgbcolor";
}

// Turns a dash length into the Single the device takes. A length that is not finite becomes 0, and
// the clamp keeps the narrowing from double within the range of float.
float DashLength(double v) {
  constexpr double kLimit = 1e30;  // far beyond any device, still a finite Single
  if (!std::isfinite(v)) return 0;
  return static_cast<float>(std::clamp(v, -kLimit, kLimit));
}

// Whether a dash array draws dashes: a negative length, an array of zeros or lengths that are not
// finite draw the line solid.
bool DrawsDashed(const std::vector<double>& Dashes) {
  double sum = 0;
  for (double v : Dashes) {
    if (!std::isfinite(v) || v < 0) return false;
    sum += v;
  }
  // Finite lengths can still add up to infinity, so the sum is tested as well as its parts. An
  // empty array sums to 0 and draws solid.
  return sum > 0 && std::isfinite(sum);
}

}  // namespace

const char* ContentOpName(TPDFContentOp AOp) {
  const size_t i = static_cast<size_t>(AOp);
  return i < kContentOpCount ? kOpNames[i] : "";
}

// ============================================================================ set-up and loop

void TPDFInterpretation::LoadResources() {
  // Chooses where names in this content are looked up and sets the renderer's current owner. A
  // page takes its inherited resources, while a dictionary drawn with explicit text takes its own
  // and falls back on the defaults. Content that is neither dictionary nor stream leaves
  // resources_ null, so the handlers have to test it.
  TPDFDictionary* dict = content_ != nullptr ? content_->AsDictionary() : nullptr;
  TPDFStream* stream = content_ != nullptr ? content_->AsStream() : nullptr;
  if (dict != nullptr) {
    if (!explicitText_.empty()) {
      resources_ = ResolveDict(dict->GetValue("Resources"));
      if (resources_ == nullptr) resources_ = r_.DefaultResources;
    } else {
      // Through the page tree's read-only accessor: a page without Resources is read, never repaired.
      resources_ = TPDFPageTree::GetInheritedResources(dict);
    }
    r_.CurrentOwner = dict->Owner;
  } else if (stream != nullptr) {
    resources_ = ResolveDict(r_.GetInheritedValue(stream->Dict, "Resources"));
    // The defaults stand in for a stream without resources when it has no Type or is an XObject. A
    // stream of another type keeps resources_ null, and names in it find nothing.
    if (resources_ == nullptr) {
      TPDFObject* type = Resolve(stream->Dict->GetValue("Type"));
      if (type == nullptr || (type->IsName() && type->AsName()->Text == "XObject")) resources_ = r_.DefaultResources;
    }
    r_.CurrentOwner = stream->Owner;
  }
}

void TPDFInterpretation::AppendStream(TPDFStream* Stream, TPDFObject* Reference) {
  // Adds one decoded stream to ownText_, or throws std::length_error once the work budget or the
  // length limit is reached. LoadContentText catches that and interprets the text gathered so far,
  // so a throw here ends the loading but not the run.
  const std::string& text = r_.DecodedContent(Stream, Reference);
  // Taking the text in costs the page's work, however often the stream is run: a form of a hundred
  // megabytes drawn a thousand times stops at the budget.
  if (!r_.AffordWork(static_cast<int64_t>(text.size()) / kContentBytesPerPageWork,
                     Reference != nullptr ? Reference : Stream))
    throw std::length_error("work budget");
  // A Contents array may name one large stream many times: the text as a whole obeys the limit.
  const int64_t limit = EngineLimits().ContentStreamLimit();
  const int64_t room = limit - static_cast<int64_t>(ownText_.size());
  // The extra byte leaves room for the space that LoadContentText puts between streams. With a
  // limit of 100 and 90 bytes held, room is 10: a text of 9 is taken whole, and one of 20 is cut
  // to its first 10 before the throw.
  if (static_cast<int64_t>(text.size()) + 1 > room) {
    r_.ReportError("Content text exceeds " + std::to_string(limit) + " bytes; the rest of the content is skipped");
    r_.RecordFailure(TPDFFailureKind::LimitReached, Reference != nullptr ? Reference : Stream,
                     "content text exceeds " + std::to_string(limit) + " bytes; the rest of the content is skipped");
    // The part that fits is kept, so the content is drawn up to the limit. The cut can fall inside
    // a token.
    if (room > 0) ownText_.append(text, 0, static_cast<size_t>(room));
    throw std::length_error("content limit");
  }
  ownText_ += text;
}

void TPDFInterpretation::LoadContentText() {
  TPDFDictionary* dict = content_ != nullptr ? content_->AsDictionary() : nullptr;
  if (dict != nullptr && explicitText_.empty()) {
    TPDFObject* raw = dict->GetValue("Contents");
    TPDFObject* contents = Resolve(raw);
    // The reference is kept beside the resolved stream because DecodedContent is given both, and
    // because failures are recorded against the reference where there is one.
    TPDFObject* ref = raw != nullptr && raw->IsIndRef() ? raw : nullptr;
    try {
      if (contents != nullptr && contents->IsStream()) {
        AppendStream(contents->AsStream(), ref);
      } else if (contents != nullptr && contents->IsArray()) {
        TPDFArray* arr = contents->AsArray();
        for (int32_t i = 0; i < arr->GetCount(); ++i) {
          TPDFObject* item = arr->GetItem(i);
          TPDFObject* target = Resolve(item);
          // An entry that resolves to nothing or to something other than a stream is passed over,
          // and the streams after it still count.
          if (target == nullptr || !target->IsStream()) continue;
          AppendStream(target->AsStream(), item != nullptr && item->IsIndRef() ? item : nullptr);
          // Separates the streams, whose ends may fall between two tokens. Without the space, a
          // stream ending in 10 and a next one starting with 20 would read as the number 1020.
          ownText_ += ' ';
        }
      }
    } catch (const std::length_error&) {
      // Reported by AppendStream; what fitted is interpreted (nothing once the work is spent).
    }
  } else if (dict != nullptr) {
    // Explicit text takes the place of the dictionary's own Contents; the dictionary then serves
    // for its resources and owner.
    ownText_ = explicitText_;
  } else if (content_ != nullptr && content_->IsStream() && reference_ != nullptr) {
    try {
      AppendStream(content_->AsStream(), reference_);
    } catch (const std::length_error&) {
    }
  } else if (content_ != nullptr && content_->IsString()) {
    ownText_ = content_->AsString()->Value;
  } else if (content_ == nullptr) {
    // Built-in drawings (the standard stamps) come as text alone.
    ownText_ = explicitText_;
  }
}

void TPDFInterpretation::SendProgress() {
  const TPDFProgressSink& sink = r_.Settings.OnProgress;
  // Called for each token, so it returns at once when nobody listens, and otherwise reports when
  // the percentage has grown.
  if (!sink) return;
  const int64_t length = static_cast<int64_t>(lexer_.Length());
  // With 200 bytes of text and the lexer at 49, position is 50 and percent 25, which the sink
  // receives as 2025. An empty text reports 2000 once, since lastPercent_ starts at -1.
  const int64_t position = static_cast<int64_t>(lexer_.Position()) + 1;  // 1-based, as reported
  int32_t percent;
  if (length == 0)
    percent = 0;
  else if (position > length || position > 21474836)
    percent = 100;
  else
    percent = static_cast<int32_t>(position * 100 / length);
  // Equal or smaller percentages are dropped, so what the sink sees within one run rises strictly.
  if (percent <= lastPercent_) return;
  lastPercent_ = percent;
  sink(r_.Settings.ProgressMessage, r_.Settings.ProgressWParam, 2000 + percent);
}

void TPDFInterpretation::DrawAnnotations(bool Highlights) {
  // The renderer's own annotation pass is asked first, and the drawing here is done when it
  // returns false. content_ is used as a dictionary without a test, which holds because Run calls
  // this for pages alone.
  if (!r_.DrawAnnotationPass(Highlights)) DrawPageAnnotations(*this, content_->AsDictionary(), Highlights);
}

// The order matters: the kind flags come first because the handlers branch on them, then the
// resources, then the text the lexer reads. The state is set up after the first annotation pass
// and before the first token.
void TPDFInterpretation::Run() {
  const int32_t kind = r_.OutputKind;
  isMatrix_ = r_.IsMatrixDevice();
  isEPS_ = kind == 3;
  eps_ = r_.EPSWriter();
  isVectorLibrary_ = kind == 10 || kind == 11;
  const bool isPage = content_ != nullptr && content_->IsDictionary() && explicitText_.empty();

  LoadResources();
  // The highlight pass runs before the page's content, so what it paints lies under the content.
  // On a matrix device the same pass runs after the content instead.
  if (isPage && !isMatrix_) DrawAnnotations(true);
  LoadContentText();
  // Tokens are views of text, so ownText_ must not change from here to the end of the run, or
  // waiting operands could point at bytes that are gone.
  lexer_.Load(ownText_);

  // The flag is good for one run. It is cleared before any operator is handled, so that a content
  // started from within this one does not take the inherited state as well.
  if (r_.UseInheritedState) {
    r_.UseInheritedState = false;
    state_ = r_.InheritedGraphicsState;
  }
  state_.TextMatrix = state_.TextLineMatrix = TPDFMatrix{1, 0, 0, 1, 0, 0};
  // The transformation lives twice, in r_.Matrix for the drawing code and in state_.CTM so that q
  // and Q carry it. They must agree at the start, as Q copies the saved CTM back into r_.Matrix.
  state_.CTM = r_.Matrix;
  // Taken before any cm has run. SetColor places patterns by this matrix, so that a later cm moves
  // the shapes that are filled and leaves the pattern where it was.
  baseMatrix_ = r_.Matrix;
  if (isMatrix_) canvas_->SetMatrix(r_.Matrix);

  // When only form fields are wanted, the content is loaded but not interpreted, unless it is an
  // annotation's appearance, which is how the fields get drawn.
  if (!r_.Settings.FormFieldsOnly || r_.InAnnotationAppearance) {
    operands_.reserve(100);
    try {
      for (;;) {
        const std::string_view token = lexer_.NextToken();
        SendProgress();
        // An empty token marks the end of the text. The work test stands beside it so that a
        // content over its budget stops between two operators.
        if (token.empty() || r_.WorkSpent()) break;
        Dispatch(token);
      }
    } catch (const std::bad_alloc&) {
      // Running out of memory says nothing about the content, so it goes on to the caller. The
      // other standard exceptions end this content with a report.
      throw;
    } catch (const std::exception& e) {
      // Remembered so that the closing annotation pass is left out on devices other than matrix
      // ones.
      raised_ = true;
      r_.ReportError(std::string("Rendering exception: ") + e.what() + "\r\nToken position " +
                     std::to_string(lexer_.Position() + 1));
      r_.RecordFailure(CurrentFailureKind(), reference_ != nullptr ? reference_ : content_,
                       "content stops at its byte " + std::to_string(lexer_.Position() + 1) + " (" +
                           CurrentFailureMessage() + "); the rest of it is not drawn");
    }
  }

  // PostScript's state stack is shared with whoever runs this content: a q left open is closed here.
  if (eps_ != nullptr)
    for (size_t i = 0; i < stateStack_.size(); ++i) eps_->WriteGRestore();
  // On EPS, the loop before this writes one grestore per entry still on the stack.
  // SaveGraphicsState writes its gsave together with the push, so the two counts match, and a q
  // past the depth bound has neither.
  stateStack_.clear();

  if (isPage) {
    if (isMatrix_)
      DrawAnnotations(true);
    else if (!raised_)
      DrawAnnotations(false);
  }
}

// ================================================================================== operands

void TPDFInterpretation::PushOperand(std::string_view Token) {
  // At least 2, so that half the bound is at least 1 and the erase makes room for the new operand.
  const size_t bound = static_cast<size_t>(std::max(EngineLimits().MaxContentOperands, 2));
  // With a bound of 100 and 100 operands held, the oldest 50 go and the stack holds 51 after the
  // push. Operators pop from the back, so the newest operands are the ones kept.
  if (operands_.size() >= bound) {
    // Operands no operator took lie under the ones that matter: the oldest half goes.
    operands_.erase(operands_.begin(), operands_.begin() + static_cast<std::ptrdiff_t>(bound / 2));
  }
  operands_.push_back(Token);
}

double TPDFInterpretation::PopNumber() {
  // A missing operand reads as 0, so an operator with too few operands still runs: a lone 5 before
  // m moves to x 0, y 5.
  if (operands_.empty()) return 0;
  const double v = ContentNumber(operands_.back());
  operands_.pop_back();
  return v;
}

std::string_view TPDFInterpretation::PopString() {
  if (operands_.empty()) return {};
  const std::string_view v = operands_.back();
  operands_.pop_back();
  return v;
}

void TPDFInterpretation::ReadArray() {
  // Puts the elements on the operand stack one by one and leaves their number in arrayCount_,
  // where d and TJ find it. For [3 2] 0 d the stack holds 3, 2, 0 and the count is 2. A bracket
  // that is not closed reads to the end of the text.
  arrayCount_ = 0;
  for (;;) {
    const std::string_view token = lexer_.NextToken();
    if (token.empty() || token == "]") break;
    PushOperand(token);
    ++arrayCount_;
  }
}

// ================================================================================== dispatch

void TPDFInterpretation::Dispatch(std::string_view Token) {
  // An operand returns here without touching the operator budget or the counts. Nothing clears
  // operands_ after an operator, so a handler must pop what belongs to it; leftovers stay under
  // the operands of the next one.
  const Op op = LookupOperator(Token);
  if (op == Op::Count) {
    PushOperand(Token);
    return;
  }
  // When the renderer refuses the operator, its operands stay on the stack.
  if (!r_.StartOperator(reference_ != nullptr ? reference_ : content_)) return;
  ++r_.OperatorCounts[static_cast<size_t>(op)];
  switch (op) {
    case Op::Do:
      DoXObject(*this, PopString());
      break;
    case Op::BI:
      DoInlineImage();
      break;
    case Op::BMC:
      BeginMarkedContent(PopString(), {});
      break;
    case Op::BDC: {
      // The properties stand after the tag in the content and are popped first. They get a
      // variable of their own because C++ does not fix the order in which two calls in one
      // argument list run.
      const std::string_view properties = PopString();
      BeginMarkedContent(PopString(), properties);
      break;
    }
    case Op::EMC:
      EndMarkedContent();
      break;
    case Op::d1:
      d1Seen_ = true;
      break;
    case Op::Array:
      ReadArray();
      break;
    case Op::Count:
      break;
    default:
      // The other operators by family, in the order the operator numbering keeps them.
      if (op <= Op::WStar)
        RunStateOrPathOperator(op);
      else if (op <= Op::sh)
        RunColorOperator(op);
      else
        RunTextOperator(op);
      break;
  }
}

// q to W*: the graphics state, path construction, painting and clipping.
void TPDFInterpretation::RunStateOrPathOperator(Op op) {
  switch (op) {
    case Op::q:
      SaveGraphicsState();
      break;
    case Op::Q:
      RestoreGraphicsState(true);
      break;
    case Op::cm:
      ConcatMatrix();
      break;
    case Op::w:
      SetLineWidth();
      break;
    case Op::J:
    case Op::j: {
      // With a PostScript writer the value goes out to the file and state_ keeps its old one. On
      // the other kinds state_ holds it until ApplyStrokeState passes it to the device.
      const int32_t v = RoundToInt(PopNumber());
      if (eps_ != nullptr)
        op == Op::J ? eps_->WriteLineCap(v) : eps_->WriteLineJoin(v);
      else if (!isEPS_)
        (op == Op::J ? state_.LineCap : state_.LineJoin) = v;
      break;
    }
    case Op::M: {
      const double v = PopNumber();
      if (eps_ != nullptr) eps_->WriteMiterLimit(v);
      if (!isEPS_ && std::isfinite(v)) state_.MiterLimit = v;
      break;
    }
    case Op::d:
      SetDash();
      break;
    case Op::ri:
      // The rendering intent has no effect here. Its operand is still taken off, so that it does
      // not remain under those of later operators.
      PopString();
      break;
    case Op::gs:
      ApplyExtGState(*this, PopString());
      break;
    case Op::m:
      PathMoveTo();
      break;
    case Op::l:
      PathLineTo();
      break;
    case Op::c:
    case Op::v:
    case Op::y:
      PathCurve(op);
      break;
    case Op::re:
      PathRectangle();
      break;
    case Op::h:
      // Closes the subpath but leaves pathOpen_ set, so a following m adds a subpath to the same
      // path rather than start a new one.
      canvas_->ClosePath();
      break;
    case Op::S:
    case Op::s:
    case Op::f:
    case Op::F:
    case Op::fStar:
    case Op::B:
    case Op::BStar:
    case Op::b:
    case Op::bStar:
    case Op::n:
      Paint(op);
      break;
    case Op::W:
    case Op::WStar:
      // The clip is set while the path is still being held, and the paint operator that follows
      // ends the path and applies it. The values are those of the fill rule: 1 for nonzero
      // winding, 2 for even-odd.
      if (device_ != nullptr) device_->SetClip(op == Op::W ? 1 : 2);
      if (eps_ != nullptr) eps_->WriteClip(op == Op::WStar);
      break;
    default:
      break;
  }
}

// CS to sh: colour spaces, colours and shadings.
void TPDFInterpretation::RunColorOperator(Op op) {
  switch (op) {
    case Op::CS:
    case Op::cs: {
      std::string key = ResolveColorSpace(PopString());
      (op == Op::cs ? state_.FillColorSpace : state_.StrokeColorSpace) = std::move(key);
      break;
    }
    case Op::G:
    case Op::g:
    case Op::RG:
    case Op::rg:
    case Op::K:
    case Op::k: {
      // The lower-case operators set the fill and the upper-case ones the stroke. The key must be
      // in place before SetColor, which reads from it how many operands to pop.
      const bool fill = op == Op::g || op == Op::rg || op == Op::k;
      const char* key = (op == Op::G || op == Op::g)     ? "DeviceGray"
                        : (op == Op::RG || op == Op::rg) ? "DeviceRGB"
                                                         : "DeviceCMYK";
      (fill ? state_.FillColorSpace : state_.StrokeColorSpace) = key;
      SetColor(fill);
      break;
    }
    case Op::SC:
    case Op::sc:
      SetColor(op == Op::sc);
      break;
    case Op::SCN:
    case Op::scn: {
      const bool fill = op == Op::scn;
      std::string& key = fill ? state_.FillColorSpace : state_.StrokeColorSpace;
      // The pattern's name is the last operand, so it is popped here and the components under it
      // are left for SetColor. An earlier name is cut off first: Pattern[DeviceRGB]:/P1 followed
      // by /P2 scn becomes Pattern[DeviceRGB]:/P2.
      if (key.starts_with("Pattern")) {
        const size_t colon = key.find(':');
        if (colon != std::string::npos) key.resize(colon);
        key += ':';
        key += PopString();
      }
      SetColor(fill);
      break;
    }
    case Op::sh:
      PaintShading(PopString());
      break;
    default:
      break;
  }
}

// BT to ": the text state, text positioning and text showing.
void TPDFInterpretation::RunTextOperator(Op op) {
  switch (op) {
    case Op::BT:
      state_.TextMatrix = state_.TextLineMatrix = TPDFMatrix{1, 0, 0, 1, 0, 0};
      break;
    case Op::ET:
      break;
    case Op::Tc:
      state_.CharSpacing = PopNumber();
      break;
    case Op::Tw:
      state_.WordSpacing = PopNumber();
      break;
    case Op::Tz:
      state_.HorizontalScaling = PopNumber();
      break;
    case Op::TL:
      state_.Leading = PopNumber();
      break;
    case Op::Ts:
      state_.TextRise = PopNumber();
      break;
    case Op::Tr:
      state_.TextRenderMode = RoundToInt(PopNumber());
      break;
    case Op::Tf: {
      state_.FontSize = PopNumber();
      state_.FontName = std::string(PopString());
      // The font is selected after both its size and name are in state_, since this call takes no
      // arguments and has the state to go by.
      SelectCurrentFont();
      break;
    }
    case Op::Tm: {
      TPDFMatrix m;
      m.f = PopNumber();
      m.e = PopNumber();
      m.d = PopNumber();
      m.c = PopNumber();
      m.b = PopNumber();
      m.a = PopNumber();
      // Tm replaces both matrices, the running one and the one of the line start; it does not
      // multiply them with what was there.
      state_.TextMatrix = state_.TextLineMatrix = m;
      break;
    }
    case Op::Td:
    case Op::TD: {
      const double ty = PopNumber();
      const double tx = PopNumber();
      // For 0 -14 TD the leading becomes 14 and the line moves by -14. A T* after it then calls
      // NextLine with 0 and -14, the same step again.
      if (op == Op::TD) state_.Leading = -ty;
      NextLine(tx, ty);
      break;
    }
    case Op::TStar:
      NextLine(0, -state_.Leading);
      break;
    case Op::Tj:
      // A single string is shown as an array of one, because ShowText takes no arguments and finds
      // its operands through the stack and this count.
      arrayCount_ = 1;
      ShowText();
      break;
    case Op::TJ:
      if (arrayCount_ > 0) ShowText();
      break;
    case Op::Quote:
      NextLine(0, -state_.Leading);
      arrayCount_ = 1;
      ShowText();
      break;
    case Op::DoubleQuote: {
      NextLine(0, -state_.Leading);
      // The operands are word spacing, character spacing and string, so the string comes off
      // first. It is pushed back after the spacings are set, because ShowText expects it on the
      // stack.
      const std::string_view text = PopString();
      state_.CharSpacing = PopNumber();
      state_.WordSpacing = PopNumber();
      PushOperand(text);
      arrayCount_ = 1;
      ShowText();
      break;
    }
    default:
      break;
  }
}

// ============================================================ graphics state, paths and painting

void TPDFInterpretation::SaveGraphicsState() {
  // Past the depth bound a q is counted and not saved. With a bound of 2, the third q raises
  // stateOverflow_ and the next Q lowers it again, so the two saved states still meet their own Q.
  if (stateStack_.size() >= static_cast<size_t>(std::max(EngineLimits().MaxGraphicsStateDepth, 0))) {
    ++stateOverflow_;
    return;
  }
  // Vector-library and matrix devices keep the clip in their own saved state. The other devices,
  // EPS aside, hand it out as a value, which goes into state_ before the push so that the saved
  // copy carries it.
  if (device_ != nullptr) {
    if (isVectorLibrary_ || isMatrix_)
      device_->SaveState();
    else if (!isEPS_)
      state_.SavedClip = device_->SaveClip();
  }
  if (eps_ != nullptr) eps_->WriteGSave();
  stateStack_.push_back(state_);
}

void TPDFInterpretation::RestoreGraphicsState(bool RestoreFont) {
  // The overflowed q are the innermost ones, so their Q must be used up before a state is popped.
  if (stateOverflow_ > 0) {
    --stateOverflow_;
    return;
  }
  if (!stateStack_.empty()) {
    state_ = std::move(stateStack_.back());
    stateStack_.pop_back();
    // Only a q of this content is undone: PostScript's saved states below it are not its own.
    if (eps_ != nullptr) eps_->WriteGRestore();
  }
  if (isEPS_) {
    // PostScript restores its own state; the renderer's transformation stays as the page's.
  } else if (isVectorLibrary_ || isMatrix_) {
    if (device_ != nullptr) device_->RestoreState();
    // The popped state's CTM becomes the transformation in force again. A canvas that applies the
    // matrix itself has to be told as well.
    r_.Matrix = state_.CTM;
    if (isMatrix_) canvas_->SetMatrix(r_.Matrix);
  } else {
    if (device_ != nullptr) device_->RestoreClip(state_.SavedClip);
    r_.Matrix = state_.CTM;
  }
  // state_ may now name another font or size than the one selected. Callers of FrameRestore can
  // pass false and keep the selected font.
  if (RestoreFont) SelectCurrentFont();
}

void TPDFInterpretation::ConcatMatrix() {
  TPDFMatrix m;
  // The six operands are popped from f back to a, the reverse of the order in which cm names them.
  m.f = PopNumber();
  m.e = PopNumber();
  m.d = PopNumber();
  m.c = PopNumber();
  m.b = PopNumber();
  m.a = PopNumber();
  if (isEPS_) {
    // The matrix is written into the PostScript, whose interpreter applies it. r_.Matrix stays as
    // it is, which is why DevicePoint hands out untransformed points on EPS.
    if (eps_ != nullptr) eps_->WriteMatrix(m);
    return;
  }
  TPDFMatrix product;
  // The new matrix stands on the left, so a point goes through it first and then through the one
  // in force. Under a scale by 2, a cm that moves by 10 moves the result by 20.
  MatrixMultiply(product, m, r_.Matrix);
  // A product that is no longer finite would carry NaN into every later point.
  if (!IsFiniteMatrix(product)) return;
  r_.Matrix = product;
  state_.CTM = product;
  if (isMatrix_) canvas_->SetMatrix(r_.Matrix);
}

void TPDFInterpretation::SetLineWidth() {
  double width = PopNumber();
  if (eps_ != nullptr) eps_->WriteLineWidth(width);
  if (isEPS_ || !std::isfinite(width)) return;
  // A width of 0 asks for the thinnest line. With the higher of the two resolutions at 300 it
  // becomes 72 / 300 = 0.24 user units; a matrix device is given the 0 itself.
  if (!isMatrix_ && width == 0) width = 72.0 / std::max(r_.Resolution, r_.Settings.HairlineResolution);
  // A width above 1000 is drawn as 1.
  if (width > 1000) width = 1;
  state_.LineWidth = width;
}

void TPDFInterpretation::SetDash() {
  // The phase follows the array in the content, so it is on top of the stack and comes off before
  // the lengths.
  const double phase = PopNumber();
  const size_t n = static_cast<size_t>(std::max(arrayCount_, 0));
  arrayCount_ = 0;
  std::vector<double> dashes(n);
  // User lengths: strokes scale them by the transformation in force when they are painted.
  for (size_t i = n; i-- > 0;) dashes[i] = PopNumber();
  // Dashes and gaps alternate, so an odd list is doubled to make each length serve in its turn as
  // both: 1 2 3 becomes 1 2 3 1 2 3. ApplyStrokeState relies on even places being dashes.
  if (n % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
  state_.DashPhase = std::isfinite(phase) ? phase : 0;
  state_.DashArray = std::move(dashes);
  if (isMatrix_ && device_ != nullptr) device_->SetDash(state_.DashArray, state_.DashPhase);
}

TPDFPoint TPDFInterpretation::DevicePoint(double x, double y) const {
  // Matrix devices and PostScript transform the points themselves, so they get user coordinates.
  // On the others the path is built in device coordinates, and a cm between two path operators
  // affects the points that come after it.
  if (isMatrix_ || isEPS_) return {x, y};
  return r_.TransformPoint({x, y});
}

void TPDFInterpretation::BeginPathIfClosed() {
  // The flag keeps a second m or re from discarding the subpaths already built. Paint clears it,
  // and the next m or re then starts afresh.
  if (pathOpen_) return;
  pathOpen_ = true;
  canvas_->NewPath();
}

void TPDFInterpretation::NotePathPoint(const TPDFPoint& P) {
  // Coordinates that are not finite stay out of the box, where they would spoil the minimum and
  // maximum that the price is made from.
  if (!std::isfinite(P.x) || !std::isfinite(P.y)) return;
  if (pathSegments_++ == 0) {
    pathBox_[0] = pathBox_[2] = P.x;
    pathBox_[1] = pathBox_[3] = P.y;
    return;
  }
  pathBox_[0] = std::min(pathBox_[0], P.x), pathBox_[1] = std::min(pathBox_[1], P.y);
  pathBox_[2] = std::max(pathBox_[2], P.x), pathBox_[3] = std::max(pathBox_[3], P.y);
}

bool TPDFInterpretation::SpendPathWork(bool Painted, bool Filled) {
  // A paint operator with no points noted costs nothing and goes ahead.
  if (pathSegments_ == 0) return true;
  // Rasterizers meet crossings of a path's own segments: a huge path costs more per segment. The
  // pixels are those of the path's box, as far as a device surface can reach.
  const int64_t n = pathSegments_;
  const double w = Painted ? std::min(pathBox_[2] - pathBox_[0], 32768.0) : 0;
  const double h = Painted ? std::min(pathBox_[3] - pathBox_[1], 32768.0) : 0;
  // Reset before the budget is asked, so the next path starts from 0 whether this one is painted
  // or refused.
  pathSegments_ = 0;
  // Pixels blended with what lies under them (a blend mode, an opacity, a soft mask) are read,
  // mixed and written, at many times the cost of a plain fill's.
  const bool blended = state_.BlendMode != 0 || state_.FillAlpha < 1 || state_.StrokeAlpha < 1 || state_.SoftMaskActive;
  // A plain 600 by 800 rectangle, wholly visible, pays 480000 / 4096 = 117 for its box and three
  // times that, 352, for the pixels written. With a blend mode it pays 480000 / 256 = 1875 and no
  // second part.
  const double pixels =
      w * h / (blended ? 256 : 4096) + (Filled && !blended ? FilledVisiblePixels(w * h) * 3 / 4096 : 0);
  // The term in n squared, divided by 512, is nothing for a rectangle's 4 segments and 195312 for
  // 10000 of them. Capping one factor at 131072 makes the cost grow in a straight line beyond that
  // and keeps the product from growing too fast.
  return r_.AffordWork(8 + n + n * std::min<int64_t>(n, 131072) / 512 + static_cast<int64_t>((w + h) / 16 + pixels),
                       reference_ != nullptr ? reference_ : content_);
}

double TPDFInterpretation::FilledVisiblePixels(double BoxPixels) {
  // A plain fill writes every pixel it covers on the surface at some 0.2 ns each, four times what
  // its box alone pays: forms that each fill the page and call the next twice drew thousands of
  // full pages at 300 dpi before the budget stopped them. Only the visible part is written, so only
  // that part pays the rest; a small fill keeps its box's price rather than ask for the clip.
  if (device_ == nullptr || !(BoxPixels >= 65536)) return 0;
  TPDFRectF visible;
  // A device that cannot give its clip is taken to show its whole surface.
  if (!device_->GetVisibleClipBounds(visible)) visible = {0, 0, float(r_.SurfaceWidth), float(r_.SurfaceHeight)};
  const double x0 = std::max(pathBox_[0], double(visible.X)), y0 = std::max(pathBox_[1], double(visible.Y));
  const double x1 = std::min(pathBox_[2], double(visible.X) + visible.Width);
  const double y1 = std::min(pathBox_[3], double(visible.Y) + visible.Height);
  // A box that lies outside the visible part has no overlap and adds nothing.
  return x1 > x0 && y1 > y0 ? std::min((x1 - x0) * (y1 - y0), BoxPixels) : 0;
}

void TPDFInterpretation::PathMoveTo() {
  const double y = PopNumber();
  const double x = PopNumber();
  // Runs before MoveTo, because NewPath after it would drop the point just set.
  BeginPathIfClosed();
  const TPDFPoint p = DevicePoint(x, y);
  NotePathPoint(p);
  canvas_->MoveTo(p.x, p.y);
  state_.CurrentX = p.x;
  state_.CurrentY = p.y;
}

void TPDFInterpretation::PathLineTo() {
  const double y = PopNumber();
  const double x = PopNumber();
  const TPDFPoint p = DevicePoint(x, y);
  NotePathPoint(p);
  if (p.x == state_.CurrentX && p.y == state_.CurrentY) {
    // A segment of no length would show nothing; a tiny one shows its caps as a dot.
    const double offset = 0.01 * state_.LineWidth;
    // With a line width of 2 the segment ends 0.02 away in x and y. The current point set below is
    // the one the content asked for, so the shift does not carry over into the next segment.
    canvas_->LineTo(p.x - offset, p.y - offset);
  } else {
    canvas_->LineTo(p.x, p.y);
  }
  state_.CurrentX = p.x;
  state_.CurrentY = p.y;
}

void TPDFInterpretation::PathCurve(Op Which) {
  const double y3 = PopNumber();
  const double x3 = PopNumber();
  TPDFPoint p1{}, p2{};
  const TPDFPoint p3 = DevicePoint(x3, y3);
  // c names both control points, v takes the current point as its first, and y uses the end point
  // as its second. The end point comes last in all three, so it was popped before the branches.
  if (Which == Op::c) {
    const double y2 = PopNumber();
    const double x2 = PopNumber();
    const double y1 = PopNumber();
    const double x1 = PopNumber();
    p1 = DevicePoint(x1, y1);
    p2 = DevicePoint(x2, y2);
  } else if (Which == Op::v) {
    const double y2 = PopNumber();
    const double x2 = PopNumber();
    // The current point was stored in the canvas's coordinates by the operator before, so it must
    // not go through DevicePoint again.
    p1 = {state_.CurrentX, state_.CurrentY};
    p2 = DevicePoint(x2, y2);
  } else {
    const double y1 = PopNumber();
    const double x1 = PopNumber();
    p1 = DevicePoint(x1, y1);
    p2 = p3;
  }
  NotePathPoint(p1);
  NotePathPoint(p3);
  canvas_->CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
  state_.CurrentX = p3.x;
  state_.CurrentY = p3.y;
}

void TPDFInterpretation::PathRectangle() {
  const double h = PopNumber();
  const double w = PopNumber();
  const double y = PopNumber();
  const double x = PopNumber();
  BeginPathIfClosed();
  // The corners are transformed one by one: under a rotation or a skew the rectangle is a tilted
  // shape that no single width and height describe.
  const TPDFPoint p0 = DevicePoint(x, y);
  const TPDFPoint p1 = DevicePoint(x + w, y);
  const TPDFPoint p2 = DevicePoint(x + w, y + h);
  const TPDFPoint p3 = DevicePoint(x, y + h);
  NotePathPoint(p0);
  NotePathPoint(p2);
  // Two corners were noted above, and these two more make a rectangle count as four segments in
  // SpendPathWork.
  pathSegments_ += 2;
  canvas_->MoveTo(p0.x, p0.y);
  canvas_->LineTo(p1.x, p1.y);
  canvas_->LineTo(p2.x, p2.y);
  canvas_->LineTo(p3.x, p3.y);
  canvas_->ClosePath();
  // After re the current point is the rectangle's starting corner, where closing the path leads
  // back to.
  state_.CurrentX = p0.x;
  state_.CurrentY = p0.y;
}

void TPDFInterpretation::Paint(Op Which) {
  // The path ends here whatever comes of the paint, so the flag is cleared ahead of the early
  // returns.
  pathOpen_ = false;
  if (!SpendPathWork(Which != Op::n && paintingEnabled_, Which != Op::n && Which != Op::S && Which != Op::s)) {
    // A paint the page cannot afford is not done; its clip still cuts what little may follow.
    if (device_ != nullptr) device_->EndPath();
    return;
  }
  // EPS writes the colour texts even for hidden content, so that PostScript's colour state follows
  // the content's; only the fill or stroke itself is left out there.
  if (eps_ != nullptr) return PaintEPS(Which);
  // Reached on the EPS kind when there is no writer: the colour texts then go to the device.
  if (isEPS_ && Which != Op::n) WriteColorTexts(Which);
  if (Which == Op::n || !paintingEnabled_) {
    // Hidden content still clips: ending the path applies a pending clip.
    if (device_ != nullptr) device_->EndPath();
    return;
  }
  if (r_.OutputKind == 14 &&
      !PaintsOnPrinter(Which != Op::S && Which != Op::s, Which != Op::f && Which != Op::F && Which != Op::fStar)) {
    if (device_ != nullptr) device_->EndPath();
    return;
  }
  switch (Which) {
    case Op::f:
    case Op::F:
    case Op::fStar:
      ApplyFillState(Which == Op::fStar ? 2 : 1);
      canvas_->Fill();
      break;
    case Op::S:
    case Op::s:
      ApplyStrokeState();
      // s is S with the path closed first, so the last corner gets a join instead of two caps.
      if (Which == Op::s) canvas_->ClosePath();
      canvas_->Stroke();
      break;
    default: {
      const bool evenOdd = Which == Op::BStar || Which == Op::bStar;
      ApplyStrokeState();
      ApplyFillState(evenOdd ? 2 : 1);
      if (Which == Op::b || Which == Op::bStar) canvas_->ClosePath();
      canvas_->FillAndStroke();
      break;
    }
  }
}

bool TPDFInterpretation::PaintsOnPrinter(bool Fills, bool Strokes, bool ClipBounds) {
  TPDFRectF b;
  // A device that cannot say where a path lies paints nothing of it in this pass.
  if (device_ == nullptr || !(ClipBounds ? device_->GetVisibleClipBounds(b) : device_->GetPathBounds(b))) return false;
  // The sums are made in double, since adding a Single's width to its origin can lose the low
  // digits.
  const double x1 = b.X, y1 = b.Y, x2 = double(b.X) + b.Width, y2 = double(b.Y) + b.Height;
  // Covered areas are tested before transparency: what lies in an area already recorded is held
  // back even when it is opaque itself, because this pass leaves that area as a whole.
  if (r_.TransparentRegions.IsRegionCovered(x1, y1, x2, y2)) return false;
  const bool transparent = (Fills && (state_.FillAlpha < 1 || state_.FillColorSpace.starts_with("Pattern"))) ||
                           (Strokes && (state_.StrokeAlpha < 1 || state_.StrokeColorSpace.starts_with("Pattern"))) ||
                           state_.BlendMode != 0 || state_.SoftMaskActive;
  if (!transparent) return true;
  r_.TransparentRegions.AddTransparentRegion(x1, y1, x2, y2);
  return false;
}

void TPDFInterpretation::PaintEPS(Op Which) {
  if (Which == Op::n) return;
  const bool fills = Which != Op::S && Which != Op::s;
  const bool strokes = Which != Op::f && Which != Op::F && Which != Op::fStar;
  const bool evenOdd = Which == Op::fStar || Which == Op::BStar || Which == Op::bStar;
  // Closing comes before the colours and the gsave, so that the fill and the stroke both work on
  // the closed path.
  if (Which == Op::s || Which == Op::b || Which == Op::bStar) eps_->ClosePath();
  // Hidden content keeps PostScript's colour state in step; only the paint is left out.
  if (!paintingEnabled_) {
    if (fills) eps_->SetColorText(state_.FillColorPS);
    if (strokes) eps_->SetColorText(state_.StrokeColorPS);
    return;
  }
  if (fills && strokes) {
    // The fill runs inside a saved state, so that the same path is then stroked.
    eps_->SetColorText(state_.FillColorPS);
    // In PostScript a fill uses up the current path. The grestore brings it back for the stroke,
    // along with the colour from before, which is why the stroke colour is set after it.
    eps_->WriteGSave();
    eps_->WriteFill(evenOdd);
    eps_->WriteGRestore();
    eps_->SetColorText(state_.StrokeColorPS);
    eps_->WriteStroke();
  } else if (fills) {
    eps_->SetColorText(state_.FillColorPS);
    eps_->WriteFill(evenOdd);
  } else {
    eps_->SetColorText(state_.StrokeColorPS);
    eps_->WriteStroke();
  }
}

void TPDFInterpretation::WriteColorTexts(Op Which) {
  if (device_ == nullptr) return;
  const bool fills = Which != Op::S && Which != Op::s;
  const bool strokes = Which != Op::f && Which != Op::F && Which != Op::fStar;
  // Fill and stroke together fill first (inside a saved state), then stroke the same path.
  if (fills) device_->SetColorText(state_.FillColorPS);
  if (strokes) device_->SetColorText(state_.StrokeColorPS);
}

void TPDFInterpretation::ApplyStrokeState() {
  if (device_ == nullptr) return;
  device_->SetStrokeAlpha(state_.StrokeAlpha);
  // A glyph that leaves its colour to the text (d1) is painted in the text's colour: its strokes
  // take the fill colour, as its fills do.
  const bool fromFill = d1Seen_;
  const auto& pattern = fromFill ? state_.FillPattern : state_.StrokePattern;
  // The order is colour or pattern first, then width and dash, then join, cap and miter limit. A
  // tiling pattern's cells are prepared before the pattern is handed to the device.
  if (pattern != nullptr) {
    device_->SetMatrix(r_.Matrix);
    const TPDFMatrix& placed = fromFill ? state_.FillPatternMatrix : state_.StrokePatternMatrix;
    device_->StrokePatternMatrix = placed;
    if (pattern->Kind == TVPLPattern::KindTiling)
      PreparePatternCells(*this, *pattern, placed, fromFill ? state_.FillPatternColor : state_.StrokePatternColor,
                          true);
    device_->SetStrokePattern(pattern.get());
  } else {
    device_->SetStrokeColor(d1Seen_ ? state_.FillColor : state_.StrokeColor);
  }
  const double lw = state_.LineWidth;
  if (isVectorLibrary_) device_->SetBlendMode(state_.BlendMode);
  if (isMatrix_) {
    device_->SetBlendMode(state_.BlendMode);
    device_->SetLineWidth(lw);
  } else {
    const TPDFMatrix& m = r_.Matrix;
    // The device width is the length of a vertical user vector of the line's width after the
    // transformation: a width of 2 under d = 3 and c = 0 gives 6.
    double deviceWidth = std::hypot(m.c * lw, m.d * lw);
    // The thinnest line is a pixel at the resolution the picture stands for.
    if (r_.Settings.HairlineResolution > r_.Resolution)
      deviceWidth = std::max(deviceWidth, r_.Resolution / r_.Settings.HairlineResolution);
    device_->SetLineWidth(deviceWidth);
    TGPDashArray dash;
    double phase = 0;
    // dash stays empty when the array draws solid, and SetPenDash is still called with it, which
    // replaces the dash of an earlier stroke.
    if (DrawsDashed(state_.DashArray)) {
      // Pens count dashes in their own widths, and pens thinner than a pixel draw (and count) one
      // pixel. A dash of the content is its user length times the transformation's scale.
      const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
      const double unit = std::max(deviceWidth, 1.0);
      // Projecting caps lengthen every dash by a width, which the pen's flat dash caps do not do.
      const double capExtra = state_.LineCap == 2 ? deviceWidth : 0;
      dash.reserve(state_.DashArray.size());
      for (size_t i = 0; i < state_.DashArray.size(); ++i) {
        // With a scale of 2, a device width of 4 and projecting caps, a dash of 3 becomes 3 * 2 +
        // 4 = 10 and a gap of 3 becomes 3 * 2 - 4 = 2. Divided by the unit of 4, the pen gets 2.5
        // and 0.5.
        const double v = state_.DashArray[i] * scale + (i % 2 == 0 ? capExtra : -capExtra);
        dash.push_back(DashLength(v / unit));
      }
      phase = state_.DashPhase * scale / unit;
    }
    device_->SetPenDash(dash, std::isfinite(phase) ? phase : 0);
  }
  device_->SetLineJoin(state_.LineJoin);
  device_->SetLineCap(state_.LineCap);
  device_->SetMiterLimit(state_.MiterLimit);
}

void TPDFInterpretation::ApplyFillState(uint8_t Rule) {
  if (device_ == nullptr) return;
  device_->SetFillAlpha(state_.FillAlpha);
  // The library back ends paint with the blend mode's operator.
  if (isMatrix_ || isVectorLibrary_) device_->SetBlendMode(state_.BlendMode);
  device_->SetFillRule(Rule);
  if (state_.FillPattern != nullptr) {
    // The pattern is drawn by its own matrix and the transformation in force, so both are set
    // before the pattern is.
    device_->SetMatrix(r_.Matrix);
    device_->FillPatternMatrix = state_.FillPatternMatrix;
    if (state_.FillPattern->Kind == TVPLPattern::KindTiling)
      PreparePatternCells(*this, *state_.FillPattern, state_.FillPatternMatrix, state_.FillPatternColor, false);
    device_->SetFillPattern(state_.FillPattern.get());
  } else {
    device_->SetFillColor(state_.FillColor);
  }
}

// ==================================================================================== colour

std::string TPDFInterpretation::ResolveColorSpace(std::string_view Name) {
  // Returns the key SetColor branches on: a device space's name, Pattern with its base space in
  // brackets, or a family name followed by a handle. These four names are answered without a look
  // at the resources. An empty key matches no branch there, so colours set under it change
  // nothing.
  if (Name == "/DeviceRGB") return "DeviceRGB";
  if (Name == "/DeviceGray") return "DeviceGray";
  if (Name == "/DeviceCMYK") return "DeviceCMYK";
  if (Name == "/Pattern") return "Pattern";
  const TPDFRefResolver resolve = [this](TPDFIndRef* Ref) { return r_.ResolveObject(Ref); };
  const TPDFColorSpaceInfo space = TPDFColorSpaceReader(resolve, resources_).ReadName(Name);
  if (!space.Problem.empty()) ReportColorSpaceProblem(Name, space);
  switch (space.Family) {
    case TPDFColorFamily::None:
      // A space that cannot be read sets no colour: the operators under it change nothing.
      return {};
    case TPDFColorFamily::Pattern:
      // The base is written into the key because an uncoloured tiling pattern needs it later:
      // SetColor reads from the brackets how many components to pop.
      if (space.Base != nullptr) return "Pattern[" + space.Base->DeviceName() + "]";
      return "Pattern";
    case TPDFColorFamily::Separation:
    case TPDFColorFamily::DeviceN:
    case TPDFColorFamily::Lab:
    case TPDFColorFamily::Indexed:
      return SpecialColorSpaceKey(space.Object, space.FamilyName(), Name);
    default:
      return space.DeviceName();
  }
}

void TPDFInterpretation::ReportColorSpaceProblem(std::string_view Name, const TPDFColorSpaceInfo& Space) {
  // Named by its resource entry where that is a reference, else by the content that names it.
  TPDFObject* entry = nullptr;
  if (resources_ != nullptr)
    if (TPDFDictionary* spaces = ResolveDict(resources_->GetValue("ColorSpace")))
      entry = spaces->GetValue(std::string(Name.substr(!Name.empty() && Name[0] == '/' ? 1 : 0)));
  // The entry's own reference names the damaged object most closely. A space written directly into
  // the resources has none, and the content's reference, or the content itself, is named instead.
  TPDFObject* named = entry != nullptr && entry->IsIndRef() ? entry : reference_ != nullptr ? reference_ : content_;
  r_.RecordFailure(TPDFFailureKind::DamagedInput, named,
                   "colour space " + std::string(Name) + ": " + Space.Problem +
                       (Space.Usable() ? std::string() : "; colours set in it change nothing"));
}

std::string TPDFInterpretation::SpecialColorSpaceKey(TPDFObject* Space, const std::string& Family,
                                                     std::string_view Name) {
  // A space with an object number is known by its owner, number and generation, so two references
  // to it share one entry. A direct one is known by its address, with -1 in the places of the
  // numbers.
  const auto id = Space->HasObjectID
                      ? std::make_tuple(static_cast<const void*>(Space->Owner), Space->ObjectNumber, Space->Generation)
                      : std::make_tuple(static_cast<const void*>(Space), -1, -1);
  auto found = r_.ColorSpaceKeys.find(id);
  // A space met before is not loaded again, and its tint transform is not reported a second time.
  if (found != r_.ColorSpaceKeys.end()) return found->second;
  TPDFArray* arr = Space->AsArray();
  // Captures the renderer and not this interpretation. The space is kept in the renderer's lists
  // after this run is over, and a captured this would then dangle.
  const TPDFRefResolver resolve = [r = &r_](TPDFIndRef* Ref) { return r->ResolveObject(Ref); };
  void* made = nullptr;
  // Moves the new space into the renderer's list, which owns it from then on, and returns a plain
  // pointer for loading. The pointer stays good when the list grows, because the list holds
  // unique_ptrs and the objects themselves do not move.
  auto keep = [&](auto Space, auto& Spaces) {
    Space->OnResolve = resolve;
    made = Space.get();
    Spaces.push_back(std::move(Space));
    return Spaces.back().get();
  };
  pdfbase::TPDFColorManager* manager = r_.ColorManager.get();
  // A tint transform that gives no function paints every tint of the space black.
  const auto checkTint = [&](const auto* Loaded) {
    // The transform is the fourth element of the array, so a shorter array has none to name.
    if (Loaded->TintTransform != nullptr || arr->GetCount() < 4) return;
    TPDFObject* transform = arr->GetItem(3);
    r_.RecordFailure(TPDFFailureKind::DamagedInput, transform != nullptr && transform->IsIndRef() ? transform : Space,
                     "tint transform of " + Family + " colour space " + std::string(Name) +
                         " is no function that can be evaluated; its colours read as black");
  };
  if (Family == "Separation") {
    TPDFSeparationColorSpace* space = keep(std::make_unique<TPDFSeparationColorSpace>(manager), r_.SeparationSpaces);
    space->Load(arr, std::string(Name));
    checkTint(space);
  } else if (Family == "DeviceN") {
    TPDFDeviceNColorSpace* space = keep(std::make_unique<TPDFDeviceNColorSpace>(manager), r_.DeviceNSpaces);
    space->Load(arr, std::string(Name));
    checkTint(space);
  } else if (Family == "Lab")
    keep(std::make_unique<TPDFLabColorSpace>(), r_.LabSpaces)->Load(arr);
  else
    keep(std::make_unique<TPDFIndexedColorSpace>(), r_.IndexedSpaces)->Load(arr);
  // The handle ties the text key to the object: a Separation space registered as 12 gets the key
  // Separation12. SpaceOfKey reads the number back.
  std::string key = Family + std::to_string(r_.RegisterObject(made));
  r_.ColorSpaceKeys.emplace(id, key);
  return key;
}

template <class T>
T* TPDFInterpretation::SpaceOfKey(const std::string& Key, size_t PrefixLength,
                                  const std::vector<std::unique_ptr<T>>& Spaces) const {
  // Finds the space a key stands for: with Indexed12 and a prefix of 7 it parses 12 and looks up
  // that handle. The prefix must fit within the key, which the starts_with tests in SetColor
  // ensure.
  int32_t handle = 0;
  const char* end = Key.data() + Key.size();
  const auto parsed = std::from_chars(Key.data() + PrefixLength, end, handle);
  // The rest of the key must be a number to its very end. A bare family name or trailing
  // characters give no space.
  if (parsed.ec != std::errc() || parsed.ptr != end) return nullptr;
  void* object = r_.HandleToObject(handle);
  // The handle must name a space of this kind that is still kept.
  for (const auto& space : Spaces)
    if (space.get() == object) return space.get();
  return nullptr;
}

void TPDFInterpretation::SetColor(bool Fill) {
  // A glyph that declared d1 takes its colour from the text, so colour operators are ignored in
  // it. The return comes before any pop, and their operands stay on the stack.
  if (d1Seen_) return;
  if (device_ != nullptr && Fill) device_->SetBlendMode(state_.BlendMode);
  if (Fill) {
    // A plain colour replaces a pattern. ApplyFillState looks at the pattern first, so one left
    // here would go on hiding the new colour.
    state_.FillPattern.reset();
    state_.AlternateName.clear();
  } else {
    state_.StrokePattern.reset();
  }
  const std::string& key = Fill ? state_.FillColorSpace : state_.StrokeColorSpace;
  int32_t color = 0;
  std::string text;
  if (key == "DeviceRGB") {
    pdfbase::TPDFRGB rgb;
    // The last operand is blue, so the components are filled from the back.
    rgb[2] = PopNumber();
    rgb[1] = PopNumber();
    rgb[0] = PopNumber();
    color = r_.ColorManager->RGBToColor(rgb);
    text = ColorNumberText(rgb[0]) + ColorNumberText(rgb[1]) + ColorNumberText(rgb[2]) + "setrgbcolor";
  } else if (key == "DeviceCMYK") {
    pdfbase::TPDFCMYK cmyk;
    for (size_t i = 4; i-- > 0;) {
      // Clamped like every other colour component, which keeps the colour text writable.
      const double v = PopNumber();
      cmyk[i] = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    }
    pdfbase::TPDFRGB rgb;
    r_.ColorManager->CMYKToRGB(cmyk, rgb);
    color = r_.ColorManager->RGBToColor(rgb);
    text = ColorNumberText(cmyk[0]) + ColorNumberText(cmyk[1]) + ColorNumberText(cmyk[2]) + ColorNumberText(cmyk[3]) +
           "setcmykcolor";
    if (Fill) std::copy(cmyk.begin(), cmyk.end(), state_.FillComponents.begin());
  } else if (key == "DeviceGray") {
    double g = PopNumber();
    g = std::isfinite(g) ? std::clamp(g, 0.0, 1.0) : 0.0;
    // Multiplying by 0x010101 copies the byte into all three components: 0x80 becomes 0x808080.
    color = pdfbase::ColorByte(g) * 0x010101;
    text = ColorNumberText(g) + "setgray";
  } else if (key.starts_with("Separation")) {
    TPDFSeparationColorSpace* space = SpaceOfKey(key, 10, r_.SeparationSpaces);
    // A key without its space changes no colour value, and the operands are left where they are.
    if (space == nullptr) return;
    space->SetTint(false, PopNumber());
    color = space->Color;
    text = space->PostScript;
    state_.AlternateName = space->AlternateName;
    if (Fill && space->AlternateName == "DeviceCMYK")
      std::copy(space->CMYK.begin(), space->CMYK.end(), state_.FillComponents.begin());
  } else if (key.starts_with("DeviceN")) {
    TPDFDeviceNColorSpace* space = SpaceOfKey(key, 7, r_.DeviceNSpaces);
    if (space == nullptr) return;
    // The last operand is the last colorant's tint.
    tints_.resize(static_cast<size_t>(std::max(space->ColorantCount, 0)));
    for (size_t i = tints_.size(); i-- > 0;) tints_[i] = PopNumber();
    space->SetTints(tints_, false);
    color = space->Color;
    text = space->PostScript;
  } else if (key.starts_with("Indexed")) {
    TPDFIndexedColorSpace* space = SpaceOfKey(key, 7, r_.IndexedSpaces);
    if (space == nullptr) return;
    const double index = std::trunc(PopNumber());
    // The clamp makes the conversion to int32_t defined for any number, and an index outside 0 to
    // 255 stays just outside, at -1 or 256. NaN is tested before, as clamp would pass it on.
    color = space->GetColor(std::isnan(index) ? 0 : static_cast<int32_t>(std::clamp(index, -1.0, 256.0)),
                            r_.ColorManager.get());
    text = PackedColorText(color);
  } else if (key.starts_with("Lab")) {
    TPDFLabColorSpace* space = SpaceOfKey(key, 3, r_.LabSpaces);
    if (space == nullptr) return;
    pdfbase::TPDFLab lab;
    for (size_t i = 3; i-- > 0;) lab[i] = PopNumber();
    color = space->ToRGB(lab, r_.ColorManager.get());
    text = PackedColorText(color);
  } else if (key.starts_with("Pattern")) {
    const size_t colon = key.find(':');
    std::shared_ptr<TVPLPattern> pattern =
        colon == std::string::npos ? nullptr : FindPattern(*this, std::string_view(key).substr(colon + 1));
    if (pattern == nullptr) {
      // A pattern that is not there paints white.
      (Fill ? state_.FillColor : state_.StrokeColor) = 0xFFFFFF;
      return;
    }
    const std::array<double, 6>& m = pattern->Matrix;
    TPDFMatrix toDevice;
    // The pattern's matrix leads to the content's default space, and baseMatrix_ from there to the
    // device. PaintShading replaces this product with one made from the current transformation.
    MatrixMultiply(toDevice, TPDFMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, baseMatrix_);
    // -1 says that the pattern brings its own colours; 0 would be black.
    int32_t uncoloured = -1;
    if (pattern->Kind == TVPLPattern::KindTiling && pattern->PaintType == 2) {
      // The base space's components, the last popped first.
      const size_t open = key.find('['), close = key.find(']');
      const std::string base = open != std::string::npos && close != std::string::npos && close > open
                                   ? key.substr(open + 1, close - open - 1)
                                   : "";
      // Pattern[DeviceRGB]:/P1 has the base DeviceRGB and pops three components. A key without
      // brackets has an empty base and pops none.
      const size_t n = base == "DeviceCMYK" ? 4 : base == "DeviceRGB" ? 3 : base == "DeviceGray" ? 1 : 0;
      std::vector<double> components(n);
      for (size_t i = n; i-- > 0;) components[i] = PopNumber();
      pattern->UncolouredColor = 0;
      pattern->SetColor(base, components);
      // The colour is copied into the state beside the pattern, so q and Q keep it, and fill and
      // stroke can hold different colours of their own.
      uncoloured = pattern->UncolouredColor;
    }
    (Fill ? state_.FillPatternMatrix : state_.StrokePatternMatrix) = IsFiniteMatrix(toDevice) ? toDevice : baseMatrix_;
    (Fill ? state_.FillPatternColor : state_.StrokePatternColor) = uncoloured;
    (Fill ? state_.FillPattern : state_.StrokePattern) = std::move(pattern);
    return;
  } else {
    return;
  }
  if (Fill) {
    state_.FillColor = color;
    state_.FillColorPS = std::move(text);
  } else {
    state_.StrokeColor = color;
    state_.StrokeColorPS = std::move(text);
  }
}

void TPDFInterpretation::PaintShading(std::string_view Name) {
  // The fill is the shading only while sh paints: the colour chosen before it is painted with after.
  const std::string space = state_.FillColorSpace, text = state_.FillColorPS, alternate = state_.AlternateName;
  const int32_t color = state_.FillColor, patternColor = state_.FillPatternColor;
  std::shared_ptr<TVPLPattern> pattern = state_.FillPattern;
  const TPDFMatrix patternMatrix = state_.FillPatternMatrix;
  // Borrows SetColor to find the shading under the name sh was given. This key has no base in
  // brackets, so no operands are popped as components.
  state_.FillColorSpace = "Pattern:";
  state_.FillColorSpace += Name;
  SetColor(true);
  if (paintingEnabled_ && device_ != nullptr && state_.FillPattern != nullptr && !pathOpen_ &&
      state_.FillPattern->Kind != TVPLPattern::KindTiling) {
    // A shading lives in the current user space, not in the content's default one.
    const std::array<double, 6>& m = state_.FillPattern->Matrix;
    MatrixMultiply(state_.FillPatternMatrix, TPDFMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, r_.Matrix);
    ApplyFillState(1);
    // FillClipWithBrush paints the visible clip and not a path, so for the printer the question of
    // transparency is put on the clip's bounds.
    if (r_.OutputKind != 14 || PaintsOnPrinter(true, false, true)) device_->FillClipWithBrush();
  }
  // Everything SetColor may have changed for the fill is put back, also when nothing was painted:
  // a shading that is not found has set the fill colour to white.
  state_.FillColorSpace = space;
  state_.FillColorPS = text;
  state_.AlternateName = alternate;
  state_.FillColor = color;
  state_.FillPattern = std::move(pattern);
  state_.FillPatternMatrix = patternMatrix;
  state_.FillPatternColor = patternColor;
}

// ========================================================================== optional content

bool TPDFInterpretation::IsGroupOff(TPDFIndRef* Ref) const {
  // Groups are matched by object number and generation, so different reference objects to one
  // group agree. A group with no recorded state counts as on.
  for (const TPDFOCGState& s : r_.OCGStates)
    if (s.Ref != nullptr && s.Ref->RefNumber == Ref->RefNumber && s.Ref->RefGeneration == Ref->RefGeneration &&
        !s.Visible)
      return true;
  return false;
}

bool TPDFInterpretation::IsMembershipVisible(TPDFDictionary* OCMD) {
  std::vector<TPDFIndRef*> groups;
  TPDFObject* raw = OCMD->GetValue("OCGs");
  TPDFObject* value = Resolve(raw);
  if (value != nullptr && value->IsDictionary()) {
    // States are recorded by reference, so a group written directly into the dictionary has
    // nothing to be matched by and is not collected.
    if (raw->IsIndRef()) groups.push_back(raw->AsIndRef());
  } else if (value != nullptr && value->IsArray()) {
    TPDFArray* arr = value->AsArray();
    for (int32_t i = 0; i < arr->GetCount(); ++i) {
      TPDFObject* item = arr->GetItem(i);
      if (item != nullptr && item->IsIndRef() && ResolveDict(item) != nullptr) groups.push_back(item->AsIndRef());
    }
  }
  TPDFObject* p = Resolve(OCMD->GetValue("P"));
  const std::string policy = p != nullptr && p->IsName() ? p->AsName()->Text : "AnyOn";
  size_t off = 0;
  for (TPDFIndRef* g : groups)
    if (IsGroupOff(g)) ++off;
  // With three groups of which one is off, on is 2: AnyOn and AnyOff are then visible, AllOn and
  // AllOff hidden.
  const size_t on = groups.size() - off;
  if (policy == "AllOn") return off == 0;
  if (policy == "AnyOn") return on > 0;
  if (policy == "AllOff") return on == 0;
  if (policy == "AnyOff") return off > 0;
  return false;
}

bool TPDFInterpretation::FrameIsVisible(TPDFObject* OC) {
  TPDFDictionary* group = ResolveDict(OC);
  if (group == nullptr) return true;
  const std::string type = group->GetTypeName();
  if (type == "OCMD") return IsMembershipVisible(group);
  if (type == "OCG" && OC->IsIndRef()) return !IsGroupOff(OC->AsIndRef());
  return true;
}

void TPDFInterpretation::BeginMarkedContent(std::string_view Tag, std::string_view Properties) {
  // Past the depth bound the section does not change visibility; it is counted, so that its EMC
  // does not end an outer section.
  if (markedContent_.size() >= static_cast<size_t>(std::max(EngineLimits().MaxMarkedContentDepth, 0))) {
    ++markedOverflow_;
    return;
  }
  // Pushed before the early returns below, because every BMC or BDC within the bound has an EMC to
  // pop for, whether or not it is optional content.
  markedContent_.push_back(paintingEnabled_);
  if (Tag != "/OC" || resources_ == nullptr || Properties.empty()) return;
  TPDFDictionary* props = ResolveDict(resources_->GetValue("Properties"));
  if (props == nullptr) return;
  // Properties is not empty here, so dropping its first character, the slash of the name, is
  // valid.
  TPDFObject* entry = props->GetValue(std::string(Properties.substr(1)));
  if (entry == nullptr || !entry->IsIndRef()) return;
  TPDFDictionary* group = ResolveDict(entry);
  if (group == nullptr) return;
  TPDFObject* type = Resolve(group->GetValue("Type"));
  const std::string typeName = type != nullptr && type->IsName() ? type->AsName()->Text : std::string();
  if (typeName == "OCG") {
    TPDFIndRef* ref = entry->AsIndRef();
    for (const TPDFOCGState& s : r_.OCGStates)
      if (s.Ref != nullptr && s.Ref->RefNumber == ref->RefNumber && s.Ref->RefGeneration == ref->RefGeneration)
        paintingEnabled_ = paintingEnabled_ && s.Visible;
  } else if (typeName == "OCMD") {
    paintingEnabled_ = paintingEnabled_ && IsMembershipVisible(group);
  }
}

void TPDFInterpretation::EndMarkedContent() {
  // The sections past the bound are the innermost, so their EMC come first and are used up by the
  // count.
  if (markedOverflow_ > 0) {
    --markedOverflow_;
    return;
  }
  if (markedContent_.empty()) {
    paintingEnabled_ = true;
    return;
  }
  // Goes back to the state before the section began, which can itself be hidden when sections are
  // nested.
  paintingEnabled_ = markedContent_.back();
  markedContent_.pop_back();
}

// ============================================================================= inline images

void TPDFInterpretation::SkipInlineImage() {
  // The keys run up to ID; the data up to an EI with whitespace (or the end) on both sides.
  for (;;) {
    const std::string_view token = lexer_.NextToken();
    if (token.empty()) return;
    // The tokens before ID are the image's keys and values. They are read past without a push, so
    // they do not end up as operands of a later operator.
    if (token == "ID") break;
  }
  lexer_.SkipInlineImageData();
}

void TPDFInterpretation::DoInlineImage() {
  // Remembered because the parser works on ownText_ with its own position; the lexer has to be
  // moved by hand afterwards, forward past the image or back here when none was found.
  const size_t start = lexer_.Position();
  int32_t position = static_cast<int32_t>(std::min<size_t>(start, INT32_MAX));
  TPDFInlineImage image;
  const bool found =
      start < size_t(INT32_MAX) && ParseInlineImage(ownText_, position, image, resources_,
                                                    [this](TPDFIndRef* Ref) { return r_.ResolveObject(Ref); });
  if (!found) {
    // Data without a findable end: skipped as far as an EI, and the content goes on from there.
    lexer_.Seek(start);
    SkipInlineImage();
    return;
  }
  lexer_.Seek(static_cast<size_t>(position));
  // Steps over the closing EI when the parser stopped in front of it, so that it is not read as an
  // operand.
  if (ownText_.compare(static_cast<size_t>(position), 2, "EI") == 0) lexer_.Seek(static_cast<size_t>(position) + 2);
  // Hidden images are parsed all the same, since the content goes on after their data; just the
  // drawing is left out.
  if (paintingEnabled_ && (device_ != nullptr || eps_ != nullptr)) r_.DrawInlineImage(device_, image, state_, this);
}

// ============================================================================== entry point

void TPDFRenderView::Interpret(TPDFGenericCanvas* ADevice, TPDFObject* Content, TPDFObject* Reference,
                               const std::string& ExplicitText) {
  if (ADevice == nullptr) return;
  // Forms, patterns and glyphs can lead to contents that run further contents, even themselves.
  // The bound ends such a chain before it uses up the call stack.
  if (nesting_ >= EngineLimits().MaxContentNesting) {
    ReportError("Content nested more than " + std::to_string(EngineLimits().MaxContentNesting) +
                " levels deep is not drawn");
    return;
  }
  ++nesting_;
  // The destructor lowers the count on every way out, including the std::bad_alloc that Run passes
  // on. A count left high would make later contents look too deeply nested.
  struct TNestingScope {
    int32_t& n;
    ~TNestingScope() { --n; }
  } scope{nesting_};
  // The interpretation is a temporary that keeps a reference to ExplicitText. Both live until Run
  // returns, and nothing of this run's stacks is left for the next content.
  TPDFInterpretation(*this, ADevice, Content, Reference, ExplicitText).Run();
}

}  // namespace engine
