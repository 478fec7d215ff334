#pragma once

// A vector whose copies share one buffer until one of them is changed (copy on write).
//
// Documents that are copied whole on every edit (a show and its layouts) hold their big lists
// in it, so a copy costs a reference count and a comparison of two copies that were never
// changed is one pointer check. It reads as the std::vector it stands for: const access never
// copies; any non-const access (begin(), operator[], push_back, ...) first makes the buffer its
// own when another copy shares it. As with std::vector, a reference or iterator taken before a
// non-const call may no longer point into this vector afterwards, and a reference taken for
// writing must not be used after the vector has been copied.
//
// Copies may be read and dropped on other threads; a given copy is changed on one thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace qv {

template <class T>
class SharedVector {
 public:
  using Vector = std::vector<T>;
  using value_type = T;
  using size_type = typename Vector::size_type;
  using difference_type = typename Vector::difference_type;
  using reference = T&;
  using const_reference = const T&;
  using iterator = typename Vector::iterator;
  using const_iterator = typename Vector::const_iterator;
  using reverse_iterator = typename Vector::reverse_iterator;
  using const_reverse_iterator = typename Vector::const_reverse_iterator;

  SharedVector() = default;
  SharedVector(Vector items) { assign(std::move(items)); }  // NOLINT: reads as the vector
  SharedVector(std::initializer_list<T> items) : SharedVector(Vector(items)) {}
  template <class It>
  SharedVector(It first, It last) : SharedVector(Vector(first, last)) {}
  SharedVector& operator=(Vector items) {
    assign(std::move(items));
    return *this;
  }
  SharedVector& operator=(std::initializer_list<T> items) { return *this = Vector(items); }

  // ---- reading: never copies
  const Vector& get() const { return data_ ? *data_ : none(); }
  operator const Vector&() const { return get(); }  // NOLINT: reads as the vector
  size_type size() const { return data_ ? data_->size() : 0; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }
  const_iterator cbegin() const { return get().begin(); }
  const_iterator cend() const { return get().end(); }
  const_reverse_iterator rbegin() const { return get().rbegin(); }
  const_reverse_iterator rend() const { return get().rend(); }
  const T& operator[](size_type i) const { return get()[i]; }
  const T& at(size_type i) const { return get().at(i); }
  const T& front() const { return get().front(); }
  const T& back() const { return get().back(); }
  const T* data() const { return get().data(); }
  // True when both copies read the same buffer (and so are equal without looking).
  bool sharesWith(const SharedVector& other) const { return data_ == other.data_; }

  // ---- writing: the buffer is made this copy's own first
  Vector& mut() {
    if (!data_) {
      data_ = std::make_shared<Vector>();
    } else if (data_.use_count() > 1) {
      data_ = std::make_shared<Vector>(*data_);
    } else {
      // Pairs with the release in the last other copy's drop, so its reads are done.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *data_;
  }
  iterator begin() { return mut().begin(); }
  iterator end() { return mut().end(); }
  reverse_iterator rbegin() { return mut().rbegin(); }
  reverse_iterator rend() { return mut().rend(); }
  T& operator[](size_type i) { return mut()[i]; }
  T& at(size_type i) { return mut().at(i); }
  T& front() { return mut().front(); }
  T& back() { return mut().back(); }
  T* data() { return mut().data(); }

  void push_back(const T& item) { mut().push_back(item); }
  void push_back(T&& item) { mut().push_back(std::move(item)); }
  template <class... A>
  T& emplace_back(A&&... args) {
    return mut().emplace_back(std::forward<A>(args)...);
  }
  void pop_back() { mut().pop_back(); }
  void reserve(size_type n) { mut().reserve(n); }
  void resize(size_type n) { mut().resize(n); }
  void clear() { data_.reset(); }
  void swap(SharedVector& other) noexcept { data_.swap(other.data_); }
  void assign(Vector items) {
    if (items.empty()) {
      data_.reset();
    } else {
      data_ = std::make_shared<Vector>(std::move(items));
    }
  }
  template <class It>
  void assign(It first, It last) {
    assign(Vector(first, last));
  }

  // Positions may come from either kind of begin(): they are taken as indices before the
  // buffer is made this copy's own.
  iterator insert(const_iterator at, const T& item) {
    const auto i = at - begin_();
    Vector& v = mut();
    return v.insert(v.begin() + i, item);
  }
  iterator insert(const_iterator at, T&& item) {
    const auto i = at - begin_();
    Vector& v = mut();
    return v.insert(v.begin() + i, std::move(item));
  }
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    const auto i = at - begin_();
    Vector& v = mut();
    return v.insert(v.begin() + i, first, last);
  }
  iterator insert(const_iterator at, std::initializer_list<T> items) { return insert(at, items.begin(), items.end()); }
  template <class... A>
  iterator emplace(const_iterator at, A&&... args) {
    const auto i = at - begin_();
    Vector& v = mut();
    return v.emplace(v.begin() + i, std::forward<A>(args)...);
  }
  iterator erase(const_iterator at) {
    const auto i = at - begin_();
    Vector& v = mut();
    return v.erase(v.begin() + i);
  }
  iterator erase(const_iterator first, const_iterator last) {
    const auto i = first - begin_();
    const auto j = last - begin_();
    Vector& v = mut();
    return v.erase(v.begin() + i, v.begin() + j);
  }

  friend bool operator==(const SharedVector& a, const SharedVector& b) {
    return a.data_ == b.data_ || a.get() == b.get();
  }
  friend bool operator==(const SharedVector& a, const Vector& b) { return a.get() == b; }

 private:
  static const Vector& none() {
    static const Vector empty;
    return empty;
  }
  // The start of whatever buffer a caller's position came from: this copy's, read-only.
  const_iterator begin_() const { return get().begin(); }

  std::shared_ptr<Vector> data_;
};

template <class T, class Pred>
typename SharedVector<T>::size_type erase_if(SharedVector<T>& v, Pred pred) {
  // Nothing to take away: the buffer stays shared.
  if (std::none_of(v.cbegin(), v.cend(), pred)) return 0;
  return std::erase_if(v.mut(), pred);
}

}  // namespace qv
