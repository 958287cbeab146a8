// View > Screen…: where a screen's map, tileset and palette lie and how to read them.
#pragma once

#include <QDialog>

#include "app/document/screen_session.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace tovane::qt {

class ScreenDialog : public QDialog {
    Q_OBJECT

public:
    explicit ScreenDialog(QWidget* parent = nullptr);

    void SetSettings(const ScreenSettings& settings);
    // The fields as settings; nothing while a field holds no offset or length.
    std::optional<ScreenSettings> Settings() const;
    // A line above the fields: where the prefilled values came from.
    void SetNote(const QString& note);

    QLabel* NoteLabel() const { return m_note; }
    QLineEdit* MapEdit() const { return m_map; }
    QLineEdit* MapLengthEdit() const { return m_mapLength; }
    QLineEdit* TilesEdit() const { return m_tiles; }
    QLineEdit* TilesLengthEdit() const { return m_tilesLength; }
    QComboBox* PaletteBox() const { return m_paletteKind; }
    QLineEdit* PaletteEdit() const { return m_palette; }
    QSpinBox* FirstColourBox() const { return m_firstColour; }
    QSpinBox* WidthBox() const { return m_width; }
    QComboBox* ColoursBox() const { return m_colours; }
    QCheckBox* AffineBox() const { return m_affine; }
    QLabel* ProblemLabel() const { return m_problem; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

private:
    void Check();

    QLabel* m_note;
    QLineEdit* m_map;
    QLineEdit* m_mapLength;
    QLineEdit* m_tiles;
    QLineEdit* m_tilesLength;
    QComboBox* m_paletteKind;
    QLineEdit* m_palette;
    QSpinBox* m_firstColour;
    QSpinBox* m_width;
    QComboBox* m_colours;
    QCheckBox* m_affine;
    QLabel* m_problem;
    QDialogButtonBox* m_buttons;
};

}  // namespace tovane::qt
