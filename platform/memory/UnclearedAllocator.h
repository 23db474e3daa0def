// Containers of bytes (or other plain values) that grow without clearing what they gain: for
// buffers whose every element is written before it is read, where the clearing std::allocator does
// on each growth would be work thrown away.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

// The construction an allocator lends its containers: an element made without a value is left as
// the memory held; one made from values is made from them.
struct TUnclearedConstruction {
  template <class U>
  void construct(U* At) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(At)) U;
  }
  template <class U, class... Args>
  void construct(U* At, Args&&... Values) {
    ::new (static_cast<void*>(At)) U(std::forward<Args>(Values)...);
  }
};

// std::allocator with that construction.
template <class T>
struct TUnclearedAllocator : std::allocator<T>, TUnclearedConstruction {
  template <class U>
  struct rebind {
    using other = TUnclearedAllocator<U>;
  };
  TUnclearedAllocator() = default;
  template <class U>
  TUnclearedAllocator(const TUnclearedAllocator<U>&) noexcept {}
  using TUnclearedConstruction::construct;
};

}  // namespace platform
