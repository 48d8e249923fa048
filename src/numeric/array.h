// A small 1-based, column-major array of up to four dimensions, so that the
// estimation code reads like its formulas: RBAR(J, k, Q1, Q2) += ADD.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <new>
#include <vector>

namespace pelmoran {

// Storage on 64-byte boundaries: rows that start on a cache line can be
// split among threads without two of them writing to one line.
template <typename T>
struct CacheAligned {
  using value_type = T;
  static constexpr std::align_val_t kAlign{64};
  CacheAligned() = default;
  template <typename U>
  CacheAligned(const CacheAligned<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlign); }
  template <typename U>
  bool operator==(const CacheAligned<U>&) const {
    return true;
  }
};

template <typename T, int Rank>
class Array {
  static_assert(Rank >= 1 && Rank <= 4);

 public:
  Array() { extent_.fill(0); }

  // Extents are the usable index ranges 1..extent in each dimension.
  template <typename... Ext>
  explicit Array(Ext... ext) {
    resize(ext...);
  }

  // Column order: the first index varies fastest.
  template <typename... Ext>
  void resize(Ext... ext) {
    static_assert(sizeof...(Ext) == Rank);
    extent_ = {static_cast<std::ptrdiff_t>(ext)...};
    std::size_t total = 1;
    for (int r = 0; r < Rank; ++r) {
      assert(extent_[r] >= 0);
      stride_[r] = static_cast<std::ptrdiff_t>(total);
      total *= static_cast<std::size_t>(extent_[r]);
    }
    data_.assign(total, T{});
  }

  // Row order: the last index varies fastest. The node-pair arrays use it
  // so that the M x M block of one item and category is contiguous; the
  // index notation does not change.
  template <typename... Ext>
  void resize_last_fastest(Ext... ext) {
    static_assert(sizeof...(Ext) == Rank);
    extent_ = {static_cast<std::ptrdiff_t>(ext)...};
    std::size_t total = 1;
    for (int r = Rank - 1; r >= 0; --r) {
      assert(extent_[r] >= 0);
      stride_[r] = static_cast<std::ptrdiff_t>(total);
      total *= static_cast<std::size_t>(extent_[r]);
    }
    data_.assign(total, T{});
  }

  void fill(const T& v) { data_.assign(data_.size(), v); }

  template <typename... Idx>
  T& operator()(Idx... idx) {
    return data_[offset(idx...)];
  }
  template <typename... Idx>
  const T& operator()(Idx... idx) const {
    return data_[offset(idx...)];
  }

  std::ptrdiff_t extent(int dim) const { return extent_[dim - 1]; }
  std::ptrdiff_t stride(int dim) const { return stride_[dim - 1]; }
  std::size_t size() const { return data_.size(); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

  // Pointer to element (idx...), for kernels that walk a column.
  template <typename... Idx>
  T* ptr(Idx... idx) {
    return data_.data() + offset(idx...);
  }
  template <typename... Idx>
  const T* ptr(Idx... idx) const {
    return data_.data() + offset(idx...);
  }

 private:
  template <typename... Idx>
  std::size_t offset(Idx... idx) const {
    static_assert(sizeof...(Idx) == Rank);
    const std::array<std::ptrdiff_t, Rank> i = {static_cast<std::ptrdiff_t>(idx)...};
    std::ptrdiff_t off = 0;
    for (int r = 0; r < Rank; ++r) {
      assert(i[r] >= 1 && i[r] <= extent_[r]);
      off += (i[r] - 1) * stride_[r];
    }
    return static_cast<std::size_t>(off);
  }

  std::array<std::ptrdiff_t, Rank> extent_{};
  std::array<std::ptrdiff_t, Rank> stride_{};
  std::vector<T, CacheAligned<T>> data_;
};

template <typename T>
using Vec = Array<T, 1>;
template <typename T>
using Mat = Array<T, 2>;

// Elements 1..count of v, as a list.
template <typename T>
std::vector<T> leading_values(const Vec<T>& v, int count) {
  std::vector<T> out;
  for (int k = 1; k <= count; ++k) out.push_back(v(k));
  return out;
}

// Elements (i, 1..count) of m, as a list: an item's row of a table.
template <typename T>
std::vector<T> row_values(const Mat<T>& m, int i, int count) {
  std::vector<T> out;
  for (int k = 1; k <= count; ++k) out.push_back(m(i, k));
  return out;
}

}  // namespace pelmoran
