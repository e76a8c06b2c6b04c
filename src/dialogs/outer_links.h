#pragma once
// The maker's companion programs and web pages: the four tool bar commands that start a
// companion, Help, "Check for new versions..." and the six "More products" entries.
//
// How the main window uses it:
//     actSplitMP3   -> StartCompanion(Companion::Splitter, this)    (likewise Joiner,
//                      actJoinMP3; Recorder, actRecordAudio; Converter, actConvert)
//     actHelp (F1)  -> OpenHelpPage()
//     actCheckNewVersion -> OpenHomePage()
//     Help > "More products": one entry per Product in kMoreProducts order, captioned
//                      ProductName(p), running OpenProductPage(p).
// Every command returns at once; only a missing companion shows a box.

#include <QString>
#include <QUrl>
#include <array>

class QWidget;

namespace cadmira::dialogs {

enum class Companion { Splitter, Joiner, Recorder, Converter };

enum class Product { Splitter, Joiner, Converter, MidiConverter, TagEditor, Recorder };

inline constexpr std::array<Product, 6> kMoreProducts = {Product::Splitter,  Product::Joiner,
                                                         Product::Converter, Product::MidiConverter,
                                                         Product::TagEditor, Product::Recorder};

// The organization under which companions keep their settings (one application each).
inline constexpr const char* kCompanionOrganization = "Orvantis";

QString ProductName(Product product);
QUrl ProductPage(Product product);
QUrl HelpPage();
QUrl HomePage();

// The companion's name in the "not found" box and its settings application name.
QString CompanionName(Companion companion);
QString CompanionSettingsApplication(Companion companion);
Product CompanionProduct(Companion companion);

// Whether the companion's settings key exists (only that decides whether it is installed).
bool CompanionInstalled(Companion companion);

// Without the companion's key: a warning "<name> not found!", then its product page.
// With the key: its "Path" value started as a program (nothing when the value is missing,
// empty or stale).
void StartCompanion(Companion companion, QWidget* owner);

void OpenHelpPage();
void OpenHomePage();
void OpenProductPage(Product product);

} // namespace cadmira::dialogs
