// Heap bytes that value objects cost, by kind, measured with the allocator's own count (mallinfo2):
//   bench_object_memory kinds        each kind parsed 200,000 times as the elements of one array:
//                                    the object, its registry slot and its slot in the array
//   bench_object_memory FILE...      each document loaded and every object parsed: heap in use
//                                    against the file size, per object, and objects by kind
#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>

#include "engine/core/document/Document.h"
#include "platform/rtl/Classes.h"

namespace {

size_t HeapInUse() {
  const struct mallinfo2 M = mallinfo2();
  return M.uordblks + M.hblkhd;  // large blocks are mapped apart
}

void Kinds() {
  constexpr int kCount = 200000;
  const struct {
    const char* Kind;
    const char* Element;
  } Cases[] = {
      {"number", "12.5"},
      {"integer", "7"},
      {"boolean", "true"},
      {"null", "null"},
      {"name", "/Font"},
      {"long name", "/ThisIsALongerName"},
      {"string", "(Hello)"},
      {"reference", "12 0 R"},
      {"empty array", "[]"},
      {"array of 4", "[0 0 612 792]"},
      {"empty dictionary", "<<>>"},
      {"dictionary of 3", "<< /Type /Annot /Subtype /Link /F 4 >>"},
  };
  std::printf("%-18s %14s\n", "kind", "bytes each");
  for (const auto& C : Cases) {
    std::string Text = "[";
    for (int i = 0; i < kCount; ++i) {
      Text += ' ';
      Text += C.Element;
    }
    Text += " ]";
    engine::TPDFStructure Arena;
    const size_t Start = HeapInUse();
    Arena.ParseObject(Text);
    std::printf("%-18s %14.1f\n", C.Kind, static_cast<double>(HeapInUse() - Start) / kCount);
  }
}

int File(const char* Path) {
  engine::TPDFDocument Doc;
  const size_t Before = HeapInUse();
  int64_t Size = 0;
  {
    platform::TFileStream In(Path, platform::fmOpenRead | platform::fmShareDenyWrite);
    Size = In.Size();
    if (Doc.LoadFromStream(In, u"") != 0) {
      std::fprintf(stderr, "%s: not loaded\n", Path);
      return 1;
    }
  }
  const size_t Loaded = HeapInUse();
  for (const auto& Obj : Doc.IndObjs) Obj->GetObject();
  const size_t Parsed = HeapInUse();
  std::map<char, int64_t> ByKind;
  const int32_t Count = Doc.Arena->GetObjectCount();
  for (int32_t i = 0; i < Count; ++i) ++ByKind[Doc.Arena->GetObject(i)->Kind];
  const double Fs = static_cast<double>(Size);
  std::printf(
      "%s: %lld bytes; loaded %.2fx the file; every object parsed %.2fx; %d value objects, %.1f bytes each "
      "(file bytes and index included)\n  by kind:",
      Path, static_cast<long long>(Size), static_cast<double>(Loaded - Before) / Fs,
      static_cast<double>(Parsed - Before) / Fs, Count, static_cast<double>(Parsed - Loaded) / Count);
  for (const auto& [K, N] : ByKind) std::printf(" %c %lld", K, static_cast<long long>(N));
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_object_memory kinds | FILE...\n");
    return 2;
  }
  if (std::string(argv[1]) == "kinds") {
    Kinds();
    return 0;
  }
  int Status = 0;
  for (int i = 1; i < argc; ++i) Status |= File(argv[i]);
  return Status;
}
