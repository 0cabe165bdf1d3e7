#pragma once
// The window's work: setting up a population, running its generations, or running an experiment,
// on a thread of its own. The worker owns the facade (and with it the data set and the
// population), the thread and the stop flag. Results come back by value through queued signals;
// what the worker is doing is its state, which changes on the window's thread only, so the
// window never sees a worker that is "done" before its last result has arrived.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>
#include <thread>

#include "facade/ARBO_Requests.hpp"

// A stream buffer that hands every complete line to `deliver`, on whichever thread wrote it.
class LineBuffer : public std::streambuf {
public:
    explicit LineBuffer(std::function<void(std::string)> deliver);

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int_type overflow(int_type c) override;

private:
    std::function<void(std::string)> deliver_;
    std::string line_;
};

class RunWorker : public QObject {
    Q_OBJECT

public:
    enum class State { idle, settingUp, running, experimenting };

    // The published values of one generation, taken right after it so every point drawn belongs
    // to its own generation.
    struct Generation {
        std::int32_t cycle = 0;  // of this run, from 1
        double treeSizeBest = 0;
        double treeSizeAverage = 0;
        double maxTreeSize = 0;
        double fitnessBest = 0;
        double testAccuracy = 0;
        double internalValidationAccuracy = 0;
        QString generationInfo;
    };
    struct RunOutcome {
        enum class End { finished, stopped, failed, setUpFailed };
        End end = End::finished;
        std::int32_t done = 0;  // generations of this run
        QString results;        // the comparison, for a finished run
        QString bestTree;       // the best tree as text, when there is one
        QString error;          // for failed and setUpFailed
    };
    struct ExperimentOutcome {
        QString report;
        bool cancelled = false;
        QString failure;
    };

    explicit RunWorker(QObject* parent = nullptr);
    // Stops the work after its current generation (an experiment after its current fold run)
    // and waits for the thread; results still on their way are dropped.
    ~RunWorker() override;

    RunWorker(const RunWorker&) = delete;
    RunWorker& operator=(const RunWorker&) = delete;

    // The facade; the window reads and changes it only while the worker is idle.
    ARBO_Engine_Wrapper& engine() { return engine_; }
    State state() const { return state_; }
    bool busy() const { return state_ != State::idle; }
    bool stopRequested() const { return stop_.load(); }

    // Runs `generations` generations of the population; with `newPopulation` one is set up first
    // from those settings, on the worker's thread. False (and nothing started) when busy.
    bool startRun(std::int32_t generations, std::optional<ARBO_PopulationSettings> newPopulation);
    // Runs the experiment; its cancel flag is the worker's stop flag. False when busy.
    bool startExperiment(ARBO_ExperimentRequest request);
    void requestStop() { stop_.store(true); }
    // What the destructor does, for an owner that must outlive the thread's last message.
    void shutDown();

signals:
    // The new population is set up; `validation`: it keeps a validation part.
    void populationReady(bool validation);
    void generationDone(RunWorker::Generation generation);
    // The worker is idle again when these two arrive.
    void runEnded(RunWorker::RunOutcome outcome);
    void experimentProgress(QString block, int done, int total);
    void experimentReportLine(QString line);
    void experimentEnded(RunWorker::ExperimentOutcome outcome);

private:
    void runBody(std::int32_t generations, std::optional<ARBO_PopulationSettings> newPopulation);
    Generation published() const;
    // Queued to the window's thread: joins the thread, goes idle, then calls `announce`.
    void finishOnGuiThread(std::function<void()> announce);
    void join();

    ARBO_Engine_Wrapper engine_;
    State state_ = State::idle;
    std::atomic<bool> stop_{false};
    std::atomic<bool> shuttingDown_{false};
    std::thread thread_;
};

Q_DECLARE_METATYPE(RunWorker::Generation)
Q_DECLARE_METATYPE(RunWorker::RunOutcome)
Q_DECLARE_METATYPE(RunWorker::ExperimentOutcome)
