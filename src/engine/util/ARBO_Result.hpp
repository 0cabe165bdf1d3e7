#pragma once
// How a layer hands a failure to the one above: as a value, the one line the user reads, never
// as an exception across the boundary. Result<T> holds a T or that line; Outcome is a Result
// with nothing to give but success.
#include <string>
#include <utility>
#include <variant>

namespace arbo {

// The reason something failed: one line naming what and why; `usage` when the request itself
// makes no sense (a front end answers that as a usage error).
struct Failure {
    std::string message;
    bool usage = false;
};

template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}
    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    // "" when ok.
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<Failure>(state_).message;
    }
    bool usageError() const { return !ok() && std::get<Failure>(state_).usage; }

private:
    std::variant<T, Failure> state_;
};

class Outcome {
public:
    Outcome() = default;
    Outcome(Failure failure) : error_(std::move(failure.message)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace arbo
