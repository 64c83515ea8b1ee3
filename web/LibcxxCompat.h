// What the C++ library of emscripten 3.1.6 (libc++ 13) lacks of C++20 and
// the layers use; force-included into every file of the web build only.
#pragma once

#include <memory>
#include <type_traits>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 16000
namespace std {

// Arrays of bytes and counters left uninitialised, as the coders' buffers
// are filled before they are read.
template <class T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}

template <class T>
requires(!is_array_v<T>) unique_ptr<T> make_unique_for_overwrite() { return unique_ptr<T>(new T); }

}  // namespace std
#endif
