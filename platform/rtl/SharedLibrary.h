// Shared libraries that only some work needs, opened when that work first comes instead of at every
// process start. Each user lists the entries it calls once, as an X-macro, and binds them into a table
// of typed function pointers:
//
//   #define QM_FOO_ENTRIES(X) X(foo_open) X(foo_close)
//   struct TFoo { QM_FOO_ENTRIES(QM_LIBRARY_MEMBER) };
//   const TFoo* Foo() {  // nil when the library or an entry is missing
//     static const TFoo* const Loaded = platform::LoadLibraryTable<TFoo>("libfoo.so.1",
//         [](TFoo& T, platform::TLibraryEntries& E) { QM_FOO_ENTRIES(QM_LIBRARY_BIND) });
//     return Loaded;
//   }
#pragma once

#include <functional>

namespace platform {

// Looks up entries by name in one opened library; remembers whether any was missing.
class TLibraryEntries {
 public:
  explicit TLibraryEntries(void* Library) : Library_(Library) {}
  void* Find(const char* Name);
  bool Complete() const { return Complete_; }

 private:
  void* Library_;
  bool Complete_ = true;
};

// Opens File (kept open for the life of the process) and has Bind fill a table from it. False when
// the library cannot be opened or an entry is missing.
bool BindLibrary(const char* File, const std::function<void(TLibraryEntries&)>& Bind);

// The table of Table's entries from File, made once for the process; nil when the library or one of
// the entries is missing.
template <typename Table, typename Binder>
const Table* LoadLibraryTable(const char* File, Binder Bind) {
  static Table Entries;
  return BindLibrary(File, [&](TLibraryEntries& E) { Bind(Entries, E); }) ? &Entries : nullptr;
}

}  // namespace platform

#define QM_LIBRARY_MEMBER(Name) decltype(&::Name) Name = nullptr;
#define QM_LIBRARY_BIND(Name) T.Name = reinterpret_cast<decltype(T.Name)>(E.Find(#Name));
