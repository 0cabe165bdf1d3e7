#include "Front_End.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "GraphView.hpp"
#include "ui_MainWindow.h"

namespace {

QString legendEntry(const QColor& color, const QString& text) {
    return QStringLiteral("<span style=\"color:%1; font-size:large\">&#9632;</span>&nbsp;%2")
        .arg(color.name(), text.toHtmlEscaped());
}

QString legend(const GraphView& view, const QColor& second, const QStringList& names) {
    const QString gap = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
    return legendEntry(view.color1, names.value(0)) + gap + legendEntry(second, names.value(1)) + gap +
           legendEntry(view.color3, names.value(2));
}

// The colour that the fitness graph's second line takes from the first cycle on.
QColor testAccuracyColor() { return QColor::fromRgbF(212.0f / 255.0f, 18.0f / 255.0f, 18.0f / 255.0f, 1.0f); }

}  // namespace

Front_End::Front_End(QObject* parent)
    : QObject(parent), window_(std::make_unique<QMainWindow>()), ui_(std::make_unique<Ui::MainWindow>()) {
    ui_->setupUi(window_.get());
    window_->setWindowTitle(tr("ARBO \u2014 decision trees by genetic programming"));

    if (ARBO.settings.outputDirectory.empty()) {
        ARBO.settings.outputDirectory = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    }

    // Reports are tables of numbers: monospace, a point smaller so a result line fits.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui_->dataAttributesScrollView->setFont(fixed);
    if (fixed.pointSizeF() > 8.0) fixed.setPointSizeF(fixed.pointSizeF() - 1.0);
    ui_->generationInfoOutputField->setFont(fixed);
    ui_->resultsInfoOutputField->setFont(fixed);

    ui_->sizeLegendLabel->setText(legend(*ui_->graphViewSize, ui_->graphViewSize->color2,
                                         {tr("best tree"), tr("average tree"), tr("maximum size setting (0: none)")}));
    ui_->fitnessLegendLabel->setText(legend(*ui_->graphViewFitness, testAccuracyColor(),
                                            {tr("best fitness"), tr("test accuracy"),
                                             tr("internal validation accuracy")}));

    busyIndicator_ = new QProgressBar(window_.get());
    busyIndicator_->setObjectName(QStringLiteral("busyIndicator"));
    busyIndicator_->setMaximumWidth(220);
    busyIndicator_->setTextVisible(false);
    busyIndicator_->hide();
    ui_->statusbar->addPermanentWidget(busyIndicator_);

    const auto bind = [this](QPushButton* button, QAction* action, void (Front_End::*slot)()) {
        if (button != nullptr) connect(button, &QPushButton::clicked, this, slot);
        if (action != nullptr) connect(action, &QAction::triggered, this, slot);
    };
    bind(ui_->openButton, ui_->actionOpen, &Front_End::doOpen);
    bind(ui_->goButton, ui_->actionGo, &Front_End::go);
    bind(ui_->clearGraphsButton, ui_->actionClearGraphs, &Front_End::clearGraphs);
    bind(ui_->clearPopulationButton, ui_->actionClearPopulation, &Front_End::clearPopulation);
    bind(ui_->exportTreeButton, ui_->actionExportTreeToDot, &Front_End::exportTreeToDot);
    bind(ui_->runExperimentButton, ui_->actionRunExperiment, &Front_End::runExperiment);
    bind(ui_->chooseOutputDirectoryButton, ui_->actionChooseOutputDirectory, &Front_End::chooseOutputDirectory);
    connect(ui_->actionQuit, &QAction::triggered, window_.get(), &QWidget::close);
    window_->installEventFilter(this);
    connect(ui_->parentSelectionPopup, &QComboBox::currentIndexChanged, this, &Front_End::parentSelectionPopupAction);
    connect(ui_->adultSelectionPopup, &QComboBox::currentIndexChanged, this, &Front_End::adultSelectionPopup);
}

Front_End::~Front_End() {
    stopRequested_.store(true);
    joinWorker();
}

QMainWindow* Front_End::window() const { return window_.get(); }

bool Front_End::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close && experimenting_) {
        closeWhenIdle_ = true;
        showStatus(tr("The experiment is still running; the window closes when it ends."));
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void Front_End::UI_setup() {
    ui_->cycleCountField->setText(QString::number(runSettings.generations));
    ui_->populationSizeField->setText(QString::number(runSettings.populationSize));
    ui_->treeSize_fitnessWeightField->setText(QString::number(runSettings.sizeWeight));
    ui_->tournamentSizeField->setText(QString::number(runSettings.tournamentSize));
    ui_->mutationRateField->setText(QString::number(runSettings.mutationRate));
    ui_->crossoverRateField->setText(QString::number(runSettings.crossoverRate));
    ui_->spiceRatioField->setText(QString::number(runSettings.spiceRatio));
    ui_->epsilonField->setText(QString::number(runSettings.epsilon));

    ui_->parentSelectionPopup->setCurrentIndex(runSettings.parentSelection);
    parentSelectionPopupAction();
    ui_->adultSelectionPopup->setCurrentIndex(runSettings.adultSelection);
    adultSelectionPopup();

    ui_->rejectWorseGenerationsRadioBox->setChecked(runSettings.rejectWorseGeneration);
    ui_->trainingSetSizeField->setText(QString::number(runSettings.trainingShare));

    ui_->graphViewSize->clearSeries();
    ui_->graphViewFitness->clearSeries();
    fitnessGraphFirstVal = -1.0f;
    ui_->graphViewSize->update();
    ui_->graphViewFitness->update();

    ui_->outputDirectoryField->setText(QDir::toNativeSeparators(QFile::decodeName(ARBO.settings.outputDirectory.c_str())));
    updateCommandStates();
    showStatus(tr("Open a data file to begin."));
}

void Front_End::parentSelectionPopupAction() {
    const bool tournament = ui_->parentSelectionPopup->currentIndex() == 1;
    ui_->tournamentSizeField->setVisible(tournament);
    ui_->epsilonField->setVisible(tournament);
    ui_->tournamentSizeLabel->setVisible(tournament);
    ui_->epsilonLabel->setVisible(tournament);
}

void Front_End::adultSelectionPopup() {
    const bool spice = ui_->adultSelectionPopup->currentIndex() == 3;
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
        openDialog_->setNameFilter(tr("Data files (*.DATA *.data);;All files (*)"));
        // Read-only: no new folders from this dialog.
        openDialog_->setOption(QFileDialog::ReadOnly, true);
        connect(openDialog_, &QFileDialog::fileSelected, this, &Front_End::openPath);
    }
    openDialog_->open();
}

void Front_End::openPath(const QString& path) {
    if (isBusy()) {
        showStatus(tr("A file can be opened once the current run has ended."));
        return;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    ARBO.data_init(QFile::encodeName(absolute).toStdString());

    ui_->dataPathTextField->setText(QUrl::fromLocalFile(absolute).toString());
    ui_->dataPathTextField->setToolTip(QDir::toNativeSeparators(absolute));
    const QString attributes = QString::fromStdString(ARBO.dataAttributesCountText.get());
    const QString instances = QString::fromStdString(ARBO.dataInstancesCountText.get());
    ui_->dataAttributesTextField->setText(attributes);
    ui_->dataInstancesTextField->setText(instances);
    ui_->dataAttributesScrollView->setPlainText(QString::fromStdString(ARBO.dataAttributeValuesText.get()));

    if (!makeNewPopulation) {
        ARBO.reset_cycleCount();
        ARBO.population_delete();
        makeNewPopulation = true;
    }

    dataHasInstances_ = instances.toLongLong() > 0;
    const QString name = QFileInfo(absolute).fileName();
    if (!dataHasInstances_) {
        showStatus(QFileInfo(absolute).isFile() ? tr("No instances could be read from %1.").arg(name)
                                                : tr("%1 could not be opened.").arg(name));
    } else {
        showStatus(tr("Opened %1: %2 attributes, %3 instances.").arg(name, attributes, instances));
    }
}

void Front_End::readParameters() {
    // QString's number parsing: text that is not a number reads as 0.
    ARBO_PopulationSettings& s = runSettings;
    s.generations = ui_->cycleCountField->text().toInt();
    s.populationSize = ui_->populationSizeField->text().toInt();
    s.sizeWeight = ui_->treeSize_fitnessWeightField->text().toInt();
    s.mutationRate = ui_->mutationRateField->text().toFloat();
    s.crossoverRate = ui_->crossoverRateField->text().toFloat();
    s.spiceRatio = ui_->spiceRatioField->text().toFloat();
    s.tournamentSize = ui_->tournamentSizeField->text().toInt();
    s.epsilon = ui_->epsilonField->text().toFloat();
    s.parentSelection = ui_->parentSelectionPopup->currentIndex();
    s.adultSelection = ui_->adultSelectionPopup->currentIndex();
    s.rejectWorseGeneration = ui_->rejectWorseGenerationsRadioBox->isChecked();
    s.trainingShare = ui_->trainingSetSizeField->text().toFloat();
}

void Front_End::go() {
    if (isBusy()) return;
    readParameters();

    // Values the engine cannot run with are refused here, before anything changes. A run that
    // goes on keeps the population it has: only its generations are new.
    ARBO_PopulationSettings wanted = makeNewPopulation ? runSettings : builtSettings_;
    wanted.generations = runSettings.generations;
    if (const std::string why = wanted.validate(); !why.empty()) {
        showStatus(QString::fromStdString(why));
        return;
    }
    if (makeNewPopulation) {
        if (!ARBO.populationInit(wanted)) {
            showStatus(tr("Open a data file with instances before starting a run."));
            return;
        }
        builtSettings_ = wanted;
    }

    makeNewPopulation = false;
    running_ = true;
    runTarget_ = runSettings.generations;
    updateCommandStates();
    showBusyIndicator(runTarget_);
    showStatus(tr("Running %1 generations\u2026").arg(runTarget_));

    joinWorker();
    stopRequested_.store(false);
    worker_ = std::thread([this, cycles = runTarget_] { runLoop(cycles); });
}

// Worker thread: only the facade is touched here, and the GUI only through queued calls.
void Front_End::runLoop(std::int32_t cycles) {
    while (!stopRequested_.load() && ARBO.cyclecount.get() < cycles) {
        ARBO.doEvolutionCycle();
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
    if (stopRequested_.load()) return;
    ARBO.performanceFeedbackOutput();
    ARBO.reset_cycleCount();
    // Queued after every cycle update of this run, so it runs after all of them.
    QMetaObject::invokeMethod(
        this, [this, results = QString::fromStdString(ARBO.resultsInfoText.get())] { finishRun(results); },
        Qt::QueuedConnection);
}

void Front_End::applyCycleUpdate(const CycleUpdate& update) {
    GraphView& sizes = *ui_->graphViewSize;
    sizes.graphPoints1.push_back(static_cast<float>(update.treeSizeBest));
    sizes.graphPoints2.push_back(static_cast<float>(update.treeSizeAverage));
    sizes.graphPoints3.push_back(static_cast<float>(update.maxTreeSize));

    const float best = static_cast<float>(update.fitnessBest);
    if (fitnessGraphFirstVal == -1.0f) fitnessGraphFirstVal = best;

    GraphView& fitness = *ui_->graphViewFitness;
    fitness.color2 = testAccuracyColor();
    fitness.graphPoints1.push_back(best - fitnessGraphFirstVal + 0.05f);
    fitness.graphPoints2.push_back(static_cast<float>(update.testAccuracy) - fitnessGraphFirstVal + 0.05f);
    fitness.graphPoints3.push_back(static_cast<float>(update.internalValidationAccuracy) - fitnessGraphFirstVal +
                                   0.05f);

    sizes.update();
    fitness.update();
    ui_->generationInfoOutputField->setPlainText(update.generationInfo);

    busyIndicator_->setValue(std::min(update.cycle, busyIndicator_->maximum()));
    showStatus(tr("Generation %1 of %2").arg(update.cycle).arg(runTarget_));
}

void Front_End::finishRun(const QString& results) {
    ui_->resultsInfoOutputField->setPlainText(results);
    running_ = false;
    hideBusyIndicator();
    updateCommandStates();
    showStatus(tr("Run finished after %1 generations.").arg(runTarget_));
    emit runFinished();
}

void Front_End::clearGraphs() {
    if (isBusy()) return;
    ui_->graphViewSize->clearSeries();
    ui_->graphViewFitness->clearSeries();
    fitnessGraphFirstVal = -1.0f;
    ui_->graphViewSize->update();
    ui_->graphViewFitness->update();
}

void Front_End::clearPopulation() {
    if (isBusy() || makeNewPopulation) return;
    ARBO.reset_cycleCount();
    ARBO.population_delete();
    makeNewPopulation = true;
    showStatus(tr("Population cleared; the next run sets up a new one."));
}

void Front_End::exportTreeToDot() {
    if (isBusy()) return;
    if (makeNewPopulation) {
        showStatus(tr("There is no tree to export yet: run the evolution first."));
        return;
    }
    const QString folder = QFile::decodeName(ARBO.settings.outputDirectory.c_str());
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable()) {
        showStatus(tr("The output folder %1 cannot be written.").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    ARBO.exportTreeToDot();
    showStatus(tr("Best tree written to %1 (treeLarge.dot, treeSmall.dot, treeVisual.dot, treeTrafficTrain.dot, "
                  "treeTrafficTest.dot).")
                   .arg(QDir::toNativeSeparators(folder)));
}

void Front_End::runExperiment() {
    if (isBusy()) return;
    if (!dataHasInstances_) {
        showStatus(tr("Open a data file with instances before running the experiment."));
        return;
    }
    experimenting_ = true;
    updateCommandStates();
    showBusyIndicator(0);
    showStatus(tr("Running the cross-validation experiment (10 \u00d7 10 folds)\u2026"));

    joinWorker();
    stopRequested_.store(false);
    worker_ = std::thread([this] {
        const std::string report = ARBO.conductExperiment();
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromStdString(report)] { finishExperiment(text); }, Qt::QueuedConnection);
    });
}

void Front_End::finishExperiment(const QString& report) {
    ui_->resultsInfoOutputField->setPlainText(report);
    experimenting_ = false;
    hideBusyIndicator();
    updateCommandStates();
    showStatus(tr("Experiment finished; its report is also on the standard output."));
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
    ARBO.settings.outputDirectory = QFile::encodeName(folder).toStdString();
    ui_->outputDirectoryField->setText(QDir::toNativeSeparators(folder));
    if (!QFileInfo(folder).isDir()) showStatus(tr("The output folder %1 does not exist.").arg(folder));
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
}

void Front_End::showBusyIndicator(int maximum) {
    // A maximum of 0 makes the bar indeterminate.
    busyIndicator_->setRange(0, maximum);
    busyIndicator_->setValue(0);
    busyIndicator_->show();
}

void Front_End::hideBusyIndicator() { busyIndicator_->hide(); }

void Front_End::showStatus(const QString& text, int timeoutMs) { ui_->statusbar->showMessage(text, timeoutMs); }

void Front_End::joinWorker() {
    if (worker_.joinable()) worker_.join();
}
