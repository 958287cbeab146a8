/*
 * Answers modal dialogs from a timer and writes a ROM whose pixels and colours follow simple
 * formulas. The timer fires inside an open dialog's nested event loop, where Poll marks the dialog
 * as handled, matches it against the front step and queues that step's action. Mismatches and
 * timeouts become error lines, which decide Done and fill Report. A script must therefore exist
 * before the call that opens the dialog. PaletteWords and FixtureColor repeat one colour formula
 * and must change together.
 */
#include "app/qt/test/qt_test_support.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <vector>

#include "gfx/palette.h"
#include "tests/rom_builder.h"

namespace tovane::qt::test {

ModalScript::ModalScript(int timeoutMs) : m_timeoutMs(timeoutMs) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_waitingSince = QDateTime::currentMSecsSinceEpoch();
    m_timer.start();
}

ModalScript::~ModalScript() { m_timer.stop(); }

bool ModalScript::Done() {
    m_timer.stop();
    return m_steps.empty() && m_errors.isEmpty();
}

QString ModalScript::Report() const {
    QStringList lines = m_errors;
    for (const Step& step : m_steps)
        lines << QStringLiteral("step for %1 never ran").arg(QString::fromLatin1(step.type));
    return lines.join(QLatin1Char('\n'));
}

bool ModalScript::Handled(QWidget* modal) const {
    // A QPointer clears itself when its dialog is destroyed, so a new dialog at a reused address
    // is not taken for an old one.
    for (const QPointer<QWidget>& handled : m_handled)
        if (handled == modal) return true;
    return false;
}

void ModalScript::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (modal == nullptr || !modal->isVisible() || Handled(modal)) {
        // With no step left and no dialog open there is nothing to wait for, so an idle script
        // never times out.
        if (now - m_waitingSince > m_timeoutMs && (!m_steps.empty() || modal != nullptr)) {
            m_errors
                << (m_steps.empty()
                        ? QStringLiteral("a dialog stayed open")
                        : QStringLiteral("timed out waiting for %1").arg(QString::fromLatin1(m_steps.front().type)));
            // Only the front step is named in the error; the rest are dropped with it and do not
            // show up in Report.
            m_steps.clear();
            m_waitingSince = now;
            // A dialog the script acted on but did not close would hang the test.
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
        return;
    }
    m_handled.emplace_back(modal);
    m_waitingSince = now;
    // On a mismatch the front step stays queued, so it can still answer the next dialog.
    if (m_steps.empty() || !m_steps.front().matches(modal)) {
        QString what = QString::fromLatin1(modal->metaObject()->className());
        if (auto* box = qobject_cast<QMessageBox*>(modal)) what += QStringLiteral(" \"%1\"").arg(box->text());
        m_errors << QStringLiteral("unexpected %1 (%2)")
                        .arg(what, m_steps.empty() ? QStringLiteral("no step left")
                                                   : QString::fromLatin1(m_steps.front().type));
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        return;
    }
    // Moved out first, because pop_front destroys the step that holds it.
    auto action = std::move(m_steps.front().action);
    m_steps.pop_front();
    // Acted on from a fresh event, so that a dialog the action opens in turn is seen by
    // this timer again.
    QTimer::singleShot(0, modal, [action, modal] { action(modal); });
}

void Press(QMessageBox* box, int standardButton) {
    if (QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(standardButton)))
        button->click();
}

void Choose(QFileDialog* dialog, const QString& name) {
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) field->setText(name);
    // accept is protected in QFileDialog but public in QDialog; the call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
}

QString TypedName(QFileDialog* dialog) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return field == nullptr ? QString() : field->text();
}

namespace {

std::vector<uint8_t> PaletteWords() {
    std::vector<uint8_t> words(32);
    for (int i = 0; i < 16; ++i) {
        // Each part stays within 5 bits. Entry 5 has red 10, green 21 and blue 35 % 32 = 3, which
        // packs to 0x0EAA.
        const int red = i * 2, green = 31 - i * 2, blue = (i * 7) % 32;
        PutPaletteWord(words.data() + 2 * i, static_cast<uint16_t>(red | green << 5 | blue << 10));
    }
    return words;
}

}  // namespace

std::string WriteFixtureRom(const std::string& path) {
    tovane::test::RomBuilder rom(0x1000);
    rom.Title("QTTEST");
    std::vector<uint8_t> tiles;
    // Both nibbles hold the tile's number: tile 3 is 32 bytes of 0x33, or 64 pixels of colour 3.
    for (int tile = 0; tile < 16; ++tile) tiles.insert(tiles.end(), 32, static_cast<uint8_t>(tile | tile << 4));
    rom.Block(kFixtureImageOffset, tiles);
    rom.Block(kFixturePaletteOffset, PaletteWords());
    rom.Pointer(0x100, kFixtureImageOffset);
    rom.Pointer(0x104, kFixturePaletteOffset);
    return rom.WriteTo(path);
}

// Each 5-bit part is scaled by 8, so index 5 gives (80, 168, 24). The index must be 0 to 15; at 16
// green would be negative.
QColor FixtureColor(int index) { return QColor(index * 2 * 8, (31 - index * 2) * 8, (index * 7) % 32 * 8); }

}  // namespace tovane::qt::test
