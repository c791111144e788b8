#include "services/PrivacyFilter.h"

#include <gtest/gtest.h>

using hv::PrivacyFilter;

TEST(PrivacyFilter, HidesTheHomeFolderQueriesAndTheKey) {
    const PrivacyFilter filter(QStringLiteral("/home/tester/"), "key-5ecret");
    const std::pair<const char*, const char*> cases[] = {
        {"/home/tester/Photos/a.jpg", "~/Photos/a.jpg"},
        {"folder /home/tester", "folder ~"},
        {"cannot read /home/tester.", "cannot read ~."},
        {"\"/home/tester\"", "\"~\""},
        {"/home/testers/x and /home/tester2", "/home/testers/x and /home/tester2"},
        {"/home/tester\u00e4/x", "/home/tester\u00e4/x"},
        {"GET https://c.example/v1?token=abc#top failed", "GET https://c.example/v1 failed"},
        {"sent key-5ecret", "sent <redacted>"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(filter.apply(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;

    EXPECT_EQ(PrivacyFilter(QStringLiteral("/"), {}).apply(QStringLiteral("/etc/x")),
              QStringLiteral("/etc/x"));
}

TEST(PrivacyFilter, HidesUserNamesInRemovableMediaPathsAndUrls) {
    const PrivacyFilter filter(QStringLiteral("/home/tester"), {});
    const std::pair<const char*, const char*> cases[] = {
        {"/media/ann/USB STICK/a.jpg", "/media/<user>/USB STICK/a.jpg"},
        {"scan of /run/media/ann/Backup failed", "scan of /run/media/<user>/Backup failed"},
        {"cannot read /media/ann.", "cannot read /media/<user>."},
        {"'/media/ann.smith/x'", "'/media/<user>/x'"},
        {"/run/media/ann", "/run/media/<user>"},
        // Not removable media: a folder named "media" elsewhere, and the bare mount folder.
        {"/srv/media/ann/x and /home/tester/media/ann", "/srv/media/ann/x and ~/media/ann"},
        {"/media and /media/", "/media and /media/"},
        {"fetch https://ann:pa55@c.example/v1 failed", "fetch https://c.example/v1 failed"},
        {"https://ann@c.example:8443/x", "https://c.example:8443/x"},
        {"sftp://ann:p@ss@h.example/", "sftp://h.example/"},
        {"https://u:p@h.example/c?token=1#top", "https://h.example/c"},
        // An "@" after the host is not user information; a mail address is no URL.
        {"https://c.example/users/@ann and ann@example.org",
         "https://c.example/users/@ann and ann@example.org"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(filter.apply(QString::fromUtf8(text)).toStdString(), expected);
}

// Other spellings of the same URL, path or key hide as much as the plain one.
TEST(PrivacyFilter, HidesOtherSpellingsOfNamesAndSecrets) {
    const PrivacyFilter filter(QStringLiteral("/home/alice"), "k3y/5ecret+x");
    const std::pair<const char*, const char*> cases[] = {
        // A password holding what would otherwise end the authority.
        {"fetch https://bob:hu?nter2@c.example/v1 failed", "fetch https://c.example/v1 failed"},
        {"fetch https://bob:hu#nter2@c.example/v1 failed", "fetch https://c.example/v1 failed"},
        {"fetch https://bob:hu/nter2@c.example/v1 failed", "fetch https://c.example/v1 failed"},
        {"https://bob:a/b?c#d@e@c.example:8443/x?q=1", "https://c.example:8443/x"},
        {"https://c.example:8443/users/@ann", "https://c.example:8443/users/@ann"},
        // Paths as file URLs and in unclean spellings.
        {"file:///media/alice/Stick/a.jpg", "file:///media/<user>/Stick/a.jpg"},
        {"file:///run/media/alice/Stick", "file:///run/media/<user>/Stick"},
        {"//media/alice/x", "/media/<user>/x"},
        {"read /run//media/alice/y failed", "read /run/media/<user>/y failed"},
        {"/./media/alice/z", "/media/<user>/z"},
        {"//home//alice/x", "~/x"},
        {"/home/./alice/y", "~/y"},
        {"~/../alice/z", "~/z"},
        {"cannot read //home//alice.", "cannot read ~."},
        {"/srv//media/ann/x and //etc/x", "/srv//media/ann/x and //etc/x"},
        // The key percent-encoded or in capitals.
        {"sent k3y%2F5ecret%2Bx", "sent <redacted>"},
        {"sent K3Y/5ECRET+X", "sent <redacted>"},
        {"GET https://c.example/v1/k3y%2f5eCret%2bX/x", "GET https://c.example/v1/<redacted>/x"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(filter.apply(QString::fromUtf8(text)).toStdString(), expected) << text;
}
