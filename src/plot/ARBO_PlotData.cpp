/*
 * Turns the text of a plot data file into runs of generations. read loads the whole file and hands
 * it to parse, which checks every line that is not blank and throws at the first bad one, so a
 * caller gets either all the runs or none.
 */
#include "plot/ARBO_PlotData.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

std::vector<std::vector<ARBO_GenerationPoint>> ARBO_PlotData::parse(const std::string& text, const std::string& file) {
    std::vector<std::vector<ARBO_GenerationPoint>> runs;
    std::istringstream lines(text);
    std::string line;
    for (long number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        double v[11];
        std::size_t count = 0;
        const char* p = line.data();
        const char* end = p + line.size();
        bool ok = true;
        while (ok) {
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
            if (p == end) break;
            double x = 0;
            const auto [next, ec] = std::from_chars(p, end, x);
            // from_chars also reads inf and nan, hence isfinite; the count test keeps a twelfth
            // number out of v, and the separator test refuses text such as 1.5x.
            ok = ec == std::errc() && std::isfinite(x) && count < 11 && (next == end || *next == ' ' || *next == '\t');
            if (ok) v[count++] = x;
            p = next;
        }
        if (!ok || count != 11 || v[0] < 0 || v[0] != std::floor(v[0]))
            throw ARBO_PlotDataError(file + " line " + std::to_string(number) +
                                     ": not plot data (a line of plotData.dat holds eleven numbers, the generation first)");
        const ARBO_GenerationPoint g{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]};
        // A generation that does not rise starts a new run: 0 1 2 0 1 gives runs of three and two
        // points. Each new run gets a point at once, so back() on the last run is valid.
        if (runs.empty() || g.generation <= runs.back().back().generation) runs.emplace_back();
        runs.back().push_back(g);
    }
    if (runs.empty()) throw ARBO_PlotDataError(file + " holds no generations");
    return runs;
}

std::vector<std::vector<ARBO_GenerationPoint>> ARBO_PlotData::read(const std::string& path) {
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path, ec)) throw ARBO_PlotDataError("cannot read plot data file '" + path + "'");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ARBO_PlotDataError("cannot read plot data file '" + path + "'");
    return parse(text.str(), path);
}
