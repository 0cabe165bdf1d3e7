#pragma once
// Reading a whole input file within bounds, for every reader of the program: a line longer than
// kLineLimit, or a stream that is not a regular file (a pipe, /dev/zero) and passes kStreamLimit
// without ending, is refused before it can fill the memory.
#include <cstddef>
#include <string>

struct ARBO_ReadLimits {
    static constexpr std::size_t kLineLimit = std::size_t{64} << 20;
    static constexpr std::size_t kStreamLimit = std::size_t{1} << 30;
    std::size_t line = kLineLimit;
    std::size_t stream = kStreamLimit;
    // Refuse anything but a regular file (a FIFO in a results folder would block for ever, a
    // link to /dev/zero never end); opened without waiting for a writer.
    bool regularOnly = false;
};

enum class ARBO_ReadOutcome { read, cannotOpen, refused };

// Reads `path` whole into `content`. On cannotOpen or refused, `content` is empty and `reason`
// says why, without the file's name: "No such file or directory", "it is a folder",
// "line 2 is longer than 64 MiB", "it is not a regular file and passed 1 GiB without ending".
ARBO_ReadOutcome ARBO_readBounded(const std::string& path, std::string& content, std::string& reason,
                                  const ARBO_ReadLimits& limits = {});

// "" when no line of `text` (counted from `firstLine`) is longer than `limit`, else the reason.
std::string ARBO_longLine(const std::string& text, std::size_t limit = ARBO_ReadLimits::kLineLimit,
                          std::size_t firstLine = 1);
