#include "cli/cli_common.hpp"
#include "cli/commands.hpp"

namespace arbo::cli {
Runner addAuto(CLI::App& app) {
    app.add_subcommand("auto", "Automatic run until the best fitness stops improving");
    return [] { return 2; };
}
}  // namespace arbo::cli
