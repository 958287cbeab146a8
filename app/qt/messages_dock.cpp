#include "app/qt/messages_dock.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace tovane::qt {

MessagesDock::MessagesDock(QWidget* parent) : QDockWidget(QStringLiteral("Messages"), parent) {
    setObjectName(QStringLiteral("messagesDock"));
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("messages"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setMinimumSize(120, 40);
    setWidget(m_text);
}

QString MessagesDock::LineOf(const Entry& entry) {
    QString text = entry.text.trimmed();
    // A box's text of several lines stays one entry: its later lines under the first.
    text.replace(QLatin1Char('\n'), QStringLiteral("\n          "));
    return entry.time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text;
}

void MessagesDock::Add(const QString& text, MessageKind kind) {
    if (text.trimmed().isEmpty()) return;
    m_entries.push_back({QDateTime::currentDateTime(), text, kind});
    QScrollBar* bar = m_text->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    m_text->appendPlainText(LineOf(m_entries.back()));
    // Kept at the newest unless the user scrolled back to read an older one.
    if (atEnd) bar->setValue(bar->maximum());
}

QStringList MessagesDock::Lines() const {
    QStringList lines;
    for (const Entry& entry : m_entries) lines << LineOf(entry);
    return lines;
}

}  // namespace tovane::qt
