#pragma once
// Graphviz's dot run on a file, its picture read back whole.
#include <string>

struct ARBO_DotRun {
    enum class Step { Drew, NoPipe, NotStarted, Failed };
    Step step = Step::Failed;
    int error = 0;        // errno of NoPipe
    std::string picture;  // what dot wrote, when it Drew
};

// Starts `dot -T<format> <file>` directly, without a shell (so no path reads as a command), with
// nothing on its standard input and its messages dropped; the picture comes back on a pipe.
// Drew means it exited 0; an empty picture is the caller's to judge.
ARBO_DotRun ARBO_runDot(const std::string& format, const std::string& file);
