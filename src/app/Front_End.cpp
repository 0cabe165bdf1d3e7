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
#include <algorithm>
#include <iostream>
#include <sstream>
#include <utility>

#include "Dialogs.hpp"
#include "GraphView.hpp"
#include "engine/util/ARBO_AtomicFile.hpp"
#include "ui_MainWindow.h"

namespace {

constexpr int kRecentFiles = 8;

QString legendEntry(const QColor& color, const QString& text) {
    return QStringLiteral("<span style=\"color:%1; font-size:large\">&#9632;</span>&nbsp;%2")
        .arg(color.name(), text.toHtmlEscaped());
}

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

QString nativePath(const std::string& path) { return QDir::toNativeSeparators(QFile::decodeName(path.c_str())); }

}  // namespace

Front_End::Front_End(QObject* parent)
    : QObject(parent),
      window_(std::make_unique<QMainWindow>()),
      ui_(std::make_unique<Ui::MainWindow>()),
      messageBuffer_([this](std::string line) {
          const QString text = QString::fromLocal8Bit(line.c_str()).trimmed();
          if (!text.isEmpty()) onGuiThread([this, text] { engineMessage(text); });
      }) {
    ui_->setupUi(window_.get());

    // Reports are tables of numbers: monospace, a point smaller so a result line fits.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui_->dataAttributesScrollView->setFont(fixed);
    ui_->messagesView->setFont(fixed);
    if (fixed.pointSizeF() > 8.0) fixed.setPointSizeF(fixed.pointSizeF() - 1.0);
    ui_->generationInfoOutputField->setFont(fixed);
    ui_->resultsInfoOutputField->setFont(fixed);

    GraphView& sizes = *ui_->graphViewSize;
    sizes.axes = true;
    sizes.xTitle = tr("generation");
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

    fields_ = {
        {ui_->cycleCountField, ui_->cycleCountLabel, true, &ARBO_PopulationSettings::generations, nullptr, false},
        {ui_->populationSizeField, ui_->populationSizeLabel, true, &ARBO_PopulationSettings::populationSize, nullptr,
         true},
        {ui_->treeSize_fitnessWeightField, ui_->treeSizeWeightLabel, true, &ARBO_PopulationSettings::sizeWeight,
         nullptr, true},
        {ui_->mutationRateField, ui_->mutationRateLabel, false, nullptr, &ARBO_PopulationSettings::mutationRate, true},
        {ui_->crossoverRateField, ui_->crossoverRateLabel, false, nullptr, &ARBO_PopulationSettings::crossoverRate,
         true},
        {ui_->tournamentSizeField, ui_->tournamentSizeLabel, true, &ARBO_PopulationSettings::tournamentSize, nullptr,
         true},
        {ui_->epsilonField, ui_->epsilonLabel, false, nullptr, &ARBO_PopulationSettings::epsilon, true},
        {ui_->spiceRatioField, ui_->spiceRatioLabel, false, nullptr, &ARBO_PopulationSettings::spiceRatio, true},
        {ui_->trainingSetSizeField, ui_->trainingSetSizeLabel, false, nullptr, &ARBO_PopulationSettings::trainingShare,
         true},
    };
    for (const NumberField& field : fields_) {
        field.edit->setValidator(new NumberValidator(field.whole, field.edit));
        connect(field.edit, &QLineEdit::textChanged, this, &Front_End::markFields);
    }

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
    bind(ui_->chooseOutputDirectoryButton, ui_->actionChooseOutputDirectory, &Front_End::chooseOutputDirectory);
    bind(nullptr, ui_->actionSaveGraphs, &Front_End::chooseGraphsFile);
    bind(nullptr, ui_->actionAbout, &Front_End::showAbout);
    connect(ui_->actionQuit, &QAction::triggered, window_.get(), &QWidget::close);
    ui_->actionStop->setShortcutContext(Qt::WindowShortcut);
    window_->installEventFilter(this);
    connect(ui_->parentSelectionPopup, &QComboBox::currentIndexChanged, this, &Front_End::parentSelectionPopupAction);
    connect(ui_->adultSelectionPopup, &QComboBox::currentIndexChanged, this, &Front_End::adultSelectionPopup);

    // The engine's messages (rejected lines, warnings) go to the messages view.
    ui_->messagesView->setMaximumBlockCount(1000);
    messageSink_ = std::make_unique<arbo::messages::ScopedSink>(messageStream_);

    loadSettings();
}

Front_End::~Front_End() {
    shuttingDown_.store(true);
    stopRequested_.store(true);
    joinWorker();
}

QMainWindow* Front_End::window() const { return window_.get(); }

QString Front_End::defaultOutputDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) base = QDir::homePath();
    return QDir::cleanPath(base + QStringLiteral("/ARBO"));
}

void Front_End::loadSettings() {
    QSettings store;
    ARBO_PopulationSettings s;
    store.beginGroup(QStringLiteral("run"));
    s.generations = store.value(QStringLiteral("generations"), s.generations).toInt();
    s.populationSize = store.value(QStringLiteral("populationSize"), s.populationSize).toInt();
    s.sizeWeight = store.value(QStringLiteral("sizeWeight"), s.sizeWeight).toInt();
    s.mutationRate = store.value(QStringLiteral("mutationRate"), s.mutationRate).toFloat();
    s.crossoverRate = store.value(QStringLiteral("crossoverRate"), s.crossoverRate).toFloat();
    s.tournamentSize = store.value(QStringLiteral("tournamentSize"), s.tournamentSize).toInt();
    s.epsilon = store.value(QStringLiteral("epsilon"), s.epsilon).toFloat();
    s.spiceRatio = store.value(QStringLiteral("spiceRatio"), s.spiceRatio).toFloat();
    s.trainingShare = store.value(QStringLiteral("trainingShare"), s.trainingShare).toFloat();
    s.parentSelection = store.value(QStringLiteral("parentSelection"), s.parentSelection).toInt();
    s.adultSelection = store.value(QStringLiteral("adultSelection"), s.adultSelection).toInt();
    s.rejectWorseGeneration = store.value(QStringLiteral("rejectWorseGeneration"), s.rejectWorseGeneration).toBool();
    store.endGroup();
    // A damaged store gives the defaults rather than a window that cannot run.
    runSettings = s.validate().empty() ? s : ARBO_PopulationSettings{};

    store.beginGroup(QStringLiteral("reading"));
    const QString separator = store.value(QStringLiteral("separator"), QStringLiteral(",")).toString();
    if (separator.size() == 1 && separator.at(0).unicode() < 128) readOptions.separator = separator.at(0).toLatin1();
    readOptions.classIndex = store.value(QStringLiteral("classColumn"), -1).toInt();
    readOptions.header = store.value(QStringLiteral("header"), false).toBool();
    readOptions.ignoredColumns.clear();
    for (const QVariant& v : store.value(QStringLiteral("ignoredColumns")).toList()) {
        readOptions.ignoredColumns.push_back(v.toInt());
    }
    store.endGroup();

    const QString folder = store.value(QStringLiteral("outputDirectory"), defaultOutputDirectory()).toString();
    ARBO.setOutputDirectory(QFile::encodeName(folder).toStdString());
    recentFiles_ = store.value(QStringLiteral("recentFiles")).toStringList();
    const QByteArray geometry = store.value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty()) window_->restoreGeometry(geometry);
    updateRecentMenu();
    updateTitle();
}

void Front_End::saveSettings() {
    QSettings store;
    ARBO_PopulationSettings s = runSettings;
    readParameters(s);  // what the fields hold, where they hold a number
    store.beginGroup(QStringLiteral("run"));
    store.setValue(QStringLiteral("generations"), s.generations);
    store.setValue(QStringLiteral("populationSize"), s.populationSize);
    store.setValue(QStringLiteral("sizeWeight"), s.sizeWeight);
    store.setValue(QStringLiteral("mutationRate"), s.mutationRate);
    store.setValue(QStringLiteral("crossoverRate"), s.crossoverRate);
    store.setValue(QStringLiteral("tournamentSize"), s.tournamentSize);
    store.setValue(QStringLiteral("epsilon"), s.epsilon);
    store.setValue(QStringLiteral("spiceRatio"), s.spiceRatio);
    store.setValue(QStringLiteral("trainingShare"), s.trainingShare);
    store.setValue(QStringLiteral("parentSelection"), s.parentSelection);
    store.setValue(QStringLiteral("adultSelection"), s.adultSelection);
    store.setValue(QStringLiteral("rejectWorseGeneration"), s.rejectWorseGeneration);
    store.endGroup();
    store.beginGroup(QStringLiteral("reading"));
    store.setValue(QStringLiteral("separator"), QString(QLatin1Char(readOptions.separator)));
    store.setValue(QStringLiteral("classColumn"), readOptions.classIndex);
    store.setValue(QStringLiteral("header"), readOptions.header);
    QVariantList ignored;
    for (std::int32_t column : readOptions.ignoredColumns) ignored << column;
    store.setValue(QStringLiteral("ignoredColumns"), ignored);
    store.endGroup();
    store.setValue(QStringLiteral("outputDirectory"), QFile::decodeName(ARBO.settings.outputDirectory.c_str()));
    store.setValue(QStringLiteral("recentFiles"), recentFiles_);
    store.setValue(QStringLiteral("geometry"), window_->saveGeometry());
}

bool Front_End::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        if (isBusy()) {
            event->ignore();
            if (!closeWhenIdle_) confirmClose();
            return true;
        }
        saveSettings();
    }
    return QObject::eventFilter(watched, event);
}

void Front_End::confirmClose() {
    if (closeQuestion_ == nullptr) {
        closeQuestion_ = new QMessageBox(QMessageBox::Question, tr("Quit ARBO"), QString(),
                                         QMessageBox::Yes | QMessageBox::No, window_.get());
        closeQuestion_->setObjectName(QStringLiteral("closeQuestion"));
        closeQuestion_->setDefaultButton(QMessageBox::No);
        connect(closeQuestion_, &QMessageBox::finished, this, [this](int answer) {
            if (answer != QMessageBox::Yes || !isBusy()) return;
            closeWhenIdle_ = true;
            stopRequested_.store(true);
            showStatus(tr("Stopping, then closing\u2026"));
        });
    }
    closeQuestion_->setText(experimenting_ ? tr("An experiment is running. Cancel it and quit?")
                                           : tr("A run is in progress. Stop it after this generation and quit?"));
    closeQuestion_->setInformativeText(experimenting_
                                           ? tr("The report so far is saved in the output folder.")
                                           : tr("The plot data written so far stays in the output folder."));
    closeQuestion_->open();
}

void Front_End::UI_setup() {
    const ARBO_PopulationSettings& s = runSettings;
    ui_->cycleCountField->setText(QString::number(s.generations));
    ui_->populationSizeField->setText(QString::number(s.populationSize));
    ui_->treeSize_fitnessWeightField->setText(QString::number(s.sizeWeight));
    ui_->tournamentSizeField->setText(QString::number(s.tournamentSize));
    ui_->mutationRateField->setText(QString::number(s.mutationRate));
    ui_->crossoverRateField->setText(QString::number(s.crossoverRate));
    ui_->spiceRatioField->setText(QString::number(s.spiceRatio));
    ui_->epsilonField->setText(QString::number(s.epsilon));

    ui_->parentSelectionPopup->setCurrentIndex(s.parentSelection);
    parentSelectionPopupAction();
    ui_->adultSelectionPopup->setCurrentIndex(s.adultSelection);
    adultSelectionPopup();

    ui_->rejectWorseGenerationsRadioBox->setChecked(s.rejectWorseGeneration);
    ui_->trainingSetSizeField->setText(QString::number(s.trainingShare));

    ui_->graphViewSize->clearSeries();
    ui_->graphViewFitness->clearSeries();
    fitnessGraphFirstVal = -1.0f;
    ui_->graphViewSize->update();
    ui_->graphViewFitness->update();

    ui_->outputDirectoryField->setText(nativePath(ARBO.settings.outputDirectory));
    ui_->outputDirectoryField->setToolTip(tr("Plot data, DOT files, graphs and experiment reports are written here"));
    markFields();
    updateCommandStates();
    showStatus(tr("Open a data file to begin."));
}

void Front_End::parentSelectionPopupAction() {
    const bool tournament = ui_->parentSelectionPopup->currentIndex() == ARBO_ParentSelectionCode::tournament;
    ui_->tournamentSizeField->setVisible(tournament);
    ui_->epsilonField->setVisible(tournament);
    ui_->tournamentSizeLabel->setVisible(tournament);
    ui_->epsilonLabel->setVisible(tournament);
}

void Front_End::adultSelectionPopup() {
    const bool spice = ui_->adultSelectionPopup->currentIndex() == ARBO_AdultSelectionCode::mixingWithSpice;
    ui_->spiceRatioField->setVisible(spice);
    ui_->spiceRatioLabel->setVisible(spice);
}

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
                    if (auto options = readingDialog_->options()) openPathWith(readingDialog_->file(), *options);
                });
            }
            readingDialog_->setFile(path);
            readingDialog_->setOptions(readOptions);
            readingDialog_->open();
        });
    }
    const QString last = dataPath_.isEmpty() ? recentFiles_.value(0) : dataPath_;
    if (!last.isEmpty()) openDialog_->setDirectory(QFileInfo(last).absolutePath());
    openDialog_->open();
}

void Front_End::openPath(const QString& path) { openPathWith(path, readOptions); }

void Front_End::openPathWith(const QString& path, const ARBO_ReadOptions& options) {
    if (isBusy()) {
        showStatus(tr("A file can be opened once the current run has ended."));
        return;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    readOptions = options;
    ui_->messagesView->clear();
    // The reader's messages (rejected lines) arrive here directly: it runs on this thread.
    const int messagesBefore = messageCount_;
    // The format follows the file name, as on the command line; an ARFF file names its columns.
    ARBO_ReadOptions used = options;
    used.format = ARBO_Data::formatOf(QFile::encodeName(absolute).toStdString());
    if (used.format == ARBO_Data::Format::arff) {
        used.separator = ',';
        used.header = false;
    }
    ARBO.data_init(QFile::encodeName(absolute).toStdString(), used);
    const int rejected = messageCount_ - messagesBefore;

    // What belonged to the file before goes with it.
    discardPopulationAndResults();

    dataPath_ = absolute;
    ui_->dataPathTextField->setText(QDir::toNativeSeparators(absolute));
    ui_->dataPathTextField->setToolTip(QDir::toNativeSeparators(absolute));
    const QString attributes = QString::fromStdString(ARBO.dataAttributesCountText.get());
    const QString instances = QString::fromStdString(ARBO.dataInstancesCountText.get());
    ui_->dataAttributesTextField->setText(attributes);
    ui_->dataInstancesTextField->setText(instances);
    ui_->dataAttributesScrollView->setPlainText(QString::fromStdString(ARBO.dataAttributeValuesText.get()));


    const QString name = QFileInfo(absolute).fileName();
    const QString separator = options.separator == '\t'  ? tr("Tab")
                              : options.separator == ' ' ? tr("Space")
                                                         : QString(QLatin1Char(options.separator));
    const bool hasInstances = instances.toLongLong() > 0;
    const std::string readError = ARBO.data ? ARBO.data->readError : std::string();
    dataUsable_ = hasInstances && attributes.toLongLong() >= 2 && readError.empty();
    if (!QFileInfo(absolute).isFile()) {
        showStatus(tr("%1 could not be opened: there is no such file.").arg(name));
    } else if (!QFileInfo(absolute).isReadable()) {
        showStatus(tr("%1 could not be opened: it cannot be read.").arg(name));
    } else if (!readError.empty()) {
        showStatus(tr("%1 could not be read: %2").arg(name, QString::fromStdString(readError)));
    } else if (!hasInstances) {
        showStatus(tr("No instances could be read from %1 (it is empty, or no line has the values of the first).")
                       .arg(name));
    } else if (!dataUsable_ && options.ignoredColumns.empty()) {
        showStatus(tr("%1 has only one column with the separator \u201c%2\u201d: a data set needs at least one "
                      "attribute and the class. Open it again with another separator.")
                       .arg(name, separator));
    } else if (!dataUsable_) {
        showStatus(tr("%1 keeps %2 column(s) once the ignored columns are left out: a data set needs at least one "
                      "attribute and the class.")
                       .arg(name, attributes));
    } else if (rejected > 0) {
        showStatus(tr("Opened %1: %2 attributes, %3 instances; %4 lines rejected (see the messages).")
                       .arg(name, attributes, instances)
                       .arg(rejected));
    } else {
        showStatus(tr("Opened %1: %2 attributes, %3 instances.").arg(name, attributes, instances));
    }
    if (QFileInfo(absolute).isFile()) rememberFile(absolute);
    updateTitle();
    updateCommandStates();
}

void Front_End::rememberFile(const QString& path) {
    recentFiles_.removeAll(path);
    recentFiles_.prepend(path);
    while (recentFiles_.size() > kRecentFiles) recentFiles_.removeLast();
    updateRecentMenu();
}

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

QString Front_End::readParameters(ARBO_PopulationSettings& settings) {
    QString problem;
    for (const NumberField& field : fields_) {
        // Settings of the population are read only for a new one, and hidden ones not at all.
        if (field.newPopulationOnly && !makeNewPopulation) continue;
        if (!field.edit->isVisibleTo(window_.get())) continue;
        const QString text = field.edit->text();
        const QString name = field.label->text();
        if (field.whole) {
            const auto value = ARBO_parseWhole(text);
            if (!value) {
                if (problem.isEmpty()) problem = tr("\u201c%1\u201d needs a whole number, not \u201c%2\u201d.").arg(name, text);
                continue;
            }
            settings.*field.wholeValue = static_cast<std::int32_t>(*value);
        } else {
            const auto value = ARBO_parseDecimal(text);
            if (!value) {
                if (problem.isEmpty()) problem = tr("\u201c%1\u201d needs a number, not \u201c%2\u201d.").arg(name, text);
                continue;
            }
            settings.*field.decimalValue = static_cast<float>(*value);
        }
    }
    if (makeNewPopulation) {
        settings.parentSelection = ui_->parentSelectionPopup->currentIndex();
        settings.adultSelection = ui_->adultSelectionPopup->currentIndex();
        settings.rejectWorseGeneration = ui_->rejectWorseGenerationsRadioBox->isChecked();
    }
    return problem;
}

void Front_End::markFields() {
    for (const NumberField& field : fields_) {
        const bool valid = field.edit->hasAcceptableInput();
        if (field.edit->property("invalid").toBool() == !valid) continue;
        if (!field.edit->property("plainToolTip").isValid()) field.edit->setProperty("plainToolTip", field.edit->toolTip());
        field.edit->setProperty("invalid", !valid);
        field.edit->setStyleSheet(valid ? QString() : QStringLiteral("QLineEdit { background: #ffd7d7; }"));
        field.edit->setToolTip(valid ? field.edit->property("plainToolTip").toString()
                                     : tr("Not a number: Go names this field"));
    }
}

void Front_End::go() {
    if (isBusy()) return;
    ARBO_PopulationSettings settings = runSettings;
    const QString problem = readParameters(settings);
    if (!problem.isEmpty()) {
        markFields();
        for (const NumberField& field : fields_) {
            if (!field.edit->hasAcceptableInput() && field.edit->isVisibleTo(window_.get())) {
                field.edit->setFocus();
                break;
            }
        }
        showStatus(problem);
        return;
    }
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
    const QString folderProblem = prepareOutputDirectory();
    if (!folderProblem.isEmpty()) {
        showStatus(folderProblem);
        return;
    }
    runSettings = settings;

    if (makeNewPopulation) {
        if (!ARBO.populationInit(settings)) {
            const std::string error = ARBO.writeError.get();
            showStatus(error.empty() ? tr("Open a data file with instances before starting a run.")
                                     : QString::fromStdString(error));
            return;
        }
        const bool noTraining = !ARBO.trainingData || ARBO.trainingData->empty();
        const bool noTest = !ARBO.testData || ARBO.testData->empty();
        if (noTraining || noTest) {
            ARBO.population_delete();
            const QString share = QString::number(settings.trainingShare);
            showStatus(noTraining ? tr("A training share of %1 leaves no training instances: choose a larger share.")
                                        .arg(share)
                                  : tr("A training share of %1 leaves no test instances: choose a smaller share.")
                                        .arg(share));
            return;
        }
        // A new population: the graphs start with it.
        clearGraphs();
        ui_->generationInfoOutputField->clear();
        ui_->resultsInfoOutputField->clear();
        // The validation accuracy only for a population that keeps a validation part.
        ui_->graphViewFitness->shown[2] = ARBO.validationData && !ARBO.validationData->empty();
        updateLegends();
        makeNewPopulation = false;
        populationGeneration_ = 0;
    }

    running_ = true;
    runStartGeneration_ = populationGeneration_;
    runTarget_ = settings.generations;
    ARBO.reset_cycleCount();
    updateCommandStates();
    showBusyIndicator(runTarget_);
    showStatus(tr("Running %1 generations\u2026 (Esc stops)").arg(runTarget_));

    joinWorker();
    stopRequested_.store(false);
    worker_ = std::thread([this, cycles = runTarget_] { runLoop(cycles); });
}

void Front_End::stop() {
    if (!isBusy()) return;
    stopRequested_.store(true);
    showStatus(running_ ? tr("Stopping after this generation\u2026") : tr("Cancelling after this fold run\u2026"));
}

// Worker thread: only the facade is touched here, and the GUI only through queued calls.
void Front_End::runLoop(std::int32_t cycles) {
    while (!stopRequested_.load() && ARBO.cyclecount.get() < cycles) {
        if (!ARBO.doEvolutionCycle()) {
            // The plot data file could not be written: the run stops there, and the window says why.
            const std::int32_t done = ARBO.cyclecount.get();
            ARBO.reset_cycleCount();
            QMetaObject::invokeMethod(
                this,
                [this, done, error = QString::fromStdString(ARBO.writeError.get())] {
                    finishRun(QString(), true, done);
                    showStatus(error);
                },
                Qt::QueuedConnection);
            return;
        }
        CycleUpdate update;
        update.cycle = ARBO.cyclecount.get();
        update.treeSizeBest = ARBO.treeSizeBest.get();
        update.treeSizeAverage = ARBO.treeSizeAverage.get();
        update.maxTreeSize = ARBO.TESTmaxTreeSize.get();
        update.fitnessBest = ARBO.fitnessBest.get();
        update.testAccuracy = ARBO.TESTvalidationAccuracy.get();
        update.internalValidationAccuracy = ARBO.TESTinternalValidationAccuracy.get();
        update.generationInfo = QString::fromStdString(ARBO.currentGenerationInfoText.get());
        QMetaObject::invokeMethod(
            this, [this, update = std::move(update)] { applyCycleUpdate(update); }, Qt::QueuedConnection);
    }
    if (shuttingDown_.load()) return;
    const std::int32_t done = ARBO.cyclecount.get();
    const bool stopped = done < cycles;
    // A stopped run keeps its population as it is, so that Go continues from there.
    if (!stopped) ARBO.performanceFeedbackOutput();
    ARBO.reset_cycleCount();
    // Queued after every cycle update of this run, so it runs after all of them.
    QMetaObject::invokeMethod(
        this,
        [this, stopped, done, results = stopped ? QString() : QString::fromStdString(ARBO.resultsInfoText.get())] {
            finishRun(results, stopped, done);
        },
        Qt::QueuedConnection);
}

void Front_End::applyCycleUpdate(const CycleUpdate& update) {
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
    if (fitnessGraphFirstVal == -1.0f) fitnessGraphFirstVal = best;

    GraphView& fitness = *ui_->graphViewFitness;
    fitness.graphPoints1.push_back(best - fitnessGraphFirstVal + 0.05f);
    fitness.graphPoints2.push_back(static_cast<float>(update.testAccuracy) - fitnessGraphFirstVal + 0.05f);
    fitness.graphPoints3.push_back(static_cast<float>(update.internalValidationAccuracy) - fitnessGraphFirstVal +
                                   0.05f);

    sizes.update();
    fitness.update();
    ui_->generationInfoOutputField->setPlainText(update.generationInfo);

    // The population's count, as its report gives it, and the run's share of it.
    populationGeneration_ = runStartGeneration_ + update.cycle;
    busyIndicator_->setValue(std::min(update.cycle, busyIndicator_->maximum()));
    if (!stopRequested_.load()) {
        showStatus(tr("Generation %1 (%2 of %3 in this run; Esc stops)")
                       .arg(populationGeneration_)
                       .arg(update.cycle)
                       .arg(runTarget_));
    }
}

void Front_End::finishRun(const QString& results, bool stopped, std::int32_t done) {
    if (!stopped) ui_->resultsInfoOutputField->setPlainText(results);
    running_ = false;
    hideBusyIndicator();
    updateCommandStates();
    updateLegends();
    if (stopped) {
        showStatus(tr("Stopped at generation %1, after %2 of %3 in this run; Go continues the population.")
                       .arg(populationGeneration_)
                       .arg(done)
                       .arg(runTarget_));
    } else {
        showStatus(tr("Run finished at generation %1; plot data in %2.")
                       .arg(populationGeneration_)
                       .arg(nativePath(ARBO.settings.plotDataPath())));
    }
    emit runFinished();
    if (closeWhenIdle_) {
        closeWhenIdle_ = false;
        window_->close();
    }
}

void Front_End::clearGraphs() {
    if (isBusy()) return;
    ui_->graphViewSize->clearSeries();
    ui_->graphViewFitness->clearSeries();
    fitnessGraphFirstVal = -1.0f;
    ui_->graphViewSize->update();
    ui_->graphViewFitness->update();
}

void Front_End::discardPopulationAndResults() {
    if (!makeNewPopulation) {
        ARBO.reset_cycleCount();
        ARBO.population_delete();
        makeNewPopulation = true;
    }
    clearGraphs();
    ui_->generationInfoOutputField->clear();
    ui_->resultsInfoOutputField->clear();
}

void Front_End::clearPopulation() {
    if (isBusy() || makeNewPopulation) return;
    ARBO.reset_cycleCount();
    ARBO.population_delete();
    makeNewPopulation = true;
    updateCommandStates();
    showStatus(tr("Population cleared; the next run sets up a new one with the settings shown."));
}

QString Front_End::prepareOutputDirectory() {
    const QString folder = QFile::decodeName(ARBO.settings.outputDirectory.c_str());
    const QString shown = QDir::toNativeSeparators(folder);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) return tr("The output folder %1 is a file, not a folder: choose another.").arg(shown);
    if (!info.exists()) {
        if (!QDir().mkpath(folder)) {
            return tr("The output folder %1 does not exist and cannot be created: choose another.").arg(shown);
        }
        addMessage(tr("Created the output folder %1.").arg(shown));
    }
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
        showStatus(problem);
        return;
    }
    if (!ARBO.exportTreeToDot()) {
        const std::string error = ARBO.writeError.get();
        showStatus(!error.empty() ? QString::fromStdString(error)
                                  : tr("The best tree could not be written whole into %1: check the folder's space "
                                       "and permissions.")
                                        .arg(nativePath(ARBO.settings.outputDirectory)));
        return;
    }
    showStatus(tr("Best tree written to %1 (treeLarge.dot, treeSmall.dot, treeVisual.dot, treeTrafficTrain.dot, "
                  "treeTrafficTest.dot).")
                   .arg(nativePath(ARBO.settings.outputDirectory)));
}

void Front_End::runExperiment() {
    if (isBusy()) return;
    if (!dataUsable_) {
        showStatus(tr("Open a data file with instances before running the experiment."));
        return;
    }
    if (experimentDialog_ == nullptr) {
        experimentDialog_ = new ExperimentDialog(window_.get());
        connect(experimentDialog_, &QDialog::accepted, this,
                [this] { startExperiment(experimentDialog_->request()); });
    }
    experimentDialog_->open();
}

void Front_End::startExperiment(ARBO_ExperimentRequest request) {
    if (isBusy()) return;
    if (!dataUsable_) {
        showStatus(tr("Open a data file with instances before running the experiment."));
        return;
    }
    const QString problem = prepareOutputDirectory();
    if (!problem.isEmpty()) {
        showStatus(problem);
        return;
    }
    QDir().mkpath(QFileInfo(QFile::decodeName(ARBO.settings.experimentPlotDataPath().c_str())).absolutePath());
    // The population's set-up state belongs to the data's order, which the experiment shuffles.
    discardPopulationAndResults();

    // The report and the results are kept as files in the output folder, under one time stamp.
    experimentStamp_ = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString folder = QFile::decodeName(ARBO.settings.outputDirectory.c_str());
    lastResultsPath_ = folder + QStringLiteral("/experiment-") + experimentStamp_ + QStringLiteral(".csv");
    request.resultsCsv = QFile::encodeName(lastResultsPath_).toStdString();
    request.dataName = QFile::encodeName(QDir::toNativeSeparators(dataPath_)).toStdString();
    request.seed = ARBO.settings.seed;
    request.cancel = &stopRequested_;
    request.progress = [this](const std::string& block, int done, int total) {
        QMetaObject::invokeMethod(
            this,
            [this, block = QString::fromStdString(block), done, total] {
                if (!experimenting_ || stopRequested_.load()) return;
                busyIndicator_->setRange(0, total);
                busyIndicator_->setValue(done);
                showStatus(tr("Experiment: %1, fold run %2 of %3 (Esc cancels)").arg(block).arg(done).arg(total));
            },
            Qt::QueuedConnection);
    };
    experimenting_ = true;
    updateCommandStates();
    showBusyIndicator(0);
    showStatus(tr("Running the cross-validation experiment (%1 \u00d7 %2 folds)\u2026 (Esc cancels)")
                   .arg(request.times)
                   .arg(request.folds));

    // The report view fills as the report is written.
    if (reportDialog_ == nullptr) reportDialog_ = new ReportDialog(window_.get());
    reportDialog_->setReport(tr("Experiment report (running)"), QString());
    reportDialog_->show();

    joinWorker();
    stopRequested_.store(false);
    worker_ = std::thread([this, request = std::move(request)]() mutable {
        LineBuffer live([this](std::string line) {
            QString text = QString::fromLocal8Bit(line.c_str());
            if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
            onGuiThread([this, text] {
                if (experimenting_) reportDialog_->view()->appendPlainText(text);
            });
        });
        std::ostream liveReport(&live);
        request.report = &liveReport;
        QString failure;
        std::string report;
        try {
            report = ARBO.conductExperiment(request);
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        liveReport.flush();
        if (shuttingDown_.load()) return;
        const bool cancelled = report.find("-- cancelled") != std::string::npos;
        QMetaObject::invokeMethod(
            this,
            [this, text = QString::fromStdString(report), cancelled, failure] {
                finishExperiment(text, cancelled, failure);
            },
            Qt::QueuedConnection);
    });
}

void Front_End::finishExperiment(const QString& report, bool cancelled, const QString& failure) {
    QString text = report;
    if (!failure.isEmpty()) text += tr("\n-- The experiment failed: %1\n").arg(failure);
    ui_->resultsInfoOutputField->setPlainText(text);
    experimenting_ = false;
    hideBusyIndicator();
    updateCommandStates();

    // The report is kept as a file in the output folder, whole or not at all.
    const QString folder = QFile::decodeName(ARBO.settings.outputDirectory.c_str());
    const QString path = folder + QStringLiteral("/experiment-") + experimentStamp_ + QStringLiteral(".txt");
    const std::string written = ARBO_writeFileAtomically(QFile::encodeName(path).toStdString(), text.toStdString());
    QString saved;
    if (written.empty()) {
        lastReportPath_ = path;
        saved = tr("report saved as %1").arg(QDir::toNativeSeparators(path));
    } else {
        lastReportPath_.clear();
        saved = tr("the report could not be saved: %1").arg(QString::fromStdString(written));
        addMessage(saved);
    }
    if (QFileInfo::exists(lastResultsPath_)) {
        saved += tr(", results as %1").arg(QDir::toNativeSeparators(lastResultsPath_));
    } else {
        lastResultsPath_.clear();
    }

    if (reportDialog_ == nullptr) reportDialog_ = new ReportDialog(window_.get());
    reportDialog_->setReport(cancelled ? tr("Experiment report (cancelled)") : tr("Experiment report"), text);
    if (!closeWhenIdle_) {
        reportDialog_->show();
        reportDialog_->raise();
    }
    showStatus(cancelled ? tr("Experiment cancelled; %1.").arg(saved) : tr("Experiment finished; %1.").arg(saved));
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
    outputDialog_->setDirectory(QFile::decodeName(ARBO.settings.outputDirectory.c_str()));
    outputDialog_->open();
}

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
    if (!makeNewPopulation) note += tr(" The plot data of this population continues there.");
    showStatus(note);
}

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
            painter.end();
        }
        const std::string error = ARBO_writeFileAtomically(QFile::encodeName(path).toStdString(),
                                                           std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!error.empty()) return QString::fromStdString(error);
        written << QDir::toNativeSeparators(path);
    }
    showStatus(tr("Graphs saved as %1.").arg(written.join(QStringLiteral(", "))));
    return {};
}

void Front_End::chooseGraphsFile() {
    if (graphsDialog_ == nullptr) {
        graphsDialog_ = new QFileDialog(window_.get(), tr("Save graphs"));
        graphsDialog_->setObjectName(QStringLiteral("graphsDialog"));
        graphsDialog_->setAcceptMode(QFileDialog::AcceptSave);
        graphsDialog_->setNameFilters({tr("PNG images (*.png)"), tr("SVG drawings (*.svg)")});
        connect(graphsDialog_, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
            const bool svg = graphsDialog_->selectedNameFilter().contains(QStringLiteral("svg")) ||
                             chosen.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
            QString base = chosen;
            for (const char* ext : {".png", ".svg"}) {
                if (base.endsWith(QLatin1String(ext), Qt::CaseInsensitive)) base.chop(4);
            }
            const QString problem = saveGraphs(base, svg ? QStringLiteral("svg") : QStringLiteral("png"));
            if (!problem.isEmpty()) showStatus(problem);
        });
    }
    graphsDialog_->setDirectory(QFile::decodeName(ARBO.settings.outputDirectory.c_str()));
    graphsDialog_->selectFile(QStringLiteral("graphs"));
    graphsDialog_->open();
}

void Front_End::showAbout() {
    auto* box = new QMessageBox(QMessageBox::Information, tr("About ARBO"),
                                tr("<b>ARBO %1</b><p>Decision trees induced by genetic programming, compared with "
                                   "ID3, pruning and k-nearest neighbours.</p><p>Output folder: %2</p>")
                                    .arg(QCoreApplication::applicationVersion().toHtmlEscaped(),
                                         nativePath(ARBO.settings.outputDirectory).toHtmlEscaped()),
                                QMessageBox::Ok, window_.get());
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Front_End::updateCommandStates() {
    const bool idle = !isBusy();
    for (QWidget* control :
         {static_cast<QWidget*>(ui_->goButton), static_cast<QWidget*>(ui_->clearGraphsButton),
          static_cast<QWidget*>(ui_->clearPopulationButton), static_cast<QWidget*>(ui_->openButton),
          static_cast<QWidget*>(ui_->exportTreeButton), static_cast<QWidget*>(ui_->runExperimentButton),
          static_cast<QWidget*>(ui_->chooseOutputDirectoryButton)}) {
        control->setEnabled(idle);
    }
    for (QAction* action : {ui_->actionGo, ui_->actionClearGraphs, ui_->actionClearPopulation, ui_->actionOpen,
                            ui_->actionExportTreeToDot, ui_->actionRunExperiment, ui_->actionChooseOutputDirectory}) {
        action->setEnabled(idle);
    }
    ui_->stopButton->setEnabled(!idle);
    ui_->actionStop->setEnabled(!idle);
    ui_->menuRecentFiles->setEnabled(idle && !recentFiles_.isEmpty());

    // Only a new population reads these settings: while one exists they are shown, not edited.
    const bool locked = !makeNewPopulation;
    for (const NumberField& field : fields_) {
        if (field.newPopulationOnly) field.edit->setReadOnly(locked);
    }
    for (QWidget* control : {static_cast<QWidget*>(ui_->parentSelectionPopup),
                             static_cast<QWidget*>(ui_->adultSelectionPopup),
                             static_cast<QWidget*>(ui_->rejectWorseGenerationsRadioBox)}) {
        control->setEnabled(!locked);
    }
    ui_->populationLockHint->setVisible(locked);
}

void Front_End::updateLegends() {
    ui_->sizeLegendLabel->setText(legend(*ui_->graphViewSize));
    ui_->fitnessLegendLabel->setText(legend(*ui_->graphViewFitness));
}

void Front_End::showBusyIndicator(int maximum) {
    // A maximum of 0 makes the bar indeterminate.
    busyIndicator_->setRange(0, maximum);
    busyIndicator_->setValue(0);
    busyIndicator_->show();
}

void Front_End::hideBusyIndicator() { busyIndicator_->hide(); }

void Front_End::showStatus(const QString& text, int timeoutMs) { ui_->statusbar->showMessage(text, timeoutMs); }

void Front_End::addMessage(const QString& text) { ui_->messagesView->appendPlainText(text); }

void Front_End::engineMessage(const QString& line) {
    ++messageCount_;
    addMessage(line);
}

void Front_End::onGuiThread(std::function<void()> call) {
    if (QThread::currentThread() == thread()) {
        call();
    } else {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    }
}

Front_End::LineBuffer::LineBuffer(std::function<void(std::string)> deliver) : deliver_(std::move(deliver)) {}

std::streamsize Front_End::LineBuffer::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(text[i]));
    return count;
}

Front_End::LineBuffer::int_type Front_End::LineBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    line_ += ch;
    if (ch == '\n') {
        deliver_(std::move(line_));
        line_.clear();
    }
    return c;
}

void Front_End::joinWorker() {
    if (worker_.joinable()) worker_.join();
}
