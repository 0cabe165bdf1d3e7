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
        readData(engine, args->data, args->reading);
        std::cout << "Attributes: " << engine.dataAttributesCountText.get() << "\n"
                  << "Instances: " << engine.dataInstancesCountText.get() << "\n"
                  << engine.dataAttributeValuesText.get();
        // Files that name their columns list the names after the values, class last.
        const std::vector<std::string>& names = engine.data->attributeNames;
        if (!names.empty()) {
            std::cout << "Names:\n";
            for (std::size_t i = 0; i < names.size(); ++i) std::cout << i << " - " << names[i] << "\n";
        }
        // Beside the listing, whose form scripts read: which column is the class, and how often
        // each of its values occurs.
        if (const std::string summary = classSummary(*engine.data, args->reading); !summary.empty())
            std::cerr << summary << "\n";
        return 0;
    };
}

}  // namespace arbo::cli
