// The main window controller driven the way a user drives it: fields, pop-ups, buttons, dialogs
// and whole runs on the worker, without a display. Settings live in a temporary scope.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <QProcess>
#include <QKeyEvent>
#include <QSplitter>
#include <QWheelEvent>
#include <memory>

#include "Dialogs.hpp"
#include "Front_End.hpp"
#include "GraphView.hpp"

namespace {

constexpr int kRunTimeoutMs = 120000;
constexpr int kExperimentTimeoutMs = 600000;

// 24 instances of 3 attributes; the class is "yes" for a = p and b = r.
QString writeSmallDataFile(const QString& folder, const QString& name) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return {};
    QTextStream out(&file);
    for (int copy = 0; copy < 2; ++copy) {
        for (const char* a : {"p", "q"}) {
            for (const char* b : {"r", "s"}) {
                for (const char* c : {"t", "u", "v"}) {
                    const bool yes = QByteArray(a) == "p" && QByteArray(b) == "r";
                    out << a << ',' << b << ',' << c << ',' << (yes ? "yes" : "no") << '\n';
                }
            }
        }
    }
    return path;
}

int lineCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return -1;
    int lines = 0;
    while (!file.atEnd()) {
        if (!file.readLine().trimmed().isEmpty()) ++lines;
    }
    return lines;
}

// 240 instances of 4 attributes from a fixed recurrence, with a class that depends on two of
// them and some noise: enough rows that their order shows in every cross-validated count.
QString writeMixedDataFile(const QString& folder, const QString& name) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return {};
    QTextStream out(&file);
    unsigned state = 12345;
    const auto next = [&state](unsigned range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    for (int i = 0; i < 240; ++i) {
        const unsigned a = next(3), b = next(3), c = next(4), d = next(2);
        const bool yes = (a == 0 && b != 2) || (c == 3 && d == 1) || next(10) == 0;
        out << "a" << a << ",b" << b << ",c" << c << ",d" << d << ',' << (yes ? "yes" : "no") << '\n';
    }
    return path;
}

// The lines of a report that hold results (counts and averages), without dates and durations.
QStringList resultLines(const QString& report) {
    QStringList lines;
    for (const QString& line : report.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("avg="))) lines << line.trimmed();
    }
    return lines;
}

// The generation numbers (first column) of a plot data file.
QList<int> plotGenerations(const QString& path) {
    QList<int> generations;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return generations;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty()) generations << line.split(' ').value(0).toInt();
    }
    return generations;
}

}  // namespace

class FrontEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<Front_End> frontEnd_;
    QString dataPath_;

    template <typename T>
    T* control(const char* name) const {
        return frontEnd_->window()->findChild<T*>(QString::fromLatin1(name));
    }
    QAction* action(const char* name) const { return control<QAction>(name); }
    GraphView& sizes() const { return *control<GraphView>("graphViewSize"); }
    GraphView& fitness() const { return *control<GraphView>("graphViewFitness"); }
    bool shown(const char* name) const {
        return control<QWidget>(name)->isVisibleTo(frontEnd_->window());
    }
    QString status() const { return frontEnd_->window()->statusBar()->currentMessage(); }
    QString plotDataPath() const { return folder_->path() + QStringLiteral("/plotData.dat"); }

    // Sets a short, small run in the fields, presses Go and waits for the run's final block.
    bool runOnce(int cycles = 5) {
        control<QLineEdit>("cycleCountField")->setText(QString::number(cycles));
        control<QLineEdit>("populationSizeField")->setText(QStringLiteral("20"));
        QSignalSpy finished(frontEnd_.get(), &Front_End::runFinished);
        control<QPushButton>("goButton")->click();
        if (!frontEnd_->isBusy()) return false;
        return finished.wait(kRunTimeoutMs);
    }

    // The generation number of the latest report, which counts across the runs of one population.
    int reportedGeneration() const {
        const QString report = control<QPlainTextEdit>("generationInfoOutputField")->toPlainText();
        const QString head = QStringLiteral("Generation number ");
        if (!report.startsWith(head)) return -1;
        return report.mid(head.size()).section(QLatin1Char('\n'), 0, 0).toInt();
    }

    void verifyCommandsEnabled(bool enabled) const {
        for (const char* name : {"goButton", "clearGraphsButton", "clearPopulationButton", "openButton",
                                 "exportTreeButton", "runExperimentButton", "chooseOutputDirectoryButton"}) {
            QVERIFY2(control<QWidget>(name)->isEnabled() == enabled, name);
        }
        for (const char* name : {"actionGo", "actionClearGraphs", "actionClearPopulation", "actionOpen",
                                 "actionExportTreeToDot", "actionRunExperiment", "actionChooseOutputDirectory"}) {
            QVERIFY2(action(name)->isEnabled() == enabled, name);
        }
        // Stop is the one command of a busy window.
        QCOMPARE(control<QWidget>("stopButton")->isEnabled(), !enabled);
        QCOMPARE(action("actionStop")->isEnabled(), !enabled);
    }

    // Starts a run far longer than any test waits for, and waits for its first points.
    void startLongRun() {
        frontEnd_->openPath(dataPath_);
        control<QLineEdit>("cycleCountField")->setText(QStringLiteral("1000000"));
        control<QLineEdit>("populationSizeField")->setText(QStringLiteral("20"));
        control<QPushButton>("goButton")->click();
        QVERIFY(frontEnd_->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(sizes().graphPoints1.size() >= 2, kRunTimeoutMs);
    }

    // A short experiment: one repetition of `folds` folds, few generations of a small population.
    static ARBO_ExperimentRequest smallExperiment(int folds) {
        ARBO_ExperimentRequest request;
        request.times = 1;
        request.folds = folds;
        ARBO_PopulationSettings run;
        run.generations = 5;
        run.populationSize = 10;
        request.run = run;
        return request;
    }

    // Puts `value` of the field's option into the field, as a user would.
    static void enter(const RunOptionForm::Field& field, double value) {
        const ARBO_RunOption& row = *field.row;
        if (field.edit != nullptr) {
            field.edit->setText(row.integral() ? QString::number(static_cast<long long>(value)) : QString::number(value));
        } else if (field.box != nullptr) {
            const double first = row.bounds == ARBO_RunOptionBounds::choice ? 0.0 : static_cast<double>(row.low);
            field.box->setCurrentIndex(static_cast<int>(value - first));
        } else {
            field.check->setChecked(value != 0.0);
        }
    }

    // A value within the option's bounds other than its default.
    static double otherValue(const ARBO_RunOption& row) {
        const double standard = row.get(ARBO_PopulationSettings{});
        switch (row.bounds) {
            case ARBO_RunOptionBounds::atLeast:
                return static_cast<double>(row.low + 1) != standard ? static_cast<double>(row.low + 1)
                                                                    : static_cast<double>(row.low + 2);
            case ARBO_RunOptionBounds::oneOf:
                return static_cast<double>(row.low) != standard ? static_cast<double>(row.low)
                                                                : static_cast<double>(row.low + 1);
            case ARBO_RunOptionBounds::nonNegative:
            case ARBO_RunOptionBounds::share: return standard != 0.5 ? 0.5 : 0.25;
            case ARBO_RunOptionBounds::choice: return standard != 0.0 ? 0.0 : 1.0;
        }
        return standard;
    }

    // Shows a field that appears only at some value of another, by trying the selection boxes.
    bool reveal(const RunOptionForm::Field& field) const {
        QWidget* window = frontEnd_->window();
        for (const RunOptionForm::Field& other : frontEnd_->runOptionForm().fields()) {
            if (field.input()->isVisibleTo(window)) return true;
            if (other.box == nullptr || &other == &field) continue;
            const int before = other.box->currentIndex();
            for (int i = 0; i < other.box->count() && !field.input()->isVisibleTo(window); ++i) other.box->setCurrentIndex(i);
            if (!field.input()->isVisibleTo(window)) other.box->setCurrentIndex(before);
        }
        return field.input()->isVisibleTo(window);
    }

    static QString readAll(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }

private slots:
    void init() {
        QSettings().clear();
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        dataPath_ = writeSmallDataFile(folder_->path(), QStringLiteral("small.data"));
        QVERIFY(!dataPath_.isEmpty());
        frontEnd_ = std::make_unique<Front_End>();
        frontEnd_->setOutputDirectory(folder_->path());
        frontEnd_->UI_setup();
    }

    void cleanup() {
        frontEnd_.reset();
        folder_.reset();
    }

    // Catches defaults written in the wrong form or into the wrong field, and controls that are
    // missing from the window description under their names.
    void launchShowsDefaults() {
        const std::pair<const char*, const char*> fields[] = {
            {"cycleCountField", "300"},   {"populationSizeField", "100"}, {"treeSize_fitnessWeightField", "1000"},
            {"mutationRateField", "1"},   {"crossoverRateField", "1"},    {"spiceRatioField", "0.1"},
            {"tournamentSizeField", "10"}, {"epsilonField", "0.8"},       {"trainingSetSizeField", "0.8"}};
        for (const auto& [name, text] : fields) {
            QLineEdit* field = control<QLineEdit>(name);
            QVERIFY2(field != nullptr, name);
            QCOMPARE(field->text(), QString::fromLatin1(text));
        }
        QCOMPARE(control<QComboBox>("parentSelectionPopup")->currentIndex(), 2);
        QCOMPARE(control<QComboBox>("adultSelectionPopup")->currentIndex(), 2);
        QCOMPARE(control<QComboBox>("parentSelectionPopup")->count(), 3);
        QCOMPARE(control<QComboBox>("adultSelectionPopup")->count(), 4);
        QCOMPARE(control<QComboBox>("adultSelectionPopup")->itemText(3), QStringLiteral("Generational mixing with spice"));
        QVERIFY(control<QCheckBox>("rejectWorseGenerationsRadioBox")->isChecked());
        for (const char* hidden : {"tournamentSizeField", "epsilonField", "tournamentSizeLabel", "epsilonLabel",
                                   "spiceRatioField"}) {
            QVERIFY2(!shown(hidden), hidden);
        }
        QVERIFY(shown("cycleCountField"));
        QVERIFY(control<QPlainTextEdit>("resultsInfoOutputField")->isReadOnly());
        QVERIFY(control<QPlainTextEdit>("dataAttributesScrollView")->isReadOnly());
        QCOMPARE(control<QLineEdit>("outputDirectoryField")->text(), QDir::toNativeSeparators(folder_->path()));
        QVERIFY(frontEnd_->makeNewPopulation);
        QCOMPARE(frontEnd_->fitnessGraphFirstVal, -1.0f);
        verifyCommandsEnabled(true);
    }

    void popUpsShowTheirFields_data() {
        QTest::addColumn<int>("parent");
        QTest::addColumn<int>("adult");
        QTest::addColumn<bool>("tournamentShown");
        QTest::addColumn<bool>("spiceShown");
        // Catches the tournament fields not following item 1.
        QTest::newRow("tournament") << 1 << 2 << true << false;
        // Catches fields that stay shown once item 1 is left again.
        QTest::newRow("back to fitness proportionate") << 0 << 2 << false << false;
        // Catches the spice field tied to the wrong adult selection item.
        QTest::newRow("mixing with spice") << 2 << 3 << false << true;
        QTest::newRow("full replacement") << 2 << 0 << false << false;
    }

    void popUpsShowTheirFields() {
        QFETCH(int, parent);
        QFETCH(int, adult);
        QFETCH(bool, tournamentShown);
        QFETCH(bool, spiceShown);
        control<QComboBox>("parentSelectionPopup")->setCurrentIndex(1);
        control<QComboBox>("adultSelectionPopup")->setCurrentIndex(3);
        control<QComboBox>("parentSelectionPopup")->setCurrentIndex(parent);
        control<QComboBox>("adultSelectionPopup")->setCurrentIndex(adult);
        for (const char* name : {"tournamentSizeField", "epsilonField", "tournamentSizeLabel", "epsilonLabel"}) {
            QVERIFY2(shown(name) == tournamentShown, name);
        }
        QCOMPARE(shown("spiceRatioField"), spiceShown);
    }

    // Catches a failed run hand-over, series that do not grow by one per cycle, commands left
    // enabled during the run, and a second press that builds a new population.
    void runThenContinueSamePopulation() {
        frontEnd_->openPath(dataPath_);
        QCOMPARE(control<QLineEdit>("dataAttributesTextField")->text(), QStringLiteral("4"));
        QCOMPARE(control<QLineEdit>("dataInstancesTextField")->text(), QStringLiteral("24"));
        QCOMPARE(control<QLineEdit>("dataPathTextField")->text(), QDir::toNativeSeparators(dataPath_));
        QVERIFY(frontEnd_->window()->windowTitle().startsWith(QStringLiteral("small.data")));
        QVERIFY(!control<QPlainTextEdit>("dataAttributesScrollView")->toPlainText().isEmpty());

        control<QLineEdit>("cycleCountField")->setText(QStringLiteral("5"));
        control<QLineEdit>("populationSizeField")->setText(QStringLiteral("20"));
        QSignalSpy finished(frontEnd_.get(), &Front_End::runFinished);
        control<QPushButton>("goButton")->click();
        QVERIFY(frontEnd_->isBusy());
        verifyCommandsEnabled(false);
        QVERIFY(control<QProgressBar>("busyIndicator")->isVisibleTo(frontEnd_->window()));
        QVERIFY(finished.wait(kRunTimeoutMs));

        verifyCommandsEnabled(true);
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY(!control<QProgressBar>("busyIndicator")->isVisibleTo(frontEnd_->window()));
        for (const GraphView* view : {&sizes(), &fitness()}) {
            QCOMPARE(view->graphPoints1.size(), std::size_t{5});
            QCOMPARE(view->graphPoints2.size(), std::size_t{5});
            QCOMPARE(view->graphPoints3.size(), std::size_t{5});
        }
        QCOMPARE(fitness().graphPoints1.front(), 0.05f);
        QCOMPARE(fitness().color2, QColor::fromRgb(213, 94, 0));  // Okabe-Ito vermillion
        // Only the series that apply: no size limit is set, and the plain population keeps no
        // validation part.
        QVERIFY(!sizes().shown[2] && !fitness().shown[2]);
        QVERIFY(!control<QLabel>("sizeLegendLabel")->text().contains(QStringLiteral("maximum size")));
        QVERIFY(!control<QLabel>("fitnessLegendLabel")->text().contains(QStringLiteral("validation")));
        QVERIFY(control<QLabel>("fitnessLegendLabel")->text().contains(QStringLiteral("test accuracy")));
        QCOMPARE(reportedGeneration(), 5);
        QVERIFY(control<QPlainTextEdit>("resultsInfoOutputField")->toPlainText().startsWith(QStringLiteral("ARBO OPT: ")));
        QCOMPARE(frontEnd_->ARBO.cyclecount.get(), 0);
        QCOMPARE(lineCount(plotDataPath()), 5);

        QVERIFY(runOnce(5));
        QCOMPARE(sizes().graphPoints1.size(), std::size_t{10});
        QCOMPARE(fitness().graphPoints3.size(), std::size_t{10});
        QCOMPARE(reportedGeneration(), 10);
        QCOMPARE(frontEnd_->populationGeneration(), 10);  // the status bar counts as the report does
        QVERIFY(status().contains(QStringLiteral("generation 10")));
        QCOMPARE(lineCount(plotDataPath()), 10);  // a continued run appends
    }

    // Catches a reference value that survives clearing: the next first point must be 0.05 exactly.
    void clearGraphsResetsFitnessReference() {
        frontEnd_->openPath(dataPath_);
        QVERIFY(runOnce(3));
        const float firstReference = frontEnd_->fitnessGraphFirstVal;
        QVERIFY(firstReference != -1.0f);
        control<QPushButton>("clearGraphsButton")->click();
        QVERIFY(sizes().graphPoints1.empty() && fitness().graphPoints1.empty() && fitness().graphPoints3.empty());
        QCOMPARE(frontEnd_->fitnessGraphFirstVal, -1.0f);
        QVERIFY(!frontEnd_->makeNewPopulation);  // the population is kept

        QVERIFY(runOnce(3));
        QCOMPARE(fitness().graphPoints1.size(), std::size_t{3});
        QCOMPARE(fitness().graphPoints1.front(), 0.05f);
        QCOMPARE(reportedGeneration(), 6);
    }

    // Catches a population that survives clearing, graphs cleared along with it, and the old
    // population's lines lingering once a new one starts.
    void clearPopulationStartsAnewKeepingGraphs() {
        frontEnd_->openPath(dataPath_);
        control<QPushButton>("clearPopulationButton")->click();  // nothing to clear yet
        QVERIFY(frontEnd_->makeNewPopulation);
        QVERIFY(runOnce(4));
        control<QPushButton>("clearPopulationButton")->click();
        QVERIFY(frontEnd_->makeNewPopulation);
        QCOMPARE(sizes().graphPoints1.size(), std::size_t{4});

        QVERIFY(runOnce(4));
        QCOMPARE(sizes().graphPoints1.size(), std::size_t{4});
        QCOMPARE(reportedGeneration(), 4);
        QCOMPARE(lineCount(plotDataPath()), 4);
    }

    // Catches an open that keeps the old population (or drops one that does not exist yet), or
    // leaves the old file's graphs and results in the window.
    void openingAnotherFileDiscardsPopulation() {
        frontEnd_->openPath(dataPath_);
        QVERIFY(frontEnd_->makeNewPopulation);
        QVERIFY(runOnce(3));
        QVERIFY(!frontEnd_->makeNewPopulation);

        const QString second = writeSmallDataFile(folder_->path(), QStringLiteral("second.data"));
        frontEnd_->openPath(second);
        QVERIFY(frontEnd_->makeNewPopulation);
        QCOMPARE(control<QLineEdit>("dataPathTextField")->text(), QDir::toNativeSeparators(second));
        QVERIFY(frontEnd_->window()->windowTitle().startsWith(QStringLiteral("second.data")));
        QVERIFY(sizes().graphPoints1.empty() && fitness().graphPoints1.empty());
        QVERIFY(control<QPlainTextEdit>("resultsInfoOutputField")->toPlainText().isEmpty());
        QVERIFY(control<QPlainTextEdit>("generationInfoOutputField")->toPlainText().isEmpty());
        QVERIFY(runOnce(3));
        QCOMPARE(reportedGeneration(), 3);
        QCOMPARE(sizes().graphPoints1.size(), std::size_t{3});
        QCOMPARE(frontEnd_->recentFiles(), (QStringList{second, dataPath_}));
    }

    // Catches a dialog that blocks, allows several files or changes the window when cancelled, and
    // an open that skips the reading options.
    void openDialogCancelAndConfirm() {
        control<QPushButton>("openButton")->click();
        QFileDialog* dialog = frontEnd_->window()->findChild<QFileDialog*>(QStringLiteral("openDialog"));
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal() || dialog->windowModality() == Qt::WindowModal);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->nameFilters(),
                 (QStringList{QStringLiteral("Data files (*.DATA *.data *.arff *.csv)"), QStringLiteral("All files (*)")}));
        dialog->reject();
        QVERIFY(control<QLineEdit>("dataPathTextField")->text().isEmpty());
        QVERIFY(control<QLineEdit>("dataInstancesTextField")->text().isEmpty());

        control<QPushButton>("openButton")->click();
        dialog->selectFile(dataPath_);
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));  // a protected slot
        auto* options = frontEnd_->window()->findChild<ReadingOptionsDialog*>(QStringLiteral("readingOptionsDialog"));
        QVERIFY(options != nullptr);
        QVERIFY(options->isVisible());
        QVERIFY(control<QLineEdit>("dataInstancesTextField")->text().isEmpty());  // not before the options
        QCOMPARE(options->findChild<QLineEdit*>(QStringLiteral("firstLineField"))->text(), QStringLiteral("p,r,t,yes"));
        options->accept();
        QCOMPARE(control<QLineEdit>("dataInstancesTextField")->text(), QStringLiteral("24"));
    }

    // Catches a Go without data that starts anything, and a file without instances taken for data.
    void badInputIsRefusedWithAHint() {
        control<QPushButton>("goButton")->click();
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY(frontEnd_->makeNewPopulation);
        QVERIFY(!status().isEmpty());
        verifyCommandsEnabled(true);

        const QString empty = folder_->path() + QStringLiteral("/empty.data");
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        frontEnd_->openPath(empty);
        QCOMPARE(control<QLineEdit>("dataInstancesTextField")->text(), QStringLiteral("0"));
        QVERIFY(status().contains(QStringLiteral("No instances")));
        control<QPushButton>("goButton")->click();
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY(frontEnd_->makeNewPopulation);

        frontEnd_->openPath(folder_->path() + QStringLiteral("/missing.data"));
        QCOMPARE(control<QLineEdit>("dataInstancesTextField")->text(), QStringLiteral("0"));

        // Text that is not a number is refused, naming the field, and 0 generations start nothing.
        frontEnd_->openPath(dataPath_);
        control<QLineEdit>("cycleCountField")->setText(QStringLiteral("many"));
        control<QPushButton>("goButton")->click();
        QVERIFY(status().contains(QStringLiteral("Generations per run")));
        QVERIFY(control<QLineEdit>("cycleCountField")->property("invalid").toBool());
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY(frontEnd_->makeNewPopulation);
        control<QLineEdit>("cycleCountField")->setText(QStringLiteral("0"));
        QVERIFY(!control<QLineEdit>("cycleCountField")->property("invalid").toBool());
        control<QPushButton>("goButton")->click();
        QCOMPARE(status(), QStringLiteral("Generations per run must be at least 1."));
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY(frontEnd_->makeNewPopulation);

        // The experiment needs instances too.
        frontEnd_->openPath(empty);
        control<QPushButton>("runExperimentButton")->click();
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY(status().contains(QStringLiteral("instances")));
    }

    // Catches an experiment run on the GUI thread, commands left enabled while it runs, a dialog
    // whose defaults are not the suite's, or a report that never reaches the report view and file.
    void experimentRunsOnWorkerWithEverythingDisabled() {
        frontEnd_->openPath(dataPath_);
        control<QPushButton>("runExperimentButton")->click();
        auto* dialog = frontEnd_->window()->findChild<ExperimentDialog*>(QStringLiteral("experimentDialog"));
        QVERIFY(dialog != nullptr && dialog->isVisible());
        const ARBO_ExperimentRequest defaults = dialog->request();
        QCOMPARE(defaults.times, 10);
        QCOMPARE(defaults.folds, 10);
        QVERIFY(!defaults.jobs);
        QVERIFY(!defaults.run);  // the suite's own run settings
        QCOMPARE(dialog->findChild<QSpinBox*>(QStringLiteral("experimentGenerationsField"))->value(), 300);
        QCOMPARE(dialog->findChild<QSpinBox*>(QStringLiteral("experimentPopulationSizeField"))->value(), 100);
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("experimentMutationRateField"))->text(), QStringLiteral("1"));
        QVERIFY(!frontEnd_->isBusy());  // nothing runs before Run
        dialog->findChild<QSpinBox*>(QStringLiteral("timesField"))->setValue(1);
        dialog->findChild<QSpinBox*>(QStringLiteral("foldsField"))->setValue(3);
        dialog->findChild<QSpinBox*>(QStringLiteral("experimentGenerationsField"))->setValue(5);
        dialog->findChild<QSpinBox*>(QStringLiteral("experimentPopulationSizeField"))->setValue(12);
        dialog->findChild<QComboBox*>(QStringLiteral("modeField"))->setCurrentIndex(1);
        dialog->findChild<QSpinBox*>(QStringLiteral("jobsField"))->setValue(2);
        const ARBO_ExperimentRequest chosen = dialog->request();
        QCOMPARE(chosen.jobs, std::optional<int>(2));
        QVERIFY(chosen.run && chosen.run->generations == 5 && chosen.run->populationSize == 12);
        QSignalSpy finished(frontEnd_.get(), &Front_End::experimentFinished);
        dialog->accept();
        QVERIFY(frontEnd_->isBusy());
        verifyCommandsEnabled(false);
        const QProgressBar* busy = control<QProgressBar>("busyIndicator");
        QVERIFY(busy->isVisibleTo(frontEnd_->window()));
        QVERIFY(finished.wait(kExperimentTimeoutMs));
        verifyCommandsEnabled(true);
        QVERIFY(!busy->isVisibleTo(frontEnd_->window()));
        const QString report = control<QPlainTextEdit>("resultsInfoOutputField")->toPlainText();
        QVERIFY2(report.startsWith(QStringLiteral("-- ARBO experiment run 3 folds 1 times")), qPrintable(report.left(200)));
        QVERIFY(!report.contains(QStringLiteral("cancelled")));
        QVERIFY(report.contains(QStringLiteral("popSize=12")));

        auto* view = frontEnd_->window()->findChild<ReportDialog*>(QStringLiteral("reportDialog"));
        QVERIFY(view != nullptr && view->isVisible());
        QCOMPARE(view->view()->toPlainText(), report);
        QVERIFY(QFontInfo(view->view()->font()).fixedPitch());
        QVERIFY(view->isSizeGripEnabled());
        QVERIFY(frontEnd_->lastReportPath().startsWith(folder_->path() + QStringLiteral("/experiment-")));
        QCOMPARE(readAll(frontEnd_->lastReportPath()), report);
        // The results as CSV beside it: a header and one row per learner per fold run.
        QVERIFY(frontEnd_->lastResultsPath().endsWith(QStringLiteral(".csv")));
        const QStringList rows = readAll(frontEnd_->lastResultsPath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(rows.value(0).startsWith(QStringLiteral("suite,data,seed,mode,")));
        QVERIFY(rows.size() > 3);
        QVERIFY(rows.value(1).contains(QStringLiteral("task streams")));
    }

    // Catches a cancel that waits for the whole experiment, a report that does not say so, or a
    // report view that stays empty until the end.
    void cancelledExperimentSaysSoAndIsSaved() {
        frontEnd_->openPath(dataPath_);
        QSignalSpy finished(frontEnd_.get(), &Front_End::experimentFinished);
        ARBO_ExperimentRequest request = smallExperiment(10);
        request.times = 1000;  // hours, were it not cancelled
        frontEnd_->startExperiment(request);
        QVERIFY(frontEnd_->isBusy());
        // The report view fills while the experiment runs.
        auto* view = frontEnd_->window()->findChild<ReportDialog*>(QStringLiteral("reportDialog"));
        QVERIFY(view != nullptr && view->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(view->view()->toPlainText().startsWith(QStringLiteral("-- ARBO experiment run")),
                                 kRunTimeoutMs);
        QVERIFY(frontEnd_->isBusy());
        action("actionStop")->trigger();
        QVERIFY(finished.wait(kRunTimeoutMs));
        QVERIFY(!frontEnd_->isBusy());
        const QString report = control<QPlainTextEdit>("resultsInfoOutputField")->toPlainText();
        QVERIFY(report.contains(QStringLiteral("cancelled")));
        QVERIFY(status().contains(QStringLiteral("cancelled")));
        QCOMPARE(readAll(frontEnd_->lastReportPath()), report);
    }

    // Catches an export that writes without a tree, or into another folder than the chosen one.
    void exportWritesFiveDotFilesIntoOutputFolder() {
        const QStringList names = {QStringLiteral("treeLarge.dot"), QStringLiteral("treeSmall.dot"),
                                   QStringLiteral("treeVisual.dot"), QStringLiteral("treeTrafficTrain.dot"),
                                   QStringLiteral("treeTrafficTest.dot")};
        control<QPushButton>("exportTreeButton")->click();
        for (const QString& name : names) QVERIFY(!QFile::exists(folder_->path() + QLatin1Char('/') + name));

        frontEnd_->openPath(dataPath_);
        QVERIFY(runOnce(3));
        control<QPushButton>("exportTreeButton")->click();
        for (const QString& name : names) {
            QVERIFY2(QFile::exists(folder_->path() + QLatin1Char('/') + name), qPrintable(name));
        }
        QVERIFY(status().startsWith(QStringLiteral("Best tree written")));
        // A folder that takes no files is named, not reported as written.
        frontEnd_->setOutputDirectory(QStringLiteral("/proc"));
        control<QPushButton>("exportTreeButton")->click();
        QVERIFY2(status().contains(QStringLiteral("cannot be written")), qPrintable(status()));
    }

    // Catches commands that act while a run owns the population, and a shutdown that waits for
    // every remaining cycle or crashes on updates still queued.
    void commandsIgnoredDuringRunAndShutdownStopsIt() {
        frontEnd_->openPath(dataPath_);
        control<QLineEdit>("cycleCountField")->setText(QStringLiteral("100000"));
        control<QLineEdit>("populationSizeField")->setText(QStringLiteral("20"));
        control<QPushButton>("goButton")->click();
        QVERIFY(frontEnd_->isBusy());
        const QString shownPath = control<QLineEdit>("dataPathTextField")->text();
        frontEnd_->openPath(writeSmallDataFile(folder_->path(), QStringLiteral("other.data")));
        QCOMPARE(control<QLineEdit>("dataPathTextField")->text(), shownPath);
        frontEnd_->clearPopulation();
        QVERIFY(!frontEnd_->makeNewPopulation);
        frontEnd_->go();
        QTRY_VERIFY_WITH_TIMEOUT(!sizes().graphPoints1.empty(), kRunTimeoutMs);
        frontEnd_.reset();  // stops between two cycles and joins
    }

    // Catches a Stop that waits for the remaining generations, loses the graphs or the plot data
    // so far, or drops the population so that Go starts anew.
    void stopThenContinue() {
        QCOMPARE(action("actionStop")->shortcut(), QKeySequence(Qt::Key_Escape));
        QVERIFY(frontEnd_->window()->findChild<QMenu*>(QStringLiteral("menuRun"))->actions().contains(action("actionStop")));
        startLongRun();
        verifyCommandsEnabled(false);
        QSignalSpy finished(frontEnd_.get(), &Front_End::runFinished);
        // Esc, as a user presses it in the window.
        frontEnd_->window()->show();
        QApplication::setActiveWindow(frontEnd_->window());
        QVERIFY(QTest::qWaitForWindowActive(frontEnd_->window()));
        QTest::keyClick(frontEnd_->window(), Qt::Key_Escape);
        QVERIFY(finished.wait(kRunTimeoutMs));
        QVERIFY(!frontEnd_->isBusy());
        verifyCommandsEnabled(true);
        QVERIFY(status().contains(QStringLiteral("Stopped")));
        QVERIFY(!frontEnd_->makeNewPopulation);
        const auto done = static_cast<int>(sizes().graphPoints1.size());
        QVERIFY(done >= 2);
        QCOMPARE(reportedGeneration(), done);
        QCOMPARE(frontEnd_->populationGeneration(), done);
        QCOMPARE(lineCount(plotDataPath()), done);
        QVERIFY(!control<QPlainTextEdit>("generationInfoOutputField")->toPlainText().isEmpty());

        QVERIFY(runOnce(3));
        QCOMPARE(static_cast<int>(sizes().graphPoints1.size()), done + 3);
        QCOMPARE(reportedGeneration(), done + 3);
        QCOMPARE(lineCount(plotDataPath()), done + 3);
        QVERIFY(control<QPlainTextEdit>("resultsInfoOutputField")->toPlainText().startsWith(QStringLiteral("ARBO OPT: ")));
    }

    // Catches a close that hides a running window without asking, ignores No, or waits for
    // every remaining generation after Yes.
    void closeDuringRunAsksThenStops() {
        frontEnd_->window()->show();
        startLongRun();
        QVERIFY(!frontEnd_->window()->close());
        auto* question = frontEnd_->window()->findChild<QMessageBox*>(QStringLiteral("closeQuestion"));
        QVERIFY(question != nullptr && question->isVisible());
        question->button(QMessageBox::No)->click();
        QTest::qWait(50);
        QVERIFY(frontEnd_->isBusy());
        QVERIFY(frontEnd_->window()->isVisible());

        QVERIFY(!frontEnd_->window()->close());
        QVERIFY(question->isVisible());
        question->button(QMessageBox::Yes)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!frontEnd_->window()->isVisible(), 5000);
        QVERIFY(!frontEnd_->isBusy());
    }

    // Catches a close during an experiment that waits for all of it.
    void closeDuringExperimentCancelsIt() {
        frontEnd_->window()->show();
        frontEnd_->openPath(dataPath_);
        ARBO_ExperimentRequest request = smallExperiment(10);
        request.times = 1000;
        frontEnd_->startExperiment(request);
        QVERIFY(frontEnd_->isBusy());
        QVERIFY(!frontEnd_->window()->close());
        auto* question = frontEnd_->window()->findChild<QMessageBox*>(QStringLiteral("closeQuestion"));
        QVERIFY(question != nullptr && question->text().contains(QStringLiteral("experiment")));
        question->button(QMessageBox::Yes)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!frontEnd_->window()->isVisible(), kRunTimeoutMs);
        QVERIFY(readAll(frontEnd_->lastReportPath()).contains(QStringLiteral("cancelled")));
    }

    void numbersAreRead_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("value");
        // Catches "0,5" read as 0 (or as 5) and '.' refused under a comma locale.
        QTest::newRow("comma decimal") << "mutationRateField" << "0,5" << true << 0.5;
        QTest::newRow("point decimal") << "mutationRateField" << "0.25" << true << 0.25;
        QTest::newRow("whole in a decimal field") << "crossoverRateField" << "1" << true << 1.0;
        QTest::newRow("leading point") << "trainingSetSizeField" << ".6" << true << 0.6;
        // Catches text read as 0.
        QTest::newRow("letters") << "mutationRateField" << "half" << false << 0.0;
        QTest::newRow("two separators") << "mutationRateField" << "0,5,1" << false << 0.0;
        QTest::newRow("empty") << "crossoverRateField" << "" << false << 0.0;
        // Catches decimals or group separators taken for whole numbers.
        QTest::newRow("decimal in a whole field") << "populationSizeField" << "1.5" << false << 0.0;
        QTest::newRow("grouped whole") << "populationSizeField" << "1,000" << false << 0.0;
        QTest::newRow("whole") << "populationSizeField" << "30" << true << 30.0;
    }

    void numbersAreRead() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(double, value);
        QLineEdit* edit = control<QLineEdit>(field.toLatin1().constData());
        edit->setText(text);
        QCOMPARE(edit->hasAcceptableInput(), accepted);
        QCOMPARE(edit->property("invalid").toBool(), !accepted);
        frontEnd_->openPath(dataPath_);
        control<QLineEdit>("cycleCountField")->setText(QStringLiteral("2"));
        QSignalSpy finished(frontEnd_.get(), &Front_End::runFinished);
        control<QPushButton>("goButton")->click();
        if (!accepted) {
            QVERIFY(!frontEnd_->isBusy());
            const auto* label = frontEnd_->window()->findChild<QLabel*>(
                field == QStringLiteral("populationSizeField")   ? QStringLiteral("populationSizeLabel")
                : field == QStringLiteral("mutationRateField")   ? QStringLiteral("mutationRateLabel")
                : field == QStringLiteral("crossoverRateField")  ? QStringLiteral("crossoverRateLabel")
                                                                 : QStringLiteral("trainingSetSizeLabel"));
            QVERIFY2(status().contains(label->text()), qPrintable(status()));
            return;
        }
        QVERIFY(finished.wait(kRunTimeoutMs));
        const ARBO_PopulationSettings& s = frontEnd_->runSettings;
        const double read = field == QStringLiteral("mutationRateField")    ? s.mutationRate
                            : field == QStringLiteral("crossoverRateField") ? s.crossoverRate
                            : field == QStringLiteral("trainingSetSizeField") ? s.trainingShare
                                                                              : s.populationSize;
        QCOMPARE(static_cast<float>(read), static_cast<float>(value));
    }

    // Catches a comma locale whose decimal separator is refused, or '.' refused under it.
    void decimalsUnderACommaLocale() {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto comma = ARBO_parseDecimal(QStringLiteral("0,5"));
        const auto point = ARBO_parseDecimal(QStringLiteral("0.5"));
        QLocale::setDefault(before);
        QVERIFY(comma && point);
        QCOMPARE(*comma, 0.5);
        QCOMPARE(*point, 0.5);
    }

    // Catches an invalid mark that leaves the field without its own tooltip once corrected.
    void correctedFieldGetsItsTooltipBack() {
        QLineEdit* edit = control<QLineEdit>("cycleCountField");
        const QString tip = edit->toolTip();
        QVERIFY(!tip.isEmpty());
        edit->setText(QStringLiteral("x"));
        QVERIFY(edit->toolTip() != tip);
        edit->setText(QStringLiteral("12"));
        QCOMPARE(edit->toolTip(), tip);
        QVERIFY(edit->styleSheet().isEmpty());
    }

    // Catches typing that lets letters into a number field.
    void typingIsFiltered() {
        QLineEdit* edit = control<QLineEdit>("mutationRateField");
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("0x,5"));
        QCOMPARE(edit->text(), QStringLiteral("0,5"));
        QLineEdit* whole = control<QLineEdit>("populationSizeField");
        whole->clear();
        QTest::keyClicks(whole, QStringLiteral("4.2"));
        QCOMPARE(whole->text(), QStringLiteral("42"));
    }

    void trainingShareLeavingNothing_data() {
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("words");
        QTest::newRow("all for training") << "1" << "no test instances";
        QTest::newRow("none for training") << "0" << "no training instances";
    }

    // Catches a run on an empty part, reported as "-nan%".
    void trainingShareLeavingNothing() {
        QFETCH(QString, share);
        QFETCH(QString, words);
        frontEnd_->openPath(dataPath_);
        control<QLineEdit>("trainingSetSizeField")->setText(share);
        control<QPushButton>("goButton")->click();
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY2(status().contains(words), qPrintable(status()));
        QVERIFY(frontEnd_->makeNewPopulation);
        QVERIFY(!frontEnd_->ARBO.population);
    }

    // Catches settings edited while a population exists that Go would silently ignore.
    void populationSettingsLockedWhileAPopulationExists() {
        frontEnd_->openPath(dataPath_);
        QVERIFY(!shown("populationLockHint"));
        QVERIFY(runOnce(2));
        for (const char* name : {"populationSizeField", "treeSize_fitnessWeightField", "mutationRateField",
                                 "crossoverRateField", "trainingSetSizeField"}) {
            QVERIFY2(control<QLineEdit>(name)->isReadOnly(), name);
        }
        QVERIFY(!control<QComboBox>("parentSelectionPopup")->isEnabled());
        QVERIFY(!control<QCheckBox>("rejectWorseGenerationsRadioBox")->isEnabled());
        QVERIFY(!control<QLineEdit>("cycleCountField")->isReadOnly());
        QVERIFY(shown("populationLockHint"));
        QVERIFY(control<QLabel>("populationLockHint")->text().contains(QStringLiteral("Clear population")));

        control<QPushButton>("clearPopulationButton")->click();
        QVERIFY(!control<QLineEdit>("populationSizeField")->isReadOnly());
        QVERIFY(control<QComboBox>("parentSelectionPopup")->isEnabled());
        QVERIFY(!shown("populationLockHint"));
    }

    // Catches a run into a folder that does not exist, whose plot data is then lost.
    void missingOutputFolderIsCreated() {
        const QString nested = folder_->path() + QStringLiteral("/new/deeper");
        frontEnd_->setOutputDirectory(nested);
        QCOMPARE(control<QLineEdit>("outputDirectoryField")->text(), QDir::toNativeSeparators(nested));
        frontEnd_->openPath(dataPath_);
        QVERIFY(runOnce(3));
        QCOMPARE(lineCount(nested + QStringLiteral("/plotData.dat")), 3);
        QVERIFY(control<QPlainTextEdit>("messagesView")->toPlainText().contains(QStringLiteral("Created")));
    }

    void unusableOutputFolderIsRefused_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("words");
        // A path below a file cannot be created; /proc takes no new files, even from root.
        QTest::newRow("below a file") << QStringLiteral("small.data/out") << "cannot be created";
        QTest::newRow("a file") << QStringLiteral("small.data") << "is a file";
        QTest::newRow("not writable") << QStringLiteral("/proc") << "cannot be written";
    }

    // Catches a run started into a folder where its plot data cannot go.
    void unusableOutputFolderIsRefused() {
        QFETCH(QString, folder);
        QFETCH(QString, words);
        const QString path = folder.startsWith(QLatin1Char('/')) ? folder : folder_->path() + QLatin1Char('/') + folder;
        frontEnd_->openPath(dataPath_);
        frontEnd_->setOutputDirectory(path);
        control<QPushButton>("goButton")->click();
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY2(status().contains(words), qPrintable(status()));
        QVERIFY(frontEnd_->makeNewPopulation);
    }

    // Catches a folder change that the running population's plot data does not follow.
    void changedOutputFolderTakesEffectForWhatFollows() {
        frontEnd_->openPath(dataPath_);
        QVERIFY(runOnce(2));
        const QString second = folder_->path() + QStringLiteral("/second");
        QVERIFY(QDir().mkpath(second));
        frontEnd_->setOutputDirectory(second);
        QVERIFY(runOnce(3));
        QCOMPARE(lineCount(plotDataPath()), 2);
        QCOMPARE(lineCount(second + QStringLiteral("/plotData.dat")), 3);
        control<QPushButton>("exportTreeButton")->click();
        QVERIFY(QFile::exists(second + QStringLiteral("/treeLarge.dot")));
    }

    // Catches a file with the class first read with the class last, and one-column files
    // reported as having no instances.
    void readingOptionsAreApplied() {
        const QString classFirst = folder_->path() + QStringLiteral("/class-first.data");
        {
            QFile file(classFirst);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
            QTextStream out(&file);
            for (int i = 0; i < 12; ++i) out << (i % 3 == 0 ? "yes" : "no") << ";x" << i % 2 << ";id" << i << '\n';
        }
        ARBO_ReadOptions options;
        options.separator = ';';
        options.classIndex = 0;
        options.ignoredColumns = {2};
        frontEnd_->openPathWith(classFirst, options);
        QCOMPARE(control<QLineEdit>("dataAttributesTextField")->text(), QStringLiteral("2"));
        QCOMPARE(control<QLineEdit>("dataInstancesTextField")->text(), QStringLiteral("12"));
        const QString listing = control<QPlainTextEdit>("dataAttributesScrollView")->toPlainText();
        QVERIFY2(listing.trimmed().endsWith(QStringLiteral("yes, no")), qPrintable(listing));
        QCOMPARE(frontEnd_->readOptions.separator, ';');

        // The same file with the comma separator is one column.
        frontEnd_->openPathWith(classFirst, ARBO_ReadOptions{});
        QVERIFY2(status().contains(QStringLiteral("only one column")), qPrintable(status()));
        control<QPushButton>("goButton")->click();
        QVERIFY(!frontEnd_->isBusy());

        // Everything ignored but the class: the reason names the ignored columns, not the separator.
        options.ignoredColumns = {1, 2};
        frontEnd_->openPathWith(classFirst, options);
        QVERIFY2(status().contains(QStringLiteral("ignored columns")), qPrintable(status()));
    }

    // Catches an ARFF file read as delimited text, a header line read as an instance, and a
    // numeric ARFF attribute taken for data.
    void arffFilesAndHeaderLinesOpen() {
        const QString arff = folder_->path() + QStringLiteral("/weather.arff");
        {
            QFile file(arff);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
            file.write("@relation w\n@attribute outlook {sunny, rain}\n@attribute 'play it' {no, yes}\n@data\n"
                       "sunny,no\nrain,yes\nsunny,yes\n");
        }
        frontEnd_->openPath(arff);
        QCOMPARE(control<QLineEdit>("dataAttributesTextField")->text(), QStringLiteral("2"));
        QCOMPARE(control<QLineEdit>("dataInstancesTextField")->text(), QStringLiteral("3"));
        QCOMPARE(frontEnd_->ARBO.data->attributeNames, (std::vector<std::string>{"outlook", "play it"}));

        const QString named = folder_->path() + QStringLiteral("/named.csv");
        {
            QFile file(named);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
            file.write("outlook,play\nsunny,no\nrain,yes\n");
        }
        ARBO_ReadOptions options;
        options.header = true;
        frontEnd_->openPathWith(named, options);
        QCOMPARE(control<QLineEdit>("dataInstancesTextField")->text(), QStringLiteral("2"));
        QVERIFY(frontEnd_->readOptions.header);

        const QString numeric = folder_->path() + QStringLiteral("/numeric.arff");
        {
            QFile file(numeric);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
            file.write("@attribute heat numeric\n@attribute c {a, b}\n@data\n1,a\n2,b\n");
        }
        frontEnd_->openPath(numeric);
        QVERIFY2(status().contains(QStringLiteral("'heat'")), qPrintable(status()));
        control<QPushButton>("goButton")->click();
        QVERIFY(!frontEnd_->isBusy());
    }

    void readingOptionsAreChecked_data() {
        QTest::addColumn<int>("classColumn");
        QTest::addColumn<QString>("ignored");
        QTest::addColumn<QString>("words");
        // Catches a class column past the end, silently read as the last one.
        QTest::newRow("class past the end") << 4 << "" << "class column 4";
        QTest::newRow("class past the kept columns") << 3 << "0" << "3 columns kept";
        // Catches an ignored column that does not exist, silently dropped.
        QTest::newRow("no such column") << -1 << "7" << "no column 7";
        QTest::newRow("not a number") << -1 << "first" << "column numbers";
        QTest::newRow("class first") << 0 << "" << "";
        QTest::newRow("last of the kept") << 2 << "1" << "";
    }

    // Catches reading options the file cannot have, taken without a word.
    void readingOptionsAreChecked() {
        QFETCH(int, classColumn);
        QFETCH(QString, ignored);
        QFETCH(QString, words);
        ReadingOptionsDialog dialog(frontEnd_->window());
        dialog.setFile(dataPath_);  // p,r,t,yes: four columns
        dialog.setOptions(ARBO_ReadOptions{});
        dialog.findChild<QSpinBox*>(QStringLiteral("classColumnField"))->setValue(classColumn);
        dialog.findChild<QLineEdit*>(QStringLiteral("ignoredColumnsField"))->setText(ignored);
        QString problem;
        const auto options = dialog.options(&problem);
        if (words.isEmpty()) {
            QVERIFY2(options.has_value(), qPrintable(problem));
            QCOMPARE(options->classIndex, classColumn);
        } else {
            QVERIFY(!options.has_value());
            QVERIFY2(problem.contains(words), qPrintable(problem));
        }
    }

    // Catches rejected lines that only a terminal would show.
    void rejectedLinesAppearInTheWindow() {
        QFile file(dataPath_);
        QVERIFY(file.open(QIODevice::Append | QIODevice::Text));
        file.write("p,r\n");
        file.close();
        frontEnd_->openPath(dataPath_);
        QCOMPARE(control<QLineEdit>("dataInstancesTextField")->text(), QStringLiteral("24"));
        QVERIFY(control<QPlainTextEdit>("messagesView")->toPlainText().contains(QStringLiteral("Rejected")));
        QVERIFY(status().contains(QStringLiteral("1 lines rejected")));
    }

    // Catches graphs that cannot be saved, or files that are not what their names say.
    void graphsAreSavedAsPngAndSvg() {
        frontEnd_->openPath(dataPath_);
        QVERIFY(runOnce(4));
        const QString base = folder_->path() + QStringLiteral("/graphs");
        QCOMPARE(frontEnd_->saveGraphs(base, QStringLiteral("png")), QString());
        for (const char* name : {"-size.png", "-fitness.png"}) {
            QImage image(base + QLatin1String(name));
            QVERIFY2(!image.isNull(), name);
            QCOMPARE(image.size(), QSize(900, 420));
        }
        QCOMPARE(frontEnd_->saveGraphs(base, QStringLiteral("svg")), QString());
        for (const char* name : {"-size.svg", "-fitness.svg"}) {
            const QString text = readAll(base + QLatin1String(name));
            QVERIFY2(text.contains(QStringLiteral("<svg")) && text.contains(QStringLiteral("</svg>")), name);
        }
        QVERIFY(!frontEnd_->saveGraphs(base, QStringLiteral("gif")).isEmpty());
        QVERIFY(!frontEnd_->saveGraphs(QStringLiteral("/proc/graphs"), QStringLiteral("png")).isEmpty());
    }

    // Catches settings, reading options, folder or recent files forgotten between two starts.
    void settingsAreRemembered() {
        frontEnd_->openPath(dataPath_);
        control<QLineEdit>("populationSizeField")->setText(QStringLiteral("37"));
        control<QLineEdit>("mutationRateField")->setText(QStringLiteral("0,5"));
        control<QComboBox>("parentSelectionPopup")->setCurrentIndex(1);
        ARBO_ReadOptions options;
        options.separator = ';';
        options.classIndex = 0;
        options.ignoredColumns = {3, 5};
        frontEnd_->readOptions = options;
        frontEnd_->window()->show();
        frontEnd_->window()->resize(1010, 610);
        QVERIFY(frontEnd_->window()->close());  // saves
        frontEnd_.reset();

        frontEnd_ = std::make_unique<Front_End>();
        frontEnd_->UI_setup();
        QCOMPARE(control<QLineEdit>("populationSizeField")->text(), QStringLiteral("37"));
        QCOMPARE(control<QLineEdit>("mutationRateField")->text(), QStringLiteral("0.5"));
        QCOMPARE(control<QComboBox>("parentSelectionPopup")->currentIndex(), 1);
        QVERIFY(shown("tournamentSizeField"));
        QCOMPARE(frontEnd_->readOptions.separator, ';');
        QCOMPARE(frontEnd_->readOptions.classIndex, 0);
        QCOMPARE(frontEnd_->readOptions.ignoredColumns, (std::vector<std::int32_t>{3, 5}));
        QCOMPARE(control<QLineEdit>("outputDirectoryField")->text(), QDir::toNativeSeparators(folder_->path()));
        QCOMPARE(frontEnd_->recentFiles(), QStringList{dataPath_});
        QCOMPARE(control<QMenu>("menuRecentFiles")->actions().size(), 1);
        // The offscreen platform may add its frame margins to the height.
        QCOMPARE(frontEnd_->window()->width(), 1010);
        QVERIFY(std::abs(frontEnd_->window()->height() - 610) <= 10);
    }

    // Catches a default output folder in the program's own folder, or one not shown.
    void defaultOutputFolderIsTheUsers() {
        QSettings().clear();
        frontEnd_ = std::make_unique<Front_End>();
        frontEnd_->UI_setup();
        const QString expected = QDir::cleanPath(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/ARBO"));
        QCOMPARE(Front_End::defaultOutputDirectory(), expected);
        QCOMPARE(control<QLineEdit>("outputDirectoryField")->text(), QDir::toNativeSeparators(expected));
        QVERIFY(!expected.startsWith(QCoreApplication::applicationDirPath()));
    }

    // Catches an About box without the version.
    void aboutShowsTheVersion() {
        QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
        action("actionAbout")->trigger();
        auto* box = frontEnd_->window()->findChild<QMessageBox*>(QStringLiteral("aboutBox"));
        QVERIFY(box != nullptr && box->isVisible());
        QVERIFY(box->text().contains(QStringLiteral("9.8.7")));
        box->accept();
    }

    // Catches a panel that does not scroll, and a window too large for a 1366 x 768 screen.
    void fitsASmallScreen() {
        QVERIFY(control<QWidget>("parameterScrollArea") != nullptr);
        QVERIFY(frontEnd_->window()->minimumSizeHint().width() <= 1366);
        QVERIFY(frontEnd_->window()->minimumSizeHint().height() <= 740);
        QVERIFY(frontEnd_->window()->width() <= 1366 && frontEnd_->window()->height() <= 768);
    }

    // ---- A window a researcher can trust ----

    // Catches an experiment that reads the rows in the order a run in the same window left them:
    // its report then names a seed that does not repeat it.
    void experimentRepeatsFromItsSeedAfterARun() {
        frontEnd_->openPath(writeMixedDataFile(folder_->path(), QStringLiteral("mixed.data")));
        control<QLineEdit>("seedField")->setText(QStringLiteral("4242"));
        QSignalSpy finished(frontEnd_.get(), &Front_End::experimentFinished);
        ARBO_ExperimentRequest request = smallExperiment(3);
        frontEnd_->startExperiment(request);
        QVERIFY(frontEnd_->isBusy());
        QVERIFY(finished.wait(kExperimentTimeoutMs));
        const QString first = readAll(frontEnd_->lastReportPath());
        QVERIFY2(first.contains(QStringLiteral("seed 4242")), qPrintable(first.right(200)));
        QVERIFY(!resultLines(first).isEmpty());

        QVERIFY(runOnce(3));  // shuffles its own copy of the rows
        frontEnd_->startExperiment(request);
        auto* question = frontEnd_->window()->findChild<QMessageBox*>(QStringLiteral("experimentQuestion"));
        QVERIFY(question != nullptr && question->isVisible());
        question->button(QMessageBox::Yes)->click();
        QVERIFY(frontEnd_->isBusy());
        QVERIFY(finished.wait(kExperimentTimeoutMs));
        QCOMPARE(resultLines(readAll(frontEnd_->lastReportPath())), resultLines(first));
    }

    // Catches a window experiment that its seed does not repeat on the command line.
    void experimentRepeatsOnTheCommandLine() {
        const QString data = writeMixedDataFile(folder_->path(), QStringLiteral("mixed.data"));
        frontEnd_->openPath(data);
        QVERIFY(runOnce(4));
        control<QPushButton>("clearPopulationButton")->click();
        control<QLineEdit>("seedField")->setText(QStringLiteral("31"));
        control<QPushButton>("runExperimentButton")->click();
        // The dialog starts from the suite's settings, as the command line does.
        auto* dialog = frontEnd_->window()->findChild<ExperimentDialog*>(QStringLiteral("experimentDialog"));
        QVERIFY(dialog != nullptr);
        dialog->findChild<QSpinBox*>(QStringLiteral("timesField"))->setValue(1);
        dialog->findChild<QSpinBox*>(QStringLiteral("foldsField"))->setValue(3);
        dialog->findChild<QSpinBox*>(QStringLiteral("experimentGenerationsField"))->setValue(6);
        dialog->findChild<QSpinBox*>(QStringLiteral("experimentPopulationSizeField"))->setValue(10);
        QSignalSpy finished(frontEnd_.get(), &Front_End::experimentFinished);
        dialog->accept();
        auto* question = frontEnd_->window()->findChild<QMessageBox*>(QStringLiteral("experimentQuestion"));
        QVERIFY(question != nullptr && question->isVisible());
        question->button(QMessageBox::Yes)->click();  // the results of the run give way
        QVERIFY(finished.wait(kExperimentTimeoutMs));
        const QStringList window = resultLines(readAll(frontEnd_->lastReportPath()));
        QVERIFY(!window.isEmpty());

        QProcess cli;
        cli.setWorkingDirectory(folder_->path());
        cli.start(QStringLiteral(ARBO_CLI_PATH),
                  {QStringLiteral("experiment"), QStringLiteral("1"), data, QStringLiteral("--seed"), QStringLiteral("31"),
                   QStringLiteral("--times"), QStringLiteral("1"), QStringLiteral("--folds"), QStringLiteral("3"),
                   QStringLiteral("--generations"), QStringLiteral("6"), QStringLiteral("--population"),
                   QStringLiteral("10"), QStringLiteral("--out"), folder_->path() + QStringLiteral("/cli")});
        QVERIFY(cli.waitForFinished(kExperimentTimeoutMs));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(resultLines(QString::fromUtf8(cli.readAllStandardOutput())), window);
    }

    // Catches a seeded window run that depends on what ran before it in the same window, and a
    // seed that is used but shown nowhere.
    void seedFieldRepeatsARun() {
        frontEnd_->openPath(writeMixedDataFile(folder_->path(), QStringLiteral("mixed.data")));
        control<QLineEdit>("seedField")->setText(QStringLiteral("77"));
        QVERIFY(runOnce(6));
        QCOMPARE(frontEnd_->usedSeed(), std::optional<unsigned>(77));
        QVERIFY(control<QPlainTextEdit>("resultsInfoOutputField")->toPlainText().contains(QStringLiteral("seed 77")));
        QVERIFY2(status().contains(QStringLiteral("seed 77")), qPrintable(status()));
        const QString plot = readAll(plotDataPath());
        QCOMPARE(lineCount(plotDataPath()), 6);
        // The command line repeats it from the seed shown.
        QProcess cli;
        cli.start(QStringLiteral(ARBO_CLI_PATH),
                  {QStringLiteral("evolve"), folder_->path() + QStringLiteral("/mixed.data"), QStringLiteral("--seed"),
                   QStringLiteral("77"), QStringLiteral("--generations"), QStringLiteral("6"),
                   QStringLiteral("--population"), QStringLiteral("20"), QStringLiteral("--out"),
                   folder_->path() + QStringLiteral("/cli")});
        QVERIFY(cli.waitForFinished(kRunTimeoutMs));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(readAll(folder_->path() + QStringLiteral("/cli/plotData.dat")), plot);

        // An experiment in between, then the same seed again: the same run.
        QSignalSpy finished(frontEnd_.get(), &Front_End::experimentFinished);
        frontEnd_->startExperiment(smallExperiment(2));
        auto* question = frontEnd_->window()->findChild<QMessageBox*>(QStringLiteral("experimentQuestion"));
        QVERIFY(question != nullptr && question->isVisible());
        question->button(QMessageBox::Yes)->click();
        QVERIFY(finished.wait(kExperimentTimeoutMs));
        QVERIFY(runOnce(6));
        QCOMPARE(readAll(plotDataPath()), plot);

        // Empty: a seed from the clock, still named; not a number: refused, naming the seed.
        control<QPushButton>("clearPopulationButton")->click();
        control<QLineEdit>("seedField")->clear();
        QVERIFY(runOnce(2));
        QVERIFY(frontEnd_->usedSeed().has_value());
        QVERIFY(control<QPlainTextEdit>("resultsInfoOutputField")->toPlainText().contains(
            QStringLiteral("seed %1").arg(*frontEnd_->usedSeed())));
        control<QPushButton>("clearPopulationButton")->click();
        control<QLineEdit>("seedField")->setText(QStringLiteral("99999999999"));
        control<QPushButton>("goButton")->click();
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY2(status().contains(QStringLiteral("seed")), qPrintable(status()));
    }

    // Catches a population too large for the machine that freezes the window and empties the
    // plot data before it fails.
    void hugePopulationIsRefusedBeforeAnythingIsTouched() {
        frontEnd_->openPath(dataPath_);
        QVERIFY(runOnce(3));
        const QString plot = readAll(plotDataPath());
        control<QPushButton>("clearPopulationButton")->click();
        control<QLineEdit>("populationSizeField")->setText(QStringLiteral("2000000000"));
        control<QPushButton>("goButton")->click();
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY2(status().contains(QStringLiteral("needs more than")) && status().contains(QStringLiteral("GiB")),
                 qPrintable(status()));
        QVERIFY(control<QPlainTextEdit>("messagesView")->toPlainText().contains(QStringLiteral("needs more than")));
        QCOMPARE(readAll(plotDataPath()), plot);
        QCOMPARE(static_cast<int>(sizes().graphPoints1.size()), 3);
        QVERIFY(frontEnd_->makeNewPopulation);
        QVERIFY(!frontEnd_->ARBO.population);
    }

    // Catches a population set up on the window's thread, which freezes it for a large one.
    void populationIsSetUpOnTheWorker() {
        frontEnd_->openPath(dataPath_);
        control<QLineEdit>("cycleCountField")->setText(QStringLiteral("2"));
        QSignalSpy finished(frontEnd_.get(), &Front_End::runFinished);
        control<QPushButton>("goButton")->click();
        // Go has returned: the set-up is the worker's, and the window says so.
        QCOMPARE(frontEnd_->worker().state(), RunWorker::State::settingUp);
        QVERIFY2(status().startsWith(QStringLiteral("Setting up a population of 100")), qPrintable(status()));
        QVERIFY(control<QProgressBar>("busyIndicator")->isVisibleTo(frontEnd_->window()));
        verifyCommandsEnabled(false);
        QVERIFY(finished.wait(kRunTimeoutMs));
        QCOMPARE(frontEnd_->worker().state(), RunWorker::State::idle);
        QCOMPARE(lineCount(plotDataPath()), 2);
    }

    // Catches a generation written twice into the plot data after a failed write and Go.
    void failedPlotWriteKeepsOneLinePerGeneration() {
        frontEnd_->openPath(dataPath_);
        QVERIFY(runOnce(3));
        // A folder where the file was: no one, not even root, can write the file there.
        QVERIFY(QFile::remove(plotDataPath()));
        QVERIFY(QDir().mkdir(plotDataPath()));
        QVERIFY(runOnce(3));
        QVERIFY2(status().contains(QStringLiteral("plotData.dat")), qPrintable(status()));
        QVERIFY(control<QPlainTextEdit>("messagesView")->toPlainText().contains(QStringLiteral("plotData.dat")));
        QVERIFY(!frontEnd_->makeNewPopulation);
        const int drawn = static_cast<int>(sizes().graphPoints1.size());
        QCOMPARE(drawn, 3);  // the generation whose line failed left the population as before it
        QVERIFY(QDir().rmdir(plotDataPath()));
        QVERIFY(runOnce(3));
        QCOMPARE(static_cast<int>(sizes().graphPoints1.size()), drawn + 3);
        const QList<int> generations = plotGenerations(plotDataPath());
        QCOMPARE(generations.size(), drawn + 3);
        for (int i = 0; i < generations.size(); ++i) QCOMPARE(generations[i], generations[0] + i);
        QCOMPARE(reportedGeneration(), drawn + 3);
    }

    // Catches Open recent and Open… reading a file with the previous file's options.
    void readingOptionsAreRememberedPerFile() {
        ARBO_ReadOptions classFirst;
        classFirst.classIndex = 0;
        frontEnd_->openPathWith(dataPath_, classFirst);
        QVERIFY(control<QPlainTextEdit>("dataAttributesScrollView")->toPlainText().contains(QStringLiteral("p, q")));
        const QString second = writeSmallDataFile(folder_->path(), QStringLiteral("second.data"));
        frontEnd_->openPath(second);  // as Open recent does, for a file never opened
        QCOMPARE(frontEnd_->readOptions.classIndex, -1);
        QVERIFY(control<QPlainTextEdit>("dataAttributesScrollView")->toPlainText().trimmed().endsWith(QStringLiteral("yes, no")));
        frontEnd_->openPath(dataPath_);
        QCOMPARE(frontEnd_->readOptions.classIndex, 0);
        QCOMPARE(frontEnd_->readingOptionsFor(dataPath_).classIndex, 0);

        // Open… shows the chosen file's own options.
        control<QPushButton>("openButton")->click();
        auto* dialog = frontEnd_->window()->findChild<QFileDialog*>(QStringLiteral("openDialog"));
        QVERIFY(dialog != nullptr);
        emit dialog->fileSelected(second);
        auto* options = frontEnd_->window()->findChild<ReadingOptionsDialog*>(QStringLiteral("readingOptionsDialog"));
        QVERIFY(options != nullptr && options->isVisible());
        QCOMPARE(options->findChild<QSpinBox*>(QStringLiteral("classColumnField"))->value(), -1);
        options->reject();
        dialog->reject();
        emit dialog->fileSelected(dataPath_);
        QCOMPARE(options->findChild<QSpinBox*>(QStringLiteral("classColumnField"))->value(), 0);
        options->reject();
    }

    void readingOptionsThatDoNotFitAreRefused_data() {
        QTest::addColumn<int>("classColumn");
        QTest::addColumn<QList<int>>("ignored");
        QTest::addColumn<QString>("words");
        QTest::newRow("ignored past the end") << -1 << QList<int>{7} << "no column 7";
        QTest::newRow("class past the kept columns") << 3 << QList<int>{0} << "class column 3";
        QTest::newRow("class ignored") << -1 << QList<int>{3} << "leaves out the class";
    }

    // Catches reading options the command line refuses that the window takes without a word
    // (a column that is not there dropped silently), or that give up the loaded data.
    void readingOptionsThatDoNotFitAreRefused() {
        QFETCH(int, classColumn);
        QFETCH(QList<int>, ignored);
        QFETCH(QString, words);
        frontEnd_->openPath(dataPath_);
        const QString other = writeSmallDataFile(folder_->path(), QStringLiteral("other.data"));
        ARBO_ReadOptions options;
        options.classIndex = classColumn;
        for (int column : ignored) options.ignoredColumns.push_back(column);
        frontEnd_->openPathWith(other, options);
        QVERIFY2(status().contains(words), qPrintable(status()));
        QVERIFY(control<QPlainTextEdit>("messagesView")->toPlainText().contains(words));
        QCOMPARE(control<QLineEdit>("dataPathTextField")->text(), QDir::toNativeSeparators(dataPath_));
        QCOMPARE(frontEnd_->recentFiles(), QStringList{dataPath_});
        QVERIFY(runOnce(2));  // the loaded data is still there
    }

    // Catches errors and saved files that only the status bar shows, where a menu erases them.
    void errorsAndSavedFilesStayInTheMessages() {
        frontEnd_->openPath(dataPath_);
        frontEnd_->setOutputDirectory(QStringLiteral("/proc"));
        action("actionGo")->trigger();  // Ctrl+R
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY(status().contains(QStringLiteral("cannot be written")));
        action("actionOpen")->hover();  // a menu's status tip replaces the status bar's text
        QVERIFY(control<QPlainTextEdit>("messagesView")->toPlainText().contains(QStringLiteral("cannot be written")));

        frontEnd_->setOutputDirectory(folder_->path());
        QSignalSpy finished(frontEnd_.get(), &Front_End::experimentFinished);
        frontEnd_->startExperiment(smallExperiment(2));
        QVERIFY(finished.wait(kExperimentTimeoutMs));
        QVERIFY(control<QPlainTextEdit>("messagesView")->toPlainText().contains(
            QStringLiteral("report saved as %1").arg(QDir::toNativeSeparators(frontEnd_->lastReportPath()))));
    }

    // Catches Esc in the live report that closes the view while the experiment runs on.
    void escInTheLiveReportCancels() {
        frontEnd_->openPath(dataPath_);
        QSignalSpy finished(frontEnd_.get(), &Front_End::experimentFinished);
        ARBO_ExperimentRequest request = smallExperiment(10);
        request.times = 1000;
        frontEnd_->startExperiment(request);
        auto* view = frontEnd_->window()->findChild<ReportDialog*>(QStringLiteral("reportDialog"));
        QVERIFY(view != nullptr && view->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!view->view()->toPlainText().isEmpty(), kRunTimeoutMs);
        view->activateWindow();
        view->view()->setFocus();
        QTest::keyClick(view->view(), Qt::Key_Escape);
        QVERIFY(view->isVisible());
        QVERIFY(finished.wait(kRunTimeoutMs));
        QVERIFY(readAll(frontEnd_->lastReportPath()).contains(QStringLiteral("cancelled")));
        // Once the experiment is over, Esc closes the view again.
        QTest::keyClick(view->view(), Qt::Key_Escape);
        QVERIFY(!view->isVisible());
    }

    // Catches shortcuts that a text field swallows, focus that lands in the output folder after
    // a run, menus whose entries share a mnemonic, and dialogs without mnemonics.
    void shortcutsAndMnemonicsAlwaysWork() {
        frontEnd_->window()->show();
        QApplication::setActiveWindow(frontEnd_->window());
        QVERIFY(QTest::qWaitForWindowActive(frontEnd_->window()));
        QLineEdit* field = control<QLineEdit>("cycleCountField");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
        QVERIFY2(status().contains(QStringLiteral("no tree to export")), qPrintable(status()));

        frontEnd_->openPath(dataPath_);
        field->setFocus();
        QVERIFY(runOnce(2));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
        QVERIFY2(status().startsWith(QStringLiteral("Best tree written")), qPrintable(status()));

        for (QMenu* menu : frontEnd_->window()->findChildren<QMenu*>()) {
            QList<QChar> keys;
            for (QAction* entry : menu->actions()) {
                const QString text = entry->text();
                const qsizetype at = text.indexOf(QLatin1Char('&'));
                if (entry->isSeparator() || text.isEmpty()) continue;
                if (menu->objectName() == QStringLiteral("menuRecentFiles")) continue;
                QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(text));
                const QChar key = text.at(at + 1).toLower();
                QVERIFY2(!keys.contains(key), qPrintable(menu->title() + QStringLiteral(": ") + text));
                keys << key;
            }
        }
        ReadingOptionsDialog reading(frontEnd_->window());
        ExperimentDialog experiment(frontEnd_->window());
        for (QDialog* dialog : {static_cast<QDialog*>(&reading), static_cast<QDialog*>(&experiment)}) {
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                if (label->buddy() != nullptr) QVERIFY2(label->text().contains(QLatin1Char('&')), qPrintable(label->text()));
            }
        }
    }

    // Catches an experiment that throws away the population, its graphs and results unasked.
    void experimentAsksBeforeReplacingTheRun() {
        frontEnd_->openPath(dataPath_);
        QVERIFY(runOnce(3));
        frontEnd_->startExperiment(smallExperiment(2));
        QVERIFY(!frontEnd_->isBusy());
        auto* question = frontEnd_->window()->findChild<QMessageBox*>(QStringLiteral("experimentQuestion"));
        QVERIFY(question != nullptr && question->isVisible());
        QVERIFY(question->text().contains(QStringLiteral("generation 3")));
        question->button(QMessageBox::Cancel)->click();
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY(!frontEnd_->makeNewPopulation);
        QCOMPARE(static_cast<int>(sizes().graphPoints1.size()), 3);
        QVERIFY(control<QPlainTextEdit>("resultsInfoOutputField")->toPlainText().startsWith(QStringLiteral("ARBO OPT: ")));
        QVERIFY(runOnce(2));
        QCOMPARE(reportedGeneration(), 5);
    }

    // Catches a continued run drawn from generation 1 after Clear graphs.
    void clearedGraphsContinueTheirGenerations() {
        frontEnd_->openPath(dataPath_);
        QVERIFY(runOnce(3));
        control<QPushButton>("clearGraphsButton")->click();
        QVERIFY(runOnce(2));
        QCOMPARE(static_cast<int>(sizes().graphPoints1.size()), 2);
        QCOMPARE(sizes().firstX, 4);
        QCOMPARE(fitness().firstX, 4);
        // A new population starts at 1 again.
        control<QPushButton>("clearPopulationButton")->click();
        QVERIFY(runOnce(2));
        QCOMPARE(sizes().firstX, 1);
    }

    // Catches a window that never shows the names of the columns, the class, how often each
    // value occurs, or the best tree itself.
    void columnsAndTheBestTreeAreShown() {
        const QString arff = folder_->path() + QStringLiteral("/weather.arff");
        {
            QFile file(arff);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
            file.write("@relation w\n@attribute outlook {sunny, rain}\n@attribute windy {yes, no}\n"
                       "@attribute play {no, yes}\n@data\n");
            for (int i = 0; i < 4; ++i) file.write("sunny,yes,no\nsunny,no,yes\nrain,yes,yes\n");
        }
        frontEnd_->openPath(arff);
        const QString listing = control<QPlainTextEdit>("dataAttributesScrollView")->toPlainText();
        QVERIFY2(listing.contains(QStringLiteral("0 outlook (2 values; rows 8, 4): sunny, rain")), qPrintable(listing));
        QVERIFY2(listing.contains(QStringLiteral("class play (2 values; rows 4, 8): no, yes")), qPrintable(listing));

        control<QPushButton>("showTreeButton")->click();
        QVERIFY(status().contains(QStringLiteral("no tree to show")));
        QVERIFY(runOnce(4));
        QSignalSpy drawn(frontEnd_.get(), &Front_End::treeShown);
        control<QPushButton>("showTreeButton")->click();
        auto* tree = frontEnd_->window()->findChild<TreeDialog*>(QStringLiteral("treeDialog"));
        QVERIFY(tree != nullptr && tree->isVisible());
        const QString text = tree->textView()->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("outlook")) || text.contains(QStringLiteral("windy")) ||
                     text.contains(QStringLiteral(": ")),
                 qPrintable(text));
        QCOMPARE(text, QString::fromStdString(frontEnd_->ARBO.bestTreeText()));
        // Graphviz drew it, while the window went on.
        QVERIFY(drawn.wait(kRunTimeoutMs));
        QVERIFY(tree->hasPicture());
        QVERIFY(tree->pictureSize().width() > 10);
        // Shown on demand, and brought up to date at the end of a run.
        QVERIFY(runOnce(2));
        QVERIFY(tree->windowTitle().contains(QStringLiteral("generation 6")));
        QVERIFY(drawn.wait(kRunTimeoutMs));
        QVERIFY(tree->hasPicture());
        QCOMPARE(tree->textView()->toPlainText(), QString::fromStdString(frontEnd_->ARBO.bestTreeText()));
    }

    // Catches graphs redrawn for every generation, which costs a run in the window a fifth of
    // its speed: with a long redraw interval nothing is drawn until the run ends, and then all.
    void graphsRedrawAtABoundedRate() {
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) ++paints;
                return false;
            }
        } counter;
        frontEnd_->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(frontEnd_->window()));
        frontEnd_->openPath(dataPath_);
        frontEnd_->setRedrawInterval(600000);
        QApplication::processEvents();
        sizes().installEventFilter(&counter);
        QVERIFY(runOnce(200));
        QApplication::processEvents();
        QVERIFY2(counter.paints <= 2, qPrintable(QString::number(counter.paints)));
        QCOMPARE(static_cast<int>(sizes().graphPoints1.size()), 200);
        QCOMPARE(lineCount(plotDataPath()), 200);
        QCOMPARE(reportedGeneration(), 200);
    }

    // Catches the smaller faults: a number too large called "not a whole number", a failed open
    // in Open recent, one-off start-up options stored, locked fields that look editable, the
    // wheel changing a setting while the panel scrolls, a pane that cannot grow, Ctrl+Q dead
    // in the report, and graphs replaced without asking.
    void smallerFaults() {
        frontEnd_->openPath(dataPath_);
        control<QLineEdit>("populationSizeField")->setText(QStringLiteral("99999999999"));
        control<QPushButton>("goButton")->click();
        QVERIFY2(status().contains(QStringLiteral("at most 2147483647")), qPrintable(status()));
        control<QLineEdit>("populationSizeField")->setText(QStringLiteral("20"));

        const QString empty = folder_->path() + QStringLiteral("/empty.data");
        QFile emptyFile(empty);
        QVERIFY(emptyFile.open(QIODevice::WriteOnly));
        emptyFile.close();
        frontEnd_->openPath(empty);
        QVERIFY(status().contains(QStringLiteral("No instances")));
        QCOMPARE(frontEnd_->recentFiles(), QStringList{dataPath_});

        frontEnd_->openPath(dataPath_);
        QVERIFY(runOnce(2));
        QLineEdit* locked = control<QLineEdit>("populationSizeField");
        QVERIFY(locked->isReadOnly() && !locked->styleSheet().isEmpty());
        QVERIFY(control<QLineEdit>("cycleCountField")->styleSheet().isEmpty());

        QComboBox* box = control<QComboBox>("parentSelectionPopup");
        control<QPushButton>("clearPopulationButton")->click();
        const int index = box->currentIndex();
        QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
        QCOMPARE(box->currentIndex(), index);

        QVERIFY(control<QSplitter>("resultsSplitter") != nullptr);
        QVERIFY(control<QSplitter>("resultsSplitter")->isAncestorOf(control<QWidget>("resultsInfoOutputField")));

        QSignalSpy finished(frontEnd_.get(), &Front_End::experimentFinished);
        frontEnd_->startExperiment(smallExperiment(2));
        frontEnd_->window()->findChild<QMessageBox*>(QStringLiteral("experimentQuestion"))->button(QMessageBox::Yes)->click();
        QVERIFY(finished.wait(kExperimentTimeoutMs));
        auto* report = frontEnd_->window()->findChild<ReportDialog*>(QStringLiteral("reportDialog"));
        QVERIFY(report->actions().contains(action("actionQuit")));

        QVERIFY(runOnce(2));
        const QString base = folder_->path() + QStringLiteral("/graphs");
        QCOMPARE(frontEnd_->saveGraphs(base, QStringLiteral("png")), QString());
        const QDateTime before = QFileInfo(base + QStringLiteral("-size.png")).lastModified();
        action("actionSaveGraphs")->trigger();
        auto* dialog = frontEnd_->window()->findChild<QFileDialog*>(QStringLiteral("graphsDialog"));
        dialog->selectNameFilter(dialog->nameFilters().value(0));
        dialog->reject();
        emit dialog->fileSelected(base + QStringLiteral(".png"));
        auto* replace = frontEnd_->window()->findChild<QMessageBox*>(QStringLiteral("graphsOverwriteQuestion"));
        QVERIFY(replace != nullptr && replace->isVisible());
        QVERIFY(replace->text().contains(QStringLiteral("graphs-size.png")));
        replace->button(QMessageBox::Cancel)->click();
        QCOMPARE(QFileInfo(base + QStringLiteral("-size.png")).lastModified(), before);

        // --out and --cycles hold for one session.
        const QString elsewhere = folder_->path() + QStringLiteral("/elsewhere");
        frontEnd_->applyStartupOptions(elsewhere, 7, 5u);
        QCOMPARE(control<QLineEdit>("cycleCountField")->text(), QStringLiteral("7"));
        QCOMPARE(control<QLineEdit>("seedField")->text(), QStringLiteral("5"));
        frontEnd_->window()->show();
        QVERIFY(frontEnd_->window()->close());
        frontEnd_ = std::make_unique<Front_End>();
        frontEnd_->UI_setup();
        QCOMPARE(control<QLineEdit>("outputDirectoryField")->text(), QDir::toNativeSeparators(folder_->path()));
        QCOMPARE(control<QLineEdit>("cycleCountField")->text(), QStringLiteral("2"));
    }

    void everyRunOptionHasItsField_data() {
        QTest::addColumn<QString>("option");
        for (const ARBO_RunOption& row : ARBO_RunOptions::all()) {
            if ((row.uses & ARBO_RunOptionUse::evolve) != 0) QTest::newRow(row.name) << QString::fromLatin1(row.name);
        }
    }

    // Catches a run option of the table without its field in the window, a field that shows
    // another default, lets a value out of the option's bounds through or names it otherwise
    // than the table does, and a typed value that does not reach the run's settings.
    void everyRunOptionHasItsField() {
        QFETCH(QString, option);
        const ARBO_RunOption& row = *ARBO_RunOptions::find(option.toStdString());
        const RunOptionForm::Field* found = frontEnd_->runOptionForm().find(row.name);
        QVERIFY(found != nullptr);
        const RunOptionForm::Field& field = *found;
        QWidget* input = field.input();
        QVERIFY(frontEnd_->window()->isAncestorOf(input));
        QVERIFY2(input->toolTip().contains(QString::fromUtf8(row.help + 1)), qPrintable(input->toolTip()));

        // The default, and the bounds of the field's widget.
        const double standard = row.get(ARBO_PopulationSettings{});
        if (field.edit != nullptr) {
            QCOMPARE(field.edit->text(), QString::fromStdString(row.defaultText()));
            QVERIFY(input->toolTip().contains(QString::fromStdString(row.defaultText())));
        } else if (field.box != nullptr) {
            const bool choice = row.bounds == ARBO_RunOptionBounds::choice;
            QCOMPARE(field.box->count(), choice ? static_cast<int>(row.choices.size()) : static_cast<int>(row.high - row.low + 1));
            QCOMPARE(field.box->currentIndex(), static_cast<int>(standard) - (choice ? 0 : static_cast<int>(row.low)));
            if (choice) QCOMPARE(field.box->currentText(), QString::fromStdString(row.defaultText()));
        } else {
            QVERIFY(row.flag());
            QCOMPARE(field.check->isChecked(), standard != 0.0);
        }

        frontEnd_->openPath(dataPath_);
        QVERIFY2(reveal(field), row.name);
        const RunOptionForm::Field& generations = *frontEnd_->runOptionForm().find("generations");
        const RunOptionForm::Field& population = *frontEnd_->runOptionForm().find("population");
        if (field.edit != nullptr) {
            // A value just out of bounds is refused with the table's words, naming the field.
            const double outside = row.bounds == ARBO_RunOptionBounds::atLeast ? static_cast<double>(row.low - 1)
                                   : row.bounds == ARBO_RunOptionBounds::share ? 1.5
                                                                               : -1.0;
            QVERIFY(!row.check(outside).empty());
            enter(field, outside);
            QVERIFY(field.edit->hasAcceptableInput());
            control<QPushButton>("goButton")->click();
            QVERIFY(!frontEnd_->isBusy());
            QCOMPARE(status(), QStringLiteral("%1 %2.").arg(field.label, QString::fromStdString(row.check(outside))));
            if (row.integral()) {
                field.edit->setText(QStringLiteral("2.5"));
                QVERIFY(!field.edit->hasAcceptableInput());
                control<QPushButton>("goButton")->click();
                QVERIFY(!frontEnd_->isBusy());
                QVERIFY2(status().contains(field.label) && status().contains(QString::fromStdString(row.allowed())),
                         qPrintable(status()));
            }
        }

        // A short run of a small population, then the field's own value.
        enter(generations, 2);
        enter(population, 20);
        const double value = otherValue(row);
        QVERIFY(row.check(value).empty() && value != standard);
        enter(field, value);
        QSignalSpy finished(frontEnd_.get(), &Front_End::runFinished);
        control<QPushButton>("goButton")->click();
        QVERIFY2(frontEnd_->isBusy(), qPrintable(status()));
        QVERIFY(finished.wait(kRunTimeoutMs));
        QCOMPARE(frontEnd_->populationGeneration(), 2);
        QCOMPARE(static_cast<float>(row.get(frontEnd_->runSettings)), static_cast<float>(value));
    }

    // Catches remembered settings that a new version no longer reads: every option keeps the key
    // it had before its field came from the table, and a value its option does not take gives
    // way to the default without taking the others with it.
    void rememberedSettingsKeepTheirKeys() {
        frontEnd_.reset();
        QSettings store;
        store.beginGroup(QStringLiteral("run"));
        const std::pair<const char*, QVariant> stored[] = {
            {"generations", 12},         {"populationSize", 37},        {"sizeWeight", 500},
            {"mutationRate", 0.5f},      {"crossoverRate", 0.25f},      {"tournamentSize", 4},
            {"epsilon", 0.5f},           {"spiceRatio", 0.3f},          {"trainingShare", 0.7f},
            {"parentSelection", 1},      {"adultSelection", 3},         {"rejectWorseGeneration", false},
            {"threads", QStringLiteral("many")}};
        for (const auto& [key, value] : stored) store.setValue(QString::fromLatin1(key), value);
        store.endGroup();
        store.sync();

        frontEnd_ = std::make_unique<Front_End>();
        frontEnd_->UI_setup();
        const std::pair<const char*, const char*> shownText[] = {
            {"cycleCountField", "12"},   {"populationSizeField", "37"}, {"treeSize_fitnessWeightField", "500"},
            {"mutationRateField", "0.5"}, {"crossoverRateField", "0.25"}, {"tournamentSizeField", "4"},
            {"epsilonField", "0.5"},     {"spiceRatioField", "0.3"},    {"trainingSetSizeField", "0.7"}};
        for (const auto& [name, text] : shownText) QCOMPARE(control<QLineEdit>(name)->text(), QString::fromLatin1(text));
        QCOMPARE(control<QComboBox>("parentSelectionPopup")->currentIndex(), 1);
        QCOMPARE(control<QComboBox>("adultSelectionPopup")->currentIndex(), 3);
        QVERIFY(!control<QCheckBox>("rejectWorseGenerationsRadioBox")->isChecked());
        QCOMPARE(frontEnd_->runOptionForm().find("threads")->edit->text(), QStringLiteral("0"));

        // Written back under the same keys.
        frontEnd_->window()->show();
        QVERIFY(frontEnd_->window()->close());
        QSettings after;
        after.beginGroup(QStringLiteral("run"));
        QCOMPARE(after.value(QStringLiteral("populationSize")).toInt(), 37);
        QCOMPARE(after.value(QStringLiteral("spiceRatio")).toFloat(), 0.3f);
        QCOMPARE(after.value(QStringLiteral("rejectWorseGeneration")).toBool(), false);
        QCOMPARE(after.value(QStringLiteral("threads")).toInt(), 0);
    }

    // Catches an experiment dialog whose run fields take other bounds than the table's, and a
    // negative rate that passes for a number and fails the experiment later.
    void experimentDialogTakesTheTableBounds() {
        ExperimentDialog dialog(frontEnd_->window());
        const std::pair<const char*, const char*> counts[] = {{"generations", "experimentGenerationsField"},
                                                              {"population", "experimentPopulationSizeField"},
                                                              {"size-weight", "experimentSizeWeightField"}};
        for (const auto& [option, name] : counts) {
            const ARBO_RunOption& row = *ARBO_RunOptions::find(option);
            auto* box = dialog.findChild<QSpinBox*>(QString::fromLatin1(name));
            QCOMPARE(box->minimum(), static_cast<int>(row.low));
            QVERIFY2(box->toolTip().contains(QString::fromUtf8(row.suiteHelp + 1)), name);
        }
        auto* mutation = dialog.findChild<QLineEdit*>(QStringLiteral("experimentMutationRateField"));
        mutation->setText(QStringLiteral("-1"));
        QString warning;
        QTimer::singleShot(0, this, [&warning] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                warning = box->text();
                box->close();
            }
        });
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(warning, QStringLiteral("The mutation rate %1.").arg(QString::fromStdString(
                              ARBO_RunOptions::find("mutation")->check(-1.0))));
        mutation->setText(QStringLiteral("0,5"));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dialog.request().run->mutationRate, 0.5f);
    }
};

// Settings and the standard folders go to a scope of their own, never the user's.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("arbo-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("test_gui_front_end"));
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsScope;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsScope.path());
    FrontEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gui_front_end.moc"
