#pragma once
#include <CLI/CLI.hpp>

#include <functional>

namespace arbo::cli {
// Each adds its subcommand and returns what runs it once the command line is parsed.
using Runner = std::function<int()>;
Runner addInfo(CLI::App& app);
Runner addEvolve(CLI::App& app);
Runner addExperiment(CLI::App& app);
Runner addAuto(CLI::App& app);
Runner addStats(CLI::App& app);
Runner addPlot(CLI::App& app);
Runner addReport(CLI::App& app);
Runner addMerge(CLI::App& app);
Runner addPredict(CLI::App& app);
Runner addShow(CLI::App& app);
Runner addStudy(CLI::App& app);
}  // namespace arbo::cli
