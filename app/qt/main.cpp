// tovane [ROM] [--zoom N]: the workspace, empty or with the ROM opened as Open File
// opens it, the picture shown at zoom N.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/qt/app_icon.h"
#include "app/resource.h"
#include "app/qt/main_dialog.h"
#include "app/qt/picture_view.h"
#include "app/qt/workspace_window.h"
#include "tovane/version.h"

namespace {

// The option an argument list asks for, up to a "--" that ends the options.
bool Asks(int argc, char** argv, std::initializer_list<const char*> names) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        for (const char* name : names)
            if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // --version and --help answer on a machine without a display (help2man runs them at
    // build time), so neither may make a QApplication, which needs one.
    if (Asks(argc, argv, {"--version"})) {
        std::printf("tovane %s\n", tovane::kVersion);
        return 0;
    }
    std::unique_ptr<QCoreApplication> app;
    if (Asks(argc, argv, {"--help", "-h", "-?", "--help-all"}))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    // The caption of every message box: the executable's name without its extension.
    const QString appTitle = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QCoreApplication::setApplicationName(appTitle);
    if (qobject_cast<QApplication*>(app.get())) QApplication::setWindowIcon(tovane::qt::AppIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Views the LZ77 graphics of a GBA ROM and writes edited ones back."));
    parser.addHelpOption();
    // Answered above; here so that --help lists it.
    parser.addOption(QCommandLineOption(QStringLiteral("version"), QStringLiteral("Displays version information.")));
    parser.addPositionalArgument(QStringLiteral("ROM"), QStringLiteral("the ROM to open (optional)"),
                                 QStringLiteral("[ROM]"));
    QCommandLineOption zoom(QStringLiteral("zoom"), QStringLiteral("show the picture N times its size (1-16)"),
                            QStringLiteral("N"));
    parser.addOption(zoom);
    // For the documentation's screenshot: show the window, wait, save it as PNG, quit.
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QString(), QStringLiteral("FILE"));
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption afterMs(QStringLiteral("after-ms"), QString(), QStringLiteral("N"), QStringLiteral("500"));
    afterMs.setFlags(QCommandLineOption::HiddenFromHelp);
    // Also for the documentation: the colour mode and the image index to show first.
    QCommandLineOption shotMode(QStringLiteral("mode"), QString(), QStringLiteral("16|256"));
    shotMode.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption shotImage(QStringLiteral("image"), QString(), QStringLiteral("N"));
    shotImage.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshot);
    parser.addOption(afterMs);
    parser.addOption(shotMode);
    parser.addOption(shotImage);
    parser.process(*app);  // prints the help and exits on --help
    if (!qobject_cast<QApplication*>(app.get())) return 0;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        std::fprintf(stderr, "%s: give at most one ROM\n", qPrintable(appTitle));
        return 2;
    }
    bool delayOk = false;
    const int delay = parser.value(afterMs).toInt(&delayOk);
    if (!delayOk || delay < 0) {
        std::fprintf(stderr, "%s: --after-ms needs a number of milliseconds\n", qPrintable(appTitle));
        return 2;
    }

    int zoomFactor = 0;
    if (parser.isSet(zoom)) {
        bool zoomOk = false;
        zoomFactor = parser.value(zoom).toInt(&zoomOk);
        if (!zoomOk || zoomFactor < tovane::qt::PictureView::kMinZoom || zoomFactor > tovane::qt::PictureView::kMaxZoom) {
            std::fprintf(stderr, "%s: --zoom needs a whole factor from 1 to 16\n", qPrintable(appTitle));
            return 2;
        }
    }

    QCoreApplication::setOrganizationName(QStringLiteral("tovane"));
    const bool shooting = parser.isSet(screenshot);
    // A screenshot shows the window as it starts for everyone, not as this user left it.
    tovane::qt::WorkspaceWindow window(appTitle.toStdString(), !shooting);
    window.Panel().SetUnattended(shooting);
    if (zoomFactor > 0) window.SetZoom(zoomFactor);
    window.show();
    int status = 0;
    // Once the window is up, so that a message of the opening shows over it.
    QTimer::singleShot(0, &window, [&] {
        if (!positional.isEmpty()) window.OpenRom(positional.first());
        if (!shooting) return;
        // The picture of an opened ROM: after its read and its scan, which run on threads of
        // their own.
        while (window.Loading() || window.Scanning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (parser.value(shotMode) == QStringLiteral("256")) {
            window.Panel().Controls().SetCheck(tovane::id::k16ColorMode, false);
            window.Panel().Controls().SetCheck(tovane::id::k256ColorMode, true);
            window.Panel().RunCommand(tovane::id::k256ColorMode);
        }
        if (parser.isSet(shotImage)) {
            window.Panel().Controls().SetText(tovane::id::kImageIndex, parser.value(shotImage).toStdString());
            window.Panel().RunCommand(tovane::id::kGoto);
        }
        QTimer::singleShot(delay, &window, [&] {
            const QString path = parser.value(screenshot);
            if (!window.grab().save(path, "PNG")) {
                std::fprintf(stderr, "%s: cannot write %s\n", qPrintable(appTitle), qPrintable(path));
                status = 1;
            } else if (window.Panel().FileErrorsReported() > 0) {
                status = 1;
            }
            QApplication::quit();
        });
    });
    const int loop = QCoreApplication::exec();
    return status != 0 ? status : loop;
}
