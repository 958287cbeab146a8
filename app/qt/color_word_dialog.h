// A colour as the GBA holds it: 5 bits each of red, green and blue (a BGR555 word),
// chosen with sliders and spin boxes in whole 5-bit steps or typed as the word. Every
// change is told at once, so that the picture and the swatches follow while it is open.
#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace tovane::qt {

class ColorWordDialog : public QDialog {
    Q_OBJECT

public:
    ColorWordDialog(int entry, uint16_t word, QWidget* parent = nullptr);

    uint16_t Word() const { return m_word; }
    void SetWord(uint16_t word);
    // 0 red, 1 green, 2 blue: the spin box of that channel (0 to 31).
    QSpinBox* Channel(int channel) const { return m_spins[channel]; }
    QLineEdit* WordField() const { return m_wordField; }

signals:
    void wordChanged(uint16_t word);

private:
    void Show();

    uint16_t m_word = 0;
    QSlider* m_sliders[3] = {};
    QSpinBox* m_spins[3] = {};
    QLineEdit* m_wordField = nullptr;
    QLabel* m_swatch = nullptr;
    bool m_showing = false;
};

}  // namespace tovane::qt
