#pragma once
// The minimal component base: an owner frees the components it owns when it goes.
#include <memory>
#include <vector>

namespace pinwright {

class TComponent {
 public:
  explicit TComponent(TComponent* owner) : Owner_(owner) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return Owner_; }

  // Hands a component to this owner, which frees it in its destructor.
  template <class T>
  T* Adopt(std::unique_ptr<T> child) {
    T* raw = child.get();
    Owned_.push_back(std::move(child));
    return raw;
  }

 private:
  TComponent* Owner_;
  std::vector<std::unique_ptr<TComponent>> Owned_;
};

}  // namespace pinwright
