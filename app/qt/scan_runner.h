// Scans away from the window's thread: the pointer or deep scan builds both index files
// in a worker thread while the window goes on, reporting progress and stopping on cancel,
// and a status-bar widget that shows it.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>

class QProgressBar;
class QPushButton;
class QThread;

namespace tovane::qt {

class ScanRunner : public QObject {
    Q_OBJECT

public:
    explicit ScanRunner(QObject* parent = nullptr);
    // Cancels a running scan and waits for its thread; its index files stay as they were.
    ~ScanRunner() override;

    // Starts the scan of the ROM (deep, or by pointers) in a worker thread, which replaces
    // both index files beside it when it completes. False, and nothing started, while a
    // scan runs.
    bool start(const QString& romPath, bool deep);
    // From start() until just before finished() is emitted.
    bool isRunning() const { return m_thread != nullptr; }
    // Whether the scans started from now on find blocks of every format, not LZ77 alone.
    void setAllFormats(bool all) { m_allFormats = all; }
    bool allFormats() const { return m_allFormats; }

    // The message of a cancelled scan.
    static QString cancelledMessage() { return QStringLiteral("Scan cancelled."); }
    // "Found 40 images and 6 palettes."
    static QString foundMessage(qsizetype images, qsizetype palettes);

public slots:
    // Stops the running scan at its next piece of the file: nothing is written and
    // finished(false, cancelledMessage()) follows. Nothing without a scan.
    void cancel();

signals:
    void started();
    // 0 to 100, whenever it changes.
    void progress(int percent);
    // ok: the index files were replaced and the message says what was found. Otherwise
    // nothing was written and the message is the file error's sentence, the refusal (a
    // ROM above 32 MiB), or cancelledMessage().
    void finished(bool ok, const QString& message);

private:
    struct Outcome;
    void Finish(const Outcome& outcome);

    QThread* m_thread = nullptr;
    // Shared with the worker, which may still hold it while the runner waits for it.
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_lastPercent = -1;
    bool m_allFormats = false;
};

// A progress bar and a Cancel button for the status bar, shown while the runner scans.
class ScanProgressWidget : public QWidget {
    Q_OBJECT

public:
    explicit ScanProgressWidget(ScanRunner& runner, QWidget* parent = nullptr);

    QProgressBar* Bar() const { return m_bar; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};

}  // namespace tovane::qt
