#pragma once

// The result type every operation returns: a value together with an error.
// An empty Error means success: ok() says so, and the error converts to true when it
// is set, so `if (err)` reads "if there is an error". Errors print as their message; a wrapping
// error's message is "context: cause", and the cause stays reachable.
//
// An error also carries a small kind, set once where a system code becomes an error
// (sys::OsError) and kept by wrapping, so that callers ask what happened instead of
// reading the message.

#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace base {

enum class ErrorKind {
  kOther,
  kNotFound,      // no such file, key, value or path
  kInUse,         // another holds it (a sharing violation, a busy file): worth trying again
  kAccessDenied,  // no right to it; on Windows also a file whose deletion is pending
};

class [[nodiscard]] Error {
 public:
  Error() = default;

  static Error New(std::string message, ErrorKind kind = ErrorKind::kOther) {
    return Error(std::move(message), kind, {});
  }
  // "context: cause", of the cause's kind. Wrapping an empty error gives an empty error.
  static Error Wrap(std::string context, const Error& cause) {
    if (!cause) return {};
    return Error(std::move(context) + ": " + cause.message(), cause.kind(), cause.node_);
  }

  bool ok() const { return node_ == nullptr; }
  // True when there is an error.
  explicit operator bool() const { return node_ != nullptr; }
  // kOther for an empty error.
  ErrorKind kind() const { return node_ ? node_->kind : ErrorKind::kOther; }
  bool Is(ErrorKind k) const { return node_ && node_->kind == k; }
  const std::string& message() const {
    // Never destroyed: any thread may ask an empty error for its message while the
    // process exits.
    static const std::string& kNone = *new std::string;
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
    ErrorKind kind;
    std::shared_ptr<const Node> cause;
  };
  Error(std::string message, ErrorKind kind, std::shared_ptr<const Node> cause)
      : node_(std::make_shared<const Node>(Node{std::move(message), kind, std::move(cause)})) {}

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
