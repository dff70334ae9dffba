// Failures are values: an operation that can fail returns Result<T>.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace orvia {

struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : value_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(value_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(value_); }
  const T& value() const { return std::get<T>(value_); }
  const std::string& error() const { return std::get<Error>(value_).message; }
  // For coroutine code where a failure is handled by the caller's catch.
  T valueOrThrow() && {
    if (!ok()) throw std::runtime_error(error());
    return std::move(std::get<T>(value_));
  }

 private:
  std::variant<T, Error> value_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status okStatus() { return Unit{}; }

}  // namespace orvia
