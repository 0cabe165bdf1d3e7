#pragma once
// Controller of the main window: shows the run settings in the fields made from the table of
// run options (RunOptionForm), reads them back into one ARBO_PopulationSettings, and hands the work to a RunWorker, whose
// results it draws as they arrive. Settings, the reading options of each file, the output
// folder, recent files and the window's geometry are kept in QSettings.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "RunOptionForm.hpp"
#include "RunWorker.hpp"
#include "engine/util/ARBO_Messages.hpp"
#include "facade/ARBO_Requests.hpp"

class QFileDialog;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMessageBox;
class QProgressBar;
class ExperimentDialog;
class ReadingOptionsDialog;
class ReportDialog;
class TreeDialog;
class QTimer;
class QProcess;
class QWidget;

namespace Ui {
class MainWindow;
}

class Front_End : public QObject {
    Q_OBJECT

    // Declared first: ARBO refers to its facade.
    std::unique_ptr<RunWorker> worker_;

public:
    explicit Front_End(QObject* parent = nullptr);
    // Stops a run after its current generation (an experiment after its current fold run) and
    // waits for the worker.
    ~Front_End() override;

    Front_End(const Front_End&) = delete;
    Front_End& operator=(const Front_End&) = delete;

    // The worker's facade; touched here only while the worker is idle.
    ARBO_Engine_Wrapper& ARBO;

    // The run settings as last read from the fields (and shown by UI_setup).
    ARBO_PopulationSettings runSettings;
    // The reading options of the loaded file (each file's own are kept with it, see
    // readingOptionsFor).
    ARBO_ReadOptions readOptions;

    // Best fitness of the first cycle drawn since the graphs were cleared; -1 until taken.
    float fitnessGraphFirstVal = -1.0f;
    // True when the next run has to set up a new population.
    bool makeNewPopulation = true;

    // The main window; owned here, shown by the caller.
    QMainWindow* window() const;
    // True from the start of a run or an experiment until its last result has arrived.
    bool isBusy() const { return worker_->busy(); }
    const RunWorker& worker() const { return *worker_; }
    // The seed of the current population (or of the last experiment), when one was used.
    std::optional<unsigned> usedSeed() const { return usedSeed_; }
    // The reading options remembered for `path` (the defaults for a file never opened).
    ARBO_ReadOptions readingOptionsFor(const QString& path) const;
    // At most one redraw of the graphs and the generation report per this many milliseconds
    // while a run goes on; everything is drawn at its end.
    void setRedrawInterval(int milliseconds);
    // The one-off start-up options (--out, --cycles, --seed): shown and used, never stored.
    void applyStartupOptions(const QString& outputDirectory, std::optional<std::int32_t> cycles,
                             std::optional<unsigned> seed);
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
    // The fields of the run options, one per single-run row of ARBO_RunOptions.
    const RunOptionForm& runOptionForm() const { return *form_; }

public slots:
    void UI_setup();
    // Shows a non-modal open dialog; a confirmed file goes on to the reading options.
    void doOpen();
    // Reads a file with the reading options remembered for it.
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
    // Shows the best tree as text and, when Graphviz is installed, as a picture.
    void showBestTree();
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
    // After the best tree's view holds its picture (or the reason it has none).
    void treeShown();

private:
    // Forgets the population (if any), the graphs and the shown results: they belong to the old
    // data or the old population.
    void discardPopulationAndResults();

    // Reads the fields that apply into `settings`; "" or the sentence naming the bad field.
    QString readParameters(ARBO_PopulationSettings& settings);
    // The seed field: none when empty; "" or the sentence saying what is wrong.
    QString readSeed(std::optional<unsigned>& seed) const;
    void markFields();
    void styleFields();
    void populationReady(bool validation);
    void applyGeneration(const RunWorker::Generation& update);
    void finishRun(const RunWorker::RunOutcome& outcome);
    void finishExperiment(const RunWorker::ExperimentOutcome& outcome);
    void redraw();
    void updateCommandStates();
    void updateLegends();
    void showBusyIndicator(int maximum);
    void hideBusyIndicator();
    void showStatus(const QString& text, int timeoutMs = 0);
    // A status that must not be lost: errors and files written also go to the messages view.
    void showNotice(const QString& text);
    void addMessage(const QString& text);
    void engineMessage(const QString& line);
    // Calls `call` on the GUI thread: at once from it, queued from another.
    void onGuiThread(std::function<void()> call);
    void loadSettings();
    void rememberFile(const QString& path, const ARBO_ReadOptions& options);
    void updateRecentMenu();
    void updateTitle();
    void confirmClose();
    void showDataDescription();
    void beginExperiment(ARBO_ExperimentRequest request);
    // Why `options` do not fit the data read from `name` (the command line's checks), or "".
    static QString readingProblem(const ARBO_Data& data, const ARBO_ReadOptions& options, const QString& name);

    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<Ui::MainWindow> ui_;
    RunOptionForm* form_ = nullptr;  // the run options' fields, a child of the window
    // Children of the window, which deletes them.
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* outputDialog_ = nullptr;
    QFileDialog* graphsDialog_ = nullptr;
    ReadingOptionsDialog* readingDialog_ = nullptr;
    ExperimentDialog* experimentDialog_ = nullptr;
    ReportDialog* reportDialog_ = nullptr;
    TreeDialog* treeDialog_ = nullptr;
    QProcess* treeDrawing_ = nullptr;  // Graphviz drawing the best tree; a child of this
    QMessageBox* closeQuestion_ = nullptr;
    QMessageBox* experimentQuestion_ = nullptr;
    QProgressBar* busyIndicator_ = nullptr;
    QTimer* redrawTimer_ = nullptr;
    // Where the keyboard was before the commands were disabled for a run.
    QPointer<QWidget> focusBeforeBusy_;

    bool dataUsable_ = false;
    bool closeWhenIdle_ = false;
    bool redrawPending_ = false;
    bool resultsOfRunShown_ = false;
    std::int32_t runTarget_ = 0;
    std::int32_t populationGeneration_ = 0;
    std::int32_t runStartGeneration_ = 0;
    std::optional<unsigned> usedSeed_;
    // Start-up options hold for their session only: the stored values are saved back.
    std::optional<std::int32_t> oneOffCycles_;
    std::int32_t storedCycles_ = 0;
    std::optional<QString> oneOffOutputDirectory_;
    QString storedOutputDirectory_;
    QString pendingGenerationInfo_;
    QString bestTreeText_;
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
};
