/*
 * Runs the open ROM in a dock: a timer paces emulated frames onto the screen widget, host keys
 * flow back to the session, and a click on the paused game leads the workspace to the ROM block
 * behind that pixel. EnsureSession creates the session on first need and StopGame ends it;
 * m_session is null outside that span, so methods test it before use. Whether the game plays is
 * simply whether m_clock runs. Failures go through Fail into the status text and a message. A
 * subscription to the document ends the game when the ROM changes and offers a reset or reload
 * after a write.
 */
#include "app/qt/play_dock.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>

#include "app/tovane_dlg.h"
#include "emu/input_script.h"
#include "emu/play_session.h"
#include "platform/file.h"
#include "platform/user_error.h"
#include "scan/index_files.h"

namespace tovane::qt {
namespace {

constexpr int kTickMs = 4;           // the clock looks this often whether a frame is due
constexpr int kMostFramesATick = 4;  // further behind than this, the clock starts again

// QSettings cannot be copied; returning it by value works because the object is built directly in
// the caller.
QSettings Settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tovane"), QStringLiteral("tovane"));
}

QString KeySetting(emu::Key key) { return QStringLiteral("play/keys/") + QString::fromLatin1(emu::KeyName(key)); }

// Path and Native are each other's inverse, using Qt's encoding for file names, so a path survives
// the trip between the core's strings and Qt's.
QString Path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The prefix is added after the upper-casing, so 0x200 reads 0x00000200 with a small x.
QString Hex(uint32_t value) { return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0')); }

// Compares the offset taken out of each entry, not the whole entry. The first match wins, and -1
// means the offset is not listed.
int IndexOf(const std::vector<uint32_t>& entries, uint32_t offset) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (EntryOffset(entries[i]) == offset) return static_cast<int>(i);
    return -1;
}

// The keys a dialog row edits: one host key each.
class KeysDialog : public QDialog {
public:
    KeysDialog(const PlayKeyMap& keys, QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("Game Keys"));
        auto* form = new QFormLayout;
        // Rows follow the numeric order of emu::Key, the same order PlayKeyMap is indexed in, so
        // row k edits keys[k].
        for (size_t k = 0; k < emu::kKeyCount; ++k) {
            m_edits[k] = new QKeySequenceEdit(QKeySequence(keys[k]), this);
            m_edits[k]->setObjectName(QStringLiteral("key_") + QString::fromLatin1(emu::KeyName(static_cast<emu::Key>(k))));
            form->addRow(PlayKeyTitle(static_cast<emu::Key>(k)), m_edits[k]);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // Only refills the rows; the map in use stays as it was until the dialog is accepted.
        connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this, [this] {
            const PlayKeyMap defaults = DefaultPlayKeys();
            for (size_t k = 0; k < emu::kKeyCount; ++k) m_edits[k]->setKeySequence(QKeySequence(defaults[k]));
        });
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);
    }
    // The first key of each row; a row left empty keeps the key it had.
    PlayKeyMap Keys(const PlayKeyMap& before) const {
        PlayKeyMap keys = before;
        for (size_t k = 0; k < emu::kKeyCount; ++k) {
            const QKeySequence sequence = m_edits[k]->keySequence();
            // The edit can hold several key strokes with modifiers. Only the key of the first is
            // kept, so Ctrl+X followed by Z gives plain X.
            if (!sequence.isEmpty()) keys[k] = sequence[0].key();
        }
        return keys;
    }

private:
    std::array<QKeySequenceEdit*, emu::kKeyCount> m_edits{};
};

}  // namespace

PlayKeyMap DefaultPlayKeys() {
    PlayKeyMap keys{};
    const auto set = [&](emu::Key key, Qt::Key host) { keys[static_cast<size_t>(key)] = host; };
    set(emu::Key::a, Qt::Key_X);
    set(emu::Key::b, Qt::Key_Z);
    set(emu::Key::select, Qt::Key_Backspace);
    set(emu::Key::start, Qt::Key_Return);
    set(emu::Key::right, Qt::Key_Right);
    set(emu::Key::left, Qt::Key_Left);
    set(emu::Key::up, Qt::Key_Up);
    set(emu::Key::down, Qt::Key_Down);
    set(emu::Key::r, Qt::Key_S);
    set(emu::Key::l, Qt::Key_A);
    return keys;
}

// The switch has no default label, which lets a compiler warn about a key without a title; such a
// key would get an empty string.
QString PlayKeyTitle(emu::Key key) {
    switch (key) {
    case emu::Key::a: return QStringLiteral("A");
    case emu::Key::b: return QStringLiteral("B");
    case emu::Key::select: return QStringLiteral("Select");
    case emu::Key::start: return QStringLiteral("Start");
    case emu::Key::right: return QStringLiteral("Right");
    case emu::Key::left: return QStringLiteral("Left");
    case emu::Key::up: return QStringLiteral("Up");
    case emu::Key::down: return QStringLiteral("Down");
    case emu::Key::r: return QStringLiteral("R");
    case emu::Key::l: return QStringLiteral("L");
    }
    return {};
}

// --- the screen ---

PlayScreen::PlayScreen(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    // Key events go to the widget with the focus, so the screen has to be able to take it by click
    // and by Tab.
    setFocusPolicy(Qt::StrongFocus);
    // Qt then skips erasing the background, which obliges paintEvent to cover the whole widget,
    // margins included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frame = QImage(240, 160, QImage::Format_RGB888);
    m_frame.fill(Qt::black);
}

void PlayScreen::SetFrame(QImage frame) {
    m_frame = std::move(frame);
    update();
}

// The largest whole factor that fits both ways: a 500 x 400 widget holds a 240 x 160 frame at
// min(2, 2) = 2. A widget smaller than the frame still gets 1, and the picture is cut.
int PlayScreen::Scale() const {
    if (m_frame.isNull()) return 1;
    return std::max(1, std::min(width() / m_frame.width(), height() / m_frame.height()));
}

// Centres the picture: at 500 x 400 and scale 2 it is 480 x 320 and starts at (10, 40). When the
// picture is larger than the widget the start is negative, so both sides lose about the same.
QRect PlayScreen::PictureRect() const {
    const int scale = Scale();
    const QSize size = m_frame.size() * scale;
    return {QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

std::optional<QPoint> PlayScreen::ConsolePixel(QPoint at) const {
    const QRect picture = PictureRect();
    // Points in the margin have no console pixel. Testing first also keeps the differences below
    // from being negative, so the division lands inside the frame.
    if (!picture.contains(at)) return std::nullopt;
    const int scale = Scale();
    return QPoint((at.x() - picture.left()) / scale, (at.y() - picture.top()) / scale);
}

// The reverse of ConsolePixel: the top left corner of the pixel's square in widget coordinates.
QPoint PlayScreen::WidgetPoint(QPoint pixel) const { return PictureRect().topLeft() + pixel * Scale(); }

void PlayScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    painter.drawImage(PictureRect(), m_frame);
    // The frame tells the player that the keyboard goes to the game at the moment.
    if (hasFocus()) {
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void PlayScreen::mouseMoveEvent(QMouseEvent* event) { emit hovered(ConsolePixel(event->position().toPoint())); }

void PlayScreen::mousePressEvent(QMouseEvent* event) {
    // Any button takes the focus, in the margin too; only a left click on the picture itself is
    // reported.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    if (const auto pixel = ConsolePixel(event->position().toPoint())) emit clicked(*pixel);
}

void PlayScreen::leaveEvent(QEvent*) { emit hovered(std::nullopt); }

bool PlayScreen::event(QEvent* event) {
    // The game's keys are the game's while it has the focus: no shortcut of the window
    // (Enter, Backspace, the arrows) takes them.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary press. Keypad keys carry
        // a modifier of their own, so it is let through as well, while combinations with Ctrl, Alt
        // or Shift stay with the window.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void PlayScreen::keyPressEvent(QKeyEvent* event) {
    // A held key repeats as further events marked auto-repeat; dropping them here and on release
    // keeps the console's button down without flicker.
    if (!event->isAutoRepeat()) emit keyChanged(event->key(), true);
}

void PlayScreen::keyReleaseEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) emit keyChanged(event->key(), false);
}

void PlayScreen::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    emit focusLost();  // a key released elsewhere would stay held
    update();
}

// --- the dock ---

PlayDock::PlayDock(CTovaneDlg& core, bool rememberSettings, QWidget* parent)
    : QDockWidget(QStringLiteral("Play"), parent), m_core(core), m_remember(rememberSettings), m_keys(DefaultPlayKeys()) {
    setObjectName(QStringLiteral("playDock"));
    if (m_remember) {
        const QSettings settings = Settings();
        for (size_t k = 0; k < emu::kKeyCount; ++k) {
            const QKeySequence sequence(settings.value(KeySetting(static_cast<emu::Key>(k))).toString());
            // A setting that is missing or unreadable gives an empty sequence, and the default set
            // in the initialiser list stays.
            if (!sequence.isEmpty()) m_keys[k] = sequence[0].key();
        }
    }

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    // Two rows of buttons: one would make the dock wider than the Blocks column it shares.
    auto* runBar = new QHBoxLayout;
    auto* stateBar = new QHBoxLayout;
    // The lambda below holds this pointer by reference, so assigning another row to it later moves
    // the buttons made after that.
    QHBoxLayout* bar = runBar;
    const auto button = [&](const QString& name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(body);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    m_playButton = button(QStringLiteral("play"), QStringLiteral("Play"), QStringLiteral("Run the open ROM at the console's speed, recording the trace"));
    m_stepButton = button(QStringLiteral("step"), QStringLiteral("Step"), QStringLiteral("Paused: run one frame"));
    m_resetButton = button(QStringLiteral("reset"), QStringLiteral("Reset"), QStringLiteral("Start the game again from the ROM as it is on disk"));
    bar = stateBar;
    m_saveButton = button(QStringLiteral("saveState"), QStringLiteral("Save State..."), QStringLiteral("Save the console as an mGBA save state (.ss)"));
    m_loadButton = button(QStringLiteral("loadState"), QStringLiteral("Load State..."), QStringLiteral("Continue from an mGBA save state (.ss)"));
    QToolButton* keysButton = button(QStringLiteral("keys"), QStringLiteral("Keys..."), QStringLiteral("Choose the keyboard keys of the console's buttons"));
    runBar->addStretch(1);
    stateBar->addStretch(1);
    layout->addLayout(runBar);
    layout->addLayout(stateBar);

    m_screen = new PlayScreen(body);
    m_screen->setObjectName(QStringLiteral("playScreen"));
    layout->addWidget(m_screen, 1);

    m_writeOffer = new QWidget(body);
    m_writeOffer->setObjectName(QStringLiteral("writeOffer"));
    auto* offer = new QHBoxLayout(m_writeOffer);
    offer->setContentsMargins(0, 0, 0, 0);
    offer->addWidget(new QLabel(QStringLiteral("The ROM was written: show the edit in the game?"), m_writeOffer), 1);
    auto* resetAfterWrite = new QPushButton(QStringLiteral("Reset the Game"), m_writeOffer);
    resetAfterWrite->setObjectName(QStringLiteral("resetAfterWrite"));
    m_reloadAfterWrite = new QPushButton(QStringLiteral("Reload the State"), m_writeOffer);
    m_reloadAfterWrite->setObjectName(QStringLiteral("reloadAfterWrite"));
    auto* dismiss = new QPushButton(QStringLiteral("Not Now"), m_writeOffer);
    offer->addWidget(resetAfterWrite);
    offer->addWidget(m_reloadAfterWrite);
    offer->addWidget(dismiss);
    // Stays hidden until DocumentChanged sees a write that reached the ROM.
    m_writeOffer->hide();
    layout->addWidget(m_writeOffer);

    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("playStatus"));
    m_hover = new QLabel(body);
    m_hover->setObjectName(QStringLiteral("playHover"));
    m_hover->setWordWrap(true);
    m_hover->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for the longest description, so that the picture does not move under the mouse.
    m_hover->setFixedHeight(m_hover->fontMetrics().lineSpacing() * 3 + 4);
    m_hover->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Long lines wrap or are cut, never widen the dock's body: the game's scale follows
    // the width the dock has.
    for (QLabel* label : {m_status, m_hover}) label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    layout->addWidget(m_hover);
    // Scrolled when the dock is smaller than the game and its controls, so that the
    // window keeps fitting a small screen.
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(body);
    setWidget(scroller);

    m_clock = new QTimer(this);
    m_clock->setTimerType(Qt::PreciseTimer);
    m_clock->setInterval(kTickMs);
    connect(m_clock, &QTimer::timeout, this, &PlayDock::Tick);

    connect(m_playButton, &QToolButton::clicked, this, [this] { Playing() ? Pause() : Play(); });
    connect(m_stepButton, &QToolButton::clicked, this, &PlayDock::Step);
    connect(m_resetButton, &QToolButton::clicked, this, &PlayDock::ResetGame);
    connect(m_saveButton, &QToolButton::clicked, this, [this] { AskState(true); });
    connect(m_loadButton, &QToolButton::clicked, this, [this] { AskState(false); });
    connect(keysButton, &QToolButton::clicked, this, &PlayDock::EditKeys);
    connect(resetAfterWrite, &QPushButton::clicked, this, &PlayDock::ResetFromWrite);
    connect(m_reloadAfterWrite, &QPushButton::clicked, this, &PlayDock::ReloadStateFromWrite);
    connect(dismiss, &QPushButton::clicked, m_writeOffer, &QWidget::hide);
    connect(m_screen, &PlayScreen::hovered, this, &PlayDock::Hovered);
    // While the game plays, a click only gives the screen the focus; the way to a block is open
    // when it is paused.
    connect(m_screen, &PlayScreen::clicked, this, [this](QPoint pixel) {
        if (!Playing()) ShowBlockAt(pixel);
    });
    connect(m_screen, &PlayScreen::keyChanged, this, &PlayDock::KeyChanged);
    connect(m_screen, &PlayScreen::focusLost, this, [this] {
        // Both the dock's copy and the session's keys are cleared, or the next key press would
        // bring the old ones back through m_held.
        m_held = 0;
        if (m_session) m_session->SetKeys(0);
    });

    // Taken before the subscription, so writes made before the dock existed raise no offer.
    m_writeSerial = m_core.WriteSerial();
    m_documentToken = m_core.Doc().Subscribe([this] { DocumentChanged(); });
    UpdateButtons();
    UpdateStatus();
}

PlayDock::~PlayDock() {
    // The callback captures this, so it is removed before anything else is taken down. The core is
    // held by reference and has to outlive the dock for this call.
    m_core.Doc().Unsubscribe(m_documentToken);
    m_clock->stop();
    SaveTrace();
}

// Turns the document's image and palette lists into bare offsets, the form the session takes its
// index in.
emu::TraceIndex PlayDock::CurrentIndex() const {
    const Document& doc = m_core.Doc();
    emu::TraceIndex index;
    for (const uint32_t entry : doc.Images().Entries()) index.images.push_back(EntryOffset(entry));
    for (const uint32_t entry : doc.Palettes().Entries()) index.palettes.push_back(EntryOffset(entry));
    return index;
}

// Returns true when a session exists afterwards. The reason for a failure has been reported by
// then, so callers just return.
bool PlayDock::EnsureSession() {
    if (m_session) return true;
    if (!m_core.RomOpened()) {
        Fail(QStringLiteral("Open a ROM first."));
        return false;
    }
    const Document& doc = m_core.Doc();
    try {
        // When the constructor throws, m_session stays null and the next call tries again from the
        // start.
        m_session = std::make_unique<emu::PlaySession>(doc.RomPath(), CurrentIndex());
    } catch (const std::exception& e) {
        Fail(QString::fromStdString(e.what()));
        return false;
    }
    // Remembered to notice later that the document has moved to another ROM while this game still
    // runs the old one.
    m_romPath = doc.RomPath();
    m_writeSerial = m_core.WriteSerial();  // only writes from now on are offered
    // KeyChanged also collects keys while there is no session, so those already down are handed
    // over here.
    m_session->SetKeys(m_held);
    // A trace that cannot be recorded does not stop the game; the reason just stays under the
    // status line.
    m_problem = m_session->Recording()
                    ? QString()
                    : QStringLiteral("Not recording the trace: %1").arg(QString::fromStdString(m_session->TraceProblem()));
    ShowFrame();
    return true;
}

void PlayDock::Play() {
    if (Playing() || !EnsureSession()) return;
    // Both timers and both counters start together, so the time spent paused is not counted as
    // frames owed.
    m_since.start();
    m_second.start();
    m_clockFrames = 0;
    m_framesThisSecond = 0;
    // Has to run before UpdateButtons and UpdateStatus, which ask Playing() and so read this
    // timer.
    m_clock->start();
    m_screen->setFocus(Qt::OtherFocusReason);
    m_hover->setText(QStringLiteral("Pause to see where a pixel of the game came from."));
    UpdateButtons();
    UpdateStatus();
}

void PlayDock::Pause() {
    // Returning early when nothing plays keeps the hover text of a paused game and saves no trace
    // again.
    if (!Playing()) return;
    m_clock->stop();
    SaveTrace();
    m_hover->clear();
    UpdateButtons();
    UpdateStatus();
}

bool PlayDock::Playing() const { return m_clock->isActive(); }

void PlayDock::Step() {
    if (Playing() || !EnsureSession()) return;
    RunOneFrame();
    ShowFrame();
    UpdateStatus();
}

// Runs as fast as the loop goes, without the clock, and shows each frame. A count of zero or less
// runs none, but still creates the session.
void PlayDock::RunFrames(int frames) {
    if (!EnsureSession()) return;
    for (int f = 0; f < frames; ++f) {
        RunOneFrame();
        ShowFrame();
    }
    UpdateStatus();
}

uint64_t PlayDock::Frames() const { return m_session ? m_session->Frames() : 0; }

void PlayDock::RunOneFrame() {
    const auto start = std::chrono::steady_clock::now();
    m_session->RunFrame();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A moving average in which a new frame weighs 5 percent: at 4 ms, one frame of 8 ms moves it
    // to 3.8 + 0.4 = 4.2. Zero stands for no measurement yet, so the first frame is taken whole.
    m_frameMs = m_frameMs == 0 ? ms : m_frameMs * 0.95 + ms * 0.05;
}

void PlayDock::Tick() {
    if (!m_session) {
        m_clock->stop();
        return;
    }
    // Frames are due by the clock, not by the ticks: a late tick runs what it owes.
    const auto due = static_cast<uint64_t>(static_cast<double>(m_since.nsecsElapsed()) * 1e-9 * kFramesPerSecond);
    // At 60 frames a second, for example, 55 ms after the start 3 frames are due; with 1 already
    // run, 2 are owed. Many ticks come between two frames and end here.
    if (due <= m_clockFrames) return;
    uint64_t owed = due - m_clockFrames;
    if (owed > kMostFramesATick) {
        // Far behind (a modal dialog, a stopped process): start the clock again.
        m_since.start();
        m_clockFrames = 0;
        // The frames missed are dropped rather than made up for in a rush; one is run so that the
        // picture still moves on.
        owed = 1;
    } else {
        m_clockFrames = due;
    }
    for (uint64_t f = 0; f < owed; ++f) RunOneFrame();
    // Only the last of the frames owed reaches the screen, since the ones before it would be
    // replaced before a repaint.
    ShowFrame();
    m_framesThisSecond += static_cast<int>(owed);
    if (m_second.elapsed() >= 1000) {
        // Divides by the time that really passed, not by a nominal second: 61 frames in 1020 ms
        // are 59.8 a second. restart() returns that time and begins the next measurement in one
        // call.
        m_fps = m_framesThisSecond * 1000.0 / static_cast<double>(m_second.restart());
        m_framesThisSecond = 0;
        UpdateStatus();
    }
}

void PlayDock::ShowFrame() {
    // Without a session the screen goes back to the black frame it started with, which is how
    // StopGame clears it.
    if (!m_session) {
        QImage black(240, 160, QImage::Format_RGB888);
        black.fill(Qt::black);
        m_screen->SetFrame(black);
        return;
    }
    const emu::Emulator& console = m_session->Console();
    const std::vector<uint8_t> rgb = console.ScreenRgb();
    const int w = static_cast<int>(console.Width()), h = static_cast<int>(console.Height());
    QImage frame(w, h, QImage::Format_RGB888);
    // Copied row by row because QImage pads each line to a multiple of 4 bytes while the source is
    // packed: 240 pixels take 720 bytes in both, but 241 would take 723 in one and 724 in the
    // other.
    for (int y = 0; y < h; ++y)
        std::copy_n(rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3, static_cast<size_t>(w) * 3, frame.scanLine(y));
    m_screen->SetFrame(std::move(frame));
}

QString PlayDock::HoverText() const { return m_hover->text(); }
QString PlayDock::StatusText() const { return m_status->text(); }

void PlayDock::UpdateStatus() {
    QStringList parts;
    if (!m_session) {
        parts << QStringLiteral("Not running");
    } else {
        parts << (Playing() ? QStringLiteral("Playing") : QStringLiteral("Paused"));
        parts << QStringLiteral("frame %1").arg(m_session->Frames());
        // The rate is left out when paused, where the last measurement would be stale, and before
        // the first second is complete.
        if (Playing() && m_fps > 0) parts << QStringLiteral("%1 frames a second").arg(m_fps, 0, 'f', 1);
        if (m_frameMs > 0) parts << QStringLiteral("%1 ms a frame").arg(m_frameMs, 0, 'f', 2);
        parts << (m_session->Recording() ? QStringLiteral("trace on") : QStringLiteral("trace off"));
        parts << QStringLiteral("no sound");
    }
    QString text = parts.join(QStringLiteral(" | "));
    // The problem is appended on each update until something clears it, so it outlives the message
    // that announced it.
    if (!m_problem.isEmpty()) text += QStringLiteral("\n") + m_problem;
    m_status->setText(text);
}

// Play and Load State need only a ROM, as they create the session themselves; Reset and Save State
// need one that exists. Call it after the clock or the session has changed, because it reads both.
void PlayDock::UpdateButtons() {
    const bool rom = m_core.RomOpened();
    m_playButton->setText(Playing() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_playButton->setEnabled(rom);
    m_stepButton->setEnabled(rom && !Playing());
    m_resetButton->setEnabled(m_session != nullptr);
    m_saveButton->setEnabled(m_session != nullptr);
    m_loadButton->setEnabled(rom);
}

void PlayDock::Fail(const QString& text) {
    // Stored before the update, which builds the status text from it.
    m_problem = text;
    UpdateStatus();
    emit message(text);
}

// Failures are reported, not passed on, which lets Pause, StopGame and the destructor call this
// without a try of their own. CFileException has its own handler because its text comes from
// GetMessage.
void PlayDock::SaveTrace() {
    if (!m_session) return;
    try {
        m_session->SaveTrace();
    } catch (const CFileException& e) {
        Fail(QString::fromStdString(e.GetMessage()));
    } catch (const std::exception& e) {
        Fail(QString::fromStdString(e.what()));
    }
}

// The order matters: the trace is saved while the session still exists, and the screen, buttons
// and status are brought up to date once it is gone. m_problem is left alone, so a trace that
// could not be saved is still shown.
void PlayDock::StopGame() {
    m_clock->stop();
    SaveTrace();
    m_session.reset();
    m_romPath.clear();
    m_writeOffer->hide();
    m_hover->clear();
    ShowFrame();
    UpdateButtons();
    UpdateStatus();
}

void PlayDock::ResetGame() {
    if (!m_session) return;
    try {
        // The lists of images and palettes may have changed since the session got them, so it
        // takes them again before the game starts over. The clock is not touched: a playing game
        // goes on playing from the beginning.
        m_session->SetIndex(CurrentIndex());
        m_session->Reset();
    } catch (const std::exception& e) {
        Fail(QString::fromStdString(e.what()));
        // On failure the write offer and the old picture stay, so the user can try again.
        return;
    }
    m_problem.clear();
    m_writeOffer->hide();
    ShowFrame();
    UpdateStatus();
}

bool PlayDock::SaveState(const QString& path) {
    if (!m_session) return false;
    try {
        m_session->SaveState(Native(path));
    } catch (const CFileException& e) {
        Fail(QString::fromStdString(e.GetMessage()));
        return false;
    } catch (const std::exception& e) {
        Fail(QString::fromStdString(e.what()));
        return false;
    }
    // Remembered only once the file is written, because the offer after a write reloads exactly
    // this path.
    m_lastState = path;
    emit message(QStringLiteral("Saved the game's state to %1").arg(path));
    return true;
}

bool PlayDock::LoadState(const QString& path) {
    // Loading may be the first thing done with a ROM, so it starts a session if there is none.
    if (!EnsureSession()) return false;
    try {
        m_session->SetIndex(CurrentIndex());
        m_session->LoadState(Native(path));
    } catch (const std::exception& e) {
        Fail(QString::fromStdString(e.what()));
        return false;
    }
    // A loaded state becomes the one to reload and the next proposal, just as a saved one does.
    m_lastState = path;
    m_problem.clear();
    ShowFrame();
    UpdateStatus();
    return true;
}

void PlayDock::AskState(bool save) {
    const bool wasPlaying = Playing();
    // The file dialog runs an event loop of its own, in which the clock would go on ticking and
    // the game would run behind it.
    Pause();
    QString proposal = m_lastState;
    if (proposal.isEmpty() && m_core.RomOpened()) {
        const QFileInfo rom(Path(m_core.Doc().RomPath()));
        // Without an earlier state the proposal lies beside the ROM: game.gba gives game.ss1, and
        // my.game.gba gives my.game.ss1, since only the last suffix is dropped.
        proposal = rom.absolutePath() + QLatin1Char('/') + rom.completeBaseName() + QStringLiteral(".ss1");
    }
    const QString filter = QStringLiteral("mGBA save states (*.ss *.ss0 *.ss1 *.ss2 *.ss3 *.ss4 *.ss5 *.ss6 *.ss7 *.ss8 *.ss9);;All files (*)");
    const QString path = save ? QFileDialog::getSaveFileName(this, QStringLiteral("Save State"), proposal, filter)
                              : QFileDialog::getOpenFileName(this, QStringLiteral("Load State"), proposal, filter);
    if (!path.isEmpty()) save ? SaveState(path) : LoadState(path);
    // Resumed after a cancelled or failed dialog too, so asking costs a playing game nothing but
    // the wait.
    if (wasPlaying) Play();
}

void PlayDock::ResetFromWrite() {
    ResetGame();
    // ResetGame leaves the clock as it was, so a paused game is started here to show the edit.
    if (m_session && !Playing()) Play();
}

void PlayDock::ReloadStateFromWrite() {
    if (m_lastState.isEmpty()) return;
    // The offer goes away only when the state was loaded; after a failure the other choices remain
    // open.
    if (LoadState(m_lastState)) {
        m_writeOffer->hide();
        if (!Playing()) Play();
    }
}

void PlayDock::SetKeys(const PlayKeyMap& keys) {
    m_keys = keys;
    // Keys held under the old map are let go, as their release may match no button in the new one
    // and would leave the button stuck.
    m_held = 0;
    if (m_session) m_session->SetKeys(0);
    if (!m_remember) return;
    QSettings settings = Settings();
    // Portable text does not depend on the language of the interface, so the constructor can read
    // the keys back under another one.
    for (size_t k = 0; k < emu::kKeyCount; ++k)
        settings.setValue(KeySetting(static_cast<emu::Key>(k)), QKeySequence(m_keys[k]).toString(QKeySequence::PortableText));
}

void PlayDock::EditKeys() {
    KeysDialog dialog(m_keys, this);
    if (dialog.exec() == QDialog::Accepted) SetKeys(dialog.Keys(m_keys));
}

void PlayDock::KeyChanged(int key, bool down) {
    emu::KeySet bits = 0;
    // Gathers each button mapped to this host key, so one key may press several. The keypad's
    // Enter counts for a button set to Return, as the default Start is.
    for (size_t k = 0; k < emu::kKeyCount; ++k)
        if (m_keys[k] == key || (key == Qt::Key_Enter && m_keys[k] == Qt::Key_Return))
            bits |= emu::KeyBit(static_cast<emu::Key>(k));
    if (bits == 0) return;
    // Only the bits of this key change: with A and Right held, letting go of A leaves Right down.
    // The whole set is then handed to the session.
    m_held = down ? (m_held | bits) : (m_held & ~bits);
    if (m_session) m_session->SetKeys(m_held);
}

void PlayDock::Hovered(std::optional<QPoint> pixel) {
    // While the game plays, the label keeps the note that Play put there.
    if (!m_session || Playing()) return;
    if (!pixel) {
        m_hover->clear();
        return;
    }
    const auto inspected = m_session->Inspect(static_cast<unsigned>(pixel->x()), static_cast<unsigned>(pixel->y()));
    m_hover->setText(inspected ? QStringLiteral("(%1, %2) ").arg(pixel->x()).arg(pixel->y()) + QString::fromStdString(inspected->text)
                               : QString());
}

// Leads the workspace to what drew a pixel, in a fixed order: colour mode, block, palette, bank,
// then row width. True means the block is on show; each return of false before the block is chosen
// leaves the picture alone, though the colour mode may have changed.
bool PlayDock::ShowBlockAt(QPoint pixel) {
    if (!m_session) return false;
    const auto inspected = m_session->Inspect(static_cast<unsigned>(pixel.x()), static_cast<unsigned>(pixel.y()));
    // The offsets belong to the ROM the game was started from and would point at unrelated data in
    // another one.
    if (!inspected || !m_core.RomOpened() || m_core.Doc().RomPath() != m_romPath) return false;
    const emu::PixelOrigin& origin = inspected->origin;
    const emu::PixelBlocks& blocks = inspected->blocks;
    // The tiles when they are known, else the screen entries that drew them.
    const std::optional<emu::Tracer::BlockByte> shown = blocks.tiles ? blocks.tiles : blocks.entry;
    if (!shown) {
        emit message(QStringLiteral("The pixel at (%1, %2) came from no ROM block the trace knows.").arg(pixel.x()).arg(pixel.y()));
        return false;
    }
    Document& doc = m_core.Doc();
    // Drawn as the console drew it: first the colour mode, so that the block is shown in it.
    const bool tiles = blocks.tiles.has_value() && !origin.bitmap && origin.colors != 0;
    // Mode, palette, bank and width are touched only for a pixel of known tiles with a colour
    // count; bitmap pixels and blocks known only by their screen entries leave them as they are.
    if (tiles) {
        const ColorMode mode = origin.colors == 256 ? ColorMode::bpp8 : ColorMode::bpp4;
        if (doc.Mode() != mode)
            m_core.RunCommand([&] {
                m_core.UpdateData(true);
                doc.SwitchMode(mode);
                m_core.UpdateData(false);
            });
    }
    const emu::SourceRef& block = shown->block;
    if (block.format == emu::SourceFormat::raw) {
        // The traced length is brought into the range the raw view works with before it is used.
        const int32_t length = std::clamp(static_cast<int32_t>(block.length), kRawMinLength, kRawMaxLength);
        // A raw block is shown by offset and length. Others are chosen by their place in the image
        // list when they are listed, else by offset alone.
        m_core.RunCommand([&] { m_core.ShowRawTiles(block.offset, length); });
    } else if (const int index = IndexOf(doc.Images().Entries(), block.offset); index >= 0) {
        m_core.GotoEntry(index);
    } else {
        m_core.SelectImage(block.offset);
    }
    // Asks the document what it shows instead of relying on the command, so that no palette or
    // bank is set for a picture that did not change.
    if (doc.ImageOffset() != block.offset) return false;  // kept (an unwritten picture), or not a picture

    if (tiles) {
        // The palette block that filled the slots the pixel's colour came from, and the bank
        // of it those slots hold.
        std::optional<int32_t> bank = origin.bank ? std::optional<int32_t>(*origin.bank) : std::nullopt;
        if (blocks.palette) {
            const emu::SourceRef& palette = blocks.palette->block;
            if (palette.format == emu::SourceFormat::raw) {
                m_core.RunCommand([&] { m_core.SelectRawPalette(palette.offset); });
            } else if (const int index = IndexOf(doc.Palettes().Entries(), palette.offset); index >= 0) {
                m_core.SelectPaletteEntry(index);
            } else {
                m_core.RunCommand([&] { m_core.SelectPalette(palette.offset); });
            }
            if (origin.bank) {
                // Steps back 2 bytes a colour to the start of the bank, and a bank of 16 colours
                // is 32 bytes: colour 5 found at byte 74 gives 74 - 10 = 64, so bank 2.
                const uint32_t first = blocks.palette->offset - uint32_t{origin.colour} * 2;
                bank = static_cast<int32_t>(first / 32);
            }
        }
        // The bank matters only with 16 colours. The range test also stops a subtraction that
        // wrapped: byte 4 with colour 5 gives a bank far above 15, and the document keeps its own.
        if (bank && origin.colors == 16 && *bank >= 0 && *bank < 16) {
            doc.SetBank(*bank);
            m_core.UpdateData(false);
            m_core.RunCommand([&] { m_core.OnChangeBank(); });
        }
        // In rows as wide as the console laid them out: an object's width, or the run of
        // tiles in a row of the screen.
        std::optional<uint16_t> width;
        // An object's width is in pixels and a tile is 8 across, so an object 32 wide is laid out
        // 4 tiles to the row.
        if (origin.layer == emu::PixelOrigin::Layer::obj && origin.objWidth >= 8)
            width = static_cast<uint16_t>(origin.objWidth / 8);
        else if (blocks.tiles)
            width = emu::PictureWidthAt(m_session->Console(), origin);
        // Redrawn only when a width is known and differs from the one in use.
        if (width && static_cast<int32_t>(*width) != doc.TilesPerRow()) {
            m_core.RunCommand([&] {
                m_core.UpdateData(true);
                doc.SetTilesPerRow(*width);
                doc.Redraw();
                m_core.UpdateData(false);
            });
        }
    }
    // The inspected text is filled in last, so a percent sign in it cannot be taken for one of the
    // other places.
    emit message(QStringLiteral("Showing the %1 block at %2 that drew (%3, %4): %5")
                     .arg(QString::fromLatin1(emu::SourceFormatName(block.format)), Hex(block.offset))
                     .arg(pixel.x())
                     .arg(pixel.y())
                     .arg(QString::fromStdString(inspected->text)));
    return true;
}

// Called on each change of the document. Without a session only the buttons can be affected, as a
// ROM may have been opened or closed.
void PlayDock::DocumentChanged() {
    if (!m_session) {
        UpdateButtons();
        return;
    }
    // Another ROM: the game of the old one ends.
    if (!m_core.RomOpened() || m_core.Doc().RomPath() != m_romPath) {
        // StopGame updates the buttons and status itself, and the writes below do not concern a
        // game that has ended.
        StopGame();
        return;
    }
    if (m_core.WriteSerial() != m_writeSerial) {
        // Taken over even when no part was written, so that later notifications do not look at the
        // same write again.
        m_writeSerial = m_core.WriteSerial();
        const auto& parts = m_core.LastWrite();
        // One part that reached the ROM is enough for the offer. Reloading needs a state saved or
        // loaded before, so its button is greyed out without one.
        if (std::any_of(parts.begin(), parts.end(), [](const PartOutcome& part) { return part.written; })) {
            m_reloadAfterWrite->setEnabled(!m_lastState.isEmpty());
            m_writeOffer->show();
        }
    }
}

void PlayDock::hideEvent(QHideEvent* event) {
    QDockWidget::hideEvent(event);
    // Does nothing when the game is already paused, so hiding the dock then saves no second trace.
    Pause();  // nobody sees it: the trace is saved, the game waits
}

}  // namespace tovane::qt
