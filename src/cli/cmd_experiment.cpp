#include "cli/cli_common.hpp"
#include "cli/commands.hpp"

namespace arbo::cli {
Runner addExperiment(CLI::App& app) {
    app.add_subcommand("experiment", "Run experiment suite N");
    return [] { return 2; };
}
}  // namespace arbo::cli
