// arbo-gui: the desktop window of ARBO.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "AppDelegate.hpp"
#include "engine/util/ARBO_Allocator.hpp"

#ifndef ARBO_VERSION
// Fallback for a build that does not define the version itself. The macro is pasted into
// QStringLiteral, so a definition from outside must carry its own quotes.
#define ARBO_VERSION "0"
#endif

namespace {

// Has to run before the parser, whose --version answer is put together from the application name
// and version set here.
void nameTheApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("ARBO"));
    QCoreApplication::setApplicationName(QStringLiteral("arbo-gui"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ARBO_VERSION));
}

// --help and --version are answered before a window system is needed: a QApplication aborts
// when there is no display, and a user asking for help on a server should get it.
bool asksOnlyForText(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* flag : {"-h", "--help", "-help", "--help-all", "-?", "-v", "--version"}) {
            // Compares whole arguments only: "--version" matches, while joined short options such
            // as "-hv" do not and take the path that needs a display.
            if (std::strcmp(argv[i], flag) == 0) return true;
        }
    }
    return false;
}

}  // namespace

// Before the program's own static objects: the allocator's setting, made after them, measured
// as no setting at all.
[[gnu::constructor(101)]] static void tuneAllocatorFirst() { arbo::tuneAllocator(); }

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> app;
    if (asksOnlyForText(argc, argv)) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // QApplication takes the options Qt knows, such as -platform and -style, out of the
        // argument list, so the parser below does not meet them as unknown ones.
        app = std::make_unique<QApplication>(argc, argv);
    }
    nameTheApplication();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Induces decision trees by genetic programming and compares them with ID3, k-NN and pruning."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption openOption(QStringLiteral("open"), QStringLiteral("Open the data file FILE at start."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption outOption(QStringLiteral("out"),
                                       QStringLiteral("Write plot data and DOT files into DIR."), QStringLiteral("DIR"));
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"),
                                          QStringLiteral("Generations per run (written into the field)."),
                                          QStringLiteral("N"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the random generator in place of the clock."),
                                        QStringLiteral("N"));
    const QCommandLineOption runOption(QStringLiteral("run"), QStringLiteral("Start a run once the file is open."));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Save the window as PNG once the run has ended."),
                                              QStringLiteral("PNG"));
    const QCommandLineOption quitOption(QStringLiteral("quit"),
                                        QStringLiteral("Quit once the run (and the screenshot) is done."));
    parser.addOptions({openOption, outOption, cyclesOption, seedOption, runOption, screenshotOption, quitOption});
    // For --help, --version or an option it does not know, process() prints its text and ends the
    // program itself. The code below therefore sees only a command line that parsed.
    parser.process(*app);

    AppOptions options;
    options.openPath = parser.value(openOption);
    options.outputDirectory = parser.value(outOption);
    options.screenshotPath = parser.value(screenshotOption);
    options.run = parser.isSet(runOption);
    options.quit = parser.isSet(quitOption);
    // isSet() tells an absent option from a given one, so without --cycles the default held by
    // AppOptions stays in place.
    if (parser.isSet(cyclesOption)) {
        bool ok = false;
        const int cycles = parser.value(cyclesOption).toInt(&ok);
        // toInt() clears ok for empty text, for "ten" and for numbers beyond int, but it accepts
        // "0" and "-5" as numbers; the second test refuses those.
        if (!ok || cycles < 1) {
            std::fprintf(stderr, "arbo-gui: --cycles needs a whole number of at least 1, not '%s'\n",
                         qPrintable(parser.value(cyclesOption)));
            return 2;
        }
        options.cycles = cycles;
    }
    if (parser.isSet(seedOption)) {
        bool ok = false;
        // toUInt() refuses a minus sign and anything above the unsigned range, so ok alone is
        // enough here: "0" passes, while "-1" and "4294967296" end with exit status 2.
        const unsigned seed = parser.value(seedOption).toUInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "arbo-gui: --seed needs a whole number of at least 0, not '%s'\n",
                         qPrintable(parser.value(seedOption)));
            return 2;
        }
        options.seed = seed;
    }

    // Declared after app, so it is destroyed before app when main returns; Qt's window objects
    // must not outlive the application object.
    AppDelegate delegate(std::move(options));
    return QApplication::exec();
}
