// arbo study: a whole comparison study from one TOML file, resumable, on local cores or Slurm.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "cli/cli_common.hpp"
#include "cli/commands.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "facade/ARBO_Study.hpp"
#include "plot/ARBO_Charts.hpp"
#include "plot/ARBO_Figure.hpp"
#include "plot/ARBO_PlotData.hpp"
#include "report/ARBO_Report.hpp"
#include "stats/ARBO_ComparisonReport.hpp"

#ifndef ARBO_VERSION
// Fallback for a build that does not define the version; it appears as the generator on the report
// page.
#define ARBO_VERSION "unknown"
#endif

namespace arbo::cli {

namespace {
using namespace arbo::experiments;

// Filled in by parsing and read by the runner. Empty strings mean that the option was not given,
// and the numbers here are the defaults shown in the help.
struct StudyArgs {
    std::string file;
    std::string out;
    int jobs = 0;
    std::string shard;
    bool dryRun = false;
    bool progress = false;
    bool slurm = false;
    int slurmShards = 4;
    int slurmCpus = 1;
    bool slurmWait = false;
    std::string sbatch;
    double alpha = 0.05;
};

// "i/n" with 0 <= i < n.
bool parseShard(const std::string& text, int& index, int& count) {
    // Gives true for "0/4" and false for "4/4", "1x/4", "/4" or "3". The two outputs may have been
    // changed even when the answer is false, so use them only after true.
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    try {
        std::size_t used = 0;
        index = std::stoi(text.substr(0, slash), &used);
        // stoi stops at the first character that is no digit, so the number of characters used
        // must equal the whole part; otherwise "1x" would pass as 1.
        if (used != slash) return false;
        const std::string rest = text.substr(slash + 1);
        count = std::stoi(rest, &used);
        return used == rest.size() && count >= 1 && index >= 0 && index < count;
    } catch (...) {
        // stoi throws on text without a number and on one too large for int; both simply mean that
        // this is not a shard.
        return false;
    }
}

// Prints what a run would do without running a task or creating a folder: one tab-separated line
// per data set and variant, then the totals. The text is gathered in a string and written at once.
void dryRun(const Study& study, const StudyPlan& plan) {
    std::ostringstream text;
    text << "study " << study.name << ": " << study.data.size() << " data sets x " << study.variants.size()
         << " learner variants x " << study.repetitions << " x " << study.folds << " folds = " << plan.tasks().size()
         << " tasks, results in " << study.out.string() << "\n";
    text << "data\tlearner\tto run\tstale\tdone\testimate\n";
    std::size_t run = 0, stale = 0, done = 0;
    double seconds = 0;
    // Set when some pair has tasks to run but no measured time, so the total can say that its
    // estimate is incomplete.
    bool unknown = false;
    for (std::size_t d = 0; d < study.data.size(); ++d)
        for (std::size_t v = 0; v < study.variants.size(); ++v) {
            // Missing, stale and done tasks of this pair. The whole task list is scanned for each
            // pair, which is simple and costs pairs times tasks.
            std::size_t m = 0, s = 0, k = 0;
            for (const StudyTask& task : plan.tasks()) {
                if (task.data != static_cast<int>(d) || task.variant != static_cast<int>(v)) continue;
                // The nested conditional below selects the one counter to raise; a state that is
                // neither done nor stale counts as missing.
                const StudyTaskState state = plan.state(task);
                (state == StudyTaskState::done ? k : state == StudyTaskState::stale ? s : m)++;
            }
            // Stale tasks are run again, so they belong to the work ahead as well as having a
            // count of their own.
            run += m + s;
            stale += s;
            done += k;
            // A dash means that nothing is left to run, a question mark that no time is known for
            // this pair.
            std::string estimate = "-";
            if (m + s > 0) {
                const double mean = plan.meanMicroseconds(static_cast<int>(d), static_cast<int>(v));
                if (mean > 0) {
                    // The mean is in microseconds: 2500000 with 8 tasks to run adds 20 seconds.
                    // Done tasks add nothing.
                    seconds += mean * static_cast<double>(m + s) / 1e6;
                    estimate = clockText(mean * static_cast<double>(m + s) / 1e6);
                } else {
                    estimate = "?";
                    unknown = true;
                }
            }
            text << study.data[d].name << "\t" << study.variants[v].name << "\t" << m + s << "\t" << s << "\t" << k
                 << "\t" << estimate << "\n";
        }
    text << "total: " << run << " to run (" << stale << " stale), " << done << " done; ";
    // A zero sum alone may also mean that everything is done, so the missing estimate is reported
    // only when some pair was unknown too.
    if (seconds == 0 && unknown) text << "no estimate before a task of each learner has run\n";
    else
        text << "estimate " << clockText(seconds) << " on one core"
             << (unknown ? ", more for the learners without a finished task" : "") << "\n";
    std::cout << text.str() << std::flush;
}

// Runs `argv` (no shell), giving back its standard output; false when it could not start or failed.
bool capture(const std::vector<std::string>& args, std::string& output) {
    // The pointers refer to the strings in args and stay valid because args is not changed here.
    // posix_spawnp wants non-const pointers and a closing null, hence the cast and the last
    // push_back.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child. The duplicate made on its standard
    // output does not carry that flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected. Standard error is inherited, so the messages of the
    // started program still reach the user.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t child = 0;
    // The trailing p in the name means a search along PATH. The call returns an error number
    // directly instead of setting errno.
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // Next the parent closes its own write end. While that stayed open, the read loop would never
    // see the end of the output, even after the child had exited.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return false;
    }
    char chunk[4096];
    // Reads until the end of the output and only then waits for the child: waiting first could
    // block forever, with the child stuck on a full pipe. A read interrupted by a signal is
    // repeated; other errors end the loop.
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n > 0) output.append(chunk, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
    }
    ::close(fds[0]);
    int status = 0;
    // An interrupted wait is repeated, so the child is collected and its status is known before it
    // is examined.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status and counts as failed, like one with a non-zero
    // status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Puts the text in single quotes, where a shell expands nothing. A single quote inside closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text becomes two
// quotes, which still count as one argument.
std::string shellQuoted(const std::string& text) {
    std::string q = "'";
    for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The shards as a job array, then a job that writes the results once every shard succeeded.
int submitToSlurm(const Study& study, const StudyArgs& a) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The jobs must start this same program, so its path is taken from the running process rather
    // than from argv or PATH.
    const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) throw Failure("cannot find this program's own path for the Slurm jobs");
    // Absolute paths make the job commands independent of the directory in which they start.
    const std::string file = fs::absolute(study.file).string();
    const std::string out = fs::absolute(study.out).string();
    // Made before submitting, because Slurm does not create missing folders for the log files
    // named in --output.
    prepareOutputFolder(out + "/logs");
    std::vector<std::string> extra;
    {
        std::istringstream words(a.sbatch);
        // Splits at white space without interpreting quotes: "--partition=short --mem=4G" gives
        // two arguments, and an empty string gives none.
        for (std::string w; words >> w;) extra.push_back(w);
    }
    // sbatch itself is started without a shell, but the text after --wrap is run by one inside the
    // job. That is why the paths are quoted here and the other arguments are not.
    const std::string base = shellQuoted(self) + " study " + shellQuoted(file) + " --out " + shellQuoted(out);
    std::vector<std::string> array = {"sbatch", "--parsable"};
    array.insert(array.end(), extra.begin(), extra.end());
    // Four shards give --array=0-3, and job 2 runs with --shard "2/4". The task variable is
    // expanded by the shell of the job, not here, and Slurm replaces %a in the log name with the
    // same index.
    array.insert(array.end(), {"--job-name=arbo-study", "--array=0-" + std::to_string(a.slurmShards - 1),
                               "--cpus-per-task=" + std::to_string(a.slurmCpus), "--output=" + out + "/logs/shard-%a.out",
                               "--wrap", base + " --shard \"$SLURM_ARRAY_TASK_ID/" + std::to_string(a.slurmShards) +
                                             "\" --jobs " + std::to_string(a.slurmCpus)});
    std::string id;
    if (!capture(array, id)) throw Failure("sbatch could not submit the shards of the study (is Slurm up?)");
    // With --parsable sbatch prints the job number, followed by a semicolon and the cluster name
    // where there is one. Cutting at the first semicolon or line end turns "123;main" into "123",
    // the form the dependency needs.
    id = id.substr(0, id.find_first_of(";\n"));
    // Printed at once, so the user knows the number of the array even if the second submission
    // fails.
    std::cout << "shards " << id << std::endl;
    std::vector<std::string> results = {"sbatch", "--parsable"};
    results.insert(results.end(), extra.begin(), extra.end());
    // afterok on an array holds the results job back until each of its tasks has ended with status
    // 0. If one fails, the dependency can never be met, and kill-on-invalid-dep removes the job
    // instead of leaving it queued forever.
    results.insert(results.end(), {"--job-name=arbo-study-results", "--dependency=afterok:" + id,
                                   "--kill-on-invalid-dep=yes", "--output=" + out + "/logs/results.out"});
    // With --wait sbatch returns only when the job has ended, and it passes on the job's exit
    // status. The result of capture then tells how the job went, not merely whether it was
    // accepted.
    if (a.slurmWait) results.push_back("--wait");
    // A plain run without --shard: it finds the tasks of the shards done and goes on to write the
    // results.
    results.insert(results.end(), {"--wrap", base + " --jobs 1"});
    std::string resultsId;
    const bool ok = capture(results, resultsId);
    resultsId = resultsId.substr(0, resultsId.find_first_of(";\n"));
    // The number is printed before success is tested, since with --slurm-wait a job can be
    // submitted properly and fail later.
    if (!resultsId.empty()) std::cout << "results " << resultsId << std::endl;
    if (!ok) throw Failure(a.slurmWait ? "the results job of the study failed (see " + out + "/logs/results.out)"
                                       : "sbatch could not submit the results job of the study");
    return 0;
}

// Throws a Failure with the writer's message when the file could not be written; an empty message
// means success.
void writeWhole(const std::filesystem::path& path, const std::string& text) {
    if (const std::string error = ARBO_writeFileAtomically(path, text); !error.empty()) throw Failure(error);
}

// The page of the whole study: the statistics of `rows`, the study's own settings and names, the
// mean curves and one evolved tree per data set (see studyTrees). Without Graphviz the trees are
// left out, said once on standard error, rather than the page.
void writeReportPage(const Study& study, const StudyPlan& plan, const std::vector<ARBO_ResultRow>& rows,
                     const std::vector<StudyCurveFile>& curves, double alpha) {
    ARBO_ReportInput input;
    input.title = "Study " + study.name;
    // writeResults has already written this file by the time the page names it as its source.
    input.sources = {(study.out / "results.csv").string()};
    input.rows = rows;
    input.baseline = study.baseline;
    input.alpha = alpha;
    input.generator = std::string("arbo ") + ARBO_VERSION;
    auto& shown = input.settings;  // the page's settings table, name and value
    shown.emplace_back("Study file", study.file.lexically_normal().string());
    shown.emplace_back("Folds", study.stratified ? "stratified: every fold keeps each class's count to within one row"
                                                 : "not stratified");
    for (const StudyVariant& v : study.variants) {
        std::string forms;
        // Forms are listed when there is a choice between several, or for an evolved learner even
        // with one. Forms a and b add "; forms a, b" to the canonical text: the first gets the
        // heading, later ones a comma.
        if (v.forms.size() > 1 || v.kind == StudyLearnerKind::evolved)
            for (const std::string& f : v.forms) forms += (forms.empty() ? "; forms " : ", ") + f;
        shown.emplace_back("Learner " + v.name, v.canonical + forms);
    }
    for (const StudyData& d : study.data) input.datasetFiles.emplace_back(d.name, d.file.lexically_normal().string());
    try {
        for (const StudyCurveFile& c : curves) {
            // Curves and trees refer to data sets and variants by their index in the study, so
            // they must come from this same study.
            const StudyVariant& v = study.variants[static_cast<std::size_t>(c.variant)];
            input.curves.push_back({study.data[static_cast<std::size_t>(c.data)].name, ARBO_PlotData::read(c.file.string()),
                                    "The mean over " + std::to_string(c.runs) + " fold runs of " + v.name +
                                        " (curves/" + c.file.filename().string() +
                                        "), per generation, of the best tree's fitness, size and training rows classified "
                                        "right; the band is one SD over the runs either side of the mean.",
                                    study.data[static_cast<std::size_t>(c.data)].name + ": evolution of " + v.name});
        }
        for (const StudyTree& t : studyTrees(study, plan)) {
            const StudyVariant& v = study.variants[static_cast<std::size_t>(t.variant)];
            // Identifies the tree by data set, learner, repetition and fold when it is turned into
            // DOT text.
            const std::string what = study.data[static_cast<std::size_t>(t.data)].name + " " + v.label(t.form) +
                                     " repetition " + std::to_string(t.repetition) + " fold " + std::to_string(t.fold);
            char share[32];
            // 47 of 50 gives "94.0%". The factor 100.0 makes the division a floating one, and a
            // total of zero shows as 0.0% instead of dividing by it.
            std::snprintf(share, sizeof share, "%.1f%%", t.result.total > 0 ? 100.0 * t.result.correct / t.result.total : 0.0);
            input.trees.push_back({study.data[static_cast<std::size_t>(t.data)].name, ARBO_Report::savedTreeDot(t.savedTree, what),
                                   "The tree of " + v.label(t.form) + " that scored best on its test rows: repetition " +
                                       std::to_string(t.repetition) + ", fold " + std::to_string(t.fold) + ", " +
                                       std::to_string(t.result.correct) + " of " + std::to_string(t.result.total) +
                                       " right (" + share + "), " + std::to_string(t.result.treeSize.value_or(0)) +
                                       " nodes; drawn by Graphviz."});
        }
    } catch (const ARBO_PlotDataError& e) {
        // Curves or trees that cannot be read end the command here, unlike a failure while the
        // page is being made, which has a second attempt below.
        throw Failure(e.what());
    } catch (const ARBO_ReportError& e) {
        throw Failure(e.what());
    }
    std::string page;
    try {
        const ARBO_FontCacheRelease release;  // a one-shot program: nothing draws after this
        // The first attempt includes the trees. On a report error they are dropped and the page is
        // made once more.
        try {
            page = ARBO_Report::html(input);
        } catch (const ARBO_ReportError& e) {
            // Without trees there is nothing left to drop, so the error is passed on. Both this
            // rethrow and an error of the second attempt skip the inner handler and land in the
            // outer ones, which turn them into a Failure.
            if (input.trees.empty()) throw;
            std::fprintf(stderr, "arbo: report.html without its trees: %s\n", e.what());
            input.trees.clear();
            page = ARBO_Report::html(input);
        }
    } catch (const ARBO_ReportError& e) {
        throw Failure(e.what());
    } catch (const ARBO_FigureError& e) {
        throw Failure(e.what());
    } catch (const ARBO_StatsError& e) {
        throw Failure(std::string("the report page cannot be made: ") + e.what());
    }
    writeWhole(study.out / "report.html", page);
}

// results.csv, the mean curves, the statistics against the baseline and the report page. The
// statistics read results.csv back as `arbo stats` and `arbo report` do, so theirs are the same.
void writeResults(const Study& study, const StudyPlan& plan, double alpha) {
    // The order matters: the CSV comes first, so it survives when the statistics fail, and the
    // report goes to standard output last, after all files are in place.
    const std::filesystem::path out = study.out;
    const std::string csv = studyResultsCsv(study, plan);
    writeWhole(out / "results.csv", csv);
    // The returned list is used twice, for the curves on the page and for the count in the closing
    // message.
    const auto curves = writeStudyCurves(study, plan);
    std::vector<ARBO_ResultRow> rows;
    ARBO_Comparison comparison;
    try {
        // The string parsed is the one just written, so the statistics rest on exactly what the
        // file contains, including any rounding in its text.
        rows = ARBO_ResultsTable::parse(csv, (out / "results.csv").string());
        comparison = ARBO_Comparison::compare(rows, study.baseline, alpha);
    } catch (const ARBO_StatsError& e) {
        throw Failure(std::string("results.csv is written, but the statistics cannot be made: ") + e.what());
    }
    const std::string report = ARBO_ComparisonReport::text(comparison);
    writeWhole(out / "report.txt", report);
    writeWhole(out / "stats.json", ARBO_ComparisonReport::json(comparison));
    writeWhole(out / "table.tex", ARBO_ComparisonReport::latex(comparison));
    // The comparison across data sets may be absent, as it is for a single data set; then no
    // diagram is written and the closing message leaves out cd.svg.
    if (comparison.across) {
        const auto& across = *comparison.across;
        // Width and height are chosen as in the stats command without --width and --height, so
        // both draw the diagram at the same size.
        const int width = 800;
        const int height = ARBO_Charts::criticalDifferenceHeight(across.learners.size(), across.groups.size());
        try {
            ARBO_Figure::write((out / "cd.svg").string(), width, height, [&](cairo_t* cr) {
                ARBO_Charts::criticalDifference(cr, width, height, across.learners, across.ranks,
                                                across.criticalDifference, across.groups);
            });
        } catch (const ARBO_FigureError& e) {
            throw Failure(e.what());
        }
    }
    writeReportPage(study, plan, rows, curves, alpha);
    std::cout << report << std::flush;
    // Goes to standard error so that standard output carries nothing but the report text.
    std::fprintf(stderr,
                 "study %s: results in %s (results.csv, report.txt, stats.json, table.tex%s, report.html, %zu curve files)\n",
                 study.name.c_str(), out.string().c_str(), comparison.across ? ", cd.svg" : "", curves.size());
}
}  // namespace

// Registers the options and a parse callback for the rules that span several of them. The returned
// runner then takes one of four ways: list the tasks, submit to Slurm, run one shard, or run
// everything and write the results.
Runner addStudy(CLI::App& app) {
    auto a = std::make_shared<StudyArgs>();
    CLI::App* cmd = app.add_subcommand(
        "study", "Run a comparison study from a TOML file: data sets x learners x repeated cross-validation, then "
                 "results.csv and the statistics; a second run does only what is missing or changed");
    cmd->add_option("STUDY", a->file, "study file (TOML)")->required();
    cmd->add_option("--jobs", a->jobs, "tasks at once (0: every core); the results are the same for every count")
        ->capture_default_str()
        ->check(between(0, 4096));
    cmd->add_option("--out", a->out, "output folder (default: the study's name, beside the file)");
    cmd->add_option("--shard", a->shard, "run only the tasks i, i+n, i+2n ... (0 <= i < n); a plain run then writes the results");
    cmd->add_flag("--dry-run", a->dryRun, "print the tasks to run, stale and done per data set and learner, with an estimate");
    cmd->add_flag("--progress", a->progress, "draw the progress bar even when standard error is not a terminal");
    cmd->add_flag("--slurm", a->slurm, "submit the study to Slurm: its shards as a job array, then a job writing the results");
    cmd->add_option("--slurm-shards", a->slurmShards, "shards of the job array")->capture_default_str()->check(between(1, 100000));
    cmd->add_option("--slurm-cpus", a->slurmCpus, "cores of every shard")->capture_default_str()->check(between(1, 4096));
    cmd->add_flag("--slurm-wait", a->slurmWait, "return once the results job has ended, with its status");
    cmd->add_option("--sbatch", a->sbatch, "further options for sbatch, e.g. \"--partition=short\"");
    cmd->add_option("--alpha", a->alpha, "significance level of the statistics")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1.0).description("ALPHA in (0,1)"));
    cmd->callback([a, cmd] {
        // Throwaway values: the shard is parsed here just to refuse a bad one as a usage error,
        // and the runner parses it again for its numbers.
        int i = 0, n = 1;
        if (cmd->count("--shard") && !parseShard(a->shard, i, n))
            throw CLI::ValidationError("--shard " + a->shard + " is not i/n with 0 <= i < n (e.g. 0/4 ... 3/4)");
        if (a->slurm && cmd->count("--shard")) throw CLI::ValidationError("--slurm makes its own shards; leave out --shard");
        // These options have defaults, so their values cannot tell whether the user gave them; the
        // count on the command line can.
        if (!a->slurm)
            for (const char* option : {"--slurm-shards", "--slurm-cpus", "--slurm-wait", "--sbatch"})
                if (cmd->count(option)) throw CLI::ValidationError(std::string(option) + " applies to --slurm only");
        // CLI::Range accepts its end points, so 0 and 1 are refused here. The negated form refuses
        // NaN as well.
        if (!(a->alpha > 0.0 && a->alpha < 1.0)) throw CLI::ValidationError("--alpha must lie strictly between 0 and 1");
    });

    return [a, cmd]() {
        Study study;
        try {
            study = Study::read(a->file);
        } catch (const StudyError& e) {
            // The flag tells a wrong study file from a failure to process it, and the two are
            // reported as different errors.
            if (e.usage) throw UsageError(e.what());
            throw Failure(e.what());
        }
        // Must come before the plan is built from the study, so that the plan sees the folder the
        // user asked for.
        if (!a->out.empty()) study.out = a->out;
        StudyPlan plan(study);
        // Tested before --slurm, so giving both lists the tasks and submits nothing.
        if (a->dryRun) {
            dryRun(study, plan);
            return 0;
        }
        if (a->slurm) return submitToSlurm(study, *a);
        int shardIndex = 0, shardCount = 1;
        const bool shard = cmd->count("--shard") > 0;
        // The result is not looked at because the callback has already accepted this text. Without
        // --shard the values stay 0 and 1, which stand for the whole study as one shard.
        if (shard) parseShard(a->shard, shardIndex, shardCount);
        prepareOutputFolder((study.out / "tasks").string());

        const std::vector<StudyTask> pending = plan.pending(shardIndex, shardCount);
        std::size_t stale = 0;
        // Keyed by data set and variant, so the messages below come out grouped and in the order
        // of the study. Tasks repeated just for their missing trees are kept apart, as the user is
        // told a different reason.
        std::map<std::pair<int, int>, int> staleBy, treelessBy;
        for (const StudyTask& task : pending)
            if (plan.state(task) == StudyTaskState::stale) {
                ++stale;
                ++(plan.treeless(task) ? treelessBy : staleBy)[{task.data, task.variant}];
            }
        // Done is counted over the whole study, running over this shard only. With 100 tasks, 40
        // of them pending and 10 of those in the shard, it reads "100 tasks, 60 done; running 10".
        std::fprintf(stderr, "study %s%s, seed %u: %zu tasks, %zu done; running %zu (%zu missing, %zu stale)\n",
                     study.name.c_str(), shard ? (" shard " + a->shard).c_str() : "", study.seed, plan.tasks().size(),
                     plan.tasks().size() - plan.pending().size(), pending.size(), pending.size() - stale, stale);
        for (const auto& [key, count] : staleBy)
            std::fprintf(stderr, "  %s %s: %d tasks again, their settings or data file changed\n",
                         study.data[static_cast<std::size_t>(key.first)].name.c_str(),
                         study.variants[static_cast<std::size_t>(key.second)].name.c_str(), count);
        for (const auto& [key, count] : treelessBy)
            std::fprintf(stderr, "  %s %s: %d tasks again, their files hold no trees for report.html\n",
                         study.data[static_cast<std::size_t>(key.first)].name.c_str(),
                         study.variants[static_cast<std::size_t>(key.second)].name.c_str(), count);

        // Counts the pending tasks of each data set. One with nothing pending stays at 0 and is
        // not announced, since no task of it ever finishes here.
        std::vector<int> leftPerData(study.data.size(), 0);
        for (const StudyTask& task : pending) ++leftPerData[static_cast<std::size_t>(task.data)];
        ProgressBar bar("study " + study.name, static_cast<long>(pending.size()), a->progress);
        // Guards the bar, the done count and the counts per data set, since tasks running at once
        // may finish together.
        std::mutex lock;
        long done = 0;
        const auto onDone = [&](const StudyTask& task, const StudyTaskResult&) {
            const std::lock_guard<std::mutex> guard(lock);
            bar.update(++done, "tasks");
            // Reaches 0 exactly once, with the last pending task of the data set. The bar is
            // cleared first, so that the message gets a line of its own, and is then drawn again
            // with the same count.
            if (--leftPerData[static_cast<std::size_t>(task.data)] == 0) {
                bar.clear();
                std::fprintf(stderr, "data set %s: done\n", study.data[static_cast<std::size_t>(task.data)].name.c_str());
                bar.update(done, "tasks");
            }
        };
        try {
            // The callback refers to local variables of this runner, so these must stay alive
            // until the call returns.
            runStudyTasks(plan, pending, a->jobs, onDone);
        } catch (const StudyError& e) {
            throw Failure(e.what());
        }
        bar.finish();
        // A shard stops here, because the tasks of the others may still be unfinished and the
        // results need them all.
        if (shard) {
            std::fprintf(stderr, "shard %s: done; once every shard has run, 'arbo study %s' writes the results\n",
                         a->shard.c_str(), a->file.c_str());
            return 0;
        }
        try {
            // A new plan is built after the run, as the first one dates from before the tasks were
            // done.
            const StudyPlan finished(study);
            writeResults(study, finished, a->alpha);
        } catch (const StudyError& e) {
            throw Failure(e.what());
        }
        return 0;
    };
}

}  // namespace arbo::cli
