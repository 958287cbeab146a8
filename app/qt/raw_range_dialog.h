// The small input dialog of View > Raw Tiles at Offset... and Raw Palette at Offset...:
// an offset field and, for tiles, a length field. The handler parses the texts.
#pragma once

#include <QDialog>
#include <optional>

#include "app/dialog_host.h"

class QLineEdit;

namespace tovane::qt {

class RawRangeDialog : public QDialog {
    Q_OBJECT

public:
    RawRangeDialog(const RawRangeRequest& request, QWidget* parent = nullptr);

    QLineEdit* OffsetField() const { return m_offset; }
    // nullptr when the length is not asked.
    QLineEdit* LengthField() const { return m_length; }
    RawRange Range() const;

private:
    QLineEdit* m_offset = nullptr;
    QLineEdit* m_length = nullptr;
};

// Runs the dialog modally: the texts on OK, nothing on Cancel.
std::optional<RawRange> RunRawRangeDialog(const RawRangeRequest& request, QWidget* parent);

}  // namespace tovane::qt
