/*
 * Opens shared libraries at run time and looks up their entries by name for the table a caller's
 * binder fills.
 */
#include "platform/rtl/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

void* TLibraryEntries::Find(const char* Name) {
  void* Entry = ::dlsym(Library_, Name);
  // Once false it stays false, so a later hit cannot hide an earlier miss.
  Complete_ = Complete_ && Entry != nullptr;
  return Entry;
}

bool BindLibrary(const char* File, const std::function<void(TLibraryEntries&)>& Bind) {
  void* Library = ::dlopen(File, RTLD_NOW | RTLD_LOCAL);
  if (Library == nullptr) return false;
  TLibraryEntries Entries(Library);
  Bind(Entries);
  return Entries.Complete();
}

}  // namespace platform
