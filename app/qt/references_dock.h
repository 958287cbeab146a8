// Who points here: the References dock lists every place in the ROM that holds a pointer
// to the block shown (app/document/references.h), with the bytes around each. The search
// runs on a thread of its own over the document's snapshot of the ROM, the newest request
// first; a double-click asks for a raw view at the pointer, Ctrl+C copies its offset.
#pragma once

#include <QDockWidget>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/document/references.h"
#include "app/document/rom_snapshot.h"

class QCheckBox;
class QLabel;
class QTreeWidget;

namespace tovane {
class Document;
}

namespace tovane::qt {

class ReferencesDock : public QDockWidget {
    Q_OBJECT

public:
    explicit ReferencesDock(QWidget* parent = nullptr);
    ~ReferencesDock() override;

    // Follows what the document shows: a block (an index entry, a block at an offset, an
    // imported picture's block) and, with "Raw views too" ticked, a raw view's offset. A
    // new ROM snapshot or offset starts a search; the same one keeps the list.
    void Follow(Document& doc);

    // The offset the list is for (nothing when there is none) and whether its search is done.
    std::optional<uint32_t> Target() const { return m_target; }
    bool Searching() const { return m_searching; }
    QTreeWidget* List() const { return m_list; }
    QLabel* Summary() const { return m_summary; }
    QCheckBox* FollowRaw() const { return m_followRaw; }
    // The offset of the current row copied to the clipboard as 0x........ .
    void CopyOffset();

signals:
    // A row double-clicked: show the ROM from that offset.
    void rawViewAsked(uint32_t offset);

private:
    struct Request {
        std::shared_ptr<const RomSnapshot> rom;
        uint32_t target = 0;
        uint64_t generation = 0;
    };
    void Ask(std::shared_ptr<const RomSnapshot> rom, uint32_t target);
    void Clear(const QString& why);
    void Deliver(uint64_t generation, const References& found);
    void Work();

    QLabel* m_summary = nullptr;
    QTreeWidget* m_list = nullptr;
    QCheckBox* m_followRaw = nullptr;
    Document* m_doc = nullptr;  // the one last followed, for the box's toggle
    std::shared_ptr<const RomSnapshot> m_rom;
    std::optional<uint32_t> m_target;
    bool m_searching = false;
    uint64_t m_generation = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Request> m_pending;  // only the newest request waits
    bool m_stop = false;
    std::thread m_worker;
};

}  // namespace tovane::qt
