#include "services/PrivacyFilter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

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
        // Inside a word, after an option, a relative path or a URL's host, and "~alice" there too.
        {"../../home//alice/x", "../..~/x"},
        {"-I/home//alice/include", "-I~/include"},
        {"x/home/./alice/y and x/home/./alicia/y", "x~/y and x/home/./alicia/y"},
        {"-L/home/x/../alice/lib", "-L~/lib"},
        {"sftp://host//home//alice/x", "sftp://host~/x"},
        {"nfs://srv/home//alice/x", "nfs://srv~/x"},
        {"Error:///home//alice/x", "Error://~/x"},
        {"x~alice/y, x~alicia/y and x~alice.", "x~/y, x~alicia/y and x~."},
        {"http://localhost/~alice/x", "http://localhost/~/x"},
        {"x%7Ealice/x", "x~/x"},
        // The key percent-encoded or in capitals.
        {"sent k3y%2F5ecret%2Bx", "sent <redacted>"},
        {"sent K3Y/5ECRET+X", "sent <redacted>"},
        {"GET https://c.example/v1/k3y%2f5eCret%2bX/x", "GET https://c.example/v1/<redacted>/x"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(filter.apply(QString::fromUtf8(text)).toStdString(), expected) << text;
}

// The key and the home written as URLs and JSON write them: percent-encoded in either case, escaped, or
// as "~name". Only the names go; the text around them stays as written.
TEST(PrivacyFilter, HidesEncodedAndEscapedSpellings) {
    struct Case {
        const char* home;
        const char* key;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/alice", "k3y-s3cret", "sent %4B3Y-S3CRET, ok", "sent <redacted>, ok"},
        {"/home/alice", "k3y-s3cret", "sent %6b%33%59%2D%73%33%43%52%45%54%2C ok", "sent <redacted>%2C ok"},
        {"/home/alice", "Ab12cd", "key=%61b12cd; next", "key=<redacted>; next"},
        {"/home/alice", "Ab12cd", "key=%61%42%31%32%43%44; next", "key=<redacted>; next"},
        {"/home/alice", "Ab12cd", "{\"key\":\"ab12cd\"}", "{\"key\":\"<redacted>\"}"},
        {"/home/j\u00f6rg", "", "open file:///home/j%C3%B6rg/x%20y failed", "open file://~/x%20y failed"},
        {"/home/j\u00f6rg", "", "open file:///home/j%c3%b6rg failed", "open file://~ failed"},
        {"/home/alice", "", "open file:///home/%61lice/x failed", "open file://~/x failed"},
        {"/home/alice", "", "open file:///home%2Falice/x failed", "open file://~/x failed"},
        {"/home/alice", "", "open file:///home%2falice%2Fx failed", "open file://~%2Fx failed"},
        {"/home/alice", "", "cannot read ~alice/x.", "cannot read ~/x."},
        {"/home/alice", "", "cannot read ~alice", "cannot read ~"},
        {"/home/alice", "", "~alicia/x and ~bob/x", "~alicia/x and ~bob/x"},
        {"/home/alice", "", R"({"path":"\/home\/alice\/x","n":1})", R"({"path":"~\/x","n":1})"},
        {"/home/alice", "", R"({"path":"\/home\/alicex"})", R"({"path":"\/home\/alicex"})"},
        {"/home/alice", "", R"("\/run\/media\/alice\/Stick\/a")", R"("\/run\/media\/<user>\/Stick\/a")"},
        {"/home/alice", "", "file:///media/%61nn%2Fx/y", "file:///media/<user>%2Fx/y"},
        // An encoding that is no character stays as written.
        {"/home/alice", "", "/home/alice%C0%AF%zz%4", "~%C0%AF%zz%4"},
        // Encoded twice, or with JSON's other escapes.
        {"/home/alice", "", "open /home%252Falice/x failed", "open ~/x failed"},
        {"/home/alice", "", "open /home/%2561lice/x failed", "open ~/x failed"},
        {"/home/alice", "", "open file:///home%25252Falice failed", "open file://~ failed"},
        {"/home/alice", "", R"({"path":"\u002Fhome\u002Falice\u002Fx"})", R"({"path":"~\u002Fx"})"},
        {"/home/alice", "", R"({"path":"\\u002Fhome\\u002falice"})", R"({"path":"~"})"},
        {"/home/j\u00f6rg", "", R"({"path":"/home/j\u00f6rg/x"})", R"({"path":"~/x"})"},
        {"/home/alice", "", R"(\ud83d\ude00 /home/alice \ud83d)", R"(\ud83d\ude00 ~ \ud83d)"},
        // Composed where the home is decomposed, and the reverse.
        {"/home/j\u00f6rg", "", "read /home/jo\u0308rg/x", "read ~/x"},
        {"/home/jo\u0308rg", "", "read /home/j\u00f6rg/x", "read ~/x"},
        {"/home/j\u00f6rg", "", "read file:///home/jo%CC%88rg/x", "read file://~/x"},
        {"/home/j\u00f6rg", "", "read ~jo\u0308rg/x", "read ~/x"},
        // Both within one name.
        {"/home/j\u00f6rg\u00e9", "", "read /home/j\u00f6rge\u0301/x", "read ~/x"},
        {"/home/j\u00f6rg\u00e9", "", "read /home/jo\u0308rg\u00e9 and //home/jo\u0308rg\u00e9/x",
         "read ~ and ~/x"},
        {"/home/jo\u0308rge\u0301", "", "read file:///home/j%C3%B6rge%CC%81/x", "read file://~/x"},
        // Names beyond the first plane, read as whole characters.
        {"/home/al\U00020000ce", "", "read ~al\U00020000ce/x (~al\U00020000ce)", "read ~/x (~)"},
        {"/home/\U0001D49Cnn", "", "read ~\U0001D49Cnn, /home//\U0001D49Cnn/x", "read ~, ~/x"},
        // "~name" ends where a user name cannot go on.
        {"/home/alice", "", "cannot read ~alice.", "cannot read ~."},
        {"/home/alice", "", "(~alice) ~alice, ~alice; ~alice: ~alice...", "(~) ~, ~; ~: ~..."},
        {"/home/alice", "", "~alice.bak and ~alice2", "~alice.bak and ~alice2"},
        // File URLs in their other forms.
        {"/home/alice", "", "open file:/home//alice/x failed", "open file:~/x failed"},
        {"/home/alice", "", "open file:/home/alice failed", "open file:~ failed"},
        {"/home/alice", "", "open file://localhost/home/alice/x failed", "open file://localhost~/x failed"},
        {"/home/alice", "", "open file:////home/alice/x", "open file://~/x"},
        {"/home/alice", "", "open FILE:/home//alice/x failed", "open FILE:~/x failed"},
        {"/home/alice", "", "open File:///home/./alice", "open File://~"},
        {"/home/alice", "", "open FILE://LOCALHOST/home//alice/x", "open FILE://LOCALHOST~/x"},
        // A path right after a colon, as in "key:value" or "host:path"; a URL's "//" opens its host instead.
        {"/home/alice", "", "at:/home//alice/x", "at:~/x"},
        {"/home/alice", "", "x:~alice/x and y:~alice", "x:~/x and y:~"},
        {"/home/alice", "", "scp h:/home/./alice/x", "scp h:~/x"},
        {"/home/alice", "", "https://home//alice/x", "https://home//alice/x"},
        // The key encoded twice or escaped.
        {"/home/alice", "k3y-s3cret", "sent %256B3y-s3cret ok", "sent <redacted> ok"},
        {"/home/alice", "k3y-s3cret", "sent %25%36%62%33y-s3cret ok", "sent <redacted> ok"},
        {"/home/alice", "k3y-s3cret", R"(sent \u006b3y-s3cret ok)", "sent <redacted> ok"},
        {"/home/alice", "k3y-s3cret", R"(sent \\u006B3y\u002ds3cret ok)", "sent <redacted> ok"},
        {"/home/alice", "k3y%41", "sent k3y%2541 and k3y%41", "sent <redacted> and <redacted>"},
    };
    for (const Case& c : cases) {
        const PrivacyFilter filter(QString::fromUtf8(c.home), c.key);
        EXPECT_EQ(filter.apply(QString::fromUtf8(c.text)).toStdString(), c.expected) << c.text;
    }
}

namespace {

// `c` as one of the spellings the filter reads: as it is, percent-encoded UTF-8 in either case, a JSON escape
// (a pair beyond the first plane), or decomposed.
QString spelled(char32_t c, std::mt19937& random) {
    const QString plain = QString::fromUcs4(&c, 1);
    switch (random() % 5) {
    case 0: {
        QString encoded;
        for (const char byte : plain.toUtf8())
            encoded += QString::asprintf(random() % 2 ? "%%%02X" : "%%%02x", unsigned(uchar(byte)));
        return encoded;
    }
    case 1: {
        QString escaped;
        for (const QChar unit : plain)
            escaped += QString::asprintf("\\u%04x", unsigned(unit.unicode()));
        return escaped;
    }
    case 2:
        return plain.normalized(QString::NormalizationForm_D);
    default:
        return plain;
    }
}

// What the filter's own decoding makes of a text whose characters are each spelled once (see spelled()).
QString plainOf(const QString& text) {
    QString unescaped;
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool number = false;
        const ushort unit = text.mid(i + 2, 4).toUShort(&number, 16);
        if (text.at(i) == QLatin1Char('\\') && text.mid(i + 1, 1) == QLatin1String("u") && number) {
            unescaped += QChar(unit);
            i += 5;
        } else {
            unescaped += text.at(i);
        }
    }
    return QUrl::fromPercentEncoding(unescaped.toUtf8()).normalized(QString::NormalizationForm_C);
}

} // namespace

// The rule behind the spellings above: whatever spelling of the home a text holds, one that the filter's own
// decoding reads back (each character as it is, percent-encoded, escaped or decomposed, the path unclean, in
// a file URL, after a word, a colon or a bracket, or inside a word: after an option, a name, a relative path
// or a URL's host), the filter's output holds no spelling of the user's name, for names with accents and
// beyond the first plane. (After a colon, "//" opens a URL's host: that is no path.) HV_PRIVACY_ROUNDS and
// HV_PRIVACY_SEED run more rounds or one round again.
TEST(PrivacyFilter, HidesEverySpellingItsDecodingReads) {
    const char* roundsText = std::getenv("HV_PRIVACY_ROUNDS");
    const char* seedText = std::getenv("HV_PRIVACY_SEED");
    const int rounds = roundsText ? std::atoi(roundsText) : seedText ? 1 : 4000;
    const int firstSeed = seedText ? std::atoi(seedText) : 1;
    const QString names[] = {QString::fromUtf8("j\u00f6rg\u00e9"), QString::fromUtf8("al\U00020000ce")};
    const char* const before[] = {
        "", " ", "(", "\"", "'", "x=", "at:", "key: ", "file:", "file://", "file:///", "FILE:", "File://",
        "file://localhost",
        // Inside a word: after an option, a name, a relative path, a URL's scheme and host.
        "-I", "-L", "x", "x/", "../../", "sftp://host", "nfs://srv", "Error://", "http://localhost/"};
    const std::size_t firstInside = 14;
    int leaks = 0;
    for (int round = 0; round < rounds && leaks < 5; ++round) {
        std::mt19937 random(unsigned(firstSeed + round));
        const QString& name = names[random() % 2];
        const PrivacyFilter filter(QStringLiteral("/home/") + name, {});
        const std::size_t beforeIndex = random() % std::size(before);
        const QString beforeText = QString::fromLatin1(before[beforeIndex]);
        // Inside a word "~/.." is no home ("x~" is a name of its own), and neither is "~/.." after a host.
        std::size_t shape =
            random() % (beforeText.startsWith(QLatin1String("file"), Qt::CaseInsensitive) ? 2 : 4);
        if (beforeIndex >= firstInside && shape == 3) shape = 4;
        QString path;
        switch (shape) {
        case 0:
            path = QStringLiteral("/home/") + name + QStringLiteral("/x");
            break;
        case 1: // after a colon, "//" opens a URL's host instead
            path = (beforeText.endsWith(QLatin1Char(':')) ? QStringLiteral("/home//./")
                                                          : QStringLiteral("//home/./")) +
                   name + QStringLiteral("//x");
            break;
        case 2:
            path = QStringLiteral("~") + name + QStringLiteral("/x");
            break;
        case 3:
            path = QStringLiteral("~/../") + name;
            break;
        default:
            path = QStringLiteral("/home/x/../") + name + QStringLiteral("/y");
            break;
        }
        QString text = beforeText;
        for (const char32_t c : path.toUcs4())
            text += spelled(c, random);
        if (random() % 2) text += QStringLiteral(" failed.");
        const QString hidden = filter.apply(text);
        if (plainOf(hidden).contains(name.normalized(QString::NormalizationForm_C))) {
            ++leaks;
            ADD_FAILURE() << "seed " << firstSeed + round << ": " << text.toStdString() << " -> "
                          << hidden.toStdString();
        }
    }
}

// As on systems where "/home" links to "/var/home": the home is known by either spelling, whichever one
// HOME gives.
TEST(PrivacyFilter, KnowsTheHomeThroughLinksAboveIt) {
    const QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("var/home/alice"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("var/home"), root.filePath(QStringLiteral("home"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("var/home/alice"), root.filePath(QStringLiteral("me"))));
    const QString r = root.path();
    for (const QString& home : {r + QStringLiteral("/var/home/alice"), r + QStringLiteral("/home/alice"),
                                r + QStringLiteral("/me")}) {
        const PrivacyFilter filter(home, {});
        const std::pair<QString, QString> cases[] = {
            {QStringLiteral("read %1/home/alice/x.").arg(r), QStringLiteral("read ~/x.")},
            {QStringLiteral("read %1/var/home/alice/x.").arg(r), QStringLiteral("read ~/x.")},
            {QStringLiteral("read file://%1/home/%61lice/x").arg(r), QStringLiteral("read file://~/x")},
            {QStringLiteral("read %1/me/x and ~alice/y").arg(r), QStringLiteral("read ~/x and ~/y")},
            {QStringLiteral("read %1/home/alicia/x").arg(r), QStringLiteral("read %1/home/alicia/x").arg(r)},
        };
        for (const auto& [text, expected] : cases)
            EXPECT_EQ(filter.apply(text).toStdString(), expected.toStdString()) << home.toStdString();
    }
}

// Texts built to make a filter read them again and again still take time in step with their length: the
// bound is many times what one reading takes, even with sanitizers on a busy machine, yet far below what
// reading them once for every scheme, "@" or name took.
TEST(PrivacyFilter, TakesTimeInStepWithTheText) {
    const PrivacyFilter filter(QStringLiteral("/home/alice"), "k3y-s3cret");
    const std::pair<const char*, const char*> pieces[] = {
        {"", "http://"},         {"", "a.a."},        {"", "http://a:b/"}, {"https://u:p/", "@"},
        {"http://h/", "x?y"},    {"/media/ann", "."}, {"", "%6B3y-s3cre"}, {"", "/home/./alice"},
        {"", "//home/alice/.."}, {"", " ~alice/x"},
    };
    for (const auto& [head, piece] : pieces) {
        QString text = QString::fromLatin1(head);
        while (text.size() < 400'000)
            text += QString::fromLatin1(piece);
        QElapsedTimer took;
        took.start();
        const QString filtered = filter.apply(text);
        ASSERT_LT(took.elapsed(), 10'000) << head << piece;
        EXPECT_FALSE(filtered.contains(QStringLiteral("alice"))) << piece;
    }
}
