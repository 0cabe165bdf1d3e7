/*
 * Reads an input into memory chunk by chunk, checking the bounds while the text grows rather than
 * afterwards. The path is opened and its type judged first, then the loop appends, and a last scan
 * over the whole text covers lines that the loop's own check passes over. A failure once reading
 * has begun drops the partial content and gives its memory back.
 */
#include "engine/util/ARBO_BoundedRead.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {
std::string mib(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }
std::string gib(std::size_t bytes) { return std::to_string(bytes >> 30) + " GiB"; }

// Owns the descriptor so that each return and exception closes it; copying is deleted because two
// owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};
}  // namespace

// A line exactly at the limit passes, its newline is not counted, and a last line without a
// newline is checked too.
std::string ARBO_longLine(const std::string& text, std::size_t limit, std::size_t firstLine) {
    std::size_t begin = 0;
    for (std::size_t line = firstLine; begin < text.size(); ++line) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        if (end - begin > limit) return "line " + std::to_string(line) + " is longer than " + mib(limit);
        begin = end + 1;
    }
    return {};
}

ARBO_ReadOutcome ARBO_readBounded(const std::string& path, std::string& content, std::string& reason,
                                  const ARBO_ReadLimits& limits) {
    content.clear();
    reason.clear();
    // With regularOnly, O_NONBLOCK lets the open of a FIFO without a writer return at once, so the
    // type check below can refuse it.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (limits.regularOnly ? O_NONBLOCK : 0)));
    if (fd.get() < 0) {
        reason = std::strerror(errno);
        return ARBO_ReadOutcome::cannotOpen;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        reason = std::strerror(errno);
        return ARBO_ReadOutcome::cannotOpen;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = "it is a folder";
        return ARBO_ReadOutcome::cannotOpen;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (limits.regularOnly && !regular) {
        reason = "it is not a regular file";
        return ARBO_ReadOutcome::refused;
    }
    const auto refuse = [&](std::string why) {
        content.clear();
        content.shrink_to_fit();
        reason = std::move(why);
        return ARBO_ReadOutcome::refused;
    };
    try {
        // A regular file is sized once; anything else grows chunk by chunk.
        if (regular && st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
        char chunk[65536];
        std::size_t lineStart = 0;
        for (;;) {
            const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return refuse(std::strerror(errno));
            if (n == 0) break;
            const std::size_t before = content.size();
            content.append(chunk, static_cast<std::size_t>(n));
            // Searches backwards for the chunk's last newline: with 65536 bytes before and the
            // newline at i = 9, the unfinished line starts at 65546.
            for (std::size_t i = static_cast<std::size_t>(n); i-- > 0;)
                if (chunk[i] == '\n') {
                    lineStart = before + i + 1;
                    break;
                }
            if (content.size() - lineStart > limits.line) {
                std::string why = ARBO_longLine(content, limits.line);
                return refuse(why.empty() ? "a line is longer than " + mib(limits.line) : why);
            }
            if (!regular && content.size() > limits.stream)
                return refuse("it is not a regular file and passed " + gib(limits.stream) + " without ending");
        }
        // The loop measures only the unfinished tail, so a line that crossed the limit and ended
        // within the same chunk is caught only here.
        if (std::string why = ARBO_longLine(content, limits.line); !why.empty()) return refuse(why);
    } catch (const std::bad_alloc&) {
        return refuse("it is too large to hold in memory");
    } catch (const std::length_error&) {
        return refuse("it is too large to hold in memory");
    }
    return ARBO_ReadOutcome::read;
}
