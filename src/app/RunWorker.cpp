/*
 * Runs evolution or an experiment on a background thread and reports back through signals.
 * startRun() and startExperiment() set state_ and launch the thread; the thread works on engine_,
 * emits progress, and hands its outcome to finishOnGuiThread(), which joins the thread, returns to
 * idle and announces the end. The thread does not write state_ itself but queues those changes to
 * the thread this object lives in. stop_ asks the work to end early, while shuttingDown_ also
 * suppresses the final announcement of work that was under way.
 */
#include "RunWorker.hpp"

#include <QMetaObject>
#include <exception>
#include <ostream>
#include <utility>

LineBuffer::LineBuffer(std::function<void(std::string)> deliver) : deliver_(std::move(deliver)) {}

// Sends blocks through overflow() so that line splitting happens in one place. to_int_type keeps a
// byte of value 255 distinct from eof.
std::streamsize LineBuffer::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(text[i]));
    return count;
}

LineBuffer::int_type LineBuffer::overflow(int_type c) {
    // An eof argument carries no character; returning anything but eof reports success to the
    // stream.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    line_ += ch;
    if (ch == '\n') {
        // The line is handed over with its newline. A moved-from string has unspecified contents,
        // so it is cleared before the next line; an unfinished line waits in line_.
        deliver_(std::move(line_));
        line_.clear();
    }
    return c;
}

RunWorker::RunWorker(QObject* parent) : QObject(parent) {
    // Queued signals copy their arguments between threads, which needs these types known to Qt's
    // meta-object system.
    qRegisterMetaType<RunWorker::Generation>();
    qRegisterMetaType<RunWorker::RunOutcome>();
    qRegisterMetaType<RunWorker::ExperimentOutcome>();
}

RunWorker::~RunWorker() { shutDown(); }

void RunWorker::shutDown() {
    // Set before stop_: a loop that ends because of stop_ then also sees shuttingDown_ and does
    // not go on to announce a result.
    shuttingDown_.store(true);
    stop_.store(true);
    join();
}

void RunWorker::join() {
    if (thread_.joinable()) thread_.join();
}

bool RunWorker::startRun(std::int32_t generations, std::optional<ARBO_PopulationSettings> newPopulation) {
    if (busy()) return false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    join();
    // Clears the request left by an earlier stop; otherwise the new run would end before its first
    // generation.
    stop_.store(false);
    state_ = newPopulation ? State::settingUp : State::running;
    engine_.reset_cycleCount();
    thread_ = std::thread([this, generations, newPopulation = std::move(newPopulation)]() mutable {
        runBody(generations, std::move(newPopulation));
    });
    return true;
}

bool RunWorker::startExperiment(ARBO_ExperimentRequest request) {
    if (busy()) return false;
    join();
    stop_.store(false);
    state_ = State::experimenting;
    // The engine polls the same flag that stops a run. It is a member, and the destructor joins
    // the thread, so the pointer outlives the experiment.
    request.cancel = &stop_;
    request.progress = [this](const std::string& block, int done, int total) {
        if (!stop_.load()) emit experimentProgress(QString::fromStdString(block), done, total);
    };
    thread_ = std::thread([this, request = std::move(request)]() mutable {
        // The buffer and stream live on the thread's stack, so request.report is valid only inside
        // this lambda.
        LineBuffer live([this](std::string line) {
            QString text = QString::fromLocal8Bit(line.c_str());
            if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
            emit experimentReportLine(text);
        });
        std::ostream liveReport(&live);
        request.report = &liveReport;
        ExperimentOutcome outcome;
        std::string report;
        try {
            arbo::Result<std::string> done = engine_.conductExperiment(request);
            if (done) report = std::move(done.value());
            else outcome.failure = QString::fromLocal8Bit(done.error().c_str());
        } catch (const std::exception& e) {  // out of memory
            outcome.failure = QString::fromLocal8Bit(e.what());
        }
        liveReport.flush();
        if (shuttingDown_.load()) return;
        // Cancellation is recognised by this marker in the report text, so the two must stay in
        // step. After a failure the report is empty and this is false.
        outcome.cancelled = report.find("-- cancelled") != std::string::npos;
        outcome.report = QString::fromStdString(report);
        finishOnGuiThread([this, outcome = std::move(outcome)] { emit experimentEnded(outcome); });
    });
    return true;
}

// Copies the engine's published values into one struct, which can then cross threads while the
// engine works on the next generation.
RunWorker::Generation RunWorker::published() const {
    Generation g;
    g.cycle = engine_.cyclecount.get();
    g.treeSizeBest = engine_.treeSizeBest.get();
    g.treeSizeAverage = engine_.treeSizeAverage.get();
    g.maxTreeSize = engine_.TESTmaxTreeSize.get();
    g.fitnessBest = engine_.fitnessBest.get();
    g.testAccuracy = engine_.TESTvalidationAccuracy.get();
    g.internalValidationAccuracy = engine_.TESTinternalValidationAccuracy.get();
    g.generationInfo = QString::fromStdString(engine_.currentGenerationInfoText.get());
    return g;
}

// The worker's thread: only the facade is touched here, the window only through signals.
void RunWorker::runBody(std::int32_t generations, std::optional<ARBO_PopulationSettings> newPopulation) {
    RunOutcome outcome;
    if (newPopulation) {
        if (const arbo::Outcome setUp = engine_.populationInit(*newPopulation); !setUp) {
            outcome.end = RunOutcome::End::setUpFailed;
            outcome.error = QString::fromStdString(setUp.error());
            finishOnGuiThread([this, outcome = std::move(outcome)] { emit runEnded(outcome); });
            return;
        }
        const bool validation = engine_.validationData && !engine_.validationData->empty();
        QMetaObject::invokeMethod(
            this,
            [this, validation] {
                // Queued so that state_ changes on the object's own thread, ahead of the first
                // generationDone, which is emitted later.
                state_ = State::running;
                emit populationReady(validation);
            },
            Qt::QueuedConnection);
    }
    while (!stop_.load() && engine_.cyclecount.get() < generations) {
        const std::int32_t before = engine_.cyclecount.get();
        const bool written = engine_.doEvolutionCycle();
        // A generation whose plot line could not be written is still made and drawn.
        if (engine_.cyclecount.get() > before) emit generationDone(published());
        if (!written) {
            outcome.end = RunOutcome::End::failed;
            outcome.error = QString::fromStdString(engine_.writeError.get());
            break;
        }
    }
    if (shuttingDown_.load()) return;
    outcome.done = engine_.cyclecount.get();
    // Decided by the count, not by stop_: 20 of 50 generations is stopped, but a stop arriving
    // during the 50th still counts as finished. A failed end is left alone.
    if (outcome.end == RunOutcome::End::finished && outcome.done < generations) outcome.end = RunOutcome::End::stopped;
    // A stopped run keeps its population as it is, so that Go continues from there.
    if (outcome.end == RunOutcome::End::finished) {
        engine_.performanceFeedbackOutput();
        outcome.results = QString::fromStdString(engine_.resultsInfoText.get());
    }
    outcome.bestTree = QString::fromStdString(engine_.bestTreeText());
    // Comes after outcome.done has been read, which would otherwise be lost.
    engine_.reset_cycleCount();
    finishOnGuiThread([this, outcome = std::move(outcome)] { emit runEnded(outcome); });
}

void RunWorker::finishOnGuiThread(std::function<void()> announce) {
    // Queued after every signal of this piece of work, so it arrives after all of them.
    QMetaObject::invokeMethod(
        this,
        [this, announce = std::move(announce)] {
            // Must run on the object's thread, as a thread cannot join itself. State turns idle
            // before the announcement, so a slot connected to the end signal can start the next
            // run straight away.
            join();
            state_ = State::idle;
            announce();
        },
        Qt::QueuedConnection);
}
