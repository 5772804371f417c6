#pragma once
// tNeverDestroyed: an object built in place at start and never destroyed,
// for long-lived state whose destructor would only hand back memory that
// the process hands back whole when it ends. The route tree of a large run
// lies scattered in memory: taking it apart node by node at exit costs as
// much as saving it, and gains nothing.

#include <new>
#include <utility>

template <class T>
class tNeverDestroyed {
 public:
  template <class... Args>
  explicit tNeverDestroyed(Args&&... args) {
    // The global placement form: a type's own operator new takes no part.
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  // Trivial on purpose: the object stays reachable until the process ends.
  ~tNeverDestroyed() = default;
  tNeverDestroyed(const tNeverDestroyed&) = delete;
  tNeverDestroyed& operator=(const tNeverDestroyed&) = delete;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};
