/*
 * Keeps a window's position, size and maximised state as text values in a settings store, and
 * divides a height between two panes. Load fills each field on its own, so a missing or unreadable
 * number costs only that field, while Save writes every field. Both use the two integer helpers,
 * so the stored form is decimal text.
 */
#include "control/window_placement.h"

#include <algorithm>

namespace morvane {

namespace {

std::optional<int> ReadInteger(const TSettingsStore& settings, const QString& name) {
    const std::optional<QString> text = settings.ReadString(name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

void WriteInteger(const TSettingsStore& settings, const QString& name, int value) {
    settings.WriteString(name, QString::number(value));
}

} // namespace

bool TWindowPlacement::AnyStored() const {
    // Tests presence, not value: a stored 0 or a stored false counts too.
    return X || Y || Width || Height || Maximised || EventsHeight;
}

TWindowPlacement TWindowPlacement::Load(const TSettingsStore& settings) {
    TWindowPlacement placement;
    placement.X = ReadInteger(settings, QStringLiteral("window_x"));
    placement.Y = ReadInteger(settings, QStringLiteral("window_y"));
    placement.Width = ReadInteger(settings, QStringLiteral("window_w"));
    placement.Height = ReadInteger(settings, QStringLiteral("window_h"));
    // Without this check an absent value would compare unequal to 1 and become a stored false.
    if (settings.ReadString(QStringLiteral("window_m")))
        placement.Maximised = ReadInteger(settings, QStringLiteral("window_m")) == 1;
    placement.EventsHeight = ReadInteger(settings, QStringLiteral("events_height"));
    return placement;
}

void TWindowPlacement::Save(const TSettingsStore& settings) const {
    WriteInteger(settings, QStringLiteral("window_x"), X.value_or(0));
    WriteInteger(settings, QStringLiteral("window_y"), Y.value_or(0));
    WriteInteger(settings, QStringLiteral("window_w"), Width.value_or(0));
    WriteInteger(settings, QStringLiteral("window_h"), Height.value_or(0));
    WriteInteger(settings, QStringLiteral("window_m"), Maximised.value_or(false) ? 1 : 0);
    WriteInteger(settings, QStringLiteral("view_as_cards"), 0);
    WriteInteger(settings, QStringLiteral("events_visible"), 1);
    WriteInteger(settings, QStringLiteral("events_height"), EventsHeight.value_or(0));
}

int EventsPaneHeight(int total, int wanted, int listRoom) {
    // With total 600 and listRoom 450 this is max(200, 150) = 200, so a wanted height of 300
    // becomes 200.
    const int most = std::max(total / 3, total - listRoom);
    return std::clamp(wanted, 0, std::max(0, most));
}

} // namespace morvane
