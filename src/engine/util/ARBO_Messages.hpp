#pragma once
// Where the engine's messages go: the reader's rejected lines, the tree's WARNING and ERROR
// lines, the verbose lines of k-NN and of the end-node optimisation. Standard output unless a
// front end names another stream once (the command line: standard error). Each message is one
// locked write, so lines from scoring threads never mix.
#include <ostream>
#include <string>

namespace arbo::messages {

// nullptr: standard output again. The stream must outlive its use as the sink.
void setSink(std::ostream* sink);
std::ostream& sink();
// Writes the whole text (one or more lines) at once.
void write(const std::string& text);

// Names another sink while alive, then puts the previous one back.
class ScopedSink {
public:
    explicit ScopedSink(std::ostream& sink);
    ~ScopedSink();
    ScopedSink(const ScopedSink&) = delete;
    ScopedSink& operator=(const ScopedSink&) = delete;

private:
    std::ostream* previous_;
};

}  // namespace arbo::messages
