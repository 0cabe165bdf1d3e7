#pragma once
// A published value of the facade: written by the worker thread, read by the window thread,
// always whole. Numbers are atomics; a text is swapped under a lock, and a reader gets its own
// copy, which stays valid whatever the writer does next.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

template <typename T>
class ARBO_Published {
public:
    T get() const { return value_.load(); }
    void set(T v) { value_.store(v); }

private:
    std::atomic<T> value_{T{}};
};

// Texts are absent until first set.
template <>
class ARBO_Published<std::string> {
public:
    std::string get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_ ? *value_ : std::string();
    }
    bool isSet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<bool>(value_);
    }
    void set(std::string v) {
        auto fresh = std::make_shared<const std::string>(std::move(v));
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(fresh);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::string> value_;
};
