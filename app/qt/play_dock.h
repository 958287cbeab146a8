// The Play dock: the open ROM running in the window at the console's own speed, its keys
// from the keyboard (mGBA's keys by default, changeable), pause, frame step, save and load
// state, reset; the trace recorded while it runs and saved beside the ROM whenever the
// game pauses or stops. Paused, the pixel under the mouse says which layer or object,
// tile and ROM block it came from; a click shows that block in the picture dock. After
// Write to Rom it offers to start the game again from the edited ROM.
//
// The console runs on the window's thread, a few frames per timer tick: a traced frame of
// the demo takes about a millisecond (bench/qt/play_dock.cpp), so the window stays
// responsive and the hover and click read the console without a lock.
#pragma once

#include <QDockWidget>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <array>
#include <memory>

#include "emu/emulator.h"
#include "emu/tracer.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;

namespace tovane {
class CTovaneDlg;
namespace emu {
class PlaySession;
}
}  // namespace tovane

namespace tovane::qt {

// The host key (a Qt::Key) of each console key, in the order of emu::Key.
using PlayKeyMap = std::array<int, emu::kKeyCount>;
// mGBA's keyboard defaults: X A, Z B, Backspace Select, Enter Start, the arrows, A L, S R.
PlayKeyMap DefaultPlayKeys();
// "a" .. "l" as the dialog and the settings name them: "A", "B", "Select", ...
QString PlayKeyTitle(emu::Key key);

// The game's picture, scaled by a whole factor that fits and centred.
class PlayScreen : public QWidget {
    Q_OBJECT

public:
    explicit PlayScreen(QWidget* parent = nullptr);
    void SetFrame(QImage frame);
    const QImage& Frame() const { return m_frame; }
    int Scale() const;
    // The console pixel under a point of the widget; nothing outside the picture.
    std::optional<QPoint> ConsolePixel(QPoint at) const;
    // Where the console pixel is drawn (its top-left corner), for tests.
    QPoint WidgetPoint(QPoint pixel) const;
    QSize sizeHint() const override { return {480, 320}; }
    QSize minimumSizeHint() const override { return {240, 160}; }

signals:
    void hovered(std::optional<QPoint> pixel);
    void clicked(QPoint pixel);
    void keyChanged(int key, bool down);
    void focusLost();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRect PictureRect() const;
    QImage m_frame;
};

class PlayDock : public QDockWidget {
    Q_OBJECT

public:
    // The console's frames a second (16.78 MHz, 280896 cycles a frame).
    static constexpr double kFramesPerSecond = 59.7275;

    // core: the window's panel, whose document names the ROM and shows the blocks clicked.
    // rememberSettings: the key map read from and written to the window's settings.
    PlayDock(CTovaneDlg& core, bool rememberSettings, QWidget* parent = nullptr);
    ~PlayDock() override;

    // Starts the open ROM (a new game when none runs) and runs it at the console's speed.
    void Play();
    // Stops the clock and saves the trace.
    void Pause();
    bool Playing() const;
    // Paused: one frame with the keys held now.
    void Step();
    // The game from the start, from the ROM on disk now.
    void ResetGame();
    // The game ends: trace saved, console gone, the picture black.
    void StopGame();
    bool SaveState(const QString& path);
    bool LoadState(const QString& path);
    // After a write: a new game from the edited ROM, or the last state saved or loaded.
    void ResetFromWrite();
    void ReloadStateFromWrite();

    // Runs frames now, as the clock would, and shows the last (tests and the benchmark).
    void RunFrames(int frames);
    uint64_t Frames() const;
    const emu::PlaySession* Session() const { return m_session.get(); }
    PlayScreen* Screen() const { return m_screen; }
    QString HoverText() const;
    QString StatusText() const;
    QWidget* WriteOffer() const { return m_writeOffer; }
    // Measured over the last second of play.
    double FramesPerSecondShown() const { return m_fps; }
    // The mean time the console took for a frame, milliseconds.
    double FrameMilliseconds() const { return m_frameMs; }

    const PlayKeyMap& Keys() const { return m_keys; }
    void SetKeys(const PlayKeyMap& keys);
    // Shows the block a console pixel came from in the picture dock, in the colour mode,
    // palette, bank and width it was drawn with; false when it came from no known block.
    bool ShowBlockAt(QPoint pixel);

signals:
    // A sentence for the window's status bar.
    void message(const QString& text);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    bool EnsureSession();
    // The document's index entries: the blocks the trace's content match looks for.
    emu::TraceIndex CurrentIndex() const;
    void Tick();
    void RunOneFrame();
    void ShowFrame();
    void UpdateStatus();
    void UpdateButtons();
    void Hovered(std::optional<QPoint> pixel);
    void KeyChanged(int key, bool down);
    void DocumentChanged();
    void SaveTrace();
    void Fail(const QString& text);
    void AskState(bool save);
    void EditKeys();

    CTovaneDlg& m_core;
    bool m_remember;
    int m_documentToken = 0;
    std::unique_ptr<emu::PlaySession> m_session;
    std::string m_romPath;
    unsigned m_writeSerial = 0;
    QString m_lastState;
    PlayKeyMap m_keys;
    emu::KeySet m_held = 0;

    PlayScreen* m_screen;
    QLabel* m_status;
    QLabel* m_hover;
    QWidget* m_writeOffer;
    QPushButton* m_reloadAfterWrite;
    QToolButton* m_playButton;
    QToolButton* m_stepButton;
    QToolButton* m_resetButton;
    QToolButton* m_saveButton;
    QToolButton* m_loadButton;
    QTimer* m_clock;
    QElapsedTimer m_since;   // the clock's start: frames due = seconds x the console's rate
    uint64_t m_clockFrames = 0;
    QElapsedTimer m_second;  // frames shown over the last second
    int m_framesThisSecond = 0;
    double m_fps = 0;
    double m_frameMs = 0;
    QString m_problem;
};

}  // namespace tovane::qt
