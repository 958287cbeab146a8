/*
 * Builds a form of one or two text fields filled from the request, runs it modally and hands back
 * the trimmed texts. Nothing is parsed or checked here, so OK closes the dialog whatever was
 * typed. The length field exists only when the request asks for it, and Range copes with its
 * absence.
 */
#include "app/qt/raw_range_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include "app/qt/dialog_units.h"

namespace tovane::qt {

RawRangeDialog::RawRangeDialog(const RawRangeRequest& request, QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdString(request.title));
    setFont(DialogFont());
    auto* form = new QFormLayout(this);
    m_offset = new QLineEdit(QString::fromStdString(request.offset), this);
    m_offset->setToolTip(QStringLiteral("A file offset or a ROM address (08000000-09FFFFFF), in hexadecimal"));
    form->addRow(QStringLiteral("&Offset (hex):"), m_offset);
    if (request.askLength) {
        m_length = new QLineEdit(QString::fromStdString(request.length), this);
        m_length->setToolTip(QStringLiteral("Bytes to show: decimal, or hexadecimal after 0x"));
        form->addRow(QStringLiteral("&Length (bytes):"), m_length);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // The prefilled offset is selected, so typing replaces it at once.
    m_offset->selectAll();
    m_offset->setFocus(Qt::OtherFocusReason);
}

// Without a length field the length comes back empty, just as from a field left blank; only the
// request tells the two apart.
RawRange RawRangeDialog::Range() const {
    return {.offset = m_offset->text().trimmed().toStdString(),
            .length = m_length ? m_length->text().trimmed().toStdString() : std::string()};
}

std::optional<RawRange> RunRawRangeDialog(const RawRangeRequest& request, QWidget* parent) {
    RawRangeDialog dialog(request, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Range();
}

}  // namespace tovane::qt
