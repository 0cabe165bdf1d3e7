/*
 * Runs the main window: it turns clicks, menu actions and edited fields into commands for an
 * engine that a RunWorker drives, and shows what comes back. A command checks its input first,
 * then changes state, then starts the worker; progress and the end arrive as signals that fill
 * graphs, reports and the status bar. While the worker is busy, commands that would touch the
 * engine return early, so the data, the population and the output folder stay put during a run.
 * The flag makeNewPopulation decides whether Go sets up a population or continues the present one,
 * and with it which fields can be edited.
 */
#include "Front_End.hpp"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSvgGenerator>
#include <QTemporaryFile>
#include <QThread>
#include <QKeyEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <ctime>
#include <limits>
#include <iostream>
#include <sstream>
#include <utility>

#include "Dialogs.hpp"
#include "GraphView.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "ui_MainWindow.h"

namespace {

// Also bounds the stored reading options, since rememberFile drops those of files no longer in the
// list.
constexpr int kRecentFiles = 8;

// The name is escaped because the label receives HTML; the non-breaking space keeps the coloured
// square on the same line as its name.
QString legendEntry(const QColor& color, const QString& text) {
    return QStringLiteral("<span style=\"color:%1; font-size:large\">&#9632;</span>&nbsp;%2")
        .arg(color.name(), text.toHtmlEscaped());
}

// Position k ties colour, name and visibility of a series together, so a hidden series vanishes
// from the legend as well as from the graph.
QString legend(const GraphView& view) {
    const QColor colors[] = {view.color1, view.color2, view.color3};
    QStringList entries;
    for (std::size_t k = 0; k < 3; ++k) {
        if (view.shown[k]) entries << legendEntry(colors[k], view.names[k]);
    }
    return entries.join(QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"));
}

// Okabe-Ito vermillion: the fitness graph's test accuracy.
QColor testAccuracyColor() { return QColor::fromRgb(213, 94, 0); }

// Paths go to the engine through QFile::encodeName; this is the way back for display.
QString nativePath(const std::string& path) { return QDir::toNativeSeparators(QFile::decodeName(path.c_str())); }

// The keys must match those in optionsFromVariant. The format is not stored, because openPathWith
// derives it from the file name again.
QVariantMap optionsToVariant(const ARBO_ReadOptions& options) {
    QVariantList ignored;
    for (std::int32_t column : options.ignoredColumns) ignored << column;
    return {{QStringLiteral("separator"), QString(QLatin1Char(options.separator))},
            {QStringLiteral("classColumn"), options.classIndex},
            {QStringLiteral("header"), options.header},
            {QStringLiteral("ignoredColumns"), ignored}};
}

// Tolerates damaged or partial settings: a separator that is not one ASCII character leaves the
// default in place, a class column below -1 becomes -1, and negative ignored columns are dropped.
ARBO_ReadOptions optionsFromVariant(const QVariantMap& stored) {
    ARBO_ReadOptions options;
    const QString separator = stored.value(QStringLiteral("separator"), QStringLiteral(",")).toString();
    if (separator.size() == 1 && separator.at(0).unicode() < 128) options.separator = separator.at(0).toLatin1();
    options.classIndex = std::max(-1, stored.value(QStringLiteral("classColumn"), -1).toInt());
    options.header = stored.value(QStringLiteral("header"), false).toBool();
    for (const QVariant& v : stored.value(QStringLiteral("ignoredColumns")).toList()) {
        if (v.toInt() >= 0) options.ignoredColumns.push_back(v.toInt());
    }
    return options;
}

// The reading options as earlier versions kept them, one key each in a group.
QVariantMap legacyReading(QSettings& store) {
    // The group must be ended again before returning, since the caller goes on reading top-level
    // keys from the same store.
    store.beginGroup(QStringLiteral("reading"));
    QVariantMap stored;
    for (const QString& key : store.childKeys()) stored.insert(key, store.value(key));
    store.endGroup();
    return stored;
}

}  // namespace

// Wires the whole window once. The worker has to exist before ARBO, which is taken from it, and
// the form rows have to exist before the tab order and the event filters are set, because both
// walk over the fields found at that moment. Stored settings are loaded last, when the fields they
// fill are there; UI_setup then puts the run settings into the form.
Front_End::Front_End(QObject* parent)
    : QObject(parent),
      worker_(std::make_unique<RunWorker>()),
      ARBO(worker_->engine()),
      window_(std::make_unique<QMainWindow>()),
      ui_(std::make_unique<Ui::MainWindow>()),
      messageBuffer_([this](std::string line) {
          // Runs on whichever thread wrote the line. The text is copied into the call, so it
          // outlives the buffer when the call is queued for the window's thread.
          const QString text = QString::fromLocal8Bit(line.c_str()).trimmed();
          if (!text.isEmpty()) onGuiThread([this, text] { engineMessage(text); });
      }) {
    ui_->setupUi(window_.get());

    // Reports are tables of numbers: monospace, a point smaller so a result line fits.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui_->dataAttributesScrollView->setFont(fixed);
    ui_->messagesView->setFont(fixed);
    // The size is lowered only above 8 points, which also leaves alone a font whose size is given
    // in pixels and reports -1.
    if (fixed.pointSizeF() > 8.0) fixed.setPointSizeF(fixed.pointSizeF() - 1.0);
    ui_->generationInfoOutputField->setFont(fixed);
    ui_->resultsInfoOutputField->setFont(fixed);

    GraphView& sizes = *ui_->graphViewSize;
    sizes.axes = true;
    sizes.xTitle = tr("generation");
    // The names are in the order of graphPoints1 to graphPoints3, which applyGeneration fills.
    sizes.names = {tr("best tree"), tr("average tree"), tr("maximum size setting")};
    sizes.title = ui_->sizeGraphGroup->title();
    GraphView& fitness = *ui_->graphViewFitness;
    fitness.axes = true;
    fitness.xTitle = tr("generation");
    fitness.color2 = testAccuracyColor();
    fitness.names = {tr("best fitness"), tr("test accuracy"), tr("internal validation accuracy")};
    fitness.title = ui_->fitnessGraphGroup->title();
    updateLegends();

    busyIndicator_ = new QProgressBar(window_.get());
    busyIndicator_->setObjectName(QStringLiteral("busyIndicator"));
    busyIndicator_->setMaximumWidth(220);
    busyIndicator_->setTextVisible(false);
    busyIndicator_->hide();
    ui_->statusbar->addPermanentWidget(busyIndicator_);

    // The run options' rows go above the seed; the tab order follows the form.
    form_ = new RunOptionForm(ui_->parameterLayout, 0, ui_->evolutionGroup);
    connect(form_, &RunOptionForm::edited, this, &Front_End::markFields);
    QWidget* previous = nullptr;
    for (const RunOptionForm::Field& field : form_->fields()) {
        // Links each input to the one before it, and the last of them to the seed field below.
        if (previous != nullptr) QWidget::setTabOrder(previous, field.input());
        previous = field.input();
    }
    if (previous != nullptr) QWidget::setTabOrder(previous, ui_->seedField);

    // A button and its menu action lead to the same slot, so both obey the same checks. Either
    // pointer may be null for a command that has just one of them.
    const auto bind = [this](QPushButton* button, QAction* action, void (Front_End::*slot)()) {
        if (button != nullptr) connect(button, &QPushButton::clicked, this, slot);
        if (action != nullptr) connect(action, &QAction::triggered, this, slot);
    };
    bind(ui_->openButton, ui_->actionOpen, &Front_End::doOpen);
    bind(ui_->goButton, ui_->actionGo, &Front_End::go);
    bind(ui_->stopButton, ui_->actionStop, &Front_End::stop);
    bind(ui_->clearGraphsButton, ui_->actionClearGraphs, &Front_End::clearGraphs);
    bind(ui_->clearPopulationButton, ui_->actionClearPopulation, &Front_End::clearPopulation);
    bind(ui_->exportTreeButton, ui_->actionExportTreeToDot, &Front_End::exportTreeToDot);
    bind(ui_->runExperimentButton, ui_->actionRunExperiment, &Front_End::runExperiment);
    bind(ui_->showTreeButton, ui_->actionShowTree, &Front_End::showBestTree);
    bind(ui_->chooseOutputDirectoryButton, ui_->actionChooseOutputDirectory, &Front_End::chooseOutputDirectory);
    bind(nullptr, ui_->actionSaveGraphs, &Front_End::chooseGraphsFile);
    bind(nullptr, ui_->actionAbout, &Front_End::showAbout);
    // Quit closes the window instead of ending the program, so that the close handling in
    // eventFilter can ask about a run and save the settings.
    connect(ui_->actionQuit, &QAction::triggered, window_.get(), &QWidget::close);
    ui_->actionStop->setShortcutContext(Qt::WindowShortcut);
    window_->installEventFilter(this);

    // This validator stops at the range of int and serves to block wrong characters. Whether the
    // text is a seed is decided by ARBO_parseSeed in markFields and readSeed.
    ui_->seedField->setValidator(new NumberValidator(true, ui_->seedField));
    connect(ui_->seedField, &QLineEdit::textChanged, this, &Front_End::markFields);

    // The results pane takes what the user gives it on a small screen.
    ui_->resultsSplitter->setStretchFactor(0, 3);
    ui_->resultsSplitter->setStretchFactor(1, 3);
    ui_->resultsSplitter->setStretchFactor(2, 2);
    ui_->reportsSplitter->setStretchFactor(0, 2);
    ui_->reportsSplitter->setStretchFactor(1, 3);

    // A selection box changes under the wheel only when it has the focus, so scrolling the
    // panel never changes a setting.
    for (const RunOptionForm::Field& field : form_->fields()) {
        if (field.box == nullptr) continue;
        // Strong focus comes by Tab or click but not by the wheel; together with the filter it
        // keeps a passing wheel from changing a selection.
        field.box->setFocusPolicy(Qt::StrongFocus);
        field.box->installEventFilter(this);
    }
    // The window's shortcuts work from every text field too (a field would take Ctrl+E as
    // "end of line").
    for (QWidget* field : window_->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(field) != nullptr || qobject_cast<QPlainTextEdit*>(field) != nullptr)
            field->installEventFilter(this);
    }

    // Graphs and the generation report are redrawn at a bounded rate while a run goes on.
    redrawTimer_ = new QTimer(this);
    // At 100 ms the graphs are drawn about ten times a second at most, however fast generations
    // arrive.
    redrawTimer_->setInterval(100);
    connect(redrawTimer_, &QTimer::timeout, this, &Front_End::redraw);

    connect(worker_.get(), &RunWorker::populationReady, this, &Front_End::populationReady);
    connect(worker_.get(), &RunWorker::generationDone, this, &Front_End::applyGeneration);
    connect(worker_.get(), &RunWorker::runEnded, this, &Front_End::finishRun);
    connect(worker_.get(), &RunWorker::experimentEnded, this, &Front_End::finishExperiment);
    connect(worker_.get(), &RunWorker::experimentProgress, this, [this](const QString& block, int done, int total) {
        // After a cancel request late progress is dropped, so the status bar keeps saying that the
        // experiment is being cancelled.
        if (worker_->stopRequested()) return;
        busyIndicator_->setRange(0, total);
        busyIndicator_->setValue(done);
        showStatus(tr("Experiment: %1, fold run %2 of %3 (Esc cancels)").arg(block).arg(done).arg(total));
    });
    connect(worker_.get(), &RunWorker::experimentReportLine, this, [this](const QString& line) {
        if (reportDialog_ != nullptr) reportDialog_->view()->appendPlainText(line);
    });

    // The engine's messages (rejected lines, warnings) go to the messages view.
    ui_->messagesView->setMaximumBlockCount(1000);
    // Installed once the messages view exists, because from here on engine output is sent there.
    messageSink_ = std::make_unique<arbo::messages::ScopedSink>(messageStream_);

    loadSettings();
}

Front_End::~Front_End() {
    // The thread ends before the message sink and the window it reports to go.
    worker_->shutDown();
    // A drawing still under way reports to no one.
    if (treeDrawing_ != nullptr) {
        treeDrawing_->disconnect(this);
        treeDrawing_->kill();
        // Gives the killed process up to a second to end before its QProcess is destroyed along
        // with this object.
        treeDrawing_->waitForFinished(1000);
    }
}

QMainWindow* Front_End::window() const { return window_.get(); }

// Tries the documents folder, then the application's data folder, then the home folder, as a
// location that cannot be determined comes back empty. It merely forms a name;
// prepareOutputDirectory creates the folder when something is to be written.
QString Front_End::defaultOutputDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) base = QDir::homePath();
    return QDir::cleanPath(base + QStringLiteral("/ARBO"));
}

// Reads what saveSettings wrote, and replaces values that cannot be used by defaults. The run
// settings land in runSettings and not in the form, which UI_setup fills later.
void Front_End::loadSettings() {
    QSettings store;
    store.beginGroup(QStringLiteral("run"));
    // Each option under the key it always had; a value that is not one of its option's keeps the default.
    const ARBO_PopulationSettings s = RunOptionForm::load(store, ARBO_PopulationSettings{});
    const QString seed = store.value(QStringLiteral("seed")).toString();
    store.endGroup();
    // A damaged store gives the defaults rather than a window that cannot run.
    runSettings = s.validate().empty() ? s : ARBO_PopulationSettings{};
    // An empty seed is valid and means that one is chosen at Go; stored text that is no seed is
    // ignored.
    if (seed.isEmpty() || ARBO_parseSeed(seed)) ui_->seedField->setText(seed);

    readOptions = optionsFromVariant(store.value(QStringLiteral("reading")).toMap().isEmpty()
                                         ? legacyReading(store)
                                         : store.value(QStringLiteral("reading")).toMap());

    const QString folder = store.value(QStringLiteral("outputDirectory"), defaultOutputDirectory()).toString();
    // Set on the engine directly, without the test for a writable folder; that test comes before
    // each command that writes.
    ARBO.setOutputDirectory(QFile::encodeName(folder).toStdString());
    recentFiles_ = store.value(QStringLiteral("recentFiles")).toStringList();
    const QByteArray geometry = store.value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty()) window_->restoreGeometry(geometry);
    updateRecentMenu();
    updateTitle();
}

// Called when the window really closes. It starts from the settings of the last run and lays the
// fields' values over them, so edits made after that run are kept too.
void Front_End::saveSettings() {
    QSettings store;
    ARBO_PopulationSettings s = runSettings;
    readParameters(s);  // what the fields hold, where they hold a number
    // A start-up option applies to that session only: the stored value stays.
    if (oneOffCycles_ && s.generations == *oneOffCycles_) s.generations = storedCycles_;
    store.beginGroup(QStringLiteral("run"));
    RunOptionForm::save(store, s);
    store.setValue(QStringLiteral("seed"), ui_->seedField->text().trimmed());
    store.endGroup();
    // Removing the name takes the older group of single keys with it, so legacyReading has nothing
    // left to find once the map is stored.
    store.remove(QStringLiteral("reading"));
    store.setValue(QStringLiteral("reading"), optionsToVariant(readOptions));
    const QString folder = QFile::decodeName(ARBO.outputDirectory().c_str());
    // A folder given at start-up is not made permanent: while it is still the current one, the
    // folder known before it is written back. If the user has chosen another since, that choice is
    // stored.
    store.setValue(QStringLiteral("outputDirectory"),
                   oneOffOutputDirectory_ && folder == *oneOffOutputDirectory_ ? storedOutputDirectory_ : folder);
    store.setValue(QStringLiteral("recentFiles"), recentFiles_);
    store.setValue(QStringLiteral("geometry"), window_->saveGeometry());
}

// Handles three events for the watched widgets: closing the window, the wheel over a selection
// box, and keys that a text field would claim before the window's shortcuts. Returning true ends
// the event here; whatever is not handled goes on to QObject.
bool Front_End::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        if (isBusy()) {
            // A busy window refuses to close and asks instead. Once the user has agreed, further
            // attempts are refused without a second question until the work ends.
            event->ignore();
            if (!closeWhenIdle_) confirmClose();
            return true;
        }
        // Reached when nothing is running, whether the user closed the window or finishRun and
        // finishExperiment closed it after a stop.
        saveSettings();
    }
    if (event->type() == QEvent::Wheel) {
        // Over a selection box without the focus the wheel scrolls the panel.
        if (auto* box = qobject_cast<QComboBox*>(watched); box != nullptr && !box->hasFocus()) {
            event->ignore();
            // The event is sent on to the scroll area by hand, because the box would otherwise
            // take it as a change of its selection.
            QCoreApplication::sendEvent(ui_->parameterScrollArea->viewport(), event);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // A text field claims keys such as Ctrl+E (end of line); the window's own shortcuts win.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* action : window_->findChildren<QAction*>()) {
            if (action->shortcut().isEmpty() || action->shortcut() != pressed) continue;
            if (pressed == QKeySequence(Qt::Key_Escape)) break;  // Esc stays the field's (and the dialogs')
            return true;  // not accepted: the shortcut fires
        }
    }
    return QObject::eventFilter(watched, event);
}

// The question does not block: open() returns at once and the run goes on behind it. The box is
// built once and reused, with its text set anew for a run or an experiment.
void Front_End::confirmClose() {
    if (closeQuestion_ == nullptr) {
        closeQuestion_ = new QMessageBox(QMessageBox::Question, tr("Quit ARBO"), QString(),
                                         QMessageBox::Yes | QMessageBox::No, window_.get());
        closeQuestion_->setObjectName(QStringLiteral("closeQuestion"));
        closeQuestion_->setDefaultButton(QMessageBox::No);
        connect(closeQuestion_, &QMessageBox::finished, this, [this](int answer) {
            // The work may have ended while the question stood open; a Yes then does nothing and
            // the window stays.
            if (answer != QMessageBox::Yes || !isBusy()) return;
            // Set before the stop is requested, because the handler of the run's end looks at this
            // flag to decide whether to close the window.
            closeWhenIdle_ = true;
            worker_->requestStop();
            showStatus(tr("Stopping, then closing\u2026"));
        });
    }
    const bool experimenting = worker_->state() == RunWorker::State::experimenting;
    closeQuestion_->setText(experimenting ? tr("An experiment is running. Cancel it and quit?")
                                          : tr("A run is in progress. Stop it after this generation and quit?"));
    closeQuestion_->setInformativeText(experimenting
                                           ? tr("The report so far is saved in the output folder.")
                                           : tr("The plot data written so far stays in the output folder."));
    closeQuestion_->open();
}

// Brings the window to its initial state from the settings loaded by the constructor. It fills the
// form first, since markFields and updateCommandStates judge what the fields hold.
void Front_End::UI_setup() {
    form_->show(runSettings);

    ui_->graphViewSize->clearSeries();
    ui_->graphViewFitness->clearSeries();
    // The value -1 means that no generation has been drawn yet; applyGeneration then takes the
    // next best fitness as the base of the graph.
    fitnessGraphFirstVal = -1.0f;
    ui_->graphViewSize->update();
    ui_->graphViewFitness->update();

    ui_->outputDirectoryField->setText(nativePath(ARBO.outputDirectory()));
    ui_->outputDirectoryField->setToolTip(tr("Plot data, DOT files, graphs and experiment reports are written here"));
    markFields();
    updateCommandStates();
    showStatus(tr("Open a data file to begin."));
}

// Opens a chain of non-blocking dialogs: choosing a file opens the reading options, and accepting
// those calls openPathWith. The dialogs are built once, so their connections are made once as
// well.
void Front_End::doOpen() {
    if (isBusy()) return;
    if (openDialog_ == nullptr) {
        openDialog_ = new QFileDialog(window_.get(), tr("Open data file"));
        openDialog_->setObjectName(QStringLiteral("openDialog"));
        openDialog_->setFileMode(QFileDialog::ExistingFile);
        openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
        openDialog_->setNameFilter(tr("Data files (*.DATA *.data *.arff *.csv);;All files (*)"));
        // Read-only: no new folders from this dialog.
        openDialog_->setOption(QFileDialog::ReadOnly, true);
        connect(openDialog_, &QFileDialog::fileSelected, this, [this](const QString& path) {
            if (readingDialog_ == nullptr) {
                readingDialog_ = new ReadingOptionsDialog(window_.get());
                connect(readingDialog_, &QDialog::accepted, this, [this] {
                    // The dialog has already refused options it cannot use, so an empty result is
                    // not expected here and is simply passed over.
                    if (auto options = readingDialog_->options()) openPathWith(readingDialog_->file(), *options);
                });
            }
            readingDialog_->setFile(path);
            // The options this file was read with before; a new file starts from the defaults.
            readingDialog_->setOptions(readingOptionsFor(path));
            readingDialog_->open();
        });
    }
    // Starts in the folder of the open file, or else in that of the latest recent one; value(0)
    // gives an empty text when the list is empty.
    const QString last = dataPath_.isEmpty() ? recentFiles_.value(0) : dataPath_;
    if (!last.isEmpty()) openDialog_->setDirectory(QFileInfo(last).absolutePath());
    openDialog_->open();
}

// Skips the options dialog: the remembered options apply, or the defaults for a file not opened
// before.
void Front_End::openPath(const QString& path) { openPathWith(path, readingOptionsFor(path)); }

ARBO_ReadOptions Front_End::readingOptionsFor(const QString& path) const {
    // The absolute path is the key, as it is in rememberFile, so the same file is found when it is
    // given by a relative path.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QVariantMap files = QSettings().value(QStringLiteral("readingByFile")).toMap();
    const auto found = files.constFind(absolute);
    return found == files.constEnd() ? ARBO_ReadOptions{} : optionsFromVariant(found->toMap());
}

// Returns the reason why the options do not fit the data, or an empty text. Two counts are used:
// ignored columns refer to the file's own columns, the class column to those that remain. With 5
// columns and 0 and 3 ignored, the first may be 0 to 4 and the class 0 to 2.
QString Front_End::readingProblem(const ARBO_Data& data, const ARBO_ReadOptions& options, const QString& name) {
    if (data.instances.empty()) return {};  // nothing to hold the options against
    const std::int64_t columns = data.columnCount;
    for (const std::int32_t column : options.ignoredColumns) {
        if (column >= columns)
            return tr("there is no column %1 to ignore: %2 has %3 columns (0 to %4)")
                .arg(column)
                .arg(name)
                .arg(columns)
                .arg(columns - 1);
    }
    if (options.classIndex >= 0 && options.classIndex >= data.attributeCount)
        return tr("the class column %1 is outside the %2 columns of %3 that remain after the ignored ones (0 to %4)")
            .arg(options.classIndex)
            .arg(data.attributeCount)
            .arg(name)
            .arg(data.attributeCount - 1);
    // A negative class index means the last column of the file, so ignoring that column would
    // silently turn another one into the class.
    if (options.classIndex < 0 && columns > 0) {
        for (const std::int32_t column : options.ignoredColumns) {
            if (column == columns - 1)
                return tr("ignoring column %1 leaves out the class, the last column of %2: choose the class column")
                    .arg(column)
                    .arg(name);
        }
    }
    return {};
}

// The file is read into a separate object and checked before anything loaded is replaced, so a
// refusal leaves the current data, population and graphs as they were. A file that passes is
// adopted even when it is empty or unreadable; dataUsable_ then keeps Go and the experiment from
// using it.
void Front_End::openPathWith(const QString& path, const ARBO_ReadOptions& options) {
    if (isBusy()) {
        showStatus(tr("A file can be opened once the current run has ended."));
        return;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString name = QFileInfo(absolute).fileName();
    // The reader's messages (rejected lines) arrive here directly: it runs on this thread.
    const int messagesBefore = messageCount_;
    // The format follows the file name, as on the command line; an ARFF file names its columns.
    ARBO_ReadOptions used = options;
    used.format = ARBO_Data::formatOf(QFile::encodeName(absolute).toStdString());
    if (used.format == ARBO_Data::Format::arff) {
        // Changed in the working copy alone; the options as chosen are the ones kept in
        // readOptions and remembered for the file.
        used.separator = ',';
        used.header = false;
    }
    auto read = std::make_unique<ARBO_Data>(
        QFile::encodeName(absolute).toStdString(),
        ARBO_Data::Layout{used.separator, used.ignoredColumns, used.classIndex, used.header, used.format});
    // The engine reports rejected lines through the message sink, and engineMessage counts them: 3
    // before and 5 after mean 2 rejected. This needs onGuiThread to deliver directly, which it
    // does on the window's own thread.
    const int rejected = messageCount_ - messagesBefore;

    // Options that do not fit the file are refused before anything loaded is given up.
    if (const QString problem = readingProblem(*read, used, name); !problem.isEmpty()) {
        showNotice(tr("%1 was not opened: %2.").arg(name, problem));
        return;
    }

    readOptions = options;
    ARBO.adoptData(std::move(read), QFile::encodeName(absolute).toStdString());
    // What belonged to the file before goes with it.
    makeNewPopulation = true;
    // The flag is already set, so the engine's population is deleted only if there still is one;
    // graphs and reports are cleared either way.
    discardPopulationAndResults();

    dataPath_ = absolute;
    ui_->dataPathTextField->setText(QDir::toNativeSeparators(absolute));
    ui_->dataPathTextField->setToolTip(QDir::toNativeSeparators(absolute));
    const QString attributes = QString::fromStdString(ARBO.dataAttributesCountText.get());
    const QString instances = QString::fromStdString(ARBO.dataInstancesCountText.get());
    ui_->dataAttributesTextField->setText(attributes);
    ui_->dataInstancesTextField->setText(instances);
    showDataDescription();

    const QString separator = options.separator == '\t'  ? tr("Tab")
                              : options.separator == ' ' ? tr("Space")
                                                         : QString(QLatin1Char(options.separator));
    const bool hasInstances = instances.toLongLong() > 0;
    const std::string readError = ARBO.data ? ARBO.data->readError : std::string();
    // Needs at least one instance, two columns (an attribute and the class) and no read error. Go
    // and the experiment both test this flag.
    dataUsable_ = hasInstances && attributes.toLongLong() >= 2 && readError.empty();
    // The cases run from the most specific cause to the most general, and the first that fits is
    // shown. A missing file also has no instances, so it has to be caught before that test.
    if (!QFileInfo(absolute).isFile()) {
        showNotice(tr("%1 could not be opened: there is no such file.").arg(name));
    } else if (!QFileInfo(absolute).isReadable()) {
        showNotice(tr("%1 could not be opened: it cannot be read.").arg(name));
    } else if (!readError.empty()) {
        showNotice(tr("%1 could not be read: %2").arg(name, QString::fromStdString(readError)));
    } else if (!hasInstances) {
        showNotice(tr("No instances could be read from %1 (it is empty, or no line has the values of the first).")
                       .arg(name));
    } else if (!dataUsable_ && options.ignoredColumns.empty()) {
        // A single column with nothing ignored points to a wrong separator, which is why the
        // message names it; with ignored columns the next case blames those instead.
        showNotice(tr("%1 has only one column with the separator \u201c%2\u201d: a data set needs at least one "
                      "attribute and the class. Open it again with another separator.")
                       .arg(name, separator));
    } else if (!dataUsable_) {
        showNotice(tr("%1 keeps %2 column(s) once the ignored columns are left out: a data set needs at least one "
                      "attribute and the class.")
                       .arg(name, attributes));
    } else if (rejected > 0) {
        showStatus(tr("Opened %1: %2 attributes, %3 instances; %4 lines rejected (see the messages).")
                       .arg(name, attributes, instances)
                       .arg(rejected));
    } else {
        showStatus(tr("Opened %1: %2 attributes, %3 instances.").arg(name, attributes, instances));
    }
    // Only a file that opened goes into Open recent, with the options it was read with.
    if (dataUsable_) rememberFile(absolute, options);
    updateTitle();
    updateCommandStates();
}

void Front_End::showDataDescription() {
    // Per column: its name (the class last), how many rows hold each value, and the values.
    const ARBO_Data& data = *ARBO.data;
    QString text;
    const auto columns = static_cast<std::size_t>(std::max<std::int64_t>(data.attributeCount, 0));
    // Bounded by the column count and by the number of value maps, so data that has fewer maps
    // than columns is still described as far as it goes.
    for (std::size_t a = 0; a < columns && a < data.intToStringMaps.size(); ++a) {
        const bool isClass = a + 1 == columns;
        const bool named = a < data.attributeNames.size();
        const QString name = named ? QString::fromStdString(data.attributeNames[a]) : QString();
        const QString label = isClass ? (named ? tr("class %1").arg(name) : tr("class"))
                                      : QStringLiteral("%1 %2").arg(a).arg(named ? name : tr("attribute"));
        // One counter per value, indexed by the value's code. If a column has "no" as 0 and "yes"
        // as 1, and its rows hold 0, 1, 1, the counters end as 1 and 2.
        std::vector<long long> counts(data.intToStringMaps[a].size(), 0);
        for (const Instance& row : data.instances) {
            // A short row or a code outside the counters is not counted. A negative code turns
            // into a huge unsigned number and fails the same comparison.
            if (a < row.size() && static_cast<std::size_t>(row[a]) < counts.size()) ++counts[row[a]];
        }
        QStringList values;
        QStringList rows;
        for (const auto& [code, value] : data.intToStringMaps[a]) {
            values << QString::fromStdString(value);
            rows << QString::number(code >= 0 && static_cast<std::size_t>(code) < counts.size() ? counts[code] : 0);
        }
        text += tr("%1 (%2 values; rows %3): %4\n")
                    .arg(label)
                    .arg(values.size())
                    .arg(rows.join(QStringLiteral(", ")))
                    .arg(values.join(QStringLiteral(", ")));
    }
    ui_->dataAttributesScrollView->setPlainText(text);
}

void Front_End::rememberFile(const QString& path, const ARBO_ReadOptions& options) {
    // Removing before prepending moves a known file to the front instead of listing it twice.
    recentFiles_.removeAll(path);
    recentFiles_.prepend(path);
    while (recentFiles_.size() > kRecentFiles) recentFiles_.removeLast();
    QSettings store;
    QVariantMap files = store.value(QStringLiteral("readingByFile")).toMap();
    files.insert(path, optionsToVariant(options));
    // Only the files Open recent still lists keep their options.
    for (const QString& known : files.keys()) {
        // The loop runs over the copied key list from keys(), so entries can be taken out of the
        // map meanwhile.
        if (!recentFiles_.contains(known)) files.remove(known);
    }
    store.setValue(QStringLiteral("readingByFile"), files);
    updateRecentMenu();
}

// Rebuilds the menu from the list after each change. Each action holds its own copy of the path,
// because rememberFile rearranges the list.
void Front_End::updateRecentMenu() {
    QMenu* menu = ui_->menuRecentFiles;
    menu->clear();
    for (const QString& path : recentFiles_) {
        QAction* action = menu->addAction(QDir::toNativeSeparators(path));
        connect(action, &QAction::triggered, this, [this, path] { openPath(path); });
    }
    menu->setEnabled(!recentFiles_.isEmpty() && !isBusy());
}

void Front_End::updateTitle() {
    const QString base = tr("ARBO \u2014 decision trees by genetic programming");
    window_->setWindowTitle(dataPath_.isEmpty() ? base : QFileInfo(dataPath_).fileName() + QStringLiteral(" \u2014 ") + base);
}

// Returns the first problem as text, or an empty text when the fields could be read; go() shows
// the text, while saveSettings ignores it.
QString Front_End::readParameters(ARBO_PopulationSettings& settings) {
    // Settings of the population are read only for a new one.
    return form_->read(settings, makeNewPopulation);
}

// An empty field is not an error: seed stays unset and the caller falls back on the clock. A
// problem text is returned only for something typed that is not a seed.
QString Front_End::readSeed(std::optional<unsigned>& seed) const {
    const QString text = ui_->seedField->text().trimmed();
    seed.reset();
    if (text.isEmpty()) return {};
    seed = ARBO_parseSeed(text);
    if (!seed) return tr("The seed is a whole number from 0 to %1, not \u201c%2\u201d.")
                   .arg(std::numeric_limits<unsigned>::max())
                   .arg(text);
    return {};
}

// Compares each field's validity with the state stored on it and acts only on a change, then
// restyles the fields. It runs on each edit, and once more when a command refuses its input.
void Front_End::markFields() {
    std::vector<QLineEdit*> edits = form_->edits();
    edits.push_back(ui_->seedField);
    for (QLineEdit* edit : edits) {
        // The seed is judged by its own parser: 3000000000 is a seed, although the field's
        // validator, limited to int, does not call it acceptable.
        const bool valid = edit == ui_->seedField ? edit->text().trimmed().isEmpty() || ARBO_parseSeed(edit->text())
                                                  : edit->hasAcceptableInput();
        if (edit->property("invalid").toBool() == !valid) continue;
        // The original tooltip is kept at the first change, before a hint replaces it, so that it
        // can be put back when the field becomes valid.
        if (!edit->property("plainToolTip").isValid()) edit->setProperty("plainToolTip", edit->toolTip());
        edit->setProperty("invalid", !valid);
        // The seed field does not belong to the form, so the search gives null for it and the hint
        // is worded without a table row.
        const RunOptionForm::Field* field = form_->find(edit);
        const QString hint = field != nullptr ? tr("Needs %1: Go names this field")
                                                    .arg(QString::fromStdString(field->row->allowed()))
                                              : tr("Not a seed: Go names this field");
        edit->setToolTip(valid ? edit->property("plainToolTip").toString() : hint);
    }
    styleFields();
}

void Front_End::styleFields() {
    // Invalid fields are red; fields a population has locked look locked, not editable.
    std::vector<QLineEdit*> edits = form_->edits();
    edits.push_back(ui_->seedField);
    for (QLineEdit* edit : edits) {
        QString style;
        // Invalid comes before locked, so a field that is both shows red.
        if (edit->property("invalid").toBool()) {
            style = QStringLiteral("QLineEdit { background: #ffd7d7; }");
        } else if (edit->isReadOnly()) {
            style = QStringLiteral("QLineEdit { background: palette(window); color: palette(placeholder-text); }");
        }
        // Setting a style sheet makes Qt restyle the widget, so an unchanged one is left alone.
        if (edit->styleSheet() != style) edit->setStyleSheet(style);
    }
}

// Tests everything first and changes state afterwards: fields, seed, combined settings, data,
// memory, sizes of the parts and the output folder. Any refusal returns with the graphs, reports
// and population untouched. After that it either prepares a new population or continues the
// present one, and hands the work to the worker.
void Front_End::go() {
    if (isBusy()) return;
    ARBO_PopulationSettings settings = runSettings;
    QString problem = readParameters(settings);
    std::optional<unsigned> seed;
    // The seed matters only when a population is set up, so a continued run does not complain
    // about it.
    if (problem.isEmpty() && makeNewPopulation) problem = readSeed(seed);
    if (!problem.isEmpty()) {
        // The fields are marked first because the loop below finds the one to focus by that mark;
        // it skips fields that are not visible.
        markFields();
        for (QLineEdit* edit : window_->findChildren<QLineEdit*>()) {
            if (edit->property("invalid").toBool() && edit->isVisibleTo(window_.get())) {
                edit->setFocus();
                break;
            }
        }
        showStatus(problem);
        return;
    }
    // The fields may be fine one by one and still not fit together, so the settings are tested as
    // a whole too.
    const std::string invalid = settings.validate();
    if (!invalid.empty()) {
        showStatus(QString::fromStdString(invalid));
        return;
    }
    if (makeNewPopulation && !dataUsable_) {
        showStatus(dataPath_.isEmpty() ? tr("Open a data file with instances before starting a run.")
                                       : tr("%1 holds no data to learn from: open a data file with instances, at "
                                            "least one attribute and the class.")
                                             .arg(QFileInfo(dataPath_).fileName()));
        return;
    }
    if (makeNewPopulation) {
        // Refused before anything is touched: the plot data and the graphs stay as they are.
        const std::string tooLarge = ARBO.populationMemoryProblem(settings.populationSize);
        if (!tooLarge.empty()) {
            QString text = QString::fromStdString(tooLarge);
            text[0] = text[0].toUpper();
            showNotice(text + QLatin1Char('.'));
            return;
        }
        // The share is tried on the data opened: both parts need at least one instance, since a
        // run learns from one and is tested on the other.
        const auto [training, test] = ARBO.partSizes(settings.trainingShare);
        if (training == 0 || test == 0) {
            const QString share = QString::number(settings.trainingShare);
            showStatus(training == 0
                           ? tr("A training share of %1 leaves no training instances: choose a larger share.").arg(share)
                           : tr("A training share of %1 leaves no test instances: choose a smaller share.").arg(share));
            return;
        }
    }
    const QString folderProblem = prepareOutputDirectory();
    if (!folderProblem.isEmpty()) {
        showNotice(folderProblem);
        return;
    }
    // From here the run will start, so the settings become the current ones; a refusal above
    // leaves the earlier ones.
    runSettings = settings;

    std::optional<ARBO_PopulationSettings> newPopulation;
    if (makeNewPopulation) {
        // The seed used is known, so the run can be repeated from the field or the command line.
        usedSeed_ = seed ? *seed : static_cast<unsigned>(std::time(nullptr));
        // The seed has to be set before the worker sets up the population. With an empty field it
        // comes from the clock, and the status bar shows which one was taken.
        ARBO.setSeed(usedSeed_);
        newPopulation = settings;
        // A new population: the graphs start with it.
        populationGeneration_ = 0;
        // Must come before the worker starts, as clearGraphs does nothing while busy, and after
        // the generation count is reset, from which it takes the first x value.
        clearGraphs();
        ui_->generationInfoOutputField->clear();
        ui_->resultsInfoOutputField->clear();
        resultsOfRunShown_ = false;
        bestTreeText_.clear();
        // Cleared before the set-up has succeeded; finishRun sets it back if the set-up fails.
        makeNewPopulation = false;
        populationGeneration_ = 0;
    }
    // The worker counts cycles within a run. Keeping the start lets a continued population go on
    // counting: from 50, cycle 12 is generation 62.
    runStartGeneration_ = populationGeneration_;
    runTarget_ = settings.generations;
    // Taken before the controls are disabled, because a disabled widget loses the focus.
    focusBeforeBusy_ = QApplication::focusWidget();
    // An empty newPopulation tells the worker to continue the one it has.
    worker_->startRun(runTarget_, newPopulation);
    updateCommandStates();
    if (newPopulation) {
        // Set-up of a large population takes a while; the window stays live meanwhile.
        showBusyIndicator(0);
        showStatus(tr("Setting up a population of %1 (seed %2)\u2026").arg(settings.populationSize).arg(*usedSeed_));
    } else {
        showBusyIndicator(runTarget_);
        showStatus(tr("Running %1 generations\u2026 (Esc stops)").arg(runTarget_));
    }
    redrawTimer_->start();
}

// Marks the end of the set-up: the bar changes from indeterminate to the number of generations,
// and the third fitness series is shown or hidden for this population.
void Front_End::populationReady(bool validation) {
    // The validation accuracy only for a population that keeps a validation part.
    ui_->graphViewFitness->shown[2] = validation;
    updateLegends();
    showBusyIndicator(runTarget_);
    // If the user asked to stop during the set-up, the message about stopping is left in place.
    if (!worker_->stopRequested()) showStatus(tr("Running %1 generations\u2026 (Esc stops)").arg(runTarget_));
}

// Merely asks; the worker ends the generation or fold run it is in, and finishRun or
// finishExperiment does the rest. Esc in the report view arrives here too.
void Front_End::stop() {
    if (!isBusy()) return;
    worker_->requestStop();
    showStatus(worker_->state() == RunWorker::State::experimenting ? tr("Cancelling after this fold run\u2026")
                                                                   : tr("Stopping after this generation\u2026"));
}

// Adds one point to each series and notes that something changed. Drawing is left to redraw(), so
// a fast run is not slowed by its graphs.
void Front_End::applyGeneration(const RunWorker::Generation& update) {
    GraphView& sizes = *ui_->graphViewSize;
    // The size limit is drawn only when one is set.
    if (sizes.shown[2] != (update.maxTreeSize > 0.0)) {
        sizes.shown[2] = update.maxTreeSize > 0.0;
        updateLegends();
    }
    sizes.graphPoints1.push_back(static_cast<float>(update.treeSizeBest));
    sizes.graphPoints2.push_back(static_cast<float>(update.treeSizeAverage));
    sizes.graphPoints3.push_back(static_cast<float>(update.maxTreeSize));

    const float best = static_cast<float>(update.fitnessBest);
    // The first best fitness becomes the base for all three series, which are drawn relative to it
    // and raised by 0.05. With a base of 0.70, a best of 0.70 is drawn at 0.05, a best of 0.75 at
    // 0.10 and a test accuracy of 0.60 at -0.05.
    if (fitnessGraphFirstVal == -1.0f) fitnessGraphFirstVal = best;

    GraphView& fitness = *ui_->graphViewFitness;
    fitness.graphPoints1.push_back(best - fitnessGraphFirstVal + 0.05f);
    fitness.graphPoints2.push_back(static_cast<float>(update.testAccuracy) - fitnessGraphFirstVal + 0.05f);
    fitness.graphPoints3.push_back(static_cast<float>(update.internalValidationAccuracy) - fitnessGraphFirstVal +
                                   0.05f);
    // Replaces a report not yet shown, so between two redraws just the latest one survives, while
    // the graph points are all kept.
    pendingGenerationInfo_ = update.generationInfo;
    // The population's count, as its report gives it, and the run's share of it.
    populationGeneration_ = runStartGeneration_ + update.cycle;
    // Drawn by the redraw timer, at a bounded rate: the points are all kept.
    redrawPending_ = true;
}

// Called by the timer, and once by finishRun so that the last generations are shown. Without new
// data it returns at once.
void Front_End::redraw() {
    if (!redrawPending_) return;
    redrawPending_ = false;
    ui_->graphViewSize->update();
    ui_->graphViewFitness->update();
    // A null text means no report is waiting, so the view is not filled again with the same one.
    if (!pendingGenerationInfo_.isNull()) {
        ui_->generationInfoOutputField->setPlainText(pendingGenerationInfo_);
        pendingGenerationInfo_ = QString();
    }
    const std::int32_t done = populationGeneration_ - runStartGeneration_;
    // Capped at the bar's maximum, which is still 0 while the set-up is shown as indeterminate.
    busyIndicator_->setValue(std::min(done, busyIndicator_->maximum()));
    if (!worker_->stopRequested() && worker_->state() == RunWorker::State::running) {
        showStatus(tr("Generation %1 (%2 of %3 in this run; Esc stops)")
                       .arg(populationGeneration_)
                       .arg(done)
                       .arg(runTarget_));
    }
}

// Applies options for this session and remembers the values they displace, so that saveSettings
// can tell a start-up value from one the user chose later.
void Front_End::applyStartupOptions(const QString& outputDirectory, std::optional<std::int32_t> cycles,
                                    std::optional<unsigned> seed) {
    if (!outputDirectory.isEmpty()) {
        storedOutputDirectory_ = QFile::decodeName(ARBO.outputDirectory().c_str());
        setOutputDirectory(outputDirectory);
        // Read back from the engine instead of using the argument, because setOutputDirectory
        // makes the path absolute and cleans it, and saveSettings compares with that form.
        oneOffOutputDirectory_ = QFile::decodeName(ARBO.outputDirectory().c_str());
    }
    if (cycles) {
        storedCycles_ = runSettings.generations;
        oneOffCycles_ = cycles;
        // Written into the field alone; go() reads it from there like typed input and checks it
        // the same way.
        form_->find("generations")->edit->setText(QString::number(*cycles));
    }
    if (seed) ui_->seedField->setText(QString::number(*seed));
}

void Front_End::setRedrawInterval(int milliseconds) { redrawTimer_->setInterval(milliseconds); }

// Handles all four ways a run can end. It shows the last generations, frees the controls, returns
// the focus and words the outcome. Signals and a pending close come last, when the window is
// consistent again.
void Front_End::finishRun(const RunWorker::RunOutcome& outcome) {
    redrawTimer_->stop();
    redraw();
    using End = RunWorker::RunOutcome::End;
    const QString seedNote = usedSeed_ ? tr("seed %1").arg(*usedSeed_) : QString();
    // A stopped or failed run has no final results, so the results pane is filled only after a
    // complete one.
    if (outcome.end == End::finished) {
        ui_->resultsInfoOutputField->setPlainText(outcome.results + tr("\nPopulation of %1 generations, %2 (the seed field repeats it).\n")
                                                                        .arg(populationGeneration_)
                                                                        .arg(seedNote));
        resultsOfRunShown_ = true;
    }
    if (!outcome.bestTree.isEmpty()) bestTreeText_ = outcome.bestTree;
    hideBusyIndicator();
    updateCommandStates();
    updateLegends();
    // The keyboard goes back where it was, not to the first field enabled again.
    if (focusBeforeBusy_ && focusBeforeBusy_->isEnabled()) focusBeforeBusy_->setFocus();
    else if (ui_->goButton->isVisible()) ui_->goButton->setFocus();
    switch (outcome.end) {
        case End::setUpFailed:
            // No population came into being, so the flag that go() cleared is set again, and a
            // second update unlocks the fields.
            makeNewPopulation = true;
            updateCommandStates();
            showNotice(outcome.error.isEmpty() ? tr("The population could not be set up.") : outcome.error);
            break;
        case End::failed:
            // The error is joined to the sentence that follows: one ending in a full stop stays as
            // it is, another gets a semicolon.
            showNotice(tr("Stopped at generation %1: %2 Go continues the population.")
                           .arg(populationGeneration_)
                           .arg(outcome.error.endsWith(QLatin1Char('.')) ? outcome.error : outcome.error + QLatin1Char(';')));
            break;
        case End::stopped:
            showStatus(tr("Stopped at generation %1, after %2 of %3 in this run (%4); Go continues the population.")
                           .arg(populationGeneration_)
                           .arg(outcome.done)
                           .arg(runTarget_)
                           .arg(seedNote));
            break;
        case End::finished:
            showStatus(tr("Run finished at generation %1 (%2); plot data in %3.")
                           .arg(populationGeneration_)
                           .arg(seedNote)
                           .arg(nativePath(ARBO.plotDataPath())));
            break;
    }
    // An open tree view would otherwise go on showing the tree from before this run.
    if (treeDialog_ != nullptr && treeDialog_->isVisible()) showBestTree();
    emit runFinished();
    if (closeWhenIdle_) {
        // The flag is cleared before closing; the close event then finds the worker idle and saves
        // the settings.
        closeWhenIdle_ = false;
        window_->close();
    }
}

void Front_End::clearGraphs() {
    if (isBusy()) return;
    ui_->graphViewSize->clearSeries();
    ui_->graphViewFitness->clearSeries();
    // A continued population draws on from its next generation.
    ui_->graphViewSize->firstX = populationGeneration_ + 1;
    ui_->graphViewFitness->firstX = populationGeneration_ + 1;
    // The next generation sets a new base for the fitness graph, since the points drawn against
    // the old one are gone.
    fitnessGraphFirstVal = -1.0f;
    ui_->graphViewSize->update();
    ui_->graphViewFitness->update();
}

// Used when the data or its results are replaced, by opening a file or starting an experiment. The
// caller must have checked that nothing runs, as the engine's population is deleted at once. The
// count is reset before clearGraphs, so the graphs begin at generation 1.
void Front_End::discardPopulationAndResults() {
    if (!makeNewPopulation || ARBO.population) {
        ARBO.reset_cycleCount();
        ARBO.population_delete();
        makeNewPopulation = true;
    }
    populationGeneration_ = 0;
    bestTreeText_.clear();
    resultsOfRunShown_ = false;
    clearGraphs();
    ui_->generationInfoOutputField->clear();
    ui_->resultsInfoOutputField->clear();
}

// Drops the population but leaves the graphs and reports on view; go() clears them when the next
// one is set up. The settings and the seed can be edited again afterwards.
void Front_End::clearPopulation() {
    if (isBusy() || makeNewPopulation) return;
    ARBO.reset_cycleCount();
    ARBO.population_delete();
    makeNewPopulation = true;
    populationGeneration_ = 0;
    updateCommandStates();
    showStatus(tr("Population cleared; the next run sets up a new one with the settings shown."));
}

// Returns why the folder cannot be used, or an empty text. A missing folder is created along with
// its parents. Commands that write call this before they change anything.
QString Front_End::prepareOutputDirectory() {
    const QString folder = QFile::decodeName(ARBO.outputDirectory().c_str());
    const QString shown = QDir::toNativeSeparators(folder);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) return tr("The output folder %1 is a file, not a folder: choose another.").arg(shown);
    if (!info.exists()) {
        if (!QDir().mkpath(folder)) {
            return tr("The output folder %1 does not exist and cannot be created: choose another.").arg(shown);
        }
        addMessage(tr("Created the output folder %1.").arg(shown));
    }
    // Creating a real file shows whether writing works, which permission flags alone do not tell
    // on all file systems. The temporary file is removed when probe goes out of scope.
    QTemporaryFile probe(folder + QStringLiteral("/.arbo-write-test-XXXXXX"));
    if (!probe.open()) {
        return tr("The output folder %1 cannot be written (%2): choose another.").arg(shown, probe.errorString());
    }
    return {};
}

void Front_End::exportTreeToDot() {
    if (isBusy()) return;
    if (makeNewPopulation) {
        showStatus(tr("There is no tree to export yet: run the evolution first."));
        return;
    }
    const QString problem = prepareOutputDirectory();
    if (!problem.isEmpty()) {
        showNotice(problem);
        return;
    }
    // The engine's own error text is preferred; the general advice is used when it gives none.
    if (const arbo::Outcome written = ARBO.exportTreeToDot(); !written) {
        const std::string& error = written.error();
        showNotice(!error.empty() ? QString::fromStdString(error)
                                  : tr("The best tree could not be written whole into %1: check the folder's space "
                                       "and permissions.")
                                        .arg(nativePath(ARBO.outputDirectory())));
        return;
    }
    showNotice(tr("Best tree written to %1 (treeLarge.dot, treeSmall.dot, treeVisual.dot, treeTrafficTrain.dot, "
                  "treeTrafficTest.dot).")
                   .arg(nativePath(ARBO.outputDirectory())));
}

// Shows the text at once and adds the picture when Graphviz is done. Each early return below still
// leaves the text on view, with a note in place of the picture.
void Front_End::showBestTree() {
    if (isBusy()) return;
    if (makeNewPopulation || !ARBO.population) {
        showStatus(tr("There is no tree to show yet: run the evolution first."));
        return;
    }
    if (treeDialog_ == nullptr) {
        treeDialog_ = new TreeDialog(window_.get());
        // Makes a shortcut of the Quit action work while this dialog has the focus.
        treeDialog_->addAction(ui_->actionQuit);
    }
    treeDialog_->setWindowTitle(tr("Best tree at generation %1").arg(populationGeneration_));
    const QString text = QString::fromStdString(ARBO.bestTreeText());
    treeDialog_->show();
    treeDialog_->raise();

    // The picture is Graphviz's drawing of the treeLarge.dot form, made in a private folder by
    // a dot of its own, so a large tree never holds up the window.
    if (treeDrawing_ != nullptr) {
        // Disconnected before it is killed: the handlers below use treeDrawing_, which by then
        // would point to the next drawing.
        treeDrawing_->disconnect(this);
        treeDrawing_->kill();
        treeDrawing_->deleteLater();
        treeDrawing_ = nullptr;
    }
    // Shared with the handler of the finished signal, so the folder with the DOT file lasts as
    // long as the process may read it. On the early returns below it is removed at once.
    auto scratch = std::make_shared<QTemporaryDir>();
    const QString dotPath = scratch->path() + QStringLiteral("/tree.dot");
    std::string error;
    if (!scratch->isValid() || !ARBO.writeBestTreeDot(QFile::encodeName(dotPath).toStdString(), &error)) {
        treeDialog_->setTree(text, {}, tr("No picture: the tree could not be written for Graphviz (%1).")
                                           .arg(QString::fromStdString(error)));
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("dot")).isEmpty()) {
        treeDialog_->setTree(text, {}, tr("No picture: Graphviz's dot is not installed (Debian package graphviz)."));
        return;
    }
    treeDialog_->setTree(text, {}, tr("Drawing the tree\u2026"));
    treeDrawing_ = new QProcess(this);
    connect(treeDrawing_, &QProcess::finished, this, [this, scratch, text](int code, QProcess::ExitStatus status) {
        const QByteArray svg = treeDrawing_->readAllStandardOutput();
        // An exit code of 0 is not enough by itself; a crash or an empty output also counts as no
        // picture.
        const bool drawn = status == QProcess::NormalExit && code == 0 && !svg.isEmpty();
        treeDialog_->setTree(text, drawn ? svg : QByteArray(),
                             drawn ? QString() : tr("No picture: Graphviz could not draw the tree."));
        // Deleted later because this code runs inside a signal of that very process.
        treeDrawing_->deleteLater();
        treeDrawing_ = nullptr;
        emit treeShown();
    });
    connect(treeDrawing_, &QProcess::errorOccurred, this, [this, text](QProcess::ProcessError problem) {
        // After a failed start no finished signal follows, so it is dealt with here. Other errors
        // are passed over, since finished reports the end of a process that did start.
        if (problem != QProcess::FailedToStart) return;
        treeDialog_->setTree(text, {}, tr("No picture: Graphviz's dot could not be started."));
        treeDrawing_->deleteLater();
        treeDrawing_ = nullptr;
        emit treeShown();
    });
    // The arguments go to the program as a list, without a shell, so spaces in the path need no
    // quoting. The SVG comes back on standard output.
    treeDrawing_->start(QStringLiteral("dot"), {QStringLiteral("-Tsvg"), dotPath});
}

void Front_End::runExperiment() {
    if (isBusy()) return;
    if (!dataUsable_) {
        showStatus(tr("Open a data file with instances before running the experiment."));
        return;
    }
    if (experimentDialog_ == nullptr) {
        experimentDialog_ = new ExperimentDialog(window_.get());
        // The request is built when the dialog is accepted, so it reflects the fields at that
        // moment.
        connect(experimentDialog_, &QDialog::accepted, this,
                [this] { startExperiment(experimentDialog_->request()); });
    }
    experimentDialog_->open();
}

// Checks again what runExperiment checked, because it can be reached without the dialog. It asks
// for consent when a population or the results of a finished run would be lost, and otherwise
// starts directly.
void Front_End::startExperiment(ARBO_ExperimentRequest request) {
    if (isBusy()) return;
    if (!dataUsable_) {
        showStatus(tr("Open a data file with instances before running the experiment."));
        return;
    }
    // The experiment starts from the file's rows and its own seed; the population it would
    // replace is given up only when the user says so.
    if (makeNewPopulation && !resultsOfRunShown_) {
        beginExperiment(std::move(request));
        return;
    }
    if (experimentQuestion_ == nullptr) {
        experimentQuestion_ = new QMessageBox(QMessageBox::Question, tr("Run experiment"), QString(),
                                              QMessageBox::Yes | QMessageBox::Cancel, window_.get());
        experimentQuestion_->setObjectName(QStringLiteral("experimentQuestion"));
        experimentQuestion_->setDefaultButton(QMessageBox::Cancel);
        experimentQuestion_->button(QMessageBox::Yes)->setText(tr("&Run experiment"));
    }
    // The box is reused, and an earlier question left a connection holding its own request;
    // without this, one Yes would also call beginExperiment for the old one.
    experimentQuestion_->disconnect(this);
    // The lambda is mutable so that the request it owns can be moved on to beginExperiment.
    connect(experimentQuestion_, &QMessageBox::finished, this, [this, request = std::move(request)](int answer) mutable {
        if (answer == QMessageBox::Yes) beginExperiment(std::move(request));
    });
    experimentQuestion_->setText(makeNewPopulation
                                     ? tr("The experiment's report replaces the results shown.")
                                     : tr("The experiment replaces the population (generation %1), its graphs and "
                                          "its results.")
                                           .arg(populationGeneration_));
    experimentQuestion_->setInformativeText(tr("Export the tree or save the graphs first to keep them."));
    experimentQuestion_->open();
}

// Repeats the idle check, as the question before it does not block the window. Seed and folder are
// tested before the population is discarded, so a refusal costs nothing.
void Front_End::beginExperiment(ARBO_ExperimentRequest request) {
    if (isBusy()) return;
    std::optional<unsigned> seed;
    if (const QString problem = readSeed(seed); !problem.isEmpty()) {
        markFields();
        showStatus(problem);
        return;
    }
    const QString problem = prepareOutputDirectory();
    if (!problem.isEmpty()) {
        showNotice(problem);
        return;
    }
    QDir().mkpath(QFileInfo(QFile::decodeName(ARBO.experimentPlotDataPath().c_str())).absolutePath());
    discardPopulationAndResults();
    updateCommandStates();

    // The report and the results are kept as files in the output folder, under one time stamp.
    experimentStamp_ = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString folder = QFile::decodeName(ARBO.outputDirectory().c_str());
    lastResultsPath_ = folder + QStringLiteral("/experiment-") + experimentStamp_ + QStringLiteral(".csv");
    // The same stamp names the results file here and the report file in finishExperiment, so the
    // two can be matched.
    request.resultsCsv = QFile::encodeName(lastResultsPath_).toStdString();
    request.dataName = QFile::encodeName(QDir::toNativeSeparators(dataPath_)).toStdString();
    // A seed is always named, so the report can be repeated from it.
    usedSeed_ = seed ? *seed : static_cast<unsigned>(std::time(nullptr));
    request.seed = usedSeed_;
    focusBeforeBusy_ = QApplication::focusWidget();
    // Copied out because the request is moved to the worker before the status text needs them.
    const int times = request.times;
    const int folds = request.folds;
    worker_->startExperiment(std::move(request));
    updateCommandStates();
    showBusyIndicator(0);
    showStatus(tr("Running the cross-validation experiment (%1 \u00d7 %2 folds, seed %3)\u2026 (Esc cancels)")
                   .arg(times)
                   .arg(folds)
                   .arg(*usedSeed_));

    // The report view fills as the report is written; Esc there cancels as in the window.
    if (reportDialog_ == nullptr) {
        reportDialog_ = new ReportDialog(window_.get());
        reportDialog_->addAction(ui_->actionQuit);
        connect(reportDialog_, &ReportDialog::cancelRequested, this, &Front_End::stop);
    }
    reportDialog_->setEscapeCancels(true);
    // Starts with an empty text; lines from the worker are then appended one by one.
    reportDialog_->setReport(tr("Experiment report (running)"), QString());
    reportDialog_->show();
}

// Completes the report with a failure note and the seed, saves it and shows the whole text in
// place of the lines gathered so far. It serves finished, failed and cancelled experiments alike.
void Front_End::finishExperiment(const RunWorker::ExperimentOutcome& outcome) {
    QString text = outcome.report;
    if (!outcome.failure.isEmpty()) text += tr("\n-- The experiment failed: %1\n").arg(outcome.failure);
    // The seed is part of the saved report, so that it can be repeated (a serial report does
    // not name it itself).
    if (usedSeed_) text += tr("-- seed %1 (the seed field or --seed repeats this experiment)\n").arg(*usedSeed_);
    ui_->resultsInfoOutputField->setPlainText(text);
    // An experiment's report does not count as results of a run, so starting another experiment
    // needs no question; its report is kept as a file.
    resultsOfRunShown_ = false;
    hideBusyIndicator();
    updateCommandStates();
    if (focusBeforeBusy_ && focusBeforeBusy_->isEnabled()) focusBeforeBusy_->setFocus();
    if (!outcome.failure.isEmpty()) addMessage(tr("The experiment failed: %1").arg(outcome.failure));

    // The report is kept as a file in the output folder, whole or not at all.
    const QString folder = QFile::decodeName(ARBO.outputDirectory().c_str());
    const QString path = folder + QStringLiteral("/experiment-") + experimentStamp_ + QStringLiteral(".txt");
    const std::string written = ARBO_writeFileAtomically(QFile::encodeName(path).toStdString(), text.toStdString());
    QString saved;
    // An empty return means that the file was written; otherwise it holds the reason, and
    // lastReportPath_ is cleared so that it names no file that is missing.
    if (written.empty()) {
        lastReportPath_ = path;
        saved = tr("report saved as %1").arg(QDir::toNativeSeparators(path));
    } else {
        lastReportPath_.clear();
        saved = tr("the report could not be saved: %1").arg(QString::fromStdString(written));
    }
    // The table of results may be absent, for instance if nothing was written before a cancel, so
    // it is mentioned only when it exists.
    if (QFileInfo::exists(lastResultsPath_)) {
        saved += tr(", results as %1").arg(QDir::toNativeSeparators(lastResultsPath_));
    } else {
        lastResultsPath_.clear();
    }

    if (reportDialog_ == nullptr) reportDialog_ = new ReportDialog(window_.get());
    reportDialog_->setEscapeCancels(false);
    reportDialog_->setReport(outcome.cancelled ? tr("Experiment report (cancelled)") : tr("Experiment report"), text);
    // When the window is about to close, the report is not brought up; the file holds it.
    if (!closeWhenIdle_) {
        reportDialog_->show();
        reportDialog_->raise();
    }
    showNotice(outcome.cancelled ? tr("Experiment cancelled; %1.").arg(saved) : tr("Experiment finished; %1.").arg(saved));
    emit experimentFinished();
    if (closeWhenIdle_) {
        closeWhenIdle_ = false;
        window_->close();
    }
}

void Front_End::chooseOutputDirectory() {
    if (isBusy()) return;
    if (outputDialog_ == nullptr) {
        outputDialog_ = new QFileDialog(window_.get(), tr("Choose output folder"));
        outputDialog_->setObjectName(QStringLiteral("outputDirectoryDialog"));
        outputDialog_->setFileMode(QFileDialog::Directory);
        outputDialog_->setOption(QFileDialog::ShowDirsOnly, true);
        connect(outputDialog_, &QFileDialog::fileSelected, this, &Front_End::setOutputDirectory);
    }
    outputDialog_->setDirectory(QFile::decodeName(ARBO.outputDirectory().c_str()));
    outputDialog_->open();
}

// Accepts a folder even if it cannot be used yet, and says so in the note; prepareOutputDirectory
// refuses it later if nothing has changed. A relative path is resolved against the current
// directory.
void Front_End::setOutputDirectory(const QString& path) {
    if (isBusy()) {
        showStatus(tr("The output folder can be changed once the current command has ended."));
        return;
    }
    if (path.isEmpty()) return;
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    ARBO.setOutputDirectory(QFile::encodeName(folder).toStdString());
    ui_->outputDirectoryField->setText(QDir::toNativeSeparators(folder));
    const QFileInfo info(folder);
    QString note;
    if (info.exists() && !info.isDir()) {
        note = tr("%1 is a file, not a folder: nothing can be written there.").arg(QDir::toNativeSeparators(folder));
    } else if (!info.exists()) {
        note = tr("%1 does not exist yet; it is created when something is written.").arg(QDir::toNativeSeparators(folder));
    } else {
        QTemporaryFile probe(folder + QStringLiteral("/.arbo-write-test-XXXXXX"));
        note = probe.open() ? tr("Output folder: %1.").arg(QDir::toNativeSeparators(folder))
                            : tr("%1 cannot be written (%2): choose another folder before a run.")
                                  .arg(QDir::toNativeSeparators(folder), probe.errorString());
    }
    // The present population keeps running with the new folder, so the rest of its plot data is
    // written there.
    if (!makeNewPopulation) note += tr(" The plot data of this population continues there.");
    showNotice(note);
}

// Draws both graphs at a fixed size, independent of the window. A base of "graphs" with the format
// "png" gives graphs-size.png and graphs-fitness.png. Returns an empty text on success and
// otherwise the first problem; if the second file fails, the first has already been written.
QString Front_End::saveGraphs(const QString& basePath, const QString& format) {
    const QString extension = format.toLower();
    if (extension != QStringLiteral("png") && extension != QStringLiteral("svg")) {
        return tr("Graphs are saved as PNG or SVG, not %1.").arg(format);
    }
    const std::pair<const GraphView*, QString> graphs[] = {{ui_->graphViewSize, QStringLiteral("size")},
                                                           {ui_->graphViewFitness, QStringLiteral("fitness")}};
    QStringList written;
    for (const auto& [view, name] : graphs) {
        const QString path = basePath + QLatin1Char('-') + name + QLatin1Char('.') + extension;
        const QSize canvas(900, 420);
        // The picture is made in memory first, so the file is touched only when it is complete.
        QByteArray bytes;
        if (extension == QStringLiteral("png")) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!view->renderImage(canvas, true).save(&buffer, "PNG")) return tr("The %1 graph could not be drawn.").arg(name);
        } else {
            QBuffer buffer(&bytes);
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(canvas);
            svg.setViewBox(QRect(QPoint(0, 0), canvas));
            svg.setTitle(name);
            QPainter painter(&svg);
            view->paintAll(painter, canvas, true);
            // Ending the painter makes the SVG generator finish its document; the bytes read
            // before that would be incomplete.
            painter.end();
        }
        const std::string error = ARBO_writeFileAtomically(QFile::encodeName(path).toStdString(),
                                                           std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!error.empty()) return QString::fromStdString(error);
        written << QDir::toNativeSeparators(path);
    }
    showNotice(tr("Graphs saved as %1.").arg(written.join(QStringLiteral(", "))));
    return {};
}

// Asks for a name, works out the two files it stands for, and checks for existing ones before
// saving. The dialogs do not block, so the work sits in their handlers.
void Front_End::chooseGraphsFile() {
    if (graphsDialog_ == nullptr) {
        graphsDialog_ = new QFileDialog(window_.get(), tr("Save graphs"));
        graphsDialog_->setObjectName(QStringLiteral("graphsDialog"));
        graphsDialog_->setAcceptMode(QFileDialog::AcceptSave);
        graphsDialog_->setNameFilters({tr("PNG images (*.png)"), tr("SVG drawings (*.svg)")});
        // Two files are written beside the name given (NAME-size, NAME-fitness): the dialog
        // cannot ask about those, so the window does before anything is replaced.
        graphsDialog_->setOption(QFileDialog::DontConfirmOverwrite, true);
        connect(graphsDialog_, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
            // Either the filter or the typed ending can ask for SVG; anything else becomes PNG.
            const bool svg = graphsDialog_->selectedNameFilter().contains(QStringLiteral("svg")) ||
                             chosen.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
            QString base = chosen;
            for (const char* ext : {".png", ".svg"}) {
                // Both endings have four characters. The ending is taken off so that "plot.png"
                // leads to plot-size.png and not to plot.png-size.png.
                if (base.endsWith(QLatin1String(ext), Qt::CaseInsensitive)) base.chop(4);
            }
            const QString format = svg ? QStringLiteral("svg") : QStringLiteral("png");
            QStringList existing;
            for (const char* name : {"-size.", "-fitness."}) {
                const QString path = base + QLatin1String(name) + format;
                if (QFileInfo::exists(path)) existing << QFileInfo(path).fileName();
            }
            // Holds copies of the name and the format, since the question may be answered after
            // this handler has returned.
            const auto save = [this, base, format] {
                const QString problem = saveGraphs(base, format);
                if (!problem.isEmpty()) showNotice(problem);
            };
            if (existing.isEmpty()) {
                save();
                return;
            }
            auto* question = new QMessageBox(QMessageBox::Question, tr("Save graphs"),
                                             tr("Replace %1?").arg(existing.join(tr(" and "))),
                                             QMessageBox::Yes | QMessageBox::Cancel, window_.get());
            question->setObjectName(QStringLiteral("graphsOverwriteQuestion"));
            question->setDefaultButton(QMessageBox::Cancel);
            question->button(QMessageBox::Yes)->setText(tr("&Replace"));
            // Unlike the reused dialogs, this box is made for one question and deletes itself when
            // it closes.
            question->setAttribute(Qt::WA_DeleteOnClose);
            connect(question, &QMessageBox::finished, this, [save](int answer) {
                if (answer == QMessageBox::Yes) save();
            });
            question->open();
        });
    }
    graphsDialog_->setDirectory(QFile::decodeName(ARBO.outputDirectory().c_str()));
    graphsDialog_->selectFile(QStringLiteral("graphs"));
    graphsDialog_->open();
}

// The version and the folder are escaped because the text is HTML, and a path may contain
// characters such as &.
void Front_End::showAbout() {
    auto* box = new QMessageBox(QMessageBox::Information, tr("About ARBO"),
                                tr("<b>ARBO %1</b><p>Decision trees induced by genetic programming, compared with "
                                   "ID3, pruning and k-nearest neighbours.</p><p>Output folder: %2</p>")
                                    .arg(QCoreApplication::applicationVersion().toHtmlEscaped(),
                                         nativePath(ARBO.outputDirectory()).toHtmlEscaped()),
                                QMessageBox::Ok, window_.get());
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Has to follow each change of the busy state or of makeNewPopulation, because it derives the
// controls from these two. The commands still check for themselves whether there is data or a tree
// to work on.
void Front_End::updateCommandStates() {
    const bool idle = !isBusy();
    for (QWidget* control :
         {static_cast<QWidget*>(ui_->goButton), static_cast<QWidget*>(ui_->clearGraphsButton),
          static_cast<QWidget*>(ui_->clearPopulationButton), static_cast<QWidget*>(ui_->openButton),
          static_cast<QWidget*>(ui_->exportTreeButton), static_cast<QWidget*>(ui_->runExperimentButton),
          static_cast<QWidget*>(ui_->chooseOutputDirectoryButton), static_cast<QWidget*>(ui_->showTreeButton)}) {
        control->setEnabled(idle);
    }
    for (QAction* action : {ui_->actionGo, ui_->actionClearGraphs, ui_->actionClearPopulation, ui_->actionOpen,
                            ui_->actionExportTreeToDot, ui_->actionRunExperiment, ui_->actionChooseOutputDirectory,
                            ui_->actionShowTree}) {
        action->setEnabled(idle);
    }
    ui_->stopButton->setEnabled(!idle);
    ui_->actionStop->setEnabled(!idle);
    ui_->menuRecentFiles->setEnabled(idle && !recentFiles_.isEmpty());

    // Only a new population reads these settings: while one exists they are shown, not edited.
    const bool locked = !makeNewPopulation;
    form_->setLocked(locked);
    ui_->seedField->setReadOnly(locked);
    ui_->populationLockHint->setVisible(locked);
    // Locking changes which fields are read-only, and their look depends on that.
    styleFields();
}

void Front_End::updateLegends() {
    ui_->sizeLegendLabel->setText(legend(*ui_->graphViewSize));
    ui_->fitnessLegendLabel->setText(legend(*ui_->graphViewFitness));
}

// Also used to change the range while the bar is visible, when a set-up of unknown length turns
// into counted generations.
void Front_End::showBusyIndicator(int maximum) {
    // A maximum of 0 makes the bar indeterminate.
    busyIndicator_->setRange(0, maximum);
    busyIndicator_->setValue(0);
    busyIndicator_->show();
}

void Front_End::hideBusyIndicator() { busyIndicator_->hide(); }

void Front_End::showStatus(const QString& text, int timeoutMs) {
    ui_->statusbar->showMessage(text, timeoutMs);
    // A long message is cut at the window's edge: the whole of it is a tooltip away.
    ui_->statusbar->setToolTip(text);
}

// For messages worth keeping: the status bar shows the latest text, while the messages view keeps
// a history.
void Front_End::showNotice(const QString& text) {
    showStatus(text);
    addMessage(text);
}

void Front_End::addMessage(const QString& text) { ui_->messagesView->appendPlainText(text); }

void Front_End::engineMessage(const QString& line) {
    // Counts lines from the engine alone. Notices of the window go through addMessage directly, so
    // they do not disturb the count of rejected lines in openPathWith.
    ++messageCount_;
    addMessage(line);
}

// Runs the call at once on the window's thread and queues it from any other, because widgets may
// be touched only there. The direct branch matters to openPathWith, which reads the message count
// right after the reader returns.
void Front_End::onGuiThread(std::function<void()> call) {
    if (QThread::currentThread() == thread()) {
        call();
    } else {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    }
}
