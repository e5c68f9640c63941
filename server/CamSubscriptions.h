#pragma once

#include <QHash>
#include <QtGlobal>
#include <array>

namespace korvex::server {

// Who watches whose cam in one room: every viewer has six cam slots, each empty or showing one publisher
// (account ids). A new choice for a slot replaces the old one. The relay asks, once per frame, which viewers
// show a publisher; each viewer is listed once however many of his slots show that publisher.
class CamSubscriptions {
public:
    static constexpr int kSlots = 6;

    // Slots are numbered 1 to kSlots; publisher 0 leaves the slot empty. False for a slot out of range.
    bool watch(qint64 viewer, int slot, qint64 publisher);
    // The viewer left or lost his video connection: all his slots become empty.
    void dropViewer(qint64 viewer);
    // The publisher stopped his cam or left: nobody shows him any more.
    void dropPublisher(qint64 publisher);

    // Viewer id -> in how many of his slots; null when nobody watches.
    const QHash<qint64, int>* viewersOf(qint64 publisher) const;
    qint64 publisherIn(qint64 viewer, int slot) const;
    bool empty() const { return m_slots.isEmpty(); }

private:
    void unlink(qint64 viewer, qint64 publisher);

    QHash<qint64, std::array<qint64, kSlots>> m_slots; // viewer -> publisher per slot (0 empty)
    QHash<qint64, QHash<qint64, int>> m_viewers;       // publisher -> viewer -> slot count
};

} // namespace korvex::server
