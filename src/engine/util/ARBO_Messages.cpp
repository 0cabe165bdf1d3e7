/*
 * Keeps one process-wide stream pointer, swapped atomically, and a mutex that lets write() calls
 * through one at a time.
 */
#include "engine/util/ARBO_Messages.hpp"

#include <atomic>
#include <iostream>
#include <mutex>

namespace arbo::messages {

namespace {
std::atomic<std::ostream*> current{nullptr};
std::mutex writing;
}  // namespace

void setSink(std::ostream* s) { current.store(s); }

std::ostream& sink() {
    std::ostream* s = current.load();
    return s != nullptr ? *s : std::cout;
}

void write(const std::string& text) {
    const std::lock_guard<std::mutex> lock(writing);
    sink() << text;
}

// Remembers the pointer it replaced, so nested scopes must end in reverse order.
ScopedSink::ScopedSink(std::ostream& s) : previous_(current.exchange(&s)) {}

ScopedSink::~ScopedSink() { current.store(previous_); }

}  // namespace arbo::messages
