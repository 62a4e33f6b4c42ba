/*
 * Gathers event texts from any thread and turns them into dated lines for a panel of limited
 * length. Events wait in one list under a mutex, and taking them empties it, so each line reaches
 * a single taker.
 */
#include "formats/events_log.h"

#include "formats/text_file.h"
#include "platform/date_time.h"

#include <mutex>

namespace morvane {

namespace {

struct PendingEvent {
    QDateTime moment;
    QString text;
};

struct PendingEventsList {
    std::mutex lock;
    QList<PendingEvent> events;
};

PendingEventsList& PendingEvents() {
    static PendingEventsList pending;
    return pending;
}

} // namespace

void AddToEventsLog(const QString& text) {
    // The moment is read before the lock, so threads adding at once may land slightly out of time
    // order.
    PendingEvent event{CurrentDateTime(), text};
    PendingEventsList& pending = PendingEvents();
    const std::lock_guard guard(pending.lock);
    pending.events.append(std::move(event));
}

QStringList TakePendingEvents(const QLocale& locale) {
    QList<PendingEvent> events;
    {
        PendingEventsList& pending = PendingEvents();
        const std::lock_guard guard(pending.lock);
        // Swapped out under the lock, so the formatting below keeps no adding thread waiting.
        events = std::exchange(pending.events, {});
    }
    QStringList lines;
    lines.reserve(events.size());
    for (const PendingEvent& event : events)
        lines.append(DateTimeText(event.moment, locale) + QStringLiteral(": ") + event.text);
    return lines;
}

} // namespace morvane

namespace morvane {

bool TEventsPanel::FlushEventsLog(int maxLines, const QLocale& locale) {
    const QStringList pending = TakePendingEvents(locale);
    lines_.append(pending);
    bool changed = !pending.isEmpty();
    // A lowered limit trims, and reports a change, even with nothing pending; a negative one
    // counts as zero.
    while (lines_.size() > std::max(0, maxLines)) {
        lines_.removeFirst();
        changed = true;
    }
    return changed;
}

bool TEventsPanel::SaveToFile(const QString& path) const {
    return WriteTextFileLines(path, lines_);
}

} // namespace morvane
