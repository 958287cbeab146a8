/*
 * Shows the form that names a screen's map, tileset and palette, and turns its fields into a
 * ScreenSettings and back. SetSettings fills the widgets and Settings parses them afresh on each
 * call, so the widgets hold the only copy of the values. Changes to the text fields, the palette
 * kind and the affine box run Check, which calls Settings to decide whether OK is enabled and
 * whether the hint is shown.
 */
#include "app/qt/screen_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/format.h"
#include "platform/parse.h"

namespace tovane::qt {
namespace {

// An offset as the other fields take them: hexadecimal, a ROM address or a file offset.
std::optional<uint32_t> OffsetIn(const QLineEdit* edit) {
    // Text that does not parse and a number that FileOffsetOf refuses both give nullopt, so
    // callers cannot tell the two apart.
    const auto typed = ParseHex(edit->text().trimmed().toStdString());
    return typed ? FileOffsetOf(*typed) : std::nullopt;
}

// Empty: a block; else a hexadecimal length of raw bytes.
bool LengthIn(const QLineEdit* edit, std::optional<uint32_t>& length) {
    // The result says whether the field is usable, and length whether one was given: empty text
    // gives true with no length, "0" gives false, and "800" gives true with 0x800 (2048) bytes.
    const QString text = edit->text().trimmed();
    length.reset();
    if (text.isEmpty()) return true;
    const auto value = ParseHex(text.toStdString());
    if (!value || *value == 0 || *value > kMaxRomSize) return false;
    length = *value;
    return true;
}

QString HexText(uint32_t value) { return QString::fromStdString(Hex8(value)); }

}  // namespace

ScreenDialog::ScreenDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Screen"));
    auto* layout = new QVBoxLayout(this);
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    m_note->hide();
    layout->addWidget(m_note);

    auto* form = new QFormLayout;
    // The two edits are taken by reference to pointer, so each call sets the member fields
    // themselves.
    const auto partRow = [&](const QString& label, QLineEdit*& offset, QLineEdit*& length) {
        offset = new QLineEdit(this);
        length = new QLineEdit(this);
        length->setPlaceholderText(tr("a block"));
        length->setToolTip(tr("Empty for the block at the offset; a hexadecimal length for raw bytes there"));
        auto* row = new QHBoxLayout;
        row->addWidget(offset, 2);
        row->addWidget(new QLabel(tr("raw length"), this));
        row->addWidget(length, 1);
        form->addRow(label, row);
    };
    partRow(tr("Map offset"), m_map, m_mapLength);
    partRow(tr("Tileset offset"), m_tiles, m_tilesLength);

    m_paletteKind = new QComboBox(this);
    // The entries must stand in the numeric order of ScreenColourSource: SetSettings and Settings
    // cast between index and enumerator without a lookup.
    m_paletteKind->addItems({tr("Automatic"), tr("Palette block"), tr("Raw colour words"), tr("Grey ramp")});
    m_palette = new QLineEdit(this);
    m_firstColour = new QSpinBox(this);
    // Set before SetSettings runs, since a QSpinBox cuts a value to its range and would turn a
    // negative first colour into 0 by default.
    m_firstColour->setRange(-255, 255);
    m_firstColour->setToolTip(tr("The colour slot the palette's first colour fills, as the game loads it"));
    auto* paletteRow = new QHBoxLayout;
    paletteRow->addWidget(m_paletteKind);
    paletteRow->addWidget(m_palette, 1);
    paletteRow->addWidget(new QLabel(tr("from colour"), this));
    paletteRow->addWidget(m_firstColour);
    form->addRow(tr("Palette"), paletteRow);

    m_width = new QSpinBox(this);
    m_width->setRange(0, 1024);
    // The words replace the minimum, so a width of 0 is shown as text while Settings still returns
    // 0.
    m_width->setSpecialValueText(tr("from the map's length"));
    form->addRow(tr("Width in entries"), m_width);
    m_colours = new QComboBox(this);
    m_colours->addItems({tr("16 colours"), tr("256 colours")});
    form->addRow(tr("Colours"), m_colours);
    m_affine = new QCheckBox(tr("&Affine (one byte an entry, 256 colours)"), this);
    form->addRow(QString(), m_affine);
    layout->addLayout(form);

    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    layout->addWidget(m_problem);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Connected once the widgets exist, because Check reads across the form. The width, first
    // colour and colours boxes are left out: their values cannot make Settings fail.
    for (QLineEdit* edit : {m_map, m_mapLength, m_tiles, m_tilesLength, m_palette})
        connect(edit, &QLineEdit::textChanged, this, [this] { Check(); });
    connect(m_paletteKind, &QComboBox::currentIndexChanged, this, [this] { Check(); });
    connect(m_affine, &QCheckBox::toggled, this, [this] { Check(); });
    SetSettings({});
}

// Setters that change a value fire Check while the form is half filled. The call at the end judges
// the finished form, and is needed too when no field changed and no signal came.
void ScreenDialog::SetSettings(const ScreenSettings& s) {
    m_map->setText(HexText(s.map.offset));
    m_mapLength->setText(s.map.rawLength ? QString::fromStdString(HexDigits(*s.map.rawLength, 1)) : QString());
    m_tiles->setText(HexText(s.tiles.offset));
    m_tilesLength->setText(s.tiles.rawLength ? QString::fromStdString(HexDigits(*s.tiles.rawLength, 1)) : QString());
    m_paletteKind->setCurrentIndex(static_cast<int>(s.colours));
    m_palette->setText(HexText(s.paletteOffset));
    m_firstColour->setValue(s.firstColour);
    m_width->setValue(s.width);
    m_colours->setCurrentIndex(s.mode == ColorMode::bpp8 ? 1 : 0);
    m_affine->setChecked(s.affine);
    Check();
}

std::optional<ScreenSettings> ScreenDialog::Settings() const {
    ScreenSettings s;
    const auto map = OffsetIn(m_map);
    const auto tiles = OffsetIn(m_tiles);
    // LengthIn writes straight into s, which is simply dropped when a field is bad.
    if (!map || !tiles || !LengthIn(m_mapLength, s.map.rawLength) || !LengthIn(m_tilesLength, s.tiles.rawLength))
        return std::nullopt;
    s.map.offset = *map;
    s.tiles.offset = *tiles;
    s.colours = static_cast<ScreenColourSource>(m_paletteKind->currentIndex());
    // For the other kinds the palette field is not parsed, so stray text in it cannot block OK,
    // and the offset and first colour keep the defaults of ScreenSettings.
    if (s.colours == ScreenColourSource::block || s.colours == ScreenColourSource::raw) {
        const auto palette = OffsetIn(m_palette);
        if (!palette) return std::nullopt;
        s.paletteOffset = *palette;
        s.firstColour = m_firstColour->value();
    }
    s.width = m_width->value();
    s.affine = m_affine->isChecked();
    // Affine wins over the colours box: with affine ticked and "16 colours" still selected, the
    // mode is bpp8.
    s.mode = s.affine || m_colours->currentIndex() == 1 ? ColorMode::bpp8 : ColorMode::bpp4;
    return s;
}

void ScreenDialog::SetNote(const QString& note) {
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

void ScreenDialog::Check() {
    // This is the same test as in Settings. Keep the two alike, or a field the user cannot edit
    // could decide whether OK is enabled.
    const bool named = m_paletteKind->currentIndex() == static_cast<int>(ScreenColourSource::block) ||
                       m_paletteKind->currentIndex() == static_cast<int>(ScreenColourSource::raw);
    m_palette->setEnabled(named);
    m_firstColour->setEnabled(named);
    // A disabled box keeps its choice, so unticking affine brings the earlier colour count back.
    m_colours->setEnabled(!m_affine->isChecked());
    const bool ok = Settings().has_value();
    m_problem->setText(ok ? QString()
                          : tr("Offsets are hexadecimal file offsets or ROM addresses 08000000-09FFFFFF; a raw "
                               "length is hexadecimal, from 1 to 2000000."));
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

}  // namespace tovane::qt
