// arbo: the batch face of the engine.
#include <cstdio>
#include <iostream>
#include <map>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "engine/util/ARBO_Messages.hpp"

int main(int argc, char** argv) {
    CLI::App app{"ARBO: decision trees by genetic programming, measured against ID3, k-NN and pruning.", "arbo"};
    app.require_subcommand(1);
    app.get_formatter()->column_width(34);
    std::map<CLI::App*, arbo::cli::Runner> runners;
    auto add = [&](arbo::cli::Runner runner) { runners[app.get_subcommands({}).back()] = std::move(runner); };
    add(arbo::cli::addInfo(app));
    add(arbo::cli::addEvolve(app));
    add(arbo::cli::addExperiment(app));
    add(arbo::cli::addAuto(app));
    add(arbo::cli::addStats(app));
    add(arbo::cli::addPlot(app));
    add(arbo::cli::addMerge(app));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "arbo: %s\n", e.what());
        std::fprintf(stderr, "Run 'arbo --help' or 'arbo SUBCOMMAND --help' for the options.\n");
        return 2;
    }
    // Results go to standard output, the engine's messages to standard error.
    arbo::messages::setSink(&std::cerr);
    try {
        for (CLI::App* sub : app.get_subcommands())
            if (auto it = runners.find(sub); it != runners.end()) return it->second();
        return 2;
    } catch (const arbo::cli::Failure& e) {
        std::cout.flush();
        std::fprintf(stderr, "arbo: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::fprintf(stderr, "arbo: %s\n", e.what());
        return 1;
    }
}
