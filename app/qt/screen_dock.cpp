/*
 * Shows a composed screen as a zoomable picture and carries out opening, saving, importing and
 * writing it. ScreenView only draws, and reports the pointer and Ctrl+wheel by signals; ScreenDock
 * answers them from its ScreenSession, which holds the screen. The session's work runs inside
 * Guarded, which turns the two expected exceptions into message boxes, and Refresh brings picture,
 * texts and buttons back in line with the session. A write goes from plan through questions and
 * new plans to the commit, then emits romWritten.
 */
#include "app/qt/screen_dock.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "app/qt/qt_painter.h"
#include "app/qt/screen_dialog.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/user_error.h"

namespace tovane::qt {
namespace {

// ScreenView clamps to this and ScreenDock disables its zoom-in button at it, so both must use the
// one constant.
constexpr int kMaxZoom = 16;

// Makes one line of the write report. The first letter is capitalised by ASCII arithmetic ('t' is
// 116, 116 - 97 + 65 = 84, 'T'), which relies on ScreenBlockName giving a non-empty name that
// starts with a lower-case letter.
std::string BlockLine(const PlannedScreenBlock& block) {
    std::string name = ScreenBlockName(block.block);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    if (block.unchanged) return name + " at " + Hex0x8(block.current) + ": unchanged, not written";
    std::string line = name + (block.moved ? " moved from " + Hex0x8(block.current) + " to " : " written in place at ") +
                       Hex0x8(block.offset) + " (" + HexSize(block.length) + " bytes)";
    if (!block.pointers.empty()) line += ", " + std::to_string(block.pointers.size()) + " pointers changed";
    return line;
}

}  // namespace

ScreenView::ScreenView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and the hover text would
    // not follow the pointer.
    setMouseTracking(true);
    // Qt no longer clears the background for this widget, so paintEvent has to fill the whole
    // rectangle itself, also when there is no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScreenView::SetPicture(const CIndexedBitmap& picture) {
    // The empty bitmap that Refresh passes when no screen is open becomes a null image, which
    // sizeHint and paintEvent test for.
    m_image = picture.GetWidth() > 0 ? ToImage(picture) : QImage();
    // The scroll area does not resize its widget, so the view must take its new size itself
    // whenever the picture or the zoom changes.
    resize(sizeHint());
    update();
}

void ScreenView::SetZoom(int zoom) {
    // A value out of range is cut, not refused: a wheel step up at zoom 16 asks for 17 and stays
    // at 16.
    m_zoom = std::clamp(zoom, 1, kMaxZoom);
    resize(sizeHint());
    update();
}

void ScreenView::SetGrid(bool on) {
    m_grid = on;
    update();
}

// The size is the picture's times the zoom, so 240 x 160 at zoom 2 asks for 480 x 320. The fixed
// 64 x 64 serves only while there is no picture.
QSize ScreenView::sizeHint() const { return m_image.isNull() ? QSize(64, 64) : m_image.size() * m_zoom; }

void ScreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().dark());
    if (m_image.isNull()) return;
    painter.drawImage(QRect(QPoint(0, 0), m_image.size() * m_zoom), m_image);
    // The cells' edges from zoom 2 up, where they leave room for the pixels.
    if (!m_grid || m_zoom < 2) return;
    painter.setPen(QColor(255, 255, 255, 70));
    // A cell is 8 picture pixels, 16 on screen at zoom 2. Lines start one cell in and stop short
    // of the far edge, so a picture 240 wide gets them at 16, 32 and so on to 464, with none on
    // its border.
    const int cell = 8 * m_zoom;
    for (int x = cell; x < m_image.width() * m_zoom; x += cell) painter.drawLine(x, 0, x, m_image.height() * m_zoom - 1);
    for (int y = cell; y < m_image.height() * m_zoom; y += cell) painter.drawLine(0, y, m_image.width() * m_zoom - 1, y);
}

void ScreenView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint() / m_zoom;
    if (at.x() >= 0 && at.y() >= 0 && at.x() < m_image.width() && at.y() < m_image.height())
        emit hovered(at.x(), at.y());
    else
        emit hovered(-1, -1);
}

void ScreenView::leaveEvent(QEvent*) { emit hovered(-1, -1); }

void ScreenView::wheelEvent(QWheelEvent* event) {
    // An ignored wheel event passes on to the scroll area around the view, which scrolls as usual.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // One event is one step, however large its delta. A purely sideways turn with Ctrl held
    // changes nothing but is still accepted, so it does not scroll.
    if (event->angleDelta().y() != 0) emit zoomStep(event->angleDelta().y() > 0 ? 1 : -1);
    event->accept();
}

ScreenDock::ScreenDock(IDialogHost& host, std::string appTitle, QWidget* parent)
    : QDockWidget(tr("Screen"), parent), m_host(host), m_appTitle(std::move(appTitle)) {
    // QMainWindow saves and restores dock positions by object name, so a new name would lose the
    // stored place.
    setObjectName(QStringLiteral("screenDock"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* tools = new QHBoxLayout;
    // Each call appends to the tool row, so the order of the calls is the order from left to
    // right.
    const auto button = [&](const QString& text, const QString& tip) {
        auto* b = new QToolButton(body);
        b->setText(text);
        b->setToolTip(tip);
        tools->addWidget(b);
        return b;
    };
    m_zoomOut = button(QStringLiteral("\u2212"), tr("Zoom out"));
    m_zoomText = new QLabel(body);
    tools->addWidget(m_zoomText);
    m_zoomIn = button(QStringLiteral("+"), tr("Zoom in"));
    m_grid = new QCheckBox(tr("Grid"), body);
    // Ticked before toggled is connected, so the view is not told. It agrees only because
    // ScreenView's own m_grid also starts as true.
    m_grid->setChecked(true);
    tools->addWidget(m_grid);
    tools->addStretch(1);
    m_save = button(tr("Save as..."), tr("Save the screen as one picture: bank x 16 + colour in each pixel"));
    m_import = button(tr("Import..."), tr("Cut a screen picture into the tileset and map it makes"));
    m_writePalette = new QCheckBox(tr("Palette too"), body);
    m_writePalette->setToolTip(tr("Write the picture's colours over the palette shown as well"));
    tools->addWidget(m_writePalette);
    m_write = button(tr("Write to Rom"), tr("Write the imported tileset and map (and palette) as one undoable write"));
    layout->addLayout(tools);

    m_description = new QLabel(body);
    m_description->setWordWrap(true);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_description);
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    m_view = new ScreenView;
    m_scroller = new QScrollArea(body);
    m_scroller->setWidget(m_view);
    m_scroller->setWidgetResizable(false);
    m_scroller->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroller->setBackgroundRole(QPalette::Dark);
    layout->addWidget(m_scroller, 1);
    m_hover = new QLabel(body);
    m_hover->setObjectName(QStringLiteral("screenHover"));
    m_hover->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_hover);
    setWidget(body);

    connect(m_zoomIn, &QToolButton::clicked, this, [this] { SetZoom(m_view->Zoom() + 1); });
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { SetZoom(m_view->Zoom() - 1); });
    connect(m_view, &ScreenView::zoomStep, this, [this](int step) { SetZoom(m_view->Zoom() + step); });
    connect(m_grid, &QCheckBox::toggled, m_view, &ScreenView::SetGrid);
    // ScreenView sends -1 for both coordinates when the pointer is off the picture, so testing x
    // alone is enough to clear the text.
    connect(m_view, &ScreenView::hovered, this, [this](int x, int y) {
        m_hover->setText(x < 0 ? QString() : QString::fromStdString(m_session.HoverText(x, y)));
    });
    connect(m_save, &QToolButton::clicked, this, [this] { SaveAs(); });
    connect(m_import, &QToolButton::clicked, this, [this] { Import(); });
    connect(m_write, &QToolButton::clicked, this, [this] { WriteToRom(); });
    // The view already starts at zoom 2. This call fills the zoom label and sets the two zoom
    // buttons, and Refresh then sets the state with no screen open.
    SetZoom(2);
    Refresh();
}

void ScreenDock::SetZoom(int zoom) {
    // The view may clamp the value, so the label and buttons below read the zoom back instead of
    // using the argument.
    m_view->SetZoom(zoom);
    m_zoomText->setText(QStringLiteral("%1x").arg(m_view->Zoom()));
    m_zoomIn->setEnabled(m_view->Zoom() < kMaxZoom);
    m_zoomOut->setEnabled(m_view->Zoom() > 1);
}

void ScreenDock::FollowRom(const std::string& romPath) {
    // The same path leaves the session alone, so a pending import survives repeated calls for one
    // ROM.
    if (!m_session.IsOpen() || m_session.RomPath() == romPath) return;
    m_session.Close();
    // The remembered offsets belong to the ROM just closed and must not prefill the dialog for
    // another.
    m_last.reset();
    Refresh();
}

bool ScreenDock::MayDiscardImport() {
    if (!m_session.IsOpen() || !m_session.ImportPending()) return true;
    // The panel asks the same of its own picture: the imported screen exists only here.
    return m_host.MessageBox({.text = "Discard the imported picture?",
                              .caption = m_appTitle,
                              .kind = MessageKind::question,
                              .buttons = MessageButtons::okCancel}) == kIdOk;
}

// Sets every control from the session alone, so it may be called at any time and more than once.
// Writing needs a pending import, and the palette tick needs a palette with a known offset.
void ScreenDock::Refresh() {
    const bool open = m_session.IsOpen();
    m_view->SetPicture(open ? m_session.Picture() : CIndexedBitmap());
    m_description->setText(open ? QString::fromStdString(m_session.Description())
                                : tr("No screen: View > Screen\u2026, or Screen\u2026 on a map row of the Blocks dock."));
    m_save->setEnabled(open);
    m_import->setEnabled(open);
    m_write->setEnabled(open && m_session.ImportPending());
    m_writePalette->setEnabled(open && m_session.PaletteOffset().has_value());
    // The old hover text described an entry of the previous picture; the next mouse move fills it
    // again.
    m_hover->clear();
}

void ScreenDock::Say(const std::string& text, MessageKind kind) {
    const bool bad = kind == MessageKind::refusal || kind == MessageKind::fileError;
    m_host.MessageBox({.text = text, .caption = m_appTitle, .kind = kind, .buttons = MessageButtons::ok,
                       .icon = kind == MessageKind::fileError ? MessageIcon::stop : bad ? MessageIcon::warning : MessageIcon::none});
}

bool ScreenDock::Ask(const std::string& text) {
    return m_host.MessageBox({.text = text, .caption = m_appTitle, .kind = MessageKind::question,
                              .buttons = MessageButtons::okCancel, .icon = MessageIcon::warning}) == kIdOk;
}

// Returns true when the step ends without an exception, which includes an early return inside it.
// On a UserError or CFileException the box is shown first and Refresh follows, since the step may
// have changed the session before it threw. Other exceptions pass through.
template <typename F>
bool ScreenDock::Guarded(F&& step) {
    try {
        step();
        return true;
    } catch (const UserError& e) {
        Say(e.what(), MessageKind::refusal);
    } catch (const CFileException& e) {
        Say(e.GetMessage(), MessageKind::fileError);
    }
    Refresh();
    return false;
}

bool ScreenDock::AskAndOpen(const std::string& romPath, std::optional<uint32_t> mapOffset, bool mapsOnly) {
    ScreenDialog dialog(parentWidget() != nullptr ? parentWidget() : this);
    // The prefill starts from the last opened screen and is replaced by a guess for mapOffset if
    // there is one.
    ScreenSettings settings = m_last.value_or(ScreenSettings{});
    if (mapOffset) {
        std::optional<ScreenGuess> guess;
        // If guessing throws, the message is shown and guess stays empty, so the dialog still
        // opens as for a block without a guess.
        Guarded([&] { guess = GuessScreen(romPath, *mapOffset); });
        if (guess) {
            settings = guess->settings;
            dialog.SetNote(guess->traced ? tr("The map, its tileset and palette as the trace (ROM.uses.json) saw the game "
                                              "draw them.")
                                         : tr("The tileset the listing offers for this map."));
        } else if (!mapsOnly) {
            // Starts from defaults, not from the last screen, so that another map's tileset is not
            // silently paired with this one.
            settings = ScreenSettings{};
            settings.map.offset = *mapOffset;
            dialog.SetNote(tr("The block at %1 is not offered as a map: name its tileset.")
                               .arg(QString::fromStdString(Hex8(*mapOffset))));
        }
    }
    dialog.SetSettings(settings);
    if (dialog.exec() != QDialog::Accepted) return false;
    const std::optional<ScreenSettings> chosen = dialog.Settings();
    return chosen && Open(romPath, *chosen);
}

bool ScreenDock::Open(const std::string& romPath, const ScreenSettings& settings) {
    const bool opened = Guarded([&] { m_session.Open(romPath, settings); });
    // Only settings that opened are remembered, so a refused set is not proposed next time. The
    // dock is shown and raised either way.
    if (opened) m_last = settings;
    show();
    raise();
    Refresh();
    return opened;
}

void ScreenDock::SaveAs() {
    if (!m_session.IsOpen()) return;
    const FileDialogRequest request{.save = true,
                                    .filter = "PNG Files (*.png)|*.png|GIF Files (*.gif)|*.gif||",
                                    .defaultExtension = ".png",
                                    .proposedName = "screen-" + Hex8(m_session.Settings().map.offset) + ".png",
                                    .overwritePrompt = true};
    const std::optional<std::string> path = m_host.FileDialog(request);
    if (!path) return;
    Guarded([&] { m_session.SaveAs(*path); });
}

void ScreenDock::Import() {
    if (!m_session.IsOpen()) return;
    const FileDialogRequest request{.save = false,
                                    .filter = "Pictures (*.png;*.gif)|*.png;*.gif|All Files (*.*)|*.*||",
                                    .defaultExtension = ".png"};
    const std::optional<std::string> path = m_host.FileDialog(request);
    if (!path) return;
    // Success needs its own Refresh to show the imported picture and enable writing; after a
    // failure Guarded has already done it.
    if (Guarded([&] { m_session.Import(*path); })) Refresh();
}

void ScreenDock::WriteToRom() {
    if (!m_session.ImportPending()) return;
    if (m_session.ChangedOnDisk() &&
        !Ask("The ROM on disk no longer holds the tileset and map this screen was read from: another program changed "
             "it. Write the imported screen over it all the same?"))
        return;
    // Refresh disables the palette box without unticking it, so the tick counts only while the box
    // is enabled.
    ScreenSession::WriteChoice choice{.palette = m_writePalette->isEnabled() && m_writePalette->isChecked()};
    Guarded([&] {
        // The plan that is committed must match the answers, so each OK below changes choice and
        // plans again instead of editing the plan.
        ScreenWritePlan plan = m_session.PlanWrite(choice);
        // The usual questions: a block too large for its place goes to free space with its
        // pointers fixed, a place that covers listed blocks is taken only when confirmed.
        const auto refusedWith = [&](const std::string& words) {
            // Gives the first refusal holding the words, or an empty string. It looks in plan by
            // reference, so the second question is judged on the new plan. The match is on
            // wording, so the phrases here must stay the same as in the refusals PlanWrite makes.
            for (const std::string& refusal : plan.refusals)
                if (refusal.find(words) != std::string::npos) return refusal;
            return std::string();
        };
        if (const std::string tooLarge = refusedWith("does not fit in place"); !tooLarge.empty()) {
            if (!Ask(tooLarge + "\n\nWrite it to free space and change the pointers to it?")) return;
            // One OK covers both blocks: each refusal about size is visited, and its first word
            // picks the flag to set.
            for (const std::string& refusal : plan.refusals) {
                if (refusal.find("does not fit in place") == std::string::npos) continue;
                if (refusal.starts_with("Tileset")) choice.tilesToFree = true;
                if (refusal.starts_with("Map")) choice.mapToFree = true;
            }
            // A block in free space is found only if the pointers to its old place are changed
            // along with it.
            choice.options.fixPointers = true;
            plan = m_session.PlanWrite(choice);
        }
        if (const std::string covers = refusedWith("would overwrite"); !covers.empty()) {
            if (!Ask(covers + "\n\nWrite it there all the same?")) return;
            choice.options.overwrite = true;
            plan = m_session.PlanWrite(choice);
        }
        // What is still refused after the questions ends the write, with all reasons in one box
        // and the ROM untouched.
        if (plan.Refused()) {
            std::string text;
            for (const std::string& refusal : plan.refusals) text += (text.empty() ? "" : "\n") + refusal;
            Say(text, MessageKind::refusal);
            return;
        }
        std::string report;
        for (const PlannedScreenBlock& block : plan.blocks) report += BlockLine(block) + "\n";
        // With nothing to write there is no commit and no romWritten, only the report of unchanged
        // blocks.
        if (!plan.Writes()) {
            Say(report + "Nothing changed: the ROM is as it was.", MessageKind::report);
            return;
        }
        const std::vector<std::string> warnings = plan.rom->JournalWarnings();
        const CommitOutcome outcome = m_session.Commit(plan);
        m_last = m_session.Settings();  // the blocks where they now are
        for (const std::string& warning : warnings) report += warning + "\n";
        for (const std::string& warning : outcome.warnings) report += warning + "\n";
        Refresh();
        // Sent before the report box, so directly connected slots need not wait for the user to
        // close it.
        emit romWritten();
        report += "Wrote " + m_session.RomPath() + " (Undo Last Write takes it back).";
        Say(report, MessageKind::report);
        std::string pointers;
        size_t count = 0;
        // Gathers the pointer addresses of all blocks in one list; count puts the comma before
        // each address but the first and ends as the total.
        for (const PlannedScreenBlock& block : plan.blocks)
            for (const uint32_t at : block.pointers) pointers += (count++ == 0 ? "" : ", ") + Hex0x8(at);
        if (m_summaryBox && count > 0)
            m_summaryBox(report + "\n\nPointers fixed (" + std::to_string(count) + "): " + pointers + ".");
    });
    Refresh();
}

}  // namespace tovane::qt
