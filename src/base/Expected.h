#pragma once
// The one shape of a recoverable error: a function that can fail returns `Expected<T>`, which
// holds either the result or one `Error` (domain, code, message). It reads like
// `std::optional<T>` (`if (result)`, `*result`, `result->`, `value_or`) and like C++23's
// `std::expected` (`has_value`, `value`, `error`), so call sites stay short and a later move to
// the standard type is a rename. The class is `[[nodiscard]]`: a result that nobody looks at
// is a compile error under -Werror.
//
//   Expected<Value> parseJson(std::string_view text);
//   if (auto value = parseJson(text)) use(*value);
//   else log(value.error().message);
//
//   return fail(kJsonErrorDomain, 0, "Missing a comma");   // the failure side
//
// Programmer errors (a broken invariant, a call on the wrong thread) are asserted, not
// returned: see base/Assert.h.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace odl {

// What went wrong, for a log line or an answer to the page. `domain` names the vocabulary of
// `code` (an errno value in "posix", a URL error code in "NSURLErrorDomain", a plugin's own
// codes); `code` is 0 where the failure has only a message.
struct Error {
  std::string domain;
  std::int64_t code = 0;
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

// The failure side of an `Expected<T, E>`, made by `fail(...)`; converts to any
// `Expected<T, E>` of the same error type.
template <class E>
struct Unexpected {
  E error;
};
using Failure = Unexpected<Error>;

[[nodiscard]] inline Failure fail(Error error) {
  return Failure{std::move(error)};
}
[[nodiscard]] inline Failure fail(std::string domain, std::int64_t code, std::string message) {
  return Failure{Error{std::move(domain), code, std::move(message)}};
}
// A failure with only a message, in the domain of the code that reports it.
[[nodiscard]] inline Failure fail(std::string message) {
  return Failure{Error{{}, 0, std::move(message)}};
}

// The failure side for an error type richer than `Error`, for the few payloads the page
// receives field by field (`http::Error`): `Expected<Request, http::Error>`.
template <class E>
requires(std::is_class_v<std::remove_cvref_t<E>> &&
         !std::is_same_v<std::remove_cvref_t<E>, Error> && !std::is_convertible_v<E, std::string>)
    [[nodiscard]] Unexpected<std::remove_cvref_t<E>> fail(E&& error) {
  return Unexpected<std::remove_cvref_t<E>>{std::forward<E>(error)};
}

// The domain of errno values.
inline constexpr const char* kPosixErrorDomain = "posix";
// An errno value with the system's text for it ("No such file or directory").
[[nodiscard]] inline Failure failWithErrno(int errorNumber) {
  return fail(kPosixErrorDomain, errorNumber, std::generic_category().message(errorNumber));
}

// `E` is `Error` everywhere but where the page receives a richer error value as it is.
template <class T, class E = Error>
class [[nodiscard]] Expected {
  static_assert(!std::is_reference_v<T>, "Expected holds values");

 public:
  Expected(const T& value) : state_(std::in_place_index<0>, value) {}
  Expected(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  // Anything a T can be made from (a string literal for Expected<std::string>, a
  // `std::nullopt` for Expected<std::optional<U>>) is taken as the value.
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>> &&
           !std::is_same_v<std::remove_cvref_t<U>, Expected>) Expected(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Expected(Unexpected<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return has_value() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
  }

  const E& error() const { return std::get<1>(state_); }
  // The message of the failure, or an empty text on success (for log lines and answers).
  std::string errorMessage() const requires std::is_same_v<E, Error> {
    return has_value() ? std::string() : error().message;
  }

  // Equal to a value when it holds an equal value (as std::expected compares).
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Expected> &&
           !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>) friend bool
  operator==(const Expected& expected, const U& value) {
    return expected.has_value() && expected.value() == value;
  }

  // The value as an optional, dropping the error (for callers that only need "or nothing").
  std::optional<T> toOptional() && {
    if (!has_value()) return std::nullopt;
    return std::move(*this).value();
  }

 private:
  std::variant<T, E> state_;
};

// Success or one error, for work with no result.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(Unexpected<E> failure) : error_(std::move(failure.error)) {}

  bool has_value() const { return !error_; }
  explicit operator bool() const { return has_value(); }
  const E& error() const { return *error_; }
  std::string errorMessage() const requires std::is_same_v<E, Error> {
    return error_ ? error_->message : std::string();
  }

 private:
  std::optional<E> error_;
};

// Success of an Expected<void>, spelled out: `return succeeded();`.
[[nodiscard]] inline Expected<void> succeeded() {
  return {};
}

}  // namespace odl
