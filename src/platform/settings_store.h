#pragma once
// The per-user settings of one program of the maker, kept by QSettings: the registry key
// HKEY_CURRENT_USER\Software\<organization>\<application> on Windows, the INI file
// ~/.config/<organization>/<application>.conf on Linux.
//
// Value types. The registry has typed values; an INI file holds text only, so a type is
// told from the stored text:
//   - an integer is decimal text within the signed 32-bit range ("221", "-4"); QSettings
//     writes an int that way; a serialized int (`@Variant(...)`) and a native backend's
//     integer types are integers too;
//   - text is any plain value ("###.##", "5", "");
//   - anything QSettings reads back as another type is neither: binary data
//     (`@ByteArray(...)`), a serialized variant of another type or a list (`a, b`).
// So reading an integer fails for a missing value and for text that is not a decimal
// integer, as reading a registry value of another type fails; reading text fails for a
// missing value and for binary, variant or list values.
//
// The key exists as soon as it holds any value: an INI file cannot hold an empty key, so
// "create the key" and "write its first value" are one step.
//
// The store reads the file when it is constructed; make a new one to see changes that
// another process (or the user) made meanwhile.

#include <QSettings>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace cadmira::platform {

inline constexpr char kOrganization[] = "Orvantis";
inline constexpr char kApplication[] = "Cadmira";

class SettingsStore {
public:
    explicit SettingsStore(const QString& organization = QString::fromLatin1(kOrganization),
                           const QString& application = QString::fromLatin1(kApplication));
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Whether the key holds any value.
    [[nodiscard]] bool KeyExists() const;
    // False when the backing file or registry could not be read or written, or an INI
    // file is malformed.
    [[nodiscard]] bool Healthy() const;

    [[nodiscard]] bool HasValue(const QString& name) const;
    // nullopt when the value is missing or is not an integer.
    [[nodiscard]] std::optional<std::int32_t> ReadInteger(const QString& name) const;
    // nullopt when the value is missing or is not text.
    [[nodiscard]] std::optional<QString> ReadText(const QString& name) const;

    void WriteInteger(const QString& name, std::int32_t value);
    void WriteText(const QString& name, const QString& value);
    void Remove(const QString& name);

    // Writes pending changes out; false when that failed.
    bool Sync();

    // Where the values are kept (the INI file's path on Linux), for messages and tests.
    [[nodiscard]] QString Location() const;

private:
    QSettings settings_;
};

} // namespace cadmira::platform
