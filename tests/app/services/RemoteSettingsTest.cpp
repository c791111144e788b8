#include "services/RemoteSettings.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace hv;
using Key = RemoteSettings::Key;

TEST(RemoteSettings, AnswersBuiltInDefaultsInEveryType) {
    const RemoteSettings settings;
    struct Case {
        Key key;
        bool asBool;
        double asDouble;
        QString asString;
    };
    const Case cases[] = {
        {Key::shareSuggestionsEnabled, true, 1, QString()},
        {Key::shareSuggestionMinDays, true, 2, QString()},
        {Key::shareSuggestionResetDays, true, 10, QString()},
        {Key::minimumAppVersion, false, 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(remoteName(c.key));
        EXPECT_EQ(settings.boolValue(c.key), c.asBool);
        EXPECT_EQ(settings.doubleValue(c.key), c.asDouble);
        EXPECT_EQ(settings.stringValue(c.key), c.asString);
    }
    EXPECT_EQ(settings.version(), 0);
}

TEST(RemoteSettings, ActivationReportsWhetherAnyAnswerChanged) {
    RemoteSettings settings;
    QSignalSpy versionChanges(&settings, &RemoteSettings::versionChanged);

    // The defaults themselves, sent by the server: nothing a getter answers changes.
    EXPECT_FALSE(settings.activate(
        *RemoteValues::parse(R"({"share_suggestions_enabled":true,"share_suggestion_min_days":2})")));
    EXPECT_TRUE(settings.activate(
        *RemoteValues::parse(R"({"share_suggestion_min_days":4,"minimum_app_version":"2.1"})")));
    EXPECT_EQ(settings.doubleValue(Key::shareSuggestionMinDays), 4);
    EXPECT_EQ(settings.stringValue(Key::minimumAppVersion), QStringLiteral("2.1"));
    // Keys missing from a new document fall back to their defaults.
    EXPECT_TRUE(settings.activate(*RemoteValues::parse(R"({"share_suggestion_min_days":4})")));
    EXPECT_EQ(settings.stringValue(Key::minimumAppVersion), QString());
    EXPECT_FALSE(settings.activate(*RemoteValues::parse(R"({"share_suggestion_min_days":4.0})")));

    // Activation alone never raises the version; its callers decide.
    EXPECT_EQ(versionChanges.count(), 0);
    settings.raiseVersion();
    EXPECT_EQ(settings.version(), 1);
    EXPECT_EQ(versionChanges.count(), 1);
}

TEST(RemoteValues, RefusesDocumentsThatCouldBreakTheApp) {
    const QByteArray deepNesting = QByteArray(30'000, '[') + QByteArray(30'000, ']');
    const QByteArray oversized =
        R"({"minimum_app_version":")" + QByteArray(RemoteValues::maxDocumentBytes, 'x') + "\"}";
    for (const QByteArray& document :
         {QByteArray(), QByteArray("not json"), QByteArray("[1,2]"), QByteArray("\"text\""),
          QByteArray("{\"share_suggestions_enabled\":true"), deepNesting, oversized}) {
        SCOPED_TRACE(document.left(60).toStdString());
        EXPECT_FALSE(RemoteValues::parse(document).has_value());
    }
}

TEST(RemoteValues, KeepsOnlyValuesOfTheirKeysType) {
    const std::optional<RemoteValues> values = RemoteValues::parse(R"({
        "share_suggestions_enabled": "yes",
        "share_suggestion_min_days": "3",
        "share_suggestion_reset_days": 14,
        "minimum_app_version": 2,
        "unknown_key": {"nested": [1, 2, 3]}
    })");
    ASSERT_TRUE(values.has_value());
    EXPECT_FALSE(values->value(Key::shareSuggestionsEnabled).has_value());
    EXPECT_FALSE(values->value(Key::shareSuggestionMinDays).has_value());
    EXPECT_FALSE(values->value(Key::minimumAppVersion).has_value());
    EXPECT_EQ(values->value(Key::shareSuggestionResetDays), RemoteValue(14.0));

    RemoteSettings settings;
    settings.activate(*values);
    EXPECT_TRUE(settings.boolValue(Key::shareSuggestionsEnabled));
    EXPECT_EQ(settings.doubleValue(Key::shareSuggestionMinDays), 2);
    EXPECT_EQ(settings.doubleValue(Key::shareSuggestionResetDays), 14);

    // What is kept reads back as it was.
    EXPECT_EQ(RemoteValues::parse(values->toJson()), values);
}
