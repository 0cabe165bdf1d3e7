#pragma once
// Files written whole or not at all: the text goes to a temporary file in the target's folder,
// which replaces the target by a rename only once the stream has taken every byte and closed
// cleanly. A failure leaves the earlier file as it was and says why, naming the file.
//
// What the final name may be:
// - missing or a regular file: replaced atomically; a replaced file keeps its mode (and, for
//   root, its owner); a new one gets 0666 less the umask, as a shell redirection gives it.
// - a symbolic link: replaced by the new file as `mv -T` replaces it; the file the link points
//   at is never opened.
// - a character device or a FIFO (/dev/null, a terminal, a pipe): written in place, never
//   replaced; a failed write is reported like any other. /dev/stdout, /dev/stderr, /dev/fd/N and
//   /proc/self/fd/N write to that descriptor of this process.
// - a folder, a block device or a socket: refused.
// The temporary file is made exclusively: O_TMPFILE (no name until it is whole), else a name
// `TARGET.tmp-PID-RANDOM` opened with O_CREAT|O_EXCL|O_NOFOLLOW. Neither follows a link planted
// in the folder. Temporary names left by a killed process of this program are removed the first
// time the same target is written again.
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

// A file the engine writes deep inside a run (the population's plot data) could not be written;
// what() is the one line from commit(). Front ends catch it at the top and report it.
struct ARBO_WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ARBO_AtomicFile {
public:
    // Opens a temporary file beside target (the folder must exist); check ok() before writing.
    // With sync, commit() also flushes the file and its folder to the disk, so a full disk that
    // only shows at write-back is still reported, and a crash leaves the old file or the new.
    explicit ARBO_AtomicFile(std::filesystem::path target, bool binary = true, bool sync = false);
    // Removes the temporary file unless commit() succeeded.
    ~ARBO_AtomicFile();
    ARBO_AtomicFile(const ARBO_AtomicFile&) = delete;
    ARBO_AtomicFile& operator=(const ARBO_AtomicFile&) = delete;

    bool ok() const { return error_.empty(); }
    std::ostream& stream() { return *out_; }
    // Closes, checks and renames over the target. Returns "" on success, otherwise one line such
    // as "cannot write out/plotData.dat: No space left on device".
    std::string commit();
    const std::filesystem::path& target() const { return target_; }
    // Whether the target is written in place (a device, a FIFO, a descriptor) rather than replaced.
    bool inPlace() const { return inPlace_; }

    class Buffer;

private:
    std::string failure(const std::string& reason) const;
    void openTemporary(const std::filesystem::path& folder, unsigned mode);
    void closeDescriptor();

    std::filesystem::path target_;
    std::filesystem::path temporary_;  // named temporary; empty for O_TMPFILE and in place
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> out_;
    std::string error_;
    int fd_ = -1;
    bool anonymous_ = false;  // O_TMPFILE: linked under a name at commit
    bool inPlace_ = false;
    bool keepMode_ = false;
    unsigned mode_ = 0;
    long owner_ = -1, group_ = -1;
    bool sync_ = false;
    bool committed_ = false;
};

// Writes content to target through ARBO_AtomicFile; "" on success, else the one-line reason.
std::string ARBO_writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                                     bool sync = false);

// Whether `target` can be written by ARBO_AtomicFile: "" if so, else the reason ("it is a
// folder", "folder 'x' does not exist", "Permission denied"). Checks without writing, so that a
// long run is refused before it starts rather than losing its results at the end.
std::string ARBO_outputProblem(const std::filesystem::path& target);
