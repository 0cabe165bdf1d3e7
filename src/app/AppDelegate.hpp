#pragma once
// Start-up: builds the controller, shows its window and fills it once the event loop runs.
// The command-line options of arbo-gui are carried out from there.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QMainWindow;
class Front_End;

struct AppOptions {
    QString openPath;         // a data file to open at start
    QString outputDirectory;  // replaces the folder of the executable
    QString screenshotPath;   // a PNG of the window, taken when the start-up work is done
    std::optional<int> cycles;
    std::optional<unsigned> seed;
    bool run = false;   // press Go once the file is open
    bool quit = false;  // leave once the start-up work (and screenshot) is done
};

class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(AppOptions options = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    std::unique_ptr<Front_End> frontEnd;
    QMainWindow* window = nullptr;  // the controller's window

private slots:
    void applicationDidFinishLaunching();

private:
    void finishStartupWork();

    AppOptions options_;
};
