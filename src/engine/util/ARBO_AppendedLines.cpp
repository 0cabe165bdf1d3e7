/*
 * Keeps a growing file and its full content in memory side by side. append() adds only the new
 * line when the file's size matches the lines held before, and otherwise replaces the whole file;
 * sync() is a separate, later step, so single appends do not wait for the disk.
 */
#include "engine/util/ARBO_AppendedLines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/util/ARBO_AtomicFile.hpp"

namespace {
std::string reason(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

// Writes all of `text` at the end of fd; 0 or the errno of the failure.
int writeAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress without an errno would loop forever, so it is reported as a full disk.
        if (n == 0) return ENOSPC;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}
}  // namespace

std::string ARBO_AppendedLines::append(const std::filesystem::path& path, const std::string& line) {
    if (path != path_) {
        path_ = path;
        lines_.clear();
    }
    const std::size_t before = lines_.size();
    lines_ += line;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        // The size decides: with 120 bytes kept, only a regular file of exactly 120 bytes is
        // appended to.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == before) {
            const int failed = writeAll(fd, line.data(), line.size());
            if (failed != 0 && ::ftruncate(fd, static_cast<off_t>(before)) != 0) {
                // The cut line stays; the next append finds the size wrong and writes the file whole.
            }
            ::close(fd);
            if (failed != 0) {
                // Drops the line from memory too, so a retry does not add it twice.
                lines_.resize(before);
                return "cannot write " + path.string() + ": " + reason(failed);
            }
            unsynced_ = true;
            return {};
        }
        ::close(fd);
    }
    std::string error = ARBO_writeFileAtomically(path, lines_);
    if (error.empty()) unsynced_ = true;
    else lines_.resize(before);
    return error;
}

std::string ARBO_AppendedLines::sync() {
    if (!unsynced_) return {};
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return "cannot write " + path_.string() + ": " + reason(errno);
    const bool synced = ::fsync(fd) == 0;
    // Saved at once, since close() may overwrite errno.
    const int saved = errno;
    ::close(fd);
    if (!synced) return "cannot write " + path_.string() + ": " + reason(saved);
    // Reached only on success, so a failed sync is tried again by the next call.
    unsynced_ = false;
    return {};
}
