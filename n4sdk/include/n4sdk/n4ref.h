// One reference to a middleware object, released when the holder goes.
#pragma once

#include <memory>

template <class T>
struct N4Release {
  void operator()(T* object) const { object->Release(); }
};

template <class T>
using N4Ref = std::unique_ptr<T, N4Release<T>>;

// Takes a reference to `object` (null stays null).
template <class T>
N4Ref<T> HoldN4(T* object) {
  if (object) object->AddRef();
  return N4Ref<T>(object);
}
