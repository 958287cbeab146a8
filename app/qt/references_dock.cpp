/*
 * Lists the pointers to one offset of the ROM, found by a worker thread that lives as long as the
 * dock. Follow picks the target and keeps the list, clears it with a reason, or has Ask put a
 * request in a slot for one; Work takes it, searches without the lock and queues Deliver back to
 * the window's thread. Ask and Clear raise a generation number, by which Deliver drops outdated
 * results. The mutex guards the slot, the generation and the stop flag; the widgets, m_rom and
 * m_target are left to the window's thread.
 */
#include "app/qt/references_dock.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <new>

#include "app/document/document.h"
#include "platform/file.h"
#include "platform/format.h"

namespace tovane::qt {

namespace {

// The last enumerator is the number of columns, 3, and not a column itself.
enum Column { pointerAt, kind, around, columns };
// The row's offset is also stored as a number, so opening a raw view need not parse the text back.
constexpr int kOffsetRole = Qt::UserRole;

QString Offset(uint32_t value) { return QString::fromStdString(Hex0x8(value)); }

}  // namespace

ReferencesDock::ReferencesDock(QWidget* parent) : QDockWidget(QStringLiteral("References"), parent) {
    setObjectName(QStringLiteral("referencesDock"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    m_summary = new QLabel(body);
    m_summary->setObjectName(QStringLiteral("referencesSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    m_list = new QTreeWidget(body);
    // A few rows at least: the dock is a tab of the Blocks dock's column.
    m_list->setMinimumHeight(m_list->fontMetrics().height() * 3);
    m_list->setObjectName(QStringLiteral("referencesList"));
    m_list->setColumnCount(columns);
    m_list->setHeaderLabels({QStringLiteral("Pointer at"), QStringLiteral("Aligned"), QStringLiteral("Bytes around it")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(true);
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->header()->setStretchLastSection(true);
    m_list->setToolTip(QStringLiteral("Double-click: a raw view from the pointer; Ctrl+C copies its offset"));
    layout->addWidget(m_list, 1);
    m_followRaw = new QCheckBox(QStringLiteral("Raw views too"), body);
    m_followRaw->setObjectName(QStringLiteral("referencesFollowRaw"));
    m_followRaw->setToolTip(QStringLiteral("Also list the pointers to the first byte of a raw view"));
    layout->addWidget(m_followRaw);
    setWidget(body);
    // The box takes effect at once by following the same document again; before the first Follow
    // there is none. The dock does not own the document, which must still be alive when the box is
    // toggled.
    connect(m_followRaw, &QCheckBox::toggled, this, [this] {
        if (m_doc != nullptr) Follow(*m_doc);
    });

    auto* copy = new QAction(QStringLiteral("&Copy Offset"), m_list);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut acts only while the list has the focus, so Ctrl+C in other widgets stays
    // theirs.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &ReferencesDock::CopyOffset);
    m_list->addAction(copy);
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr) emit rawViewAsked(item->data(pointerAt, kOffsetRole).toUInt());
    });

    Clear(QStringLiteral("No block shown."));
    // Started last, once the widgets that its results go to have been built.
    m_worker = std::thread([this] { Work(); });
}

ReferencesDock::~ReferencesDock() {
    {
        // The flag changes under the mutex, or the worker could test its condition, miss the
        // wake-up and sleep for ever, and join would hang. A search under way is not interrupted:
        // join waits for it to end.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_pending.reset();
    }
    m_wake.notify_all();
    m_worker.join();
}

void ReferencesDock::Follow(Document& doc) {
    m_doc = &doc;
    if (!doc.RomOpened()) return Clear(QStringLiteral("No ROM open."));
    const PictureSource source = doc.Source();
    const bool block = source == PictureSource::indexEntry || source == PictureSource::offset ||
                       source == PictureSource::imported;
    // Without "Raw views too" the list of the last block stays through a raw view (one
    // reached from a row, say), followed into a new snapshot of the ROM.
    const bool keep = source == PictureSource::rawView && !m_followRaw->isChecked();
    if (keep && !m_target)
        return Clear(QStringLiteral("A raw view: tick \"Raw views too\" to list the pointers to its first byte."));
    if (!block && source != PictureSource::rawView) return Clear(QStringLiteral("No block shown."));
    std::shared_ptr<const RomSnapshot> rom;
    try {
        rom = doc.Rom();
    } catch (const CFileException& e) {
        return Clear(QString::fromStdString(e.GetMessage()));
    }
    const uint32_t target = keep ? *m_target : doc.ImageOffset();
    // The same snapshot and offset mean that the list, or the search under way, still holds.
    // Snapshots are compared by address, which is sound because m_rom keeps the old one alive and
    // so its address cannot be reused. Clear empties both members, so the next block is searched
    // even if it is the one shown before.
    if (rom == m_rom && m_target == target) return;
    Ask(std::move(rom), target);
}

void ReferencesDock::Ask(std::shared_ptr<const RomSnapshot> rom, uint32_t target) {
    // Copied here, before the pointer is moved into the request below.
    m_rom = rom;
    m_target = target;
    m_searching = true;
    m_list->clear();
    m_summary->setText(QStringLiteral("Looking for pointers to %1...").arg(Offset(target)));
    {
        const std::lock_guard lock(m_mutex);
        // Overwrites a request that the worker has not taken yet. If blocks A, B and C are shown
        // while A is still being searched, B is never searched and C comes next.
        m_pending = Request{std::move(rom), target, ++m_generation};
    }
    m_wake.notify_one();
}

void ReferencesDock::Clear(const QString& why) {
    {
        const std::lock_guard lock(m_mutex);
        m_pending.reset();
        ++m_generation;  // a search under way is dropped when it arrives
    }
    m_rom.reset();
    m_target.reset();
    m_searching = false;
    m_list->clear();
    m_summary->setText(why);
}

void ReferencesDock::Work() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            // The condition is tested before sleeping, so a request placed during the last search
            // is found although nobody was waiting for its notification.
            m_wake.wait(lock, [this] { return m_stop || m_pending.has_value(); });
            if (m_stop) return;
            request = std::move(*m_pending);
            // A moved-from optional still holds a value; without the reset the loop would take the
            // emptied request again.
            m_pending.reset();
        }
        References found;
        found.target = request.target;
        try {
            found = FindReferences(request.rom->Bytes(), request.target);
        } catch (const std::bad_alloc&) {
            // Out of memory for the matches: the list says none rather than end the program.
        }
        // Queued to the window's thread; the destructor joins this thread before the dock
        // is gone, and Qt drops calls queued to a deleted object.
        QMetaObject::invokeMethod(
            this, [this, generation = request.generation, found = std::move(found)] { Deliver(generation, found); },
            Qt::QueuedConnection);
    }
}

void ReferencesDock::Deliver(uint64_t generation, const References& found) {
    {
        const std::lock_guard lock(m_mutex);
        // The constructor's Clear makes the generation 1 and the first Ask sends 2; if a Clear
        // follows, the number is 3 and result 2 is dropped. Returning before m_searching changes
        // leaves the state of a newer search alone.
        if (generation != m_generation) return;  // another block is shown by now
    }
    m_searching = false;
    m_list->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(found.rows.size()));
    for (const PointerReference& row : found.rows) {
        auto* item = new QTreeWidgetItem;
        item->setText(pointerAt, Offset(row.offset));
        item->setData(pointerAt, kOffsetRole, row.offset);
        item->setText(kind, row.aligned ? QStringLiteral("yes") : QStringLiteral("no"));
        item->setText(around, QString::fromStdString(row.preview));
        if (!row.aligned)
            item->setToolTip(kind, QStringLiteral("Not on a 4-byte boundary: likely chance, but moving the block "
                                                  "changes it too"));
        items << item;
    }
    // The list is empty at this point: the Ask that made this generation cleared it, and each
    // request delivers once.
    m_list->addTopLevelItems(items);
    m_list->setUpdatesEnabled(true);
    QString text;
    const QString target = Offset(found.target);
    if (found.count == 0) {
        text = QStringLiteral("No pointer to %1 in the ROM.").arg(target);
    } else {
        // The total covers both kinds, while the sentence leads with the aligned ones: 5 found
        // with 3 aligned reads "3 pointers to ..., and 2 unaligned." The rows may be fewer than
        // the total, which the last sentence then tells.
        const uint64_t unaligned = found.count - found.alignedCount;
        text = found.alignedCount == 1 ? QStringLiteral("1 pointer to %1").arg(target)
                                       : QStringLiteral("%1 pointers to %2").arg(found.alignedCount).arg(target);
        if (unaligned > 0) text += QStringLiteral(", and %1 unaligned").arg(unaligned);
        text += QStringLiteral(".");
        if (found.count > found.rows.size())
            text += QStringLiteral(" The first %1 are listed.").arg(static_cast<qulonglong>(found.rows.size()));
    }
    m_summary->setText(text);
}

void ReferencesDock::CopyOffset() {
    const QTreeWidgetItem* item = m_list->currentItem();
    if (item == nullptr) return;
    QApplication::clipboard()->setText(item->text(pointerAt));
}

}  // namespace tovane::qt
