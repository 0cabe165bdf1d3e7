// libFuzzer target for the saved tree reader of `arbo predict` and `arbo show`: the input is the
// text of a saved tree file. A refusal must say why in one line; what parses must write the same
// text again, read back to the same tree, and show as indented text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/tree/ARBO_SavedTree.hpp"

namespace {
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto saved = ARBO_SavedTree::parse(text, error);
    if (!saved) {
        check(!error.empty() && error.find('\n') == std::string::npos, "a refusal says why in one line");
        return 0;
    }
    const std::string written = saved->text();
    std::string again;
    const auto reread = ARBO_SavedTree::parse(written, again);
    check(reread.has_value(), "a written tree reads back");
    check(reread->text() == written, "the round trip keeps the text");
    check(reread->attributeCount() == saved->attributeCount(), "the round trip keeps the attributes");
    (void)saved->indentedText();
    return 0;
}
