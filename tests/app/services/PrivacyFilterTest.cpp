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
