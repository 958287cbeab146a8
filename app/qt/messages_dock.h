// The Messages dock: every message the workspace has said since it opened, each with the
// time it was said, newest last. The workspace shows reports and narration here and in
// the status bar instead of in boxes; questions and refusals are listed too, after their
// box has been answered.
#pragma once

#include <QDateTime>
#include <QDockWidget>
#include <QString>
#include <vector>

#include "platform/dialog_host.h"

class QPlainTextEdit;

namespace tovane::qt {

class MessagesDock : public QDockWidget {
    Q_OBJECT

public:
    struct Entry {
        QDateTime time;
        QString text;
        MessageKind kind = MessageKind::report;
    };

    explicit MessagesDock(QWidget* parent = nullptr);

    void Add(const QString& text, MessageKind kind = MessageKind::report);
    const std::vector<Entry>& Entries() const { return m_entries; }
    // The lines as the dock shows them: "14:03:07  text" (a text of several lines indented).
    QStringList Lines() const;
    static QString LineOf(const Entry& entry);

private:
    QPlainTextEdit* m_text = nullptr;
    std::vector<Entry> m_entries;
};

}  // namespace tovane::qt
