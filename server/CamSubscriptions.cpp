/*
 * Keeps two indexes in step: m_slots maps each viewer to his six slots, and m_viewers maps each
 * publisher to the viewers showing him, with a slot count per viewer. watch and dropViewer change
 * both through unlink, which lowers one count. dropPublisher takes the publisher's whole entry and
 * clears his slots. viewersOf answers from m_viewers without scanning slots, and neither map keeps
 * empty entries.
 */
#include "CamSubscriptions.h"

#include <algorithm>

namespace korvex::server {

bool CamSubscriptions::watch(qint64 viewer, int slot, qint64 publisher) {
    if (slot < 1 || slot > kSlots) return false;
    auto it = m_slots.find(viewer);
    if (it == m_slots.end()) {
        // Clearing a slot of a viewer who has none is a no-op, so no all-empty entry is created.
        if (publisher == 0) return true;
        it = m_slots.insert(viewer, std::array<qint64, kSlots>{});
    }
    qint64& held = (*it)[std::size_t(slot - 1)];
    // Choosing the same publisher again changes no count. Example: slots 1 and 2 both show
    // publisher 5, so the count for this viewer under 5 is 2; clearing slot 1 lowers it to 1.
    if (held == publisher) return true;
    if (held != 0) unlink(viewer, held);
    held = publisher;
    if (publisher != 0) ++m_viewers[publisher][viewer];
    // Removes the viewer once every slot is empty, so empty() is true only when nobody watches
    // anyone.
    if (std::all_of(it->begin(), it->end(), [](qint64 p) { return p == 0; })) m_slots.erase(it);
    return true;
}

void CamSubscriptions::unlink(qint64 viewer, qint64 publisher) {
    const auto pit = m_viewers.find(publisher);
    if (pit == m_viewers.end()) return;
    const auto vit = pit->find(viewer);
    if (vit == pit->end()) return;
    if (--*vit <= 0) pit->erase(vit);
    if (pit->isEmpty()) m_viewers.erase(pit);
}

void CamSubscriptions::dropViewer(qint64 viewer) {
    const auto it = m_slots.find(viewer);
    if (it == m_slots.end()) return;
    for (qint64 publisher : *it)
        if (publisher != 0) unlink(viewer, publisher);
    m_slots.erase(it);
}

void CamSubscriptions::dropPublisher(qint64 publisher) {
    // take removes the publisher's whole viewer map at once, so the slot loop below only clears
    // slots and needs no unlink.
    const QHash<qint64, int> viewers = m_viewers.take(publisher);
    for (auto v = viewers.begin(); v != viewers.end(); ++v) {
        const auto it = m_slots.find(v.key());
        if (it == m_slots.end()) continue;
        for (qint64& held : *it)
            if (held == publisher) held = 0;
        if (std::all_of(it->begin(), it->end(), [](qint64 p) { return p == 0; })) m_slots.erase(it);
    }
}

const QHash<qint64, int>* CamSubscriptions::viewersOf(qint64 publisher) const {
    const auto it = m_viewers.constFind(publisher);
    return it == m_viewers.constEnd() ? nullptr : &*it;
}

qint64 CamSubscriptions::publisherIn(qint64 viewer, int slot) const {
    if (slot < 1 || slot > kSlots) return 0;
    const auto it = m_slots.constFind(viewer);
    return it == m_slots.constEnd() ? 0 : (*it)[std::size_t(slot - 1)];
}

} // namespace korvex::server
