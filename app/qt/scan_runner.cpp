/*
 * Runs one scan at a time on a worker thread and reports it through signals on the runner's own
 * thread. The worker queues percentages and finally an Outcome; Finish then joins the thread and
 * emits finished. m_thread doubles as the mark of a running scan, and the atomic cancel flag is
 * the one state both threads use while scanning. The status-bar widget follows the signals and
 * calls back only to cancel.
 */
#include "app/qt/scan_runner.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <exception>

#include "platform/file.h"
#include "platform/user_error.h"
#include "scan/scanner.h"

namespace tovane::qt {

struct ScanRunner::Outcome {
    bool ok = false;
    QString message;
};

ScanRunner::ScanRunner(QObject* parent) : QObject(parent) {}

ScanRunner::~ScanRunner() {
    if (!m_thread) return;
    // Without the flag the wait would last until the scan had run its full length. Finish can no
    // longer be called for this scan, so the thread is deleted here.
    m_cancel->store(true);
    m_thread->wait();
    delete m_thread;
}

QString ScanRunner::foundMessage(qsizetype images, qsizetype palettes) {
    return QStringLiteral("Found %1 %2 and %3 %4.")
        .arg(images)
        .arg(images == 1 ? QStringLiteral("image") : QStringLiteral("images"))
        .arg(palettes)
        .arg(palettes == 1 ? QStringLiteral("palette") : QStringLiteral("palettes"));
}

bool ScanRunner::start(const QString& romPath, bool deep) {
    if (m_thread) return false;
    // A new flag for each scan, so an earlier cancel cannot stop this one.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_lastPercent = -1;
    const std::string path = romPath.toStdString();
    // The worker reaches the runner only through queued calls, which Qt drops once the
    // runner is gone; the destructor waits for the worker anyway.
    const ScanFormats formats = m_allFormats ? ScanFormats::all : ScanFormats::lz77;
    m_thread = QThread::create([this, path, deep, formats, cancel = m_cancel] {
        ScanProgress scanProgress;
        scanProgress.cancel = cancel.get();
        int posted = -1;
        scanProgress.report = [&](uint64_t done, uint64_t total) {
            // Rounded down: 1 of 3 gives 33. A total of zero counts as complete, which also avoids
            // dividing by it.
            const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
            // Posts only changed percentages, or small steps would flood the window's event queue.
            if (percent == posted) return;
            posted = percent;
            QMetaObject::invokeMethod(
                this,
                [this, percent] {
                    if (percent == m_lastPercent) return;
                    m_lastPercent = percent;
                    emit progress(percent);
                },
                Qt::QueuedConnection);
        };
        Outcome outcome;
        // An exception leaving the thread's function would end the program, so these failures
        // become an outcome with a message.
        try {
            if (const std::optional<ScanLists> lists = BuildIndexFiles(path, deep, &scanProgress, formats)) {
                outcome = {true, foundMessage(static_cast<qsizetype>(lists->images.size()),
                                              static_cast<qsizetype>(lists->palettes.size()))};
            } else {
                outcome = {false, cancelledMessage()};
            }
        } catch (const CFileException& e) {
            outcome = {false, QString::fromStdString(e.GetMessage())};
        } catch (const UserError& e) {
            outcome = {false, QString::fromStdString(e.what())};
        } catch (const std::exception& e) {
            outcome = {false, QString::fromLocal8Bit(e.what())};
        }
        // Queued after the progress calls, so it arrives when they have all been handled.
        QMetaObject::invokeMethod(this, [this, outcome] { Finish(outcome); }, Qt::QueuedConnection);
    });
    m_thread->start();
    emit started();
    return true;
}

void ScanRunner::cancel() {
    if (m_cancel) m_cancel->store(true);
}

void ScanRunner::Finish(const Outcome& outcome) {
    // The worker has posted its last call; its thread ends right after.
    m_thread->wait();
    delete m_thread;
    // Cleared before finished is emitted, so a slot of that signal can already start the next
    // scan.
    m_thread = nullptr;
    // A successful scan whose last report fell short, say at 99, still brings the bar to 100; a
    // cancelled or failed one stays where it was.
    if (outcome.ok && m_lastPercent != 100) {
        m_lastPercent = 100;
        emit progress(100);
    }
    emit finished(outcome.ok, outcome.message);
}

ScanProgressWidget::ScanProgressWidget(ScanRunner& runner, QWidget* parent)
    : QWidget(parent), m_bar(new QProgressBar(this)), m_cancel(new QPushButton(tr("Cancel"), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar->setRange(0, 100);
    m_bar->setMaximumWidth(200);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel);
    hide();
    connect(&runner, &ScanRunner::started, this, [this] {
        m_bar->setValue(0);
        m_cancel->setEnabled(true);
        show();
    });
    connect(&runner, &ScanRunner::progress, m_bar, &QProgressBar::setValue);
    connect(&runner, &ScanRunner::finished, this, &QWidget::hide);
    // With the runner as context the connection ends when the runner is destroyed, so the captured
    // reference is not used after that.
    connect(m_cancel, &QPushButton::clicked, &runner, [this, &runner] {
        m_cancel->setEnabled(false);  // once: the scan stops at its next piece
        runner.cancel();
    });
}

}  // namespace tovane::qt
