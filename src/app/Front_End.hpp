#pragma once
// Controller of the main window: holds the run parameters, shows them in the window's fields,
// drives the facade, and runs the generations (or the experiment) on a worker thread whose
// results come back to the GUI thread as queued calls.
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "facade/ARBO_Engine_Wrapper.hpp"

class QFileDialog;
class QMainWindow;
class QProgressBar;

namespace Ui {
class MainWindow;
}

class Front_End : public QObject {
    Q_OBJECT

public:
    explicit Front_End(QObject* parent = nullptr);
    // Stops a run between two cycles and waits for the worker; an experiment cannot be
    // interrupted and is waited for as a whole.
    ~Front_End() override;

    Front_End(const Front_End&) = delete;
    Front_End& operator=(const Front_End&) = delete;

    ARBO_Engine_Wrapper ARBO;

    // The run as the window's fields last gave it (generations: per press of the start button).
    ARBO_PopulationSettings runSettings;

    // Best fitness of the first cycle drawn since the graphs were cleared; -1 until taken.
    float fitnessGraphFirstVal = -1.0f;
    // True when the next run has to set up a new population.
    bool makeNewPopulation = true;

    // The main window; owned here, shown by the caller.
    QMainWindow* window() const;
    // True from the start of a run or an experiment until its last block has run on the GUI thread.
    bool isBusy() const { return running_ || experimenting_; }

public slots:
    void UI_setup();
    void parentSelectionPopupAction();
    void adultSelectionPopup();
    // Shows a non-modal open dialog; a confirmed file goes to openPath.
    void doOpen();
    // What a confirmed open dialog does with its file.
    void openPath(const QString& path);
    void go();
    void clearGraphs();
    void clearPopulation();
    void exportTreeToDot();
    void runExperiment();
    // Shows a non-modal folder dialog; a confirmed folder goes to setOutputDirectory.
    void chooseOutputDirectory();
    void setOutputDirectory(const QString& path);

protected:
    // Holds the window open while an experiment runs; it closes when the experiment ends.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // After the final block of a run (results shown, commands enabled again).
    void runFinished();
    // After the experiment's report is shown.
    void experimentFinished();

private:
    // Published values taken by the worker right after their cycle, so that every point drawn
    // belongs to its own generation.
    struct CycleUpdate {
        std::int32_t cycle = 0;
        double treeSizeBest = 0;
        double treeSizeAverage = 0;
        double maxTreeSize = 0;
        double fitnessBest = 0;
        double testAccuracy = 0;
        double internalValidationAccuracy = 0;
        QString generationInfo;
    };

    void readParameters();
    void runLoop(std::int32_t cycles);
    void applyCycleUpdate(const CycleUpdate& update);
    void finishRun(const QString& results);
    void finishExperiment(const QString& report);
    void updateCommandStates();
    void showBusyIndicator(int maximum);
    void hideBusyIndicator();
    void showStatus(const QString& text, int timeoutMs = 0);
    void joinWorker();

    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<Ui::MainWindow> ui_;
    // Children of the window, which deletes them.
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* outputDialog_ = nullptr;
    QProgressBar* busyIndicator_ = nullptr;

    // What the population in progress was built with.
    ARBO_PopulationSettings builtSettings_;
    bool running_ = false;
    bool experimenting_ = false;
    bool dataHasInstances_ = false;
    bool closeWhenIdle_ = false;
    std::int32_t runTarget_ = 0;

    std::atomic<bool> stopRequested_{false};
    std::thread worker_;
};
