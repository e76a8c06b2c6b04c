/*
 * Checks what happens when the user asks for a companion program, a help page or a product page.
 * Hooks record the addresses to open and a handler answers message boxes, so the tests see both
 * without a browser or a click. Whether a companion counts as installed depends on its settings
 * key, which the tests write in a temporary folder. A missing one leads to a warning and then its
 * product page, while an installed one is started from its "Path" value.
 */
#include "dialogs/outer_links.h"
#include "platform/message_box.h"
#include "platform/shell_open.h"
#include "support/temp_dir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

namespace cadmira::dialogs {
namespace {

class OuterLinksTest : public testing::Test {
protected:
    OuterLinksTest()
        : hooks({[this](const QUrl& url) { opened.push_back(url); }, nullptr}),
          boxes([this](const platform::MessageBoxRequest& request) {
              shown.push_back(request);
              // The page must not open before the box is answered.
              EXPECT_TRUE(opened.empty());
              return QMessageBox::Ok;
          }) {
        // Sends the user's settings to the temporary folder, so keys from the real account cannot
        // make a companion look installed. It has to come before a QSettings object is made, as
        // the path does not change for existing ones.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(config.path().string()));
    }

    static void WriteCompanionKey(Companion companion, const QString& name, const QVariant& value) {
        QSettings key(QSettings::NativeFormat, QSettings::UserScope,
                      QLatin1String(kCompanionOrganization),
                      CompanionSettingsApplication(companion));
        key.setValue(name, value);
        // Writes the value out at once, before the code under test looks for it.
        key.sync();
    }

    testsupport::TempDir config;
    std::vector<QUrl> opened;
    std::vector<platform::MessageBoxRequest> shown;
    // The hooks and the handler come after the lists they fill, so they are removed first when the
    // fixture is destroyed.
    platform::ScopedShellOpenHooks hooks;
    platform::ScopedMessageBoxHandler boxes;
};

TEST_F(OuterLinksTest, AMissingCompanionWarnsThenOpensItsProductPage) {
    const struct {
        Companion companion;
        Product product;
    } cases[] = {{Companion::Splitter, Product::Splitter},
                 {Companion::Joiner, Product::Joiner},
                 {Companion::Recorder, Product::Recorder},
                 {Companion::Converter, Product::Converter}};
    for (const auto& c : cases) {
        // Both lists start empty for each companion. The box handler checks that nothing was
        // opened yet, so an address left from the round before would fail it.
        shown.clear();
        opened.clear();
        StartCompanion(c.companion, nullptr);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].icon, QMessageBox::Warning);
        EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);
        EXPECT_EQ(shown[0].text, ProductName(c.product) + QStringLiteral(" not found!"));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], ProductPage(c.product));
    }
}

TEST_F(OuterLinksTest, AnInstalledCompanionStartsAsAProgram) {
    // A tiny program that leaves a mark when it runs. Its path holds a space and a shell
    // character: it must be taken as a path, never read by a shell.
    const auto mark = config / "ran";
    const auto program = config / "split mp3;x";
    {
        // The file is closed at the end of this block, before the program is started: Linux
        // refuses to run a file that is still open for writing.
        QFile script(QString::fromStdString(program.string()));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch '" + QByteArray::fromStdString(mark.string()) + "'\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    WriteCompanionKey(Companion::Splitter, QStringLiteral("Path"),
                      QString::fromStdString(program.string()));
    ASSERT_TRUE(CompanionInstalled(Companion::Splitter));

    StartCompanion(Companion::Splitter, nullptr);
    // The program runs as a process of its own, so its mark can appear after the call returns. The
    // loop looks every 20 ms and gives up after 10 seconds.
    const QDeadlineTimer deadline(10'000);
    while (!QFileInfo::exists(QString::fromStdString(mark.string())) && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(mark.string())));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(OuterLinksTest, AnInstalledCompanionWithoutAProgramDoesNothing) {
    std::vector<QString> started;
    // Takes the place of the fixture's hooks for this test. The second callback receives the path
    // of the program to start, and its false reports that the start failed.
    platform::ScopedShellOpenHooks programs({[this](const QUrl& url) { opened.push_back(url); },
                                             [&started](const QString& path) {
                                                 started.push_back(path);
                                                 return false;
                                             }});
    // A key without "Path" still counts as installed: no warning is shown, and the start is tried
    // with an empty path.
    WriteCompanionKey(Companion::Joiner, QStringLiteral("Version"), 3); // no "Path"
    StartCompanion(Companion::Joiner, nullptr);
    WriteCompanionKey(Companion::Converter, QStringLiteral("Path"),
                      QStringLiteral("/nowhere/converter")); // stale
    StartCompanion(Companion::Converter, nullptr);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(opened.empty());
    // Both starts were tried and both failed, yet neither fell back to the warning or the product
    // page.
    EXPECT_EQ(started, (std::vector<QString>{QString(), QStringLiteral("/nowhere/converter")}));
}

TEST_F(OuterLinksTest, HelpCommandsOpenTheirPages) {
    OpenHelpPage();
    OpenHomePage();
    for (const Product product : kMoreProducts) {
        OpenProductPage(product);
    }
    // The help page, the home page and six products make eight. Index 2 is the first product of
    // the list and index 7 the last, so the order is checked at both ends.
    ASSERT_EQ(opened.size(), 8u);
    EXPECT_EQ(opened[0], HelpPage());
    EXPECT_EQ(opened[1], HomePage());
    EXPECT_EQ(opened[2], ProductPage(Product::Splitter));
    EXPECT_EQ(opened[7], ProductPage(Product::Recorder));
    for (const QUrl& url : opened) {
        EXPECT_TRUE(url.isValid());
        EXPECT_TRUE(url.host().endsWith(QStringLiteral(".example")))
            << url.toString().toStdString();
    }
    EXPECT_TRUE(shown.empty());
}

} // namespace
} // namespace cadmira::dialogs
