#pragma once
// Controller of the main window: shows the run settings in the window's fields, reads them back
// through validators into one ARBO_PopulationSettings, drives the facade, and runs the
// generations (or the experiment) on a worker thread whose results come back to the GUI thread
// as queued calls. Settings, reading options, the output folder, recent files and the window's
// geometry are kept in QSettings.
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

#include "engine/evolution/ARBO_PopulationSettings.hpp"
#include "engine/util/ARBO_Messages.hpp"
#include "experiments/ExperimentRequest.hpp"
#include "facade/ARBO_Engine_Wrapper.hpp"

class QFileDialog;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMessageBox;
class QProgressBar;
class ExperimentDialog;
class ReadingOptionsDialog;
class ReportDialog;

namespace Ui {
class MainWindow;
}

class Front_End : public QObject {
    Q_OBJECT

public:
    explicit Front_End(QObject* parent = nullptr);
    // Stops a run after its current generation (an experiment after its current fold run) and
    // waits for the worker.
    ~Front_End() override;

    Front_End(const Front_End&) = delete;
    Front_End& operator=(const Front_End&) = delete;

    ARBO_Engine_Wrapper ARBO;

    // The run settings as last read from the fields (and shown by UI_setup).
    ARBO_PopulationSettings runSettings;
    // How the next file is read.
    ARBO_ReadOptions readOptions;

    // Best fitness of the first cycle drawn since the graphs were cleared; -1 until taken.
    float fitnessGraphFirstVal = -1.0f;
    // True when the next run has to set up a new population.
    bool makeNewPopulation = true;

    // The main window; owned here, shown by the caller.
    QMainWindow* window() const;
    // True from the start of a run or an experiment until its last block has run on the GUI thread.
    bool isBusy() const { return running_ || experimenting_; }
    // The folder written into when none was chosen: ARBO under the user's documents (or data) folder.
    static QString defaultOutputDirectory();
    // "" when the output folder exists (it is created if missing) and a file can be made in it;
    // otherwise the reason, naming the folder.
    QString prepareOutputDirectory();
    // The file the latest experiment's report was saved to, "" when none.
    QString lastReportPath() const { return lastReportPath_; }
    QString lastResultsPath() const { return lastResultsPath_; }
    QStringList recentFiles() const { return recentFiles_; }
    // Generations of the current population so far, across its runs; what the status bar shows.
    std::int32_t populationGeneration() const { return populationGeneration_; }
    // Writes both graphs into `basePath`-size.EXT and `basePath`-fitness.EXT (png or svg);
    // "" on success, else the reason.
    QString saveGraphs(const QString& basePath, const QString& format);

public slots:
    void UI_setup();
    void parentSelectionPopupAction();
    void adultSelectionPopup();
    // Shows a non-modal open dialog; a confirmed file goes on to the reading options.
    void doOpen();
    // Reads a file with the current reading options.
    void openPath(const QString& path);
    void openPathWith(const QString& path, const ARBO_ReadOptions& options);
    void go();
    // Ends a run after the current generation, an experiment after the current fold run.
    void stop();
    void clearGraphs();
    void clearPopulation();
    void exportTreeToDot();
    // Shows the experiment dialog; Run starts the experiment.
    void runExperiment();
    void startExperiment(ARBO_ExperimentRequest request);
    // Shows a non-modal folder dialog; a confirmed folder goes to setOutputDirectory.
    void chooseOutputDirectory();
    void setOutputDirectory(const QString& path);
    void chooseGraphsFile();
    void showAbout();
    void saveSettings();

protected:
    // Asks before closing during a run or an experiment, then stops it and closes.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // After the final block of a run (results shown, commands enabled again), also after Stop.
    void runFinished();
    // After the experiment's report is shown (also when it was cancelled).
    void experimentFinished();

private:
    // Forgets the population (if any), the graphs and the shown results: they belong to the old
    // data or the old population.
    void discardPopulationAndResults();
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
    // A stream buffer that hands every complete line to `deliver`, on whichever thread wrote it:
    // the engine's message sink and the experiment's live report.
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

    struct NumberField {
        QLineEdit* edit;
        QLabel* label;
        bool whole;
        std::int32_t ARBO_PopulationSettings::*wholeValue;
        float ARBO_PopulationSettings::*decimalValue;
        bool newPopulationOnly;
    };

    // Reads the fields that apply into `settings`; "" or the sentence naming the bad field.
    QString readParameters(ARBO_PopulationSettings& settings);
    void markFields();
    void runLoop(std::int32_t cycles);
    void applyCycleUpdate(const CycleUpdate& update);
    void finishRun(const QString& results, bool stopped, std::int32_t done);
    void finishExperiment(const QString& report, bool cancelled, const QString& failure);
    void updateCommandStates();
    void updateLegends();
    void showBusyIndicator(int maximum);
    void hideBusyIndicator();
    void showStatus(const QString& text, int timeoutMs = 0);
    void addMessage(const QString& text);
    void engineMessage(const QString& line);
    // Calls `call` on the GUI thread: at once from it, queued from another.
    void onGuiThread(std::function<void()> call);
    void joinWorker();
    void loadSettings();
    void rememberFile(const QString& path);
    void updateRecentMenu();
    void updateTitle();
    void confirmClose();

    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<Ui::MainWindow> ui_;
    std::vector<NumberField> fields_;
    // Children of the window, which deletes them.
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* outputDialog_ = nullptr;
    QFileDialog* graphsDialog_ = nullptr;
    ReadingOptionsDialog* readingDialog_ = nullptr;
    ExperimentDialog* experimentDialog_ = nullptr;
    ReportDialog* reportDialog_ = nullptr;
    QMessageBox* closeQuestion_ = nullptr;
    QProgressBar* busyIndicator_ = nullptr;

    bool running_ = false;
    bool experimenting_ = false;
    bool dataUsable_ = false;
    bool closeWhenIdle_ = false;
    std::int32_t runTarget_ = 0;
    std::int32_t populationGeneration_ = 0;
    std::int32_t runStartGeneration_ = 0;
    QString dataPath_;
    QStringList recentFiles_;
    QString lastReportPath_;
    QString lastResultsPath_;
    QString experimentStamp_;

    int messageCount_ = 0;
    LineBuffer messageBuffer_;
    std::ostream messageStream_{&messageBuffer_};
    // Named as the engine's sink for the controller's lifetime; destroyed before the stream.
    std::unique_ptr<arbo::messages::ScopedSink> messageSink_;

    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> shuttingDown_{false};
    std::thread worker_;
};
