/*
 * Shows the main window at once, then does the start-up work from the event loop. A zero timer
 * leads to applicationDidFinishLaunching, which sets up the front end, applies the options, and
 * opens a file or starts a run if asked. finishStartupWork then saves the screenshot and quits,
 * each only if requested: after the run when the front end is busy, otherwise after a short delay.
 */
#include "AppDelegate.hpp"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "Front_End.hpp"

AppDelegate::AppDelegate(AppOptions options, QObject* parent)
    : QObject(parent), frontEnd(std::make_unique<Front_End>()), window(frontEnd->window()), options_(std::move(options)) {
    window->show();
    // Filled once the event loop runs, when the window has its real size.
    QTimer::singleShot(0, this, &AppDelegate::applicationDidFinishLaunching);
}

// Defaulted here because deleting the front end needs the complete Front_End type.
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    frontEnd->UI_setup();

    frontEnd->applyStartupOptions(options_.outputDirectory, options_.cycles, options_.seed);
    if (!options_.openPath.isEmpty()) frontEnd->openPath(options_.openPath);
    if (options_.run) frontEnd->go();

    if (frontEnd->isBusy()) {
        // Fires once, so a later run started from the window neither takes another picture nor
        // quits the application.
        connect(frontEnd.get(), &Front_End::runFinished, this, &AppDelegate::finishStartupWork,
                Qt::SingleShotConnection);
    } else if (!options_.screenshotPath.isEmpty() || options_.quit) {
        // Give the layout one more turn of the event loop before the picture is taken.
        QTimer::singleShot(200, this, &AppDelegate::finishStartupWork);
    }
}

void AppDelegate::finishStartupWork() {
    if (!options_.screenshotPath.isEmpty()) {
        const QPixmap picture = window->grab();
        const QString path = QDir::toNativeSeparators(options_.screenshotPath);
        if (picture.save(options_.screenshotPath, "PNG")) {
            std::fprintf(stderr, "arbo-gui: window saved to %s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "arbo-gui: cannot write %s\n", qPrintable(path));
        }
    }
    if (options_.quit) QApplication::quit();
}
