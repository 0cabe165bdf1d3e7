#pragma once
// A file that grows by whole lines: each line goes in with one checked write at the end, so the
// bytes written grow with the lines, not with their square. A write that fails is cut back to
// the last whole line. A file that is missing, or does not hold exactly the lines appended so
// far (removed, replaced or cut by someone else), is written whole from the lines kept here,
// through ARBO_writeFileAtomically. A reader never meets a cut line.
#include <cstddef>
#include <filesystem>
#include <string>

class ARBO_AppendedLines {
public:
    // Appends `line` (ending in a newline) to the file at `path`. Another path than the last one
    // starts over: the new file holds the lines from this one on. "" on success, else one line
    // such as "cannot write out/plotData.dat: No space left on device"; the file and the lines
    // kept here are then as before.
    std::string append(const std::filesystem::path& path, const std::string& line);
    // Flushes the file to the disk, once the lines are all in; "" or the one-line reason.
    std::string sync();
    const std::string& lines() const { return lines_; }

private:
    std::filesystem::path path_;
    std::string lines_;
    bool unsynced_ = false;
};
