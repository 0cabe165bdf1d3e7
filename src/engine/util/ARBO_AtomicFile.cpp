/*
 * Writes output so that a regular target shows either its old content or the complete new one. The
 * constructor classifies the target and opens a temporary file in its folder; the stream fills
 * that file through Buffer, and commit() sets the mode, syncs if asked, and renames it over the
 * target. Devices, pipes and descriptor names cannot be replaced by a rename and are written in
 * place. The first error is kept in error_ and returned by commit(), so callers may write without
 * checking and look only at the end. Without a commit the temporary is removed and the target
 * stays as it was.
 */
#include "engine/util/ARBO_AtomicFile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <streambuf>
#include <system_error>
#include <utility>

// The stream's bytes go straight to the descriptor through one buffer; the first failed write
// keeps its errno and fails every later one.
class ARBO_AtomicFile::Buffer : public std::streambuf {
public:
    explicit Buffer(int fd) : fd_(fd) { setp(data_, data_ + sizeof data_); }
    int error() const { return error_; }
    // Loops because write() may take only part of the bytes. After a failure it returns false on
    // every call, and the bytes still waiting are dropped when the buffer is reset.
    bool drain() {
        const char* p = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        while (left > 0 && error_ == 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n > 0) {
                p += n;
                left -= static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // A write that takes nothing sets no errno; EIO stands in, so that the loop ends
                // and the failure is seen.
                error_ = n < 0 ? errno : EIO;
            }
        }
        setp(data_, data_ + sizeof data_);
        return error_ == 0;
    }

protected:
    // Runs when the buffer is full. Once drained there is room again, so `c` can be stored
    // directly; an eof argument only asks for the flush, and not_eof turns it into a value that
    // means success.
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    int fd_;
    int error_ = 0;
    char data_[65536];
};

namespace {
std::string reasonOf(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N.
std::optional<int> descriptorName(const std::string& path) {
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        // Between one and six digits, so stoi below cannot overflow: "/dev/fd/3" gives 3, while
        // "/dev/fd/" or "/dev/fd/3x" is treated as an ordinary path.
        if (path.size() > n && path.size() <= n + 6 && path.compare(0, n, prefix) == 0 &&
            path.find_first_not_of("0123456789", n) == std::string::npos)
            return std::stoi(path.substr(n));
    }
    return std::nullopt;
}

// A bare name such as "out.txt" has an empty parent path, which the system calls would not accept
// as a folder.
std::filesystem::path folderOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// This machine's name as it appears in temporary names: letters, digits and dots only, so that a
// shared folder tells one machine's leftovers from another's.
const std::string& hostTag() {
    static const std::string tag = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) return std::string("host");
        std::string out;
        // A dash becomes '_' as well, so "node-7" gives "node_7" and the dashes after ".tmp-" only
        // separate the parts of the name.
        for (const char* c = name; *c != '\0' && out.size() < 64; ++c)
            out += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '.') ? *c : '_';
        return out.empty() ? std::string("host") : out;
    }();
    return tag;
}

std::string randomHex() {
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy source: the exclusive open still refuses a planted name, only less often first.
        static unsigned long counter = 0;
        // The counter makes names differ within a process, the process id between processes.
        const unsigned long mix = static_cast<unsigned long>(::getpid()) * 2654435761UL + ++counter;
        std::memcpy(bytes, &mix, std::min(sizeof mix, sizeof bytes));
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        // High half first, two digits a byte: eight bytes give the 16 digits that
        // clearStaleTemporaries() looks for.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// TARGET.tmp-HOST-PID-RANDOM
std::filesystem::path temporaryName(const std::filesystem::path& target) {
    // Extends the full target path, so the temporary lies in the same folder; rename() works only
    // within one file system.
    std::filesystem::path name = target;
    name += ".tmp-" + hostTag() + "-" + std::to_string(::getpid()) + "-" + randomHex();
    return name;
}

// Removes what a killed run of this program on this machine left for `target`: entries of its
// folder named TARGET.tmp-HOST-PID-RANDOM with this host, a process that no longer exists and
// this user as owner. Done once per target and process.
void clearStaleTemporaries(const std::filesystem::path& target) {
    static std::mutex mutex;
    static std::set<std::string> cleared;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The lock covers only this set; the folder is scanned outside it, by the first caller for
        // the target.
        if (!cleared.insert(target.string()).second) return;
    }
    const std::string prefix = target.filename().string() + ".tmp-" + hostTag() + "-";
    const std::filesystem::path folder = folderOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        // Checks the exact shape of what follows the prefix: one to nine digits, a dash, 16 hex
        // digits. "4711-0123456789abcdef" has its dash at 4 and 21 = 4 + 17 characters. Nine
        // digits also keep the number within pid_t.
        if (dash == 0 || dash == std::string::npos || dash > 9 ||
            rest.find_first_not_of("0123456789") != dash || rest.size() != dash + 17 ||
            rest.find_first_not_of("0123456789abcdef", dash + 1) != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH means it is
        // gone; a refusal such as EPERM means it runs under another user, and its file must stay.
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The entry itself is examined, not what a link points to, and anything but a plain file
        // or link of this user is left alone.
        if (st.st_uid != ::geteuid() || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
        ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(dir);
}

// `inPlace` stands for character devices and FIFOs. Missing, regular and link targets go through a
// temporary and a rename, which for a link replaces the link itself, not the file it points to.
enum class Kind { missing, regular, link, inPlace, descriptor, folder, blockDevice, socket, unknown };

struct Target {
    Kind kind = Kind::unknown;
    struct stat st {};
    int descriptor = -1;
    int error = 0;  // lstat's errno for unknown
};

Target classify(const std::filesystem::path& path) {
    Target t;
    // Tested before lstat, because /dev/stdout and its like are links on Linux and would otherwise
    // be taken for something to replace.
    if (const auto fd = descriptorName(path.string())) {
        t.kind = Kind::descriptor;
        t.descriptor = *fd;
        return t;
    }
    if (::lstat(path.c_str(), &t.st) != 0) {
        t.error = errno;
        // Only ENOENT means that the file can be created; other failures, such as a path component
        // that is not a folder, keep their errno for the message.
        t.kind = errno == ENOENT ? Kind::missing : Kind::unknown;
        return t;
    }
    const mode_t m = t.st.st_mode;
    t.kind = S_ISREG(m)    ? Kind::regular
             : S_ISLNK(m)  ? Kind::link
             : S_ISDIR(m)  ? Kind::folder
             : S_ISBLK(m)  ? Kind::blockDevice
             : S_ISSOCK(m) ? Kind::socket
             : (S_ISCHR(m) || S_ISFIFO(m)) ? Kind::inPlace
                                           : Kind::unknown;
    return t;
}

// "" when the folder of `target` takes new files.
std::string folderProblem(const std::filesystem::path& target) {
    const std::filesystem::path folder = folderOf(target);
    std::string named = "folder '";
    named += folder.string();
    named += "'";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return named + ": " + reasonOf(errno);
    if (!S_ISDIR(st.st_mode)) return std::string("'") + folder.string() + "' is not a folder";
    // Creating or renaming an entry needs both write and search permission on the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return named + ": " + reasonOf(errno);
    return {};
}

// Empty for every kind that can be written. ARBO_outputProblem() and the constructor both ask
// here, so they refuse the same kinds with the same words.
std::string kindProblem(const Target& t) {
    switch (t.kind) {
        case Kind::folder: return "it is a folder";
        case Kind::blockDevice: return "it is a block device";
        case Kind::socket: return "it is a socket";
        case Kind::unknown: return t.error != 0 ? reasonOf(t.error) : "it is not a file";
        default: return {};
    }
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

// Checks a target ahead of time without creating or opening anything. It returns the bare reason,
// without the "cannot write" that failure() puts in front.
std::string ARBO_outputProblem(const std::filesystem::path& target) {
    const Target t = classify(target);
    if (std::string problem = kindProblem(t); !problem.empty()) return problem;
    switch (t.kind) {
        case Kind::descriptor: {
            const int flags = ::fcntl(t.descriptor, F_GETFL);
            // F_GETFL fails on a closed descriptor. The access mode is a value under a mask, not a
            // single bit, hence the comparison.
            if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
                return "descriptor " + std::to_string(t.descriptor) + " is not open for writing";
            return {};
        }
        case Kind::inPlace: return ::access(target.c_str(), W_OK) == 0 ? std::string() : reasonOf(errno);
        case Kind::regular:
            // The rename would replace a file its owner made read-only; refuse as writing in place would.
            if (::access(target.c_str(), W_OK) != 0) return reasonOf(errno);
            return folderProblem(target);
        default: return folderProblem(target);
    }
}

ARBO_AtomicFile::ARBO_AtomicFile(std::filesystem::path target, bool /*binary: no text mode on POSIX*/, bool sync)
    : target_(std::move(target)), sync_(sync) {
    // Failures do not throw: they are stored in error_, and the object stays usable up to
    // commit(), which returns them.
    const Target t = classify(target_);
    if (std::string problem = kindProblem(t); !problem.empty()) {
        error_ = failure(problem);
    } else if (t.kind == Kind::descriptor) {
        inPlace_ = true;
        // A duplicate, so that closing fd_ leaves the program's own descriptor open; numbering
        // from 3 keeps it off the standard streams.
        fd_ = ::fcntl(t.descriptor, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) error_ = failure("descriptor " + std::to_string(t.descriptor) + ": " + reasonOf(errno));
    } else if (t.kind == Kind::inPlace) {
        inPlace_ = true;
        // O_NOFOLLOW: the device checked above, not a link swapped in since.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) error_ = failure(reasonOf(errno));
    } else if (t.kind == Kind::regular && ::access(target_.c_str(), W_OK) != 0) {
        error_ = failure(reasonOf(errno));
    } else {
        if (t.kind == Kind::regular) {
            keepMode_ = true;
            // The permission bits with setuid, setgid and sticky; commit() puts them on the new
            // file, which would otherwise lose them in the replacement.
            mode_ = t.st.st_mode & 07777;
            owner_ = static_cast<long>(t.st.st_uid);
            group_ = static_cast<long>(t.st.st_gid);
        }
        clearStaleTemporaries(target_);
        // The umask narrows 0666 as for any new file: 022 gives 0644. For an existing target
        // commit() sets the saved mode instead.
        openTemporary(folderOf(target_), 0666);
    }
    // Built even when opening failed, so that stream() has something to return; the bad bit below
    // then keeps writes from reaching descriptor -1.
    buffer_ = std::make_unique<Buffer>(fd_);
    out_ = std::make_unique<std::ostream>(buffer_.get());
    if (!error_.empty()) out_->setstate(std::ios::badbit);
}

void ARBO_AtomicFile::openTemporary(const std::filesystem::path& folder, unsigned mode) {
#ifdef O_TMPFILE
    // Linking an unnamed file needs /proc/self/fd (linkat with AT_SYMLINK_FOLLOW).
    if (::access("/proc/self/fd", X_OK) == 0) {
        // A file without a name vanishes by itself if the process is killed. Where the file system
        // does not support this, the open fails and the named temporary below is used.
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd_ >= 0) {
            anonymous_ = true;
            return;
        }
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path name = temporaryName(target_);
        // O_EXCL makes the open fail if the name exists in any form, a link included, so no
        // existing file is written through it. Only that case is retried with a new name.
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd_ >= 0) {
            temporary_ = name;
            return;
        }
        if (errno != EEXIST) break;
    }
    error_ = failure(reasonOf(errno));
}

void ARBO_AtomicFile::closeDescriptor() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

ARBO_AtomicFile::~ARBO_AtomicFile() {
    if (!committed_ && inPlace_ && error_.empty()) buffer_->drain();  // what was written to a device stays written
    closeDescriptor();
    // Covers a named temporary as well as an unnamed one that commit() had already linked before
    // it failed.
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

std::string ARBO_AtomicFile::failure(const std::string& reason) const {
    return "cannot write " + target_.string() + ": " + reason;
}

std::string ARBO_AtomicFile::commit() {
    if (!error_.empty()) return error_;
    // A stream that went bad without a failed write has error 0, which reasonOf() words as "write
    // failed".
    if (!buffer_->drain() || out_->bad()) return error_ = failure(reasonOf(buffer_->error()));
    if (inPlace_) {
        // A terminal or pipe takes no fsync; what close reports still counts.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) return error_ = failure(reasonOf(errno));
        committed_ = true;
        return {};
    }
    if (keepMode_) {
        // Only root may give a file to another owner. This comes before fchmod because a change of
        // owner can clear the setuid and setgid bits.
        if (::geteuid() == 0 && (static_cast<long>(::geteuid()) != owner_ || static_cast<long>(::getegid()) != group_))
            (void)::fchown(fd_, static_cast<uid_t>(owner_), static_cast<gid_t>(group_));
        if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) return error_ = failure(reasonOf(errno));
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on a file whose content was never stored.
    if (sync_ && ::fsync(fd_) != 0) return error_ = failure(reasonOf(errno));
    if (anonymous_) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        int linked = -1;
        for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
            const std::filesystem::path name = temporaryName(target_);
            // linkat() never replaces an existing name, so the file cannot be linked straight to
            // the target: it first gets a temporary name, which the rename below then moves over.
            linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            if (linked == 0) temporary_ = name;
            else if (errno != EEXIST) break;
        }
        if (linked != 0) return error_ = failure(reasonOf(errno));
    }
    // Some file systems (NFS) report a failed write-back only here.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return error_ = failure(reasonOf(errno));
    // The switch is one step: whoever opens the target gets the old file or the finished new one.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return error_ = failure(reasonOf(errno));
    committed_ = true;
    if (sync_) {
        // The rename is done; a folder that cannot be synced loses durability, not the file.
        syncPath(folderOf(target_));
    }
    return {};
}

std::string ARBO_writeFileAtomically(const std::filesystem::path& target, std::string_view content, bool sync) {
    // A write that succeeds leaves errno as the caller had it (it may hold an earlier reason).
    const int callerErrno = errno;
    ARBO_AtomicFile file(target, true, sync);
    // commit() returns the stored opening error here without writing anything.
    if (!file.ok()) return file.commit();
    file.stream().write(content.data(), static_cast<std::streamsize>(content.size()));
    std::string error = file.commit();
    if (error.empty()) errno = callerErrno;
    return error;
}
