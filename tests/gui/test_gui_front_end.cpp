// The main window controller driven the way a user drives it: fields, pop-ups, buttons and
// whole runs on the worker, without a display.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <QtTest>
#include <memory>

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
    }

private slots:
    void init() {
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
        QCOMPARE(control<QLineEdit>("dataPathTextField")->text(), QUrl::fromLocalFile(dataPath_).toString());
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
        QCOMPARE(fitness().color2, QColor::fromRgbF(212.0f / 255.0f, 18.0f / 255.0f, 18.0f / 255.0f, 1.0f));
        QCOMPARE(reportedGeneration(), 5);
        QVERIFY(control<QPlainTextEdit>("resultsInfoOutputField")->toPlainText().startsWith(QStringLiteral("ARBO OPT: ")));
        QCOMPARE(frontEnd_->ARBO.cyclecount.get(), 0);
        QCOMPARE(lineCount(plotDataPath()), 5);

        QVERIFY(runOnce(5));
        QCOMPARE(sizes().graphPoints1.size(), std::size_t{10});
        QCOMPARE(fitness().graphPoints3.size(), std::size_t{10});
        QCOMPARE(reportedGeneration(), 10);
        QCOMPARE(lineCount(plotDataPath()), 10);  // set-up empties this file, so there was none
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

    // Catches a population that survives clearing, or graphs cleared along with it.
    void clearPopulationStartsAnewKeepingGraphs() {
        frontEnd_->openPath(dataPath_);
        control<QPushButton>("clearPopulationButton")->click();  // nothing to clear yet
        QVERIFY(frontEnd_->makeNewPopulation);
        QVERIFY(runOnce(4));
        control<QPushButton>("clearPopulationButton")->click();
        QVERIFY(frontEnd_->makeNewPopulation);
        QCOMPARE(sizes().graphPoints1.size(), std::size_t{4});

        QVERIFY(runOnce(4));
        QCOMPARE(sizes().graphPoints1.size(), std::size_t{8});
        QCOMPARE(reportedGeneration(), 4);
        QCOMPARE(lineCount(plotDataPath()), 4);
    }

    // Catches an open that keeps the old population (or drops one that does not exist yet).
    void openingAnotherFileDiscardsPopulation() {
        frontEnd_->openPath(dataPath_);
        QVERIFY(frontEnd_->makeNewPopulation);
        QVERIFY(runOnce(3));
        QVERIFY(!frontEnd_->makeNewPopulation);

        const QString second = writeSmallDataFile(folder_->path(), QStringLiteral("second.data"));
        frontEnd_->openPath(second);
        QVERIFY(frontEnd_->makeNewPopulation);
        QCOMPARE(control<QLineEdit>("dataPathTextField")->text(), QUrl::fromLocalFile(second).toString());
        QVERIFY(runOnce(3));
        QCOMPARE(reportedGeneration(), 3);
        QCOMPARE(sizes().graphPoints1.size(), std::size_t{6});
    }

    // Catches a dialog that blocks, allows several files or changes the window when cancelled.
    void openDialogCancelAndConfirm() {
        control<QPushButton>("openButton")->click();
        QFileDialog* dialog = frontEnd_->window()->findChild<QFileDialog*>(QStringLiteral("openDialog"));
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal() || dialog->windowModality() == Qt::WindowModal);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->nameFilters(),
                 (QStringList{QStringLiteral("Data files (*.DATA *.data)"), QStringLiteral("All files (*)")}));
        dialog->reject();
        QVERIFY(control<QLineEdit>("dataPathTextField")->text().isEmpty());
        QVERIFY(control<QLineEdit>("dataInstancesTextField")->text().isEmpty());

        control<QPushButton>("openButton")->click();
        dialog->selectFile(dataPath_);
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));  // a protected slot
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

        // Text that is not a number reads as 0, and 0 generations start nothing.
        frontEnd_->openPath(dataPath_);
        control<QLineEdit>("cycleCountField")->setText(QStringLiteral("many"));
        control<QPushButton>("goButton")->click();
        QCOMPARE(frontEnd_->runSettings.generations, 0);
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY(frontEnd_->makeNewPopulation);

        // The experiment needs instances too.
        frontEnd_->openPath(empty);
        control<QPushButton>("runExperimentButton")->click();
        QVERIFY(!frontEnd_->isBusy());
        QVERIFY(status().contains(QStringLiteral("instances")));
    }

    // Catches an experiment run on the GUI thread, commands left enabled while it runs, or a
    // report that never reaches the results field.
    void experimentRunsOnWorkerWithEverythingDisabled() {
        frontEnd_->openPath(dataPath_);
        QSignalSpy finished(frontEnd_.get(), &Front_End::experimentFinished);
        control<QPushButton>("runExperimentButton")->click();
        QVERIFY(frontEnd_->isBusy());
        verifyCommandsEnabled(false);
        const QProgressBar* busy = control<QProgressBar>("busyIndicator");
        QVERIFY(busy->isVisibleTo(frontEnd_->window()));
        QCOMPARE(busy->maximum(), 0);  // indeterminate
        // Closing is put off until the experiment ends, instead of hiding a busy process.
        frontEnd_->window()->show();
        QVERIFY(!frontEnd_->window()->close());
        QVERIFY(frontEnd_->window()->isVisible());
        QVERIFY(finished.wait(kExperimentTimeoutMs));
        QVERIFY(!frontEnd_->window()->isVisible());
        verifyCommandsEnabled(true);
        QVERIFY(!busy->isVisibleTo(frontEnd_->window()));
        QVERIFY(control<QPlainTextEdit>("resultsInfoOutputField")
                    ->toPlainText()
                    .startsWith(QStringLiteral("-- ARBO experiment run 10 folds 10 times, on ")));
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
};

QTEST_MAIN(FrontEndTest)
#include "test_gui_front_end.moc"
