// Reading a study file: every key checked against what it allows before any data file is read
// and long before anything runs or is written.
#include <toml++/toml.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "experiments/ExperimentPlan.hpp"
#include "experiments/Study.hpp"
#include "facade/ARBO_RunOptions.hpp"

namespace arbo::experiments {

namespace {

// FNV-1a over raw bytes: each byte is XORed in first and the multiplication follows. Reading the
// bytes as unsigned char keeps values from 0x80 up from sign-extending into the high bits. Passing
// an earlier result as `h` continues that hash, and empty input returns `h` unchanged.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ULL) {
    for (const unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

// Reports against the file and a line.
class Checker {
public:
    explicit Checker(std::string file) : file_(std::move(file)) {}

    // Neither overload of `fail` returns, so callers use a pointer right after its null check
    // without an else branch. This one takes the line from the node's position in the parsed file.
    [[noreturn]] void fail(const toml::node& at, const std::string& key, const std::string& what) const {
        fail(static_cast<long>(at.source().begin.line), key, what);
    }
    // Every complaint made through here counts as a fault of the study file (`usage` true).
    // Unreadable files are thrown as StudyError directly instead, with false.
    [[noreturn]] void fail(long line, const std::string& key, const std::string& what) const {
        throw StudyError(file_ + ":" + std::to_string(line) + ": " + key + ": " + what, true);
    }
    // Every key of `table` among `allowed`.
    void keys(const toml::table& table, const std::vector<std::string>& allowed, const std::string& where) const {
        // The first key that is not allowed ends the reading, so one run reports one unknown key.
        // `where` is glued straight onto "unknown key" and must bring its own leading space.
        for (auto&& [key, node] : table)
            if (std::find(allowed.begin(), allowed.end(), std::string(key.str())) == allowed.end()) {
                std::string list;
                for (std::size_t i = 0; i < allowed.size(); ++i) list += (i ? ", " : "") + allowed[i];
                fail(node, std::string(key.str()), "unknown key" + where + " (allowed: " + list + ")");
            }
    }
    // Both bounds are inclusive. A `high` of INT64_MAX changes only the wording, to "at least". A
    // TOML float such as 5.0 is no integer node and is refused, not rounded.
    std::int64_t integer(const toml::node& n, const std::string& key, std::int64_t low, std::int64_t high) const {
        const auto* v = n.as_integer();
        const std::string bounds = high == INT64_MAX ? "a whole number of at least " + std::to_string(low)
                                                     : "a whole number in [" + std::to_string(low) + ", " +
                                                           std::to_string(high) + "]";
        if (v == nullptr) fail(n, key, "must be " + bounds);
        if (v->get() < low || v->get() > high) fail(n, key, "must be " + bounds + ", not " + std::to_string(v->get()));
        return v->get();
    }
    bool boolean(const toml::node& n, const std::string& key) const {
        const auto* v = n.as_boolean();
        if (v == nullptr) fail(n, key, "must be true or false");
        return v->get();
    }
    std::string string(const toml::node& n, const std::string& key, const std::string& what = "a string") const {
        const auto* v = n.as_string();
        if (v == nullptr) fail(n, key, "must be " + what);
        return v->get();
    }
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

long lineOf(const toml::node& n) { return static_cast<long>(n.source().begin.line); }

// The values of a key that may sweep: one value, or a non-empty array of them.
std::vector<const toml::node*> values(const Checker& check, const toml::node& n, const std::string& key) {
    // The pointers lead into the parsed TOML tree, which must outlive the list. Only one level is
    // opened: an array inside the array is passed on as an item and then fails the check for a
    // single value.
    std::vector<const toml::node*> out;
    if (const auto* array = n.as_array()) {
        if (array->empty()) check.fail(n, key, "a list of values must hold one at least");
        for (const toml::node& item : *array) out.push_back(&item);
    } else {
        out.push_back(&n);
    }
    return out;
}

// A run option's value from TOML: whole numbers for whole-number options, any number for the
// others, a string for choices; a flag also takes true or false.
double optionValue(const Checker& check, const toml::node& n, const ARBO_RunOption& row) {
    // The result is a double whatever the option's type, with choices mapped to their number by
    // `row.parse`. The branches run from the narrowest case to the widest: the flag test must
    // precede the whole-number one for true and false to be accepted there.
    const std::string key = row.name;
    double value = 0;
    if (row.bounds == ARBO_RunOptionBounds::choice) {
        const auto* s = n.as_string();
        if (s == nullptr || !row.parse(s->get(), value)) check.fail(n, key, "must be " + row.allowed());
    } else if (row.flag() && n.is_boolean()) {
        value = n.as_boolean()->get() ? 1 : 0;
    } else if (row.integral()) {
        if (!n.is_integer()) check.fail(n, key, "must be " + row.allowed());
        const std::int64_t v = n.as_integer()->get();
        // The 32-bit limit is tested on the 64-bit integer, before the conversion to double, so a
        // huge value gets the ordinary error here instead of reaching `row.check`.
        if (v < INT32_MIN || v > INT32_MAX) check.fail(n, key, "must be " + row.allowed());
        value = static_cast<double>(v);
    } else if (n.is_integer()) {
        // Going through float rounds the number to single precision before the range check: 0.1
        // becomes about 0.10000000149, and 16777217 becomes 16777216.
        value = static_cast<double>(static_cast<float>(n.as_integer()->get()));
    } else if (n.is_floating_point()) {
        value = static_cast<double>(static_cast<float>(n.as_floating_point()->get()));
    } else {
        check.fail(n, key, "must be " + row.allowed());
    }
    // `row.check` returns an empty text for an accepted value. Its own message is not used; the
    // error is built from `row.allowed()` and the value instead.
    if (!row.check(value).empty())
        check.fail(n, key, "must be " + row.allowed() + ", not " + (row.integral() ? std::to_string(static_cast<long long>(value)) : shortestNumber(value)));
    return value;
}

// These words start each variant's canonical text, which seeds its draws and fingerprints its
// tasks. Changing one changes the results of every learner of that kind.
const char* kindName(StudyLearnerKind kind) {
    switch (kind) {
        case StudyLearnerKind::evolved: return "evolved";
        case StudyLearnerKind::id3: return "id3";
        case StudyLearnerKind::knn: return "knn";
        case StudyLearnerKind::majority: return "majority";
    }
    return "";
}

// One key of a learner table with the values to try. `grid` depends on the notation, not on the
// count: `k = [5]` yields the name "knn[k=5]", while `k = 5` yields plain "knn".
struct Sweep {
    std::string key;
    std::vector<const toml::node*> values;
    bool grid;  // given as a list: the variant names show it
};

// Turns one [[learner]] table into one or more variants. Name, kind and forms go into `base`; the
// keys that may hold lists become sweeps, and each combination of their values is a copy of `base`
// appended to `study.variants`.
void readLearner(const Checker& check, const toml::table& t, long line, Study& study) {
    const toml::node* kindNode = t.get("kind");
    if (kindNode == nullptr) check.fail(line, "kind", "missing (evolved, id3, knn or majority)");
    const std::string kindText = check.string(*kindNode, "kind", "evolved, id3, knn or majority");
    StudyLearnerKind kind;
    if (kindText == "evolved") kind = StudyLearnerKind::evolved;
    else if (kindText == "id3") kind = StudyLearnerKind::id3;
    else if (kindText == "knn") kind = StudyLearnerKind::knn;
    else if (kindText == "majority") kind = StudyLearnerKind::majority;
    else check.fail(*kindNode, "kind", "must be evolved, id3, knn or majority, not '" + kindText + "'");

    // The allowed keys depend on the kind, so a key that belongs to another kind, such as `k` on
    // an id3 learner, is an error and is not silently ignored.
    std::vector<std::string> allowed = {"name", "kind"};
    if (kind == StudyLearnerKind::evolved) {
        for (const ARBO_RunOption& row : ARBO_RunOptions::all())
            if (row.uses & ARBO_RunOptionUse::study) allowed.push_back(row.name);
        allowed.insert(allowed.end(), {"forms", "k"});
    } else if (kind == StudyLearnerKind::id3) {
        allowed.push_back("pruned");
    } else if (kind == StudyLearnerKind::knn) {
        allowed.push_back("k");
    }
    check.keys(t, allowed, " for a learner of kind " + kindText);

    StudyVariant base;
    base.kind = kind;
    base.learner = kindText;
    if (const toml::node* n = t.get("name")) {
        base.learner = check.string(*n, "name");
        // The refused characters have a meaning in the names built later: "/" separates a form in
        // a label, brackets and commas write the grid settings, and commas, quotes and line breaks
        // would upset a CSV row.
        if (base.learner.empty() || base.learner.find_first_of(",\"\r\n/[]") != std::string::npos)
            check.fail(*n, "name", "must be a non-empty name without , \" / [ ] or line breaks");
    }
    // Kinds without forms keep one empty form, so code that loops over the forms still gets
    // exactly one results column for them.
    base.forms = {""};
    if (kind == StudyLearnerKind::evolved) {
        base.forms = {"optimised"};
        if (const toml::node* n = t.get("forms")) {
            const auto* array = n->as_array();
            if (array == nullptr || array->empty()) check.fail(*n, "forms", "must be a list of pre, optimised, pruned");
            base.forms.clear();
            for (const toml::node& item : *array) {
                const std::string form = check.string(item, "forms", "pre, optimised or pruned");
                if (form != "pre" && form != "optimised" && form != "pruned")
                    check.fail(item, "forms", "must be pre, optimised or pruned, not '" + form + "'");
                // A repeated form would give two results columns the same label.
                if (std::find(base.forms.begin(), base.forms.end(), form) != base.forms.end())
                    check.fail(item, "forms", "names '" + form + "' twice");
                base.forms.push_back(form);
            }
        }
    }
    if (kind == StudyLearnerKind::id3) {
        base.forms = {"unpruned"};
        if (const toml::node* n = t.get("pruned")) {
            // A boolean is mapped to the matching word first, so `true` and "yes" take the same
            // path. "no" needs no branch because "unpruned" is already set; "both" records two
            // forms of one variant.
            const std::string p = n->is_boolean() ? (n->as_boolean()->get() ? "yes" : "no")
                                                  : check.string(*n, "pruned", "no, yes or both");
            if (p == "yes") base.forms = {"pruned"};
            else if (p == "both") base.forms = {"unpruned", "pruned"};
            else if (p != "no") check.fail(*n, "pruned", "must be no, yes or both, not '" + p + "'");
        }
    }

    // The swept keys, in the table's order so that the file's order does not matter.
    std::vector<Sweep> sweeps;
    if (kind == StudyLearnerKind::evolved)
        for (const ARBO_RunOption& row : ARBO_RunOptions::all())
            if (const toml::node* n = t.get(row.name); n != nullptr && (row.uses & ARBO_RunOptionUse::study)) {
                Sweep s{row.name, values(check, *n, row.name), n->is_array()};
                // The converted value is dropped here. This pass makes a bad value anywhere in a
                // list fail at its own line before any variant is built; the conversion is
                // repeated when the variant is filled.
                for (const toml::node* v : s.values) optionValue(check, *v, row);
                sweeps.push_back(std::move(s));
            }
    if (kind == StudyLearnerKind::evolved || kind == StudyLearnerKind::knn)
        if (const toml::node* n = t.get("k")) {
            Sweep s{"k", values(check, *n, "k"), n->is_array()};
            // The upper bound also guarantees that the later cast of `k` to int loses nothing.
            for (const toml::node* v : s.values) check.integer(*v, "k", 1, 1000000);
            sweeps.push_back(std::move(s));
        }

    // `at` holds one position per sweep and works like an odometer whose first digit turns
    // fastest. Sweeps of 2 and 3 values give 6 variants in the order (0,0), (1,0), (0,1), (1,1),
    // (0,2), (1,2). Without sweeps the body runs once and yields `base` alone.
    std::vector<std::size_t> at(sweeps.size(), 0);
    for (;;) {
        StudyVariant v = base;
        std::string grid;
        for (std::size_t i = 0; i < sweeps.size(); ++i) {
            const toml::node& n = *sweeps[i].values[at[i]];
            std::string text;
            if (sweeps[i].key == "k") {
                v.k = static_cast<int>(n.as_integer()->get());
                text = std::to_string(v.k);
            } else {
                const ARBO_RunOption& row = *ARBO_RunOptions::find(sweeps[i].key);
                row.set(v.run, optionValue(check, n, row));
                text = row.text(v.run);
            }
            // Only keys written as lists enter the name, joined by commas. A learner "gp" with a
            // fixed `k` and two swept options shows those two and not `k`.
            if (sweeps[i].grid) grid += (grid.empty() ? "" : ",") + sweeps[i].key + "=" + text;
        }
        v.name = grid.empty() ? v.learner : v.learner + "[" + grid + "]";
        if (kind == StudyLearnerKind::evolved) {
            v.run.scoringThreads = 1;  // the tasks fill the cores
            // Values that passed one by one are checked again as a complete set of settings, once
            // per combination. The error names the variant, but carries the line of the whole
            // table.
            if (const std::string why = v.run.validate(); !why.empty()) check.fail(line, v.name, why);
        }
        // Every study option is written, whether the file sets it or not, in the option table's
        // order. Spelling out a default therefore gives the same text, and the same draws, as
        // leaving it out. The learner's name stays out, so renaming it changes no draw.
        std::ostringstream canonical;
        canonical << kindName(kind);
        if (kind == StudyLearnerKind::evolved)
            for (const ARBO_RunOption& row : ARBO_RunOptions::all())
                if (row.uses & ARBO_RunOptionUse::study) canonical << " " << row.name << "=" << row.text(v.run);
        if (kind == StudyLearnerKind::evolved || kind == StudyLearnerKind::knn) canonical << " k=" << v.k;
        v.canonical = canonical.str();
        // The search also covers variants from this same table, so `k = [3, 3]` fails: both would
        // be called "knn[k=3]".
        for (const StudyVariant& other : study.variants)
            if (other.name == v.name) check.fail(line, "name", "'" + v.name + "' is the name of an earlier learner");
        study.variants.push_back(std::move(v));
        // Advances the odometer: a position that reaches the end of its list returns to 0 and
        // carries into the next. With lists of 2 and 3, (1,0) becomes (0,1). When the carry runs
        // past the last sweep, `i` equals the number of sweeps and all combinations are done.
        std::size_t i = 0;
        while (i < sweeps.size() && ++at[i] == sweeps[i].values.size()) at[i++] = 0;
        if (i == sweeps.size()) break;
    }
}

// Checks one [[data]] table by its text alone and opens no file. What depends on the contents,
// such as whether a column exists, waits for readDataFiles, which uses `d.line` to point back
// here.
void readDataTable(const Checker& check, const toml::table& t, long line, const std::filesystem::path& folder,
                   Study& study) {
    check.keys(t, {"name", "file", "class-column", "separator", "header", "ignore-columns", "format"}, " of a data set");
    StudyData d;
    d.line = line;
    const toml::node* file = t.get("file");
    if (file == nullptr) check.fail(line, "file", "missing (the data file, relative to the study file)");
    const std::string path = check.string(*file, "file", "a file name");
    if (path.empty()) check.fail(*file, "file", "must name a file");
    d.file = std::filesystem::path(path).is_absolute() ? std::filesystem::path(path) : folder / path;
    // The default name is the file name without folder and extension: "sets/a.csv" becomes "a".
    // Two files of that name in different folders thus need a `name` on one of them, or the
    // duplicate check below refuses the second.
    d.name = std::filesystem::path(path).stem().string();
    if (const toml::node* n = t.get("name")) {
        d.name = check.string(*n, "name");
        if (d.name.empty() || d.name.find_first_of("\"\r\n") != std::string::npos)
            check.fail(*n, "name", "must be a non-empty name without quotes or line breaks");
    }
    if (const toml::node* n = t.get("separator")) {
        const std::string s = check.string(*n, "separator", "one character");
        // The size is counted in bytes, so a character that takes several bytes in UTF-8 is
        // refused too.
        if (s.size() != 1) check.fail(*n, "separator", "must be one character, not '" + s + "'");
        d.layout.separator = s[0];
    }
    if (const toml::node* n = t.get("class-column"))
        d.layout.classIndex = static_cast<std::int32_t>(check.integer(*n, "class-column", 0, INT32_MAX));
    if (const toml::node* n = t.get("header")) d.layout.header = check.boolean(*n, "header");
    if (const toml::node* n = t.get("ignore-columns")) {
        const auto* array = n->as_array();
        if (array == nullptr) check.fail(*n, "ignore-columns", "must be a list of column numbers, counted from 0");
        for (const toml::node& item : *array)
            d.layout.ignoredColumns.push_back(static_cast<std::int32_t>(check.integer(item, "ignore-columns", 0, INT32_MAX)));
    }
    // The format suggested by the file name comes first and an explicit `format` overrides it. The
    // ARFF checks must come after both, since they depend on the final choice.
    d.layout.format = ARBO_Data::formatOf(d.file.string());
    if (const toml::node* n = t.get("format")) {
        const std::string f = check.string(*n, "format", "csv or arff");
        if (f != "csv" && f != "arff") check.fail(*n, "format", "must be csv or arff, not '" + f + "'");
        d.layout.format = f == "arff" ? ARBO_Data::Format::arff : ARBO_Data::Format::delimited;
    }
    if (d.layout.format == ARBO_Data::Format::arff) {
        if (t.get("separator")) check.fail(*t.get("separator"), "separator", "does not apply to an ARFF file");
        if (t.get("header")) check.fail(*t.get("header"), "header", "does not apply to an ARFF file");
    }
    for (const StudyData& other : study.data)
        if (other.name == d.name) check.fail(line, "name", "'" + d.name + "' is the name of an earlier data set");
    study.data.push_back(std::move(d));
}

// Reads the data files once the whole study file is known to be sound.
void readDataFiles(const Checker& check, Study& study) {
    // The order of checks matters: the file must open, then parse, and only then can the column
    // numbers and the fold count be compared with what it holds.
    for (StudyData& d : study.data) {
        const std::string where = " (" + check.file() + ":" + std::to_string(d.line) + ")";
        std::error_code ec;
        std::ifstream in(d.file, std::ios::binary);
        // The directory test is separate because some platforms open a directory as a stream
        // without an error. The error code argument keeps it from throwing.
        if (!in || std::filesystem::is_directory(d.file, ec))
            throw StudyError("cannot read data file '" + d.file.string() + "'" + where, false);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Hashes the file as it stands on disk, in binary mode, so even a changed line ending or
        // comment gives another hash, whether or not the parsed rows differ.
        d.bytesHash = fnv1a(bytes.str());
        d.rows = std::make_unique<ARBO_Data>(d.file.string(), d.layout);
        const ARBO_Data& data = *d.rows;
        if (!data.readError.empty()) throw StudyError(data.readError + where, false);
        // Ignored columns are numbered in the file as written, hence the comparison with
        // `columnCount`; the class column is numbered among those that remain. With 5 columns and
        // `ignore-columns = [0]`, 4 remain and `class-column` may be 0 to 3.
        for (const std::int32_t column : d.layout.ignoredColumns)
            if (column >= data.columnCount)
                check.fail(d.line, "ignore-columns",
                           std::to_string(column) + " is outside the " + std::to_string(data.columnCount) +
                               " columns of '" + d.file.string() + "' (counted from 0)");
        // With no columns left, the class column is not blamed; one of the next two checks reports
        // the real problem.
        if (d.layout.classIndex >= data.attributeCount && data.attributeCount > 0)
            check.fail(d.line, "class-column",
                       std::to_string(d.layout.classIndex) + " is outside the " + std::to_string(data.attributeCount) +
                           " columns of '" + d.file.string() + "' that remain after the ignored ones (counted from 0)");
        if (data.instanceCount == 0) throw StudyError("data file '" + d.file.string() + "' holds no instances" + where, false);
        if (data.attributeCount < 2)
            throw StudyError("data file '" + d.file.string() + "' has fewer than two columns: nothing to learn from" + where,
                             false);
        // As many folds as instances is still allowed: 8 rows accept 8 folds, one row each, but
        // not 10.
        if (study.folds > data.instanceCount)
            check.fail(d.line, "folds",
                       std::to_string(study.folds) + " folds are more than the " + std::to_string(data.instanceCount) +
                           " instances of '" + d.name + "'");
    }
}

}  // namespace

// Works from cheap to costly: file access, TOML syntax, top-level keys, data tables, learner
// tables, baseline, and the data files last. The first fault throws, so the caller gets a complete
// study or none.
Study Study::read(const std::filesystem::path& file) {
    const Checker check(file.string());
    {
        // Tried before parsing so that an unreadable file is reported with `usage` false. Left to
        // the parser, it would surface as a parse error and be taken for a fault in the file's
        // text.
        std::error_code ec;
        std::ifstream probe(file, std::ios::binary);
        if (!probe || std::filesystem::is_directory(file, ec))
            throw StudyError("cannot read study file '" + file.string() + "'", false);
    }
    toml::table root;
    try {
        root = toml::parse_file(file.string());
    } catch (const toml::parse_error& e) {
        throw StudyError(file.string() + ":" + std::to_string(e.source().begin.line) + ": not valid TOML: " +
                             std::string(e.description()),
                         true);
    }
    Study study;
    study.file = file;
    check.keys(root, {"name", "seed", "repetitions", "folds", "stratified", "baseline", "output", "data", "learner"},
               " of a study");
    study.name = file.stem().string();
    if (const toml::node* n = root.get("name")) {
        study.name = check.string(*n, "name");
        // The name also becomes the default output folder, so a "/" would turn it into a nested
        // path.
        if (study.name.empty() || study.name.find_first_of(",\"\r\n/") != std::string::npos)
            check.fail(*n, "name", "must be a non-empty name without , \" / or line breaks");
    }
    if (const toml::node* n = root.get("seed")) study.seed = static_cast<unsigned>(check.integer(*n, "seed", 0, UINT32_MAX));
    if (const toml::node* n = root.get("repetitions"))
        study.repetitions = static_cast<int>(check.integer(*n, "repetitions", 1, 100000));
    if (const toml::node* n = root.get("folds")) study.folds = static_cast<int>(check.integer(*n, "folds", 2, 100000));
    if (const toml::node* n = root.get("stratified")) study.stratified = check.boolean(*n, "stratified");
    // A bare file name has no parent path; "." then stands for the current folder, so relative
    // paths resolve the same way in both cases.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    study.out = folder / study.name;
    // Joining paths with `/` drops the left side when the right one is absolute, so an absolute
    // `output` is taken as it is and a relative one lies beside the study file.
    if (const toml::node* n = root.get("output")) study.out = folder / check.string(*n, "output", "a folder name");

    const auto tables = [&](const char* key, const std::string& what) {
        std::vector<std::pair<const toml::table*, long>> out;
        const toml::node* n = root.get(key);
        if (n == nullptr) check.fail(1, key, "missing: the study needs at least one [[" + std::string(key) + "]] (" + what + ")");
        const auto* array = n->as_array();
        if (array == nullptr || !array->is_array_of_tables() || array->empty())
            check.fail(*n, key, "must be tables written [[" + std::string(key) + "]] (" + what + ")");
        for (const toml::node& item : *array) out.emplace_back(item.as_table(), lineOf(item));
        return out;
    };
    for (const auto& [t, line] : tables("data", "one per data set")) readDataTable(check, *t, line, folder, study);
    for (const auto& [t, line] : tables("learner", "one per learner")) readLearner(check, *t, line, study);

    // One label per variant and form, in results order. The list cannot be empty: at least one
    // learner table is required, and each adds a variant with at least one form.
    std::vector<std::string> labels;
    for (const StudyVariant& v : study.variants)
        for (std::size_t f = 0; f < v.forms.size(); ++f) labels.push_back(v.label(f));
    study.baseline = labels.front();
    if (const toml::node* n = root.get("baseline")) {
        // An exact label wins; only otherwise is the text tried as a variant or learner name, and
        // the first match counts. With `k = [3, 5]`, "knn" becomes "knn[k=3]"; with forms pre and
        // pruned, "gp" becomes "gp/pre".
        study.baseline = check.string(*n, "baseline");
        // A variant or a learner stands for its first results column.
        if (std::find(labels.begin(), labels.end(), study.baseline) == labels.end())
            for (const StudyVariant& v : study.variants)
                if (v.name == study.baseline || v.learner == study.baseline) {
                    study.baseline = v.label(0);
                    break;
                }
        // Still no match after the fallback means the name is unknown. The message lists at most
        // 12 labels, since a grid can produce very many.
        if (std::find(labels.begin(), labels.end(), study.baseline) == labels.end()) {
            std::string list;
            for (std::size_t i = 0; i < labels.size() && i < 12; ++i) list += (i ? ", " : "") + labels[i];
            if (labels.size() > 12) list += " ...";
            check.fail(*n, "baseline", "'" + study.baseline + "' is not a learner of the study (" + list + ")");
        }
    }
    readDataFiles(check, study);
    return study;
}

// The form is shown only when there are several: an id3 learner with `pruned = "both"` gives
// "id3/unpruned" and "id3/pruned", with one form just "id3". `form` must be below `forms.size()`;
// it is not checked.
std::string StudyVariant::label(std::size_t form) const {
    return forms.size() > 1 ? name + "/" + forms[form] : name;
}

}  // namespace arbo::experiments
