#include "engine/util/ARBO_AtomicFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {
std::string lastReason() { return errno != 0 ? std::strerror(errno) : "write failed"; }

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path name = target;
    name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return name;
}

// fsync of a path opened read-only; errno tells why on false.
bool syncPath(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}
}  // namespace

ARBO_AtomicFile::ARBO_AtomicFile(std::filesystem::path target, bool binary, bool sync)
    : target_(std::move(target)), temporary_(temporaryBeside(target_)), sync_(sync) {
    std::error_code ec;
    if (std::filesystem::is_directory(target_, ec)) {
        error_ = failure("it is a folder");
        return;
    }
    // The rename would replace a file its owner made read-only; refuse as writing in place would.
    if (std::filesystem::exists(target_, ec) && ::access(target_.c_str(), W_OK) != 0) {
        error_ = failure(lastReason());
        return;
    }
    errno = 0;
    out_.open(temporary_, binary ? std::ios::out | std::ios::trunc | std::ios::binary : std::ios::out | std::ios::trunc);
    if (!out_) error_ = failure(lastReason());
}

ARBO_AtomicFile::~ARBO_AtomicFile() {
    if (committed_) return;
    if (out_.is_open()) out_.close();
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
}

std::string ARBO_AtomicFile::failure(const std::string& reason) const {
    return "cannot write " + target_.string() + ": " + reason;
}

std::string ARBO_AtomicFile::commit() {
    if (!error_.empty()) return error_;
    // errno is not cleared here: a write that already failed left its reason in it.
    out_.flush();
    if (!out_) return error_ = failure(lastReason());
    out_.close();
    if (out_.fail()) return error_ = failure(lastReason());
    if (sync_ && !syncPath(temporary_)) return error_ = failure(lastReason());
    std::error_code ec;
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) return error_ = failure(ec.message());
    committed_ = true;
    if (sync_) {
        // The rename is done; a folder that cannot be synced loses durability, not the file.
        const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
        syncPath(folder);
    }
    return {};
}

std::string ARBO_writeFileAtomically(const std::filesystem::path& target, std::string_view content, bool sync) {
    // A write that succeeds leaves errno as the caller had it (it may hold an earlier reason).
    const int callerErrno = errno;
    ARBO_AtomicFile file(target, true, sync);
    if (!file.ok()) return file.commit();
    file.stream().write(content.data(), static_cast<std::streamsize>(content.size()));
    std::string error = file.commit();
    if (error.empty()) errno = callerErrno;
    return error;
}
