// A value or the user-facing text of why there is none.
//
// Expected failures (a missing file, a refused argument, an HTTP error) travel as
// return values; exceptions are kept for what cannot return anything.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pm {

struct Error {
    std::string text;
};

inline Error err(std::string text) {
    return Error{std::move(text)};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}
    template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                      !std::is_same_v<std::decay_t<U>, Error> &&
                                                      !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}
    // The result of a value this one's can be made from, such as a command's answer from a
    // plain JSON value.
    template <typename U,
              typename = std::enable_if_t<!std::is_same_v<U, T> && std::is_constructible_v<T, U&&>>>
    Result(Result<U>&& other)
        : data_(other.ok()
                    ? std::variant<T, Error>(std::in_place_index<0>, T(std::move(other).value()))
                    : std::variant<T, Error>(std::in_place_index<1>, other.take_error())) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(data_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(data_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(data_));
    }
    const std::string& error() const {
        assert(!ok());
        return std::get<1>(data_).text;
    }
    Error take_error() { return std::get<1>(std::move(data_)); }

    T& operator*() & { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, Error> data_;
};

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok() {
    return Unit{};
}

}  // namespace pm

// Returns the error of a failed Result from the enclosing function, else yields its value.
// Uses a GNU statement expression, as g++ and clang both support.
#define TRY(expr)                                               \
    ({                                                          \
        auto _try_result = (expr);                              \
        if (!_try_result.ok()) return _try_result.take_error(); \
        std::move(_try_result).value();                         \
    })
