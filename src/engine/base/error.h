// Errors as values for expected failures (bad input, missing files, refused
// connections). Programmer errors use SKV_ASSERT instead.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace skv {

struct Error {
    std::string Message;

    static Error From(std::string message) { return Error{std::move(message)}; }
};

// Holds either a value or an Error. Reading the value of an error is a bug.
template <typename T> class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : data_(std::move(value)) {}
    ErrorOr(Error error) : data_(std::move(error)) {}

    bool IsError() const { return std::holds_alternative<Error>(data_); }
    explicit operator bool() const { return !IsError(); }

    T& Value() & { return std::get<T>(data_); }
    const T& Value() const& { return std::get<T>(data_); }
    T&& Value() && { return std::get<T>(std::move(data_)); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }

    const Error& GetError() const { return std::get<Error>(data_); }

private:
    std::variant<T, Error> data_;
};

template <> class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error error) : error_(std::move(error)), failed_(true) {}

    bool IsError() const { return failed_; }
    explicit operator bool() const { return !failed_; }
    const Error& GetError() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

} // namespace skv

#define SKV_CONCAT_INNER(a, b) a##b
#define SKV_CONCAT(a, b) SKV_CONCAT_INNER(a, b)

// Returns early with the error of an ErrorOr expression; otherwise moves its
// value into `lhs` (a declaration or an lvalue).
#define SKV_TRY_ASSIGN(lhs, expr)                                                                  \
    auto SKV_CONCAT(_skv_try_, __LINE__) = (expr);                                                 \
    if (SKV_CONCAT(_skv_try_, __LINE__).IsError())                                                 \
        return SKV_CONCAT(_skv_try_, __LINE__).GetError();                                         \
    lhs = std::move(SKV_CONCAT(_skv_try_, __LINE__)).Value()

// Returns early with the error of an ErrorOr<void> expression.
#define SKV_TRY(expr)                                                                              \
    do {                                                                                           \
        auto _skv_try = (expr);                                                                    \
        if (_skv_try.IsError()) return _skv_try.GetError();                                        \
    } while (false)
