/*
 * Turns the Product and Companion enums into names, pages and settings names, and starts programs
 * or opens pages from them. Both tables are indexed by the enum's value, so their rows must stay
 * in the order of the enumerators. A companion reaches its shown name and page through its
 * Product. StartCompanion looks for the companion's settings first and falls back to the product
 * page when there are none.
 */
#include "dialogs/outer_links.h"

#include "dialogs/product_info.h"
#include "platform/message_box.h"
#include "platform/shell_open.h"

#include <QFileInfo>
#include <QSettings>

namespace cadmira::dialogs {

namespace {
struct ProductEntry {
    const char* name;
    const char* page;
};

// In the order of Product.
constexpr std::array<ProductEntry, 6> kProducts = {{
    {"Orvantis MP3 Splitter", "https://orvantis.example/mp3-splitter/"},
    {"Orvantis MP3 Joiner", "https://orvantis.example/mp3-joiner/"},
    {"Orvantis Audio Converter", "https://orvantis.example/audio-converter/"},
    {"Orvantis MIDI to MP3", "https://orvantis.example/midi-to-mp3/"},
    {"Orvantis Tag Editor", "https://orvantis.example/tag-editor/"},
    {"Orvantis Audio Recorder", "https://orvantis.example/audio-recorder/"},
}};

// Links the name a companion's settings are kept under to its product. Companion::Recorder is 2
// and gives the row "Audio Recorder"; its Product::Recorder is 5 and gives the shown name
// "Orvantis Audio Recorder".
struct CompanionEntry {
    const char* settingsApplication;
    Product product;
};

// In the order of Companion.
constexpr std::array<CompanionEntry, 4> kCompanions = {{
    {"MP3 Splitter", Product::Splitter},
    {"MP3 Joiner", Product::Joiner},
    {"Audio Recorder", Product::Recorder},
    {"Audio Converter", Product::Converter},
}};

// at() throws for a value beyond the table instead of reading past it, so a new enumerator needs
// its row here.
const ProductEntry& Entry(Product product) {
    return kProducts.at(static_cast<std::size_t>(product));
}
const CompanionEntry& Entry(Companion companion) {
    return kCompanions.at(static_cast<std::size_t>(companion));
}
} // namespace

QString ProductName(Product product) {
    return QString::fromLatin1(Entry(product).name);
}
QUrl ProductPage(Product product) {
    return QUrl(QString::fromLatin1(Entry(product).page));
}
QUrl HelpPage() {
    return QUrl(QStringLiteral("https://orvantis.example/cadmira/how-to-detect-bpm/"));
}
QUrl HomePage() {
    return QUrl(kSiteAddress);
}

QString CompanionName(Companion companion) {
    return ProductName(Entry(companion).product);
}
QString CompanionSettingsApplication(Companion companion) {
    return QString::fromLatin1(Entry(companion).settingsApplication);
}
Product CompanionProduct(Companion companion) {
    return Entry(companion).product;
}

bool CompanionInstalled(Companion companion) {
    const QString application = CompanionSettingsApplication(companion);
#ifdef Q_OS_WIN
    const QSettings maker(QStringLiteral("HKEY_CURRENT_USER\\Software\\") +
                              QLatin1String(kCompanionOrganization),
                          QSettings::NativeFormat);
    // Looks among the maker's subkeys, ignoring case as the registry itself does with key names.
    return maker.childGroups().contains(application, Qt::CaseInsensitive);
#else
    // Each application's settings are a file of their own; the key exists when it does.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QLatin1String(kCompanionOrganization), application);
    // A QSettings object can be made for a file that does not exist, so the disk has to be asked.
    return QFileInfo::exists(settings.fileName());
#endif
}

void StartCompanion(Companion companion, QWidget* owner) {
    if (!CompanionInstalled(companion)) {
        platform::ShowMessageBox({owner, QMessageBox::Warning, QObject::tr("Warning"),
                                  CompanionName(companion) + QObject::tr(" not found!"),
                                  QMessageBox::Ok});
        OpenProductPage(CompanionProduct(companion));
        return;
    }
    // Names the same organization, application and scope that CompanionInstalled looked for. A
    // missing "Path" turns into an empty string here.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QLatin1String(kCompanionOrganization),
                             CompanionSettingsApplication(companion));
    // The value is only ever a program to start: never a command line, page or document.
    platform::StartProgram(settings.value(QStringLiteral("Path")).toString());
}

void OpenHelpPage() {
    platform::OpenUrl(HelpPage());
}
void OpenHomePage() {
    platform::OpenUrl(HomePage());
}
void OpenProductPage(Product product) {
    platform::OpenUrl(ProductPage(product));
}

} // namespace cadmira::dialogs
