#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"

namespace arbo::cli {

Runner addInfo(CLI::App& app) {
    struct Args {
        std::string data;
        ReadArguments reading;
    };
    auto args = std::make_shared<Args>();
    CLI::App* cmd = app.add_subcommand("info", "Print the attribute and instance counts and the value listing of DATA");
    cmd->add_option("DATA", args->data, "data file")->required();
    args->reading.addTo(*cmd);
    return [args]() {
        ARBO_Engine_Wrapper engine;
        std::error_code ec;
        {
            std::ifstream probe(args->data, std::ios::binary);
            if (!probe || std::filesystem::is_directory(args->data, ec))
                throw Failure("cannot read data file '" + args->data + "'");
        }
        engine.data_init(args->data, args->reading.options());
        std::cout << "Attributes: " << engine.dataAttributesCountText.get() << "\n"
                  << "Instances: " << engine.dataInstancesCountText.get() << "\n"
                  << engine.dataAttributeValuesText.get();
        return 0;
    };
}

}  // namespace arbo::cli
