#pragma once
// The outcome of a service: its typed result, or the error that stopped it.
// A small stand-in for C++23's std::expected.
#include <utility>
#include <variant>

namespace qlm {

template <typename E>
struct Unexpected {
  E error;
};

template <typename T, typename E>
class Expected {
 public:
  Expected(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit, as std::expected
  Expected(Unexpected<E> failure) : outcome_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT

  bool has_value() const { return outcome_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Only with has_value().
  T& value() & { return std::get<0>(outcome_); }
  const T& value() const& { return std::get<0>(outcome_); }
  T&& value() && { return std::get<0>(std::move(outcome_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // Only without has_value().
  const E& error() const { return std::get<1>(outcome_); }

 private:
  std::variant<T, E> outcome_;
};

}  // namespace qlm
