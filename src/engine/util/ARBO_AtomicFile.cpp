#include "engine/util/ARBO_AtomicFile.hpp"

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
}  // namespace

ARBO_AtomicFile::ARBO_AtomicFile(std::filesystem::path target, bool binary)
    : target_(std::move(target)), temporary_(temporaryBeside(target_)) {
    std::error_code ec;
    if (std::filesystem::is_directory(target_, ec)) {
        error_ = failure("it is a folder");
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
    errno = 0;
    out_.flush();
    if (!out_) return error_ = failure(lastReason());
    out_.close();
    if (out_.fail()) return error_ = failure(lastReason());
    std::error_code ec;
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) return error_ = failure(ec.message());
    committed_ = true;
    return {};
}

std::string ARBO_writeFileAtomically(const std::filesystem::path& target, std::string_view content) {
    ARBO_AtomicFile file(target);
    if (!file.ok()) return file.commit();
    file.stream().write(content.data(), static_cast<std::streamsize>(content.size()));
    return file.commit();
}
