// arbo: the batch face of the engine.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <new>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "engine/util/ARBO_Allocator.hpp"
#include "engine/util/ARBO_Messages.hpp"

#ifndef ARBO_VERSION
#define ARBO_VERSION "unknown"
#endif

namespace {
// "info, evolve, ..." in the order they were added.
std::string subcommandList(const CLI::App& app) {
    std::string list;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        list += (list.empty() ? "" : ", ") + sub->get_name();
    return list;
}

// The first word that is not an option names the subcommand; CLI11 alone would only say that it
// did not expect it.
bool unknownSubcommand(const CLI::App& app, int argc, char** argv, std::string& word) {
    if (argc < 2 || argv[1][0] == '-') return false;
    word = argv[1];
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (sub->check_name(word)) return false;
    return true;
}

// Results that never reached standard output (a full disk, /dev/full, a closed pipe) are a
// failure, whatever the command did before.
// A message on one line: a newline or another control byte in it (a path may hold one) is shown
// as \n or \xNN.
std::string oneLine(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += *c;
        }
    }
    return out;
}

// A word after the subcommand that starts with '-' but names none of its options: CLI11 took it
// for an option and then missed the file it was meant to be ("DATA is required").
std::string unknownDashWord(const CLI::App& sub, int argc, char** argv) {
    bool valueNext = false;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") return {};
        if (valueNext) {
            valueNext = false;
            continue;
        }
        if (word.size() < 2 || word[0] != '-') continue;
        const std::string name = word.substr(0, word.find('='));
        const CLI::Option* option = sub.get_option_no_throw(word[1] == '-' ? name : word.substr(0, 2));
        if (option == nullptr) return word;
        valueNext = option->get_type_size() > 0 && word.find('=') == std::string::npos && word[1] == '-';
    }
    return {};
}

int checkedExit(int status) {
    // A write that failed earlier left its reason in errno, unless the last flush has a newer one.
    const int earlier = errno;
    errno = 0;
    std::cout.flush();
    const bool streamOk = static_cast<bool>(std::cout);
    const int flushed = std::fflush(stdout);
    if (streamOk && flushed == 0 && std::ferror(stdout) == 0) return status;
    const int reason = errno != 0 ? errno : earlier;
    std::fprintf(stderr, "arbo: cannot write the results: %s\n", reason != 0 ? std::strerror(reason) : "write failed");
    return 1;
}
}  // namespace

// Before the program's own static objects: the allocator's setting, made after them, measured
// as no setting at all.
[[gnu::constructor(101)]] static void tuneAllocatorFirst() { arbo::tuneAllocator(); }

int main(int argc, char** argv) {
    CLI::App app{"ARBO: decision trees by genetic programming, measured against ID3, k-NN and pruning.", "arbo"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("arbo ") + ARBO_VERSION, "print the version and exit");
    app.get_formatter()->column_width(34);
    std::map<CLI::App*, arbo::cli::Runner> runners;
    auto add = [&](arbo::cli::Runner runner) { runners[app.get_subcommands({}).back()] = std::move(runner); };
    add(arbo::cli::addInfo(app));
    add(arbo::cli::addEvolve(app));
    add(arbo::cli::addExperiment(app));
    add(arbo::cli::addAuto(app));
    add(arbo::cli::addStats(app));
    add(arbo::cli::addPlot(app));
    add(arbo::cli::addStudy(app));
    add(arbo::cli::addReport(app));
    add(arbo::cli::addMerge(app));
    add(arbo::cli::addPredict(app));
    add(arbo::cli::addShow(app));

    if (std::string word; unknownSubcommand(app, argc, argv, word)) {
        std::fprintf(stderr, "arbo: unknown subcommand '%s'; the subcommands are: %s\n", word.c_str(),
                     subcommandList(app).c_str());
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return checkedExit(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return checkedExit(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return checkedExit(app.exit(e));
    } catch (const CLI::RequiredError& e) {
        // No subcommand at all: say which there are.
        if (app.get_subcommands().empty())
            std::fprintf(stderr, "arbo: a subcommand is required: %s\n", subcommandList(app).c_str());
        else if (const std::string word = unknownDashWord(*app.get_subcommands().front(), argc, argv); !word.empty())
            std::fprintf(stderr, "arbo: %s: no such option; a file whose name starts with '-' is given as ./%s\n",
                         oneLine(word.c_str()).c_str(), oneLine(word.c_str()).c_str());
        else
            std::fprintf(stderr, "arbo: %s\n", oneLine(e.what()).c_str());
        std::fprintf(stderr, "Run 'arbo --help' or 'arbo SUBCOMMAND --help' for the options.\n");
        return 2;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "arbo: %s\n", oneLine(e.what()).c_str());
        std::fprintf(stderr, "Run 'arbo --help' or 'arbo SUBCOMMAND --help' for the options.\n");
        return 2;
    }
    // Results go to standard output, the engine's messages to standard error.
    arbo::messages::setSink(&std::cerr);
    try {
        for (CLI::App* sub : app.get_subcommands())
            if (auto it = runners.find(sub); it != runners.end()) return checkedExit(it->second());
        return 2;
    } catch (const arbo::cli::UsageError& e) {
        std::cout.flush();
        std::fprintf(stderr, "arbo: %s\n", oneLine(e.what()).c_str());
        return 2;
    } catch (const arbo::cli::Failure& e) {
        std::cout.flush();
        std::fprintf(stderr, "arbo: %s\n", oneLine(e.what()).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::fprintf(stderr, "arbo: out of memory: the data or the --population is too large for this machine\n");
        return 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::fprintf(stderr, "arbo: %s\n", oneLine(e.what()).c_str());
        return 1;
    }
}
