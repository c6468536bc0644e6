#pragma once

// The result type every operation returns: a value together with an error.
// An empty Error means success: ok() says so, and the error converts to true when it
// is set, so `if (err)` reads "if there is an error". Errors print as their message; a wrapping
// error's message is "context: cause", and the cause stays reachable.

#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace base {

class [[nodiscard]] Error {
 public:
  Error() = default;

  static Error New(std::string message) { return Error(std::move(message), {}); }
  // "context: cause". Wrapping an empty error gives an empty error.
  static Error Wrap(std::string context, const Error& cause) {
    if (!cause) return {};
    return Error(std::move(context) + ": " + cause.message(), cause.node_);
  }

  bool ok() const { return node_ == nullptr; }
  // True when there is an error.
  explicit operator bool() const { return node_ != nullptr; }
  const std::string& message() const {
    static const std::string kNone;
    return node_ ? node_->message : kNone;
  }
  // The wrapped error, or an empty error.
  Error cause() const {
    Error e;
    if (node_) e.node_ = node_->cause;
    return e;
  }

  friend std::ostream& operator<<(std::ostream& os, const Error& e) {
    return os << (e ? e.message() : "<nil>");
  }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
  };
  Error(std::string message, std::shared_ptr<const Node> cause)
      : node_(std::make_shared<const Node>(Node{std::move(message), std::move(cause)})) {}

  std::shared_ptr<const Node> node_;
};

// A value and an error, as a pair: some operations return a meaningful value even
// when they also report an error (a colour parsed in part, a response with a bad
// status). When err is set and nothing else is documented, value is unspecified.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error err;

  Result() = default;
  Result(T v) : value(std::move(v)) {}    // NOLINT(google-explicit-constructor)
  Result(Error e) : err(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  Result(T v, Error e) : value(std::move(v)), err(std::move(e)) {}

  bool ok() const { return !err; }
};

}  // namespace base
