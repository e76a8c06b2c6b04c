/*
 * Wraps a QSettings object so that callers get a value only when its stored type fits what they
 * ask for. Reads look at the type of the QVariant before converting it, and answer nullopt instead
 * of a made-up default. Writes go to the same object, and Sync pushes them out and reports the
 * state that QSettings is left in.
 */
#include "platform/settings_store.h"

#include <QMetaType>
#include <QVariant>
#include <limits>

namespace cadmira::platform {

SettingsStore::SettingsStore(const QString& organization, const QString& application)
    : settings_(QSettings::NativeFormat, QSettings::UserScope, organization, application) {}

bool SettingsStore::KeyExists() const {
    return !settings_.allKeys().isEmpty();
}

bool SettingsStore::Healthy() const {
    return settings_.status() == QSettings::NoError;
}

bool SettingsStore::HasValue(const QString& name) const {
    return settings_.contains(name);
}

std::optional<std::int32_t> SettingsStore::ReadInteger(const QString& name) const {
    const QVariant value = settings_.value(name);
    switch (value.metaType().id()) {
    case QMetaType::QString: {
        bool ok = false;
        // Parsed as 64 bits so that the range can be tested before narrowing: "2147483648" parses,
        // but is refused as one too large.
        const qlonglong number = value.toString().toLongLong(&ok, 10);
        if (!ok || number < std::numeric_limits<std::int32_t>::min() ||
            number > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    case QMetaType::Int:
        return value.toInt();
    // For example, 4294967295 comes back as -1.
    case QMetaType::UInt:
        // A registry DWORD is unsigned; its bits are the stored signed value.
        return static_cast<std::int32_t>(value.toUInt());
    default:
        return std::nullopt;
    }
}

std::optional<QString> SettingsStore::ReadText(const QString& name) const {
    const QVariant value = settings_.value(name);
    // The type is compared because toString would also turn a number into text.
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void SettingsStore::WriteInteger(const QString& name, std::int32_t value) {
    settings_.setValue(name, static_cast<int>(value));
}

void SettingsStore::WriteText(const QString& name, const QString& value) {
    settings_.setValue(name, value);
}

void SettingsStore::Remove(const QString& name) {
    settings_.remove(name);
}

bool SettingsStore::Sync() {
    // sync returns nothing; a failure shows only in the status read afterwards.
    settings_.sync();
    return Healthy();
}

QString SettingsStore::Location() const {
    return settings_.fileName();
}

} // namespace cadmira::platform
