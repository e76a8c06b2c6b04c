/*
 * Checks that a settings store over an INI file tells integers from text by the stored characters,
 * reports missing values, and counts a key as existing only while it holds something. A test
 * either plants a file through the sandbox or writes through one store, then reads through another
 * store object. Writers are synced and go out of scope before the reading store is built, so the
 * values compared at the end have been through the file.
 */
#include "platform/settings_store.h"
#include "settings_sandbox.h"

#include <gtest/gtest.h>

namespace cadmira::platform {
namespace {

using testsupport::SettingsSandbox;

// How a value stored in the INI file reads back through the store's typed reads.
struct TypedRead {
    const char* stored; // the line's value as the file holds it
    // Empty when the integer read must refuse the value: 2147483648 is one past the 32-bit
    // maximum.
    std::optional<std::int32_t> integer;
    // Empty when the text read must refuse the value, which is not the same as an empty QString: a
    // stored pair of quotes is text of length zero.
    std::optional<QString> text;
};

class SettingsStoreTest : public testing::Test {
protected:
    SettingsSandbox sandbox_;
};

TEST_F(SettingsStoreTest, TypesAreToldFromTheStoredText) {
    // Plain digits satisfy both reads, since an INI line carries no type. Byte arrays and lists
    // satisfy neither.
    const TypedRead cases[] = {
        {"221", 221, QStringLiteral("221")},
        {"-4", -4, QStringLiteral("-4")},
        {"2147483647", 2147483647, QStringLiteral("2147483647")},
        {"2147483648", std::nullopt, QStringLiteral("2147483648")},
        {"12abc", std::nullopt, QStringLiteral("12abc")},
        {"###.##", std::nullopt, QStringLiteral("###.##")},
        {"\"\"", std::nullopt, QString()},
        {"@ByteArray(\\x1\\x2)", std::nullopt, std::nullopt},
        // A serialized int is an integer; a serialized double is neither.
        {"@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)", 5, std::nullopt},
        {"@Variant(\\0\\0\\0\\x6@\\x14\\0\\0\\0\\0\\0\\0)", std::nullopt, std::nullopt},
        {"a, b", std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const TypedRead& c : cases) {
        // Each row gets an application of its own, Case0, Case1 and so on, which keeps its value
        // apart from those of earlier rows.
        const QString application = QStringLiteral("Case%1").arg(n++);
        sandbox_.WriteIni(QByteArray("[General]\nvalue=") + c.stored + "\n", application);
        SettingsStore store(QStringLiteral("Orvantis"), application);
        // The rows share their expectations, so a failure message needs the stored text to tell
        // which row failed.
        SCOPED_TRACE(c.stored);
        // A value that both typed reads refuse still counts as present.
        EXPECT_TRUE(store.HasValue(QStringLiteral("value")));
        EXPECT_EQ(store.ReadInteger(QStringLiteral("value")), c.integer);
        EXPECT_EQ(store.ReadText(QStringLiteral("value")), c.text);
    }
}

TEST_F(SettingsStoreTest, MissingValuesFailBothReads) {
    // The file exists and holds another name, so the reads fail for want of the value and not of
    // the file.
    sandbox_.WriteIni("[General]\nother=1\n");
    SettingsStore store;
    EXPECT_FALSE(store.HasValue(QStringLiteral("value")));
    EXPECT_EQ(store.ReadInteger(QStringLiteral("value")), std::nullopt);
    EXPECT_EQ(store.ReadText(QStringLiteral("value")), std::nullopt);
}

TEST_F(SettingsStoreTest, KeyExistsOnlyWhileItHoldsAValue) {
    EXPECT_FALSE(SettingsStore().KeyExists());
    // An empty file is not enough, as existence hangs on a value.
    sandbox_.WriteIni("");
    EXPECT_FALSE(SettingsStore().KeyExists());
    {
        SettingsStore store;
        store.WriteInteger(QStringLiteral("Top"), 5);
        EXPECT_TRUE(store.Sync());
        EXPECT_TRUE(store.KeyExists());
    }
    EXPECT_TRUE(SettingsStore().KeyExists());
    {
        SettingsStore store;
        // Top was the one value stored, so the key goes with it.
        store.Remove(QStringLiteral("Top"));
        store.Sync();
    }
    EXPECT_FALSE(SettingsStore().KeyExists());
}

TEST_F(SettingsStoreTest, WrittenValuesReadBackWithTheirTypes) {
    {
        SettingsStore store;
        store.WriteInteger(QStringLiteral("Width"), -760);
        store.WriteText(QStringLiteral("opDigits"), QStringLiteral("###.#"));
        // Text that looks like the file's own markers stays text.
        store.WriteText(QStringLiteral("Path"), QStringLiteral("@ByteArray(x); a, b # c"));
        // Stops here on failure, because the reads below mean nothing if the file was not written.
        ASSERT_TRUE(store.Sync());
    }
    SettingsStore store;
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Width")), -760);
    EXPECT_EQ(store.ReadText(QStringLiteral("opDigits")), QStringLiteral("###.#"));
    EXPECT_EQ(store.ReadText(QStringLiteral("Path")), QStringLiteral("@ByteArray(x); a, b # c"));
    EXPECT_EQ(store.Location(), sandbox_.IniPath());
}

TEST_F(SettingsStoreTest, OtherApplicationsOfTheMakerHaveKeysOfTheirOwn) {
    {
        SettingsStore other(QStringLiteral("Orvantis"), QStringLiteral("Splitter"));
        other.WriteText(QStringLiteral("Path"), QStringLiteral("/opt/splitter"));
        ASSERT_TRUE(other.Sync());
    }
    // What Splitter stored must not make the default store's key exist.
    EXPECT_FALSE(SettingsStore().KeyExists());
    EXPECT_EQ(SettingsStore(QStringLiteral("Orvantis"), QStringLiteral("Splitter"))
                  .ReadText(QStringLiteral("Path")),
              QStringLiteral("/opt/splitter"));
}

} // namespace
} // namespace cadmira::platform
