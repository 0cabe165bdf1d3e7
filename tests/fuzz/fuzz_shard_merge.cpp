// libFuzzer target for the shard result reader of `arbo merge`: the input is the shard files of
// a results folder, one after another, each starting at its "arbo task result 1" line; the k-th
// becomes task-<k>.txt. A refusal must be one line; a merge must give a report.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "experiments/ExperimentPlan.hpp"

namespace {
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

const std::filesystem::path& folder() {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("arbo_fuzz_shards_" + std::to_string(::getpid()));
    return dir;
}

constexpr std::size_t kMostFiles = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string header = "arbo task result 1\n";
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    std::filesystem::create_directories(folder());
    std::size_t start = 0, files = 0;
    while (start < text.size() && files < kMostFiles) {
        std::size_t next = text.find(header, start + 1);
        if (next == std::string::npos) next = text.size();
        char name[32];
        std::snprintf(name, sizeof name, "task-%06zu.txt", files++);
        std::ofstream(folder() / name, std::ios::binary) << text.substr(start, next - start);
        start = next;
    }
    try {
        const std::string report = arbo::experiments::mergeShards(folder().string(), "");
        check(report.rfind("-- ARBO experiment run", 0) == 0, "a merge gives the report");
    } catch (const std::runtime_error& e) {
        check(std::string(e.what()).find('\n') == std::string::npos, "a refusal is one line");
    }
    return 0;
}
