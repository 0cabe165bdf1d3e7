#pragma once
// Files written whole or not at all: the text goes to a temporary file in the target's folder,
// which replaces the target by a rename only once the stream has taken every byte and closed
// cleanly. A failure leaves the earlier file as it was and says why, naming the file.
#include <filesystem>
#include <fstream>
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
    std::ostream& stream() { return out_; }
    // Closes, checks and renames over the target. Returns "" on success, otherwise one line such
    // as "cannot write out/plotData.dat: No space left on device".
    std::string commit();
    const std::filesystem::path& target() const { return target_; }

private:
    std::string failure(const std::string& reason) const;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::ofstream out_;
    std::string error_;
    bool sync_ = false;
    bool committed_ = false;
};

// Writes content to target through ARBO_AtomicFile; "" on success, else the one-line reason.
std::string ARBO_writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                                     bool sync = false);
