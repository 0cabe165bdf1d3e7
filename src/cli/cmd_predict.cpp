// arbo predict and arbo show: using a tree saved by evolve or auto.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "engine/export/ARBO_DotTreeWrapper.hpp"
#include "engine/tree/ARBO_SavedTree.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "engine/util/ARBO_Messages.hpp"

namespace arbo::cli {

namespace {

ARBO_SavedTree loadTree(const std::string& path) {
    // The text is read first and parsed afterwards, so a file that cannot be read and a file with
    // the wrong content give different messages.
    const std::string text = readInput("saved tree", path);
    std::string error;
    std::optional<ARBO_SavedTree> saved = ARBO_SavedTree::parse(text, error);
    // The reader's own "not a saved tree: " is said once.
    const std::string said = "not a saved tree: ";
    // Only a prefix is removed: rfind with position 0 can match nowhere but at the start. An error
    // "not a saved tree: no header" ends up as "'x.tree' is not a saved tree: no header".
    if (error.rfind(said, 0) == 0) error.erase(0, said.size());
    if (!saved) throw Failure("'" + path + "' is not a saved tree: " + error);
    return std::move(*saved);
}

// While alive, the engine's classification messages are dropped: a value code without a child
// is expected here for every text the tree has not seen, and the summary counts those rows.
class EngineMessagesMuted {
public:
    // The members are built in the order of their declaration and destroyed in reverse: buffer,
    // stream, sink. The stream therefore has its buffer from the start, and the sink lets go
    // before the stream it points to disappears. Keep that order when adding members.
    EngineMessagesMuted() : null_(&buffer_), sink_(null_) {}

private:
    struct Null : std::streambuf {
        // Drops the character but reports success. Returning eof would put the stream into a
        // failed state.
        int overflow(int c) override { return traits_type::not_eof(c); }
    } buffer_;
    std::ostream null_;
    arbo::messages::ScopedSink sink_;
};

// Rows: actual class, columns: predicted class (and "(none)" for rows without a prediction).
std::string confusionMatrix(const std::vector<std::string>& actualTexts, const std::vector<std::string>& predictedTexts,
                            const std::vector<std::vector<long>>& counts) {
    // The first column must hold both the corner heading and the longest class text, so its width
    // starts at the heading.
    std::size_t width = std::string("actual \\ predicted").size();
    for (const auto& t : actualTexts) width = std::max(width, t.size());
    std::vector<std::size_t> columnWidth;
    for (std::size_t p = 0; p < predictedTexts.size(); ++p) {
        std::size_t w = predictedTexts[p].size();
        // A column is as wide as its heading or its longest count: heading "no" over the counts 7
        // and 1234 gives width 4. Each row of counts must have one entry per predicted text.
        for (const auto& row : counts) w = std::max(w, std::to_string(row[p]).size());
        columnWidth.push_back(w);
    }
    // Text longer than the width is kept whole. The comparison comes before the subtraction
    // because the sizes are unsigned and would wrap around.
    const auto pad = [](const std::string& text, std::size_t w, bool right) {
        const std::string fill(w > text.size() ? w - text.size() : 0, ' ');
        return right ? fill + text : text + fill;
    };
    std::string out = pad("actual \\ predicted", width, false);
    for (std::size_t p = 0; p < predictedTexts.size(); ++p) out += "  " + pad(predictedTexts[p], columnWidth[p], true);
    out += "\n";
    for (std::size_t a = 0; a < actualTexts.size(); ++a) {
        out += pad(actualTexts[a], width, false);
        for (std::size_t p = 0; p < predictedTexts.size(); ++p)
            out += "  " + pad(std::to_string(counts[a][p]), columnWidth[p], true);
        out += "\n";
    }
    return out;
}

// An empty results path means that no CSV row is written.
struct PredictArgs {
    std::string tree;
    std::string data;
    ReadArguments reading;
    std::string results;
};

// Reads and checks everything, translates DATA's value codes into the tree's, classifies all rows,
// and then prints. Predictions go to standard output while counts, accuracy and the matrix go to
// standard error, so the output can be piped on as plain class names.
int predict(const PredictArgs& a) {
    // DATA first, so that a reading option that does not fit it is reported as a usage error.
    ARBO_Engine_Wrapper engine;
    readData(engine, a.data, a.reading);
    checkOutput(a.results);
    const ARBO_SavedTree saved = loadTree(a.tree);
    const ARBO_Data& data = *engine.data;
    if (data.instanceCount == 0) throw Failure("data file '" + a.data + "' holds no instances");
    const std::size_t attributes = saved.attributeCount();
    // The column count alone decides whether DATA has a class: for a tree over 4 attributes, 4
    // columns mean no class, 5 mean that the last one is the class, and other counts are refused.
    const auto width = static_cast<std::size_t>(data.attributeCount);
    if (width != attributes && width != attributes + 1)
        throw Failure("data file '" + a.data + "' has " + std::to_string(width) + " columns; the tree in '" + a.tree +
                      "' tests " + std::to_string(attributes) + " attributes (and a class column may follow)");
    const bool hasClass = width == attributes + 1;
    if (!a.results.empty() && !hasClass)
        throw UsageError("--results needs the class column in '" + a.data + "' to count correct predictions");
    // Columns are matched by position, so a different name is only a warning. Either list of names
    // may be shorter than the columns or empty, hence the three bounds.
    for (std::size_t c = 0; c < attributes && c < data.attributeNames.size() && c < saved.names.size(); ++c)
        if (data.attributeNames[c] != saved.names[c])
            std::fprintf(stderr, "arbo: warning: column %zu of '%s' is named '%s', the tree's attribute %zu '%s'\n", c,
                         a.data.c_str(), data.attributeNames[c].c_str(), c, saved.names[c].c_str());

    // Codes of DATA to codes of the tree; a text the tree has not seen gets the first code past
    // the tree's values, which no test node has a child for.
    std::vector<std::vector<std::uint32_t>> translate(attributes);
    // Runs parallel to translate and remembers which codes had no counterpart, so that the row
    // loop can count them without looking up texts again.
    std::vector<std::vector<bool>> unseen(attributes);
    for (std::size_t c = 0; c < attributes; ++c) {
        const std::size_t known = saved.valueTexts[c].size();
        // Suppose the tree knows a=0 and b=1, and DATA has b=0 and c=1. Then translate becomes {1,
        // 2} and unseen {false, true}: b is renumbered and c gets 2, the first code past the
        // tree's two values.
        for (const auto& [code, text] : data.intToStringMaps[c]) {
            const auto index = static_cast<std::size_t>(code);
            if (index >= translate[c].size()) {
                // New entries start as unseen, so a gap between DATA's codes is filled with the
                // same out-of-range code until its own text comes along.
                translate[c].resize(index + 1, static_cast<std::uint32_t>(known));
                unseen[c].resize(index + 1, true);
            }
            const std::int32_t treeCode = saved.codeOf(c, text);
            translate[c][index] = treeCode < 0 ? static_cast<std::uint32_t>(known) : static_cast<std::uint32_t>(treeCode);
            unseen[c][index] = treeCode < 0;
        }
    }
    // Actual classes: the tree's, then class texts only DATA has.
    std::vector<std::string> actualTexts = saved.classTexts();
    // Looked up further down by DATA's class code. Entries are appended in the order of the map,
    // so that order has to be the codes 0, 1, 2 and so on.
    std::vector<std::size_t> actualOf;
    if (hasClass)
        for (const auto& [code, text] : data.intToStringMaps[attributes]) {
            const std::int32_t known = saved.codeOf(attributes, text);
            if (known >= 0) {
                actualOf.push_back(static_cast<std::size_t>(known));
            } else {
                // The size before the append is the index the new text is about to get. With tree
                // classes yes and no, and DATA classes no and maybe, actualOf is {1, 2} and maybe
                // becomes the third matrix row.
                actualOf.push_back(actualTexts.size());
                actualTexts.push_back(text);
            }
        }

    std::vector<std::int32_t> predicted;
    long rowsWithUnseen = 0;
    // The time covers translating and deciding the rows, not reading the file or printing. It ends
    // up in the results CSV.
    const auto start = std::chrono::steady_clock::now();
    {
        EngineMessagesMuted muted;
        // One row is reused for all instances and has no class cell, so the tree is never handed
        // the actual class.
        Instance row(attributes);
        predicted.reserve(data.instances.size());
        for (const Instance& instance : data.instances) {
            bool anyUnseen = false;
            for (std::size_t c = 0; c < attributes; ++c) {
                row[c] = translate[c][instance[c]];
                anyUnseen = anyUnseen || unseen[c][instance[c]];
            }
            // Adds 0 or 1, so a row with three unseen values still counts once.
            rowsWithUnseen += anyUnseen;
            predicted.push_back(saved.tree->decide(row));
        }
    }
    const auto microseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();

    // One line per row in DATA's order; a negative code stands for no prediction and prints as a
    // question mark.
    std::string out;
    long unpredicted = 0;
    for (const std::int32_t p : predicted) {
        unpredicted += p < 0;
        out += p < 0 ? std::string("?") : saved.classTexts()[static_cast<std::size_t>(p)];
        out += "\n";
    }
    // Flushed before anything goes to standard error, so that the predictions come first when both
    // streams share a terminal.
    std::cout << out << std::flush;

    const long rows = static_cast<long>(predicted.size());
    std::fprintf(stderr, "Rows: %ld, with a value the tree has not seen: %ld, without a prediction (?): %ld\n", rows,
                 rowsWithUnseen, unpredicted);
    if (!hasClass) return 0;
    std::vector<std::string> predictedTexts = saved.classTexts();
    // This column is appended last and only when needed. A negative prediction implies that it
    // exists, which is why the counting loop may use the last column for one.
    if (unpredicted > 0) predictedTexts.emplace_back("(none)");
    // The matrix need not be square: classes found only in DATA add rows, and "(none)" adds a
    // column.
    std::vector<std::vector<long>> counts(actualTexts.size(), std::vector<long>(predictedTexts.size(), 0));
    long correct = 0;
    for (std::size_t i = 0; i < predicted.size(); ++i) {
        const std::size_t actual = actualOf[data.instances[i][attributes]];
        const std::int32_t p = predicted[i];
        // A class that only DATA has lies past the tree's class codes, so such a row can never
        // count as correct.
        correct += p >= 0 && static_cast<std::size_t>(p) == actual;
        ++counts[actual][p < 0 ? predictedTexts.size() - 1 : static_cast<std::size_t>(p)];
    }
    // The check for an empty data file near the top keeps this division from having zero rows.
    const double accuracy = static_cast<double>(correct) / static_cast<double>(rows);
    std::fprintf(stderr, "Accuracy: %ld/%ld (%.2f%%)\n%s", correct, rows, 100.0 * accuracy,
                 confusionMatrix(actualTexts, predictedTexts, counts).c_str());

    if (!a.results.empty()) {
        // A saved tree keeps no seed, so that field stays empty.
        ARBO_LearnerResult row;
        // The tree's path stands in the learner column, which tells apart the rows of several
        // saved trees.
        row.learner = a.tree;
        row.correct = static_cast<std::int32_t>(correct);
        row.total = static_cast<std::int32_t>(rows);
        row.treeSize = saved.tree->size;
        row.trainingRows = saved.trainingRows;
        const arbo::Outcome written =
            ARBO_Engine_Wrapper::writeSingleRunCsv(a.results, "predict", a.data, std::nullopt, microseconds, {row});
        if (!written) throw Failure(written.error());
    }
    return 0;
}

}  // namespace

// The options are stored in a shared PredictArgs, because parsing fills them in after this
// function has returned and before the runner reads them.
Runner addPredict(CLI::App& app) {
    auto a = std::make_shared<PredictArgs>();
    CLI::App* cmd = app.add_subcommand(
        "predict",
        "Classify every row of DATA with a saved tree: one class per row on standard output ('?' where the tree gives "
        "none); accuracy and confusion matrix on standard error when DATA has the class");
    cmd->add_option("TREE", a->tree, "tree saved by evolve or auto with --save-tree")->required();
    cmd->add_option("DATA", a->data, "data file, with or without the class column")->required();
    a->reading.addTo(*cmd);
    cmd->add_option("--results", a->results, "also write the accuracy as a results CSV row (suite 'predict')");
    return [a]() { return predict(*a); };
}

Runner addShow(CLI::App& app) {
    struct ShowArgs {
        std::string tree;
        std::string dot;
    };
    auto a = std::make_shared<ShowArgs>();
    CLI::App* cmd = app.add_subcommand("show", "Print a saved tree as indented text with its names and value texts");
    cmd->add_option("TREE", a->tree, "tree saved by evolve or auto with --save-tree")->required();
    cmd->add_option("--dot", a->dot, "also write its Graphviz picture (the treeLarge.dot style) to this file");
    return [a]() {
        // The DOT path is checked before the tree is printed, so a problem found there leaves
        // standard output empty.
        checkOutput(a->dot);
        const ARBO_SavedTree saved = loadTree(a->tree);
        std::cout << saved.indentedText() << std::flush;
        if (!a->dot.empty()) {
            ARBO_DotTreeWrapper wrapper(*saved.tree, saved.valueMaps());
            wrapper.attributeNames = saved.names;
            std::string error;
            // The wrapper's own message is preferred, and the general one steps in when it left
            // none.
            if (!wrapper.exportToDot(a->dot, &error))
                throw Failure(error.empty() ? "cannot write DOT file '" + a->dot + "'" : error);
        }
        return 0;
    };
}

}  // namespace arbo::cli
