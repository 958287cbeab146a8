/*
 * Edits one 15-bit colour word through a slider and a spin box per channel and a hexadecimal
 * field, all of them views of m_word. An edit in any of them becomes a whole new word for SetWord,
 * which stores it, has Show refresh the controls and the swatch, and then emits wordChanged. Show
 * works under the m_showing flag, so its own updates do not come back as edits. Cancel does not
 * restore the word: taking a change back is left to the caller.
 */
#include "app/qt/color_word_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gfx/palette.h"
#include "platform/format.h"

namespace tovane::qt {

namespace {
// Red is the word's low five bits, blue its high five.
constexpr int kShift[3] = {0, 5, 10};
constexpr const char* kNames[3] = {"&Red", "&Green", "&Blue"};
constexpr const char* kObjectNames[3] = {"red", "green", "blue"};
}  // namespace

ColorWordDialog::ColorWordDialog(int entry, uint16_t word, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Colour %1").arg(entry));
    auto* grid = new QGridLayout;
    for (int c = 0; c < 3; ++c) {
        auto* label = new QLabel(QString::fromUtf8(kNames[c]), this);
        m_sliders[c] = new QSlider(Qt::Horizontal, this);
        m_spins[c] = new QSpinBox(this);
        m_sliders[c]->setRange(0, 31);
        m_spins[c]->setRange(0, 31);
        m_spins[c]->setObjectName(QString::fromUtf8(kObjectNames[c]));
        label->setBuddy(m_spins[c]);
        grid->addWidget(label, c, 0);
        grid->addWidget(m_sliders[c], c, 1);
        grid->addWidget(m_spins[c], c, 2);
        // Clears this channel's five bits and puts the new value in. Green set to 1 in 0x7FFF: the
        // mask leaves 0x7C1F, 1 << 5 adds 0x20, and the word becomes 0x7C3F.
        const auto set = [this, c](int value) {
            if (m_showing) return;
            SetWord(static_cast<uint16_t>((m_word & ~(0x1F << kShift[c])) | (value << kShift[c])));
        };
        connect(m_sliders[c], &QSlider::valueChanged, this, set);
        connect(m_spins[c], &QSpinBox::valueChanged, this, set);
    }
    auto* wordLabel = new QLabel(QStringLiteral("BGR555 &word: 0x"), this);
    m_wordField = new QLineEdit(this);
    m_wordField->setObjectName(QStringLiteral("word"));
    // The first of four digits stops at 7, so a full entry cannot pass 0x7FFF. An emptied field is
    // allowed but does not parse, and the word stays.
    m_wordField->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-7]?[0-9A-Fa-f]{0,3}")), this));
    wordLabel->setBuddy(m_wordField);
    connect(m_wordField, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const uint value = text.toUInt(&ok, 16);
        if (ok && value <= 0x7FFF) SetWord(static_cast<uint16_t>(value));
    });
    grid->addWidget(wordLabel, 3, 0);
    grid->addWidget(m_wordField, 3, 1, 1, 2);
    m_swatch = new QLabel(this);
    m_swatch->setMinimumSize(48, 48);
    m_swatch->setAutoFillBackground(true);
    grid->addWidget(m_swatch, 0, 3, 4, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    // Stored directly: SetWord would emit wordChanged on opening, and for word 0 it would return
    // before Show had filled the swatch.
    m_word = static_cast<uint16_t>(word & 0x7FFF);
    Show();
}

// Bit 15 is dropped before the comparison, so 0x8000 over 0x0000 counts as no change and emits
// nothing.
void ColorWordDialog::SetWord(uint16_t word) {
    word &= 0x7FFF;
    if (word == m_word) return;
    m_word = word;
    Show();
    emit wordChanged(m_word);
}

void ColorWordDialog::Show() {
    m_showing = true;
    for (int c = 0; c < 3; ++c) {
        const int value = (m_word >> kShift[c]) & 0x1F;
        m_sliders[c]->setValue(value);
        m_spins[c]->setValue(value);
    }
    // The field keeps what is being typed into it.
    if (!m_wordField->hasFocus()) m_wordField->setText(QString::fromStdString(HexDigits(m_word, 4)));
    const ColorEntry e = PaletteWordToEntry(m_word);
    QPalette colours = m_swatch->palette();
    colours.setColor(QPalette::Window, QColor(e.red, e.green, e.blue));
    m_swatch->setPalette(colours);
    m_showing = false;
}

}  // namespace tovane::qt
