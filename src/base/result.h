#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

// A failure described by one line of text: "Step: cause".
struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// The one-line text of a lower layer's failure: its message, or the text of
// one that describes itself (a system error number).
template <typename E>
std::string failure_text(const E& cause) {
    if constexpr (requires { cause.text(); })
        return cause.text();
    else
        return cause.message;
}

// "Step: cause": a lower step's failure with the step that met it in front.
template <typename E>
Error with_context(std::string_view step, const E& cause) {
    return Error{std::string(step) + ": " + failure_text(cause)};
}

// Either a value or an error, never both. Marked [[nodiscard]] so an ignored
// failure does not compile silently.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(m_state); }
    const E& error() const& { return std::get<1>(m_state); }
    E&& error() && { return std::get<1>(std::move(m_state)); }

private:
    std::variant<T, E> m_state;
};

struct Ok {};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(Ok) {}
    Result(E error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }

    E& error() & { return *m_error; }
    const E& error() const& { return *m_error; }
    E&& error() && { return std::move(*m_error); }

private:
    std::optional<E> m_error;
};

using Status = Result<void>;

}  // namespace qv

#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)

// QV_TRY(auto x, expr): evaluates expr (a Result); on failure returns its error
// from the enclosing function, otherwise binds the value to x.
#define QV_TRY(decl, expr)                                        \
    auto QV_CONCAT(qv_try_, __LINE__) = (expr);                   \
    if (!QV_CONCAT(qv_try_, __LINE__))                            \
        return std::move(QV_CONCAT(qv_try_, __LINE__)).error();   \
    decl = std::move(QV_CONCAT(qv_try_, __LINE__)).value()

// QV_CHECK(expr): for Result<void>; returns the error on failure.
#define QV_CHECK(expr)                                            \
    do {                                                          \
        auto qv_check_result = (expr);                            \
        if (!qv_check_result)                                     \
            return std::move(qv_check_result).error();            \
    } while (false)

// QV_TRY_CONTEXT(decl, expr, step) and QV_CHECK_CONTEXT(expr, step): the same,
// but a failure comes back as "step: cause" (with_context). `step` is
// evaluated only on failure.
#define QV_TRY_CONTEXT(decl, expr, step)                                         \
    auto QV_CONCAT(qv_try_, __LINE__) = (expr);                                  \
    if (!QV_CONCAT(qv_try_, __LINE__))                                           \
        return ::qv::with_context((step), QV_CONCAT(qv_try_, __LINE__).error()); \
    decl = std::move(QV_CONCAT(qv_try_, __LINE__)).value()

#define QV_CHECK_CONTEXT(expr, step)                                             \
    do {                                                                         \
        auto qv_check_result = (expr);                                           \
        if (!qv_check_result)                                                    \
            return ::qv::with_context((step), qv_check_result.error());          \
    } while (false)
