// SPDX-License-Identifier: ISC
// saferplus_span.hpp - saferplus::span, the byte view saferplus.hpp takes.
//
// In C++20 it is std::span itself. In C++17 it is a minimal stand-in with
// the same construction rules for what the interface needs: from a C array,
// a std::array or a contiguous container (anything with data() and size()),
// or from a pointer and a length; a fixed extent binds only to arrays of
// exactly that size, and is explicit from anything else. It has data(),
// size(), empty(), begin(), end(), operator[], first(), last() and subspan().
#if !defined(SAFERPLUS_SPAN_HPP) && __cplusplus < 201703L
#error "saferplus_span.hpp needs C++17 or later (e.g. -std=c++17)"
#elif !defined(SAFERPLUS_SPAN_HPP)
#define SAFERPLUS_SPAN_HPP

#if __cplusplus >= 202002L && __has_include(<span>)

#include <span>

namespace saferplus {
using std::dynamic_extent;
using std::span;
}  // namespace saferplus

#else

#include <array>
#include <cstddef>
#include <iterator>
#include <type_traits>

namespace saferplus {

inline constexpr std::size_t dynamic_extent = static_cast<std::size_t>(-1);

template <class T, std::size_t Extent = dynamic_extent>
class span;

namespace span_detail {

template <class T>
struct is_span_or_array : std::false_type {};
template <class T, std::size_t N>
struct is_span_or_array<span<T, N> > : std::true_type {};
template <class T, std::size_t N>
struct is_span_or_array<std::array<T, N> > : std::true_type {};

// A contiguous range whose elements a span<T> may view: data() and size(),
// element pointers convertible without slicing, and, unless T is const, an
// lvalue (a view into a temporary would dangle at once).
template <class R, class T, class = void>
struct is_viewable_range : std::false_type {};
template <class R, class T>
struct is_viewable_range<
    R, T,
    std::void_t<decltype(std::data(std::declval<R&>())), decltype(std::size(std::declval<R&>()))> >
    : std::bool_constant<
          !is_span_or_array<std::remove_cv_t<std::remove_reference_t<R> > >::value &&
          !std::is_array_v<std::remove_reference_t<R> > &&
          std::is_convertible_v<
              std::remove_pointer_t<decltype(std::data(std::declval<R&>()))> (*)[], T (*)[]> &&
          (std::is_lvalue_reference_v<R> || std::is_const_v<T>)> {};

}  // namespace span_detail

template <class T, std::size_t Extent>
class span {
  static constexpr bool kDynamic = Extent == dynamic_extent;
  template <class U>
  static constexpr bool kConvertible = std::is_convertible_v<U (*)[], T (*)[]>;

 public:
  using element_type = T;
  using value_type = std::remove_cv_t<T>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using reference = T&;
  using iterator = T*;
  static constexpr std::size_t extent = Extent;

  template <std::size_t E = Extent, std::enable_if_t<E == 0 || E == dynamic_extent, int> = 0>
  constexpr span() noexcept {}

  // A pointer and a length: implicit for a dynamic extent, explicit for a
  // fixed one (the length must then be Extent).
  template <bool D = kDynamic, std::enable_if_t<D, int> = 0>
  constexpr span(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
  template <bool D = kDynamic, std::enable_if_t<!D, int> = 0>
  constexpr explicit span(T* data, std::size_t /* == Extent */) noexcept : data_(data) {}

  template <std::size_t N, std::enable_if_t<kDynamic || N == Extent, int> = 0>
  constexpr span(T (&array)[N]) noexcept : data_(array), size_(N) {}
  template <class U, std::size_t N,
            std::enable_if_t<(kDynamic || N == Extent) && kConvertible<U>, int> = 0>
  constexpr span(std::array<U, N>& array) noexcept : data_(array.data()), size_(N) {}
  template <class U, std::size_t N,
            std::enable_if_t<(kDynamic || N == Extent) && kConvertible<const U>, int> = 0>
  constexpr span(const std::array<U, N>& array) noexcept : data_(array.data()), size_(N) {}

  // Any other contiguous range: implicit for a dynamic extent, explicit for
  // a fixed one (its size must then be Extent).
  template <class R,
            std::enable_if_t<kDynamic && span_detail::is_viewable_range<R, T>::value, int> = 0>
  constexpr span(R&& range) noexcept : data_(std::data(range)), size_(std::size(range)) {}
  template <class R,
            std::enable_if_t<!kDynamic && span_detail::is_viewable_range<R, T>::value, long> = 0>
  constexpr explicit span(R&& range) noexcept : data_(std::data(range)) {}

  // Another span: implicit where the extent is kept or dropped, explicit
  // from a dynamic one to a fixed one.
  template <class U, std::size_t N,
            std::enable_if_t<(kDynamic || N == Extent) && kConvertible<U>, int> = 0>
  constexpr span(const span<U, N>& other) noexcept : data_(other.data()), size_(other.size()) {}
  template <class U, std::size_t N,
            std::enable_if_t<!kDynamic && N == dynamic_extent && kConvertible<U>, long> = 0>
  constexpr explicit span(const span<U, N>& other) noexcept : data_(other.data()) {}

  constexpr T* data() const noexcept { return data_; }
  constexpr std::size_t size() const noexcept { return size_; }
  constexpr std::size_t size_bytes() const noexcept { return size_ * sizeof(T); }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr T* begin() const noexcept { return data_; }
  constexpr T* end() const noexcept { return data_ + size_; }
  constexpr T& operator[](std::size_t i) const noexcept { return data_[i]; }

  constexpr span<T> first(std::size_t n) const noexcept { return {data_, n}; }
  constexpr span<T> last(std::size_t n) const noexcept { return {data_ + (size_ - n), n}; }
  constexpr span<T> subspan(std::size_t offset, std::size_t n = dynamic_extent) const noexcept {
    return {data_ + offset, n == dynamic_extent ? size_ - offset : n};
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = kDynamic ? 0 : Extent;
};

}  // namespace saferplus

#endif

#endif  // SAFERPLUS_SPAN_HPP
