// The app's Inter shows every character a name holds, as it is on disk, and draws everything else as the
// installed Inter does.
#include "look/AppFont.h"
#include "look/FontPatch.h"

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QtEndian>
#include <gtest/gtest.h>
#include <random>

namespace {

// The glyphs `text` is drawn with, as the app lays text out.
QList<quint32> glyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> out;
    for (const QGlyphRun& run : layout.glyphRuns())
        out += run.glyphIndexes();
    return out;
}

// Each character drawn on its own, one after the other.
QList<quint32> oneByOne(const QString& text, const QFont& font) {
    QList<quint32> out;
    for (const QChar c : text)
        out += glyphs(QString(c), font);
    return out;
}

TEST(AppFontTest, NamesShowTheCharactersTheyHold) {
    const QFont font = AppFont::font(13);
    if (!AppFont::hasInter()) GTEST_SKIP() << "Inter is not installed here";
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        const QFont face = AppFont::font(13, weight);
        for (const char* name : {"2560x1440.png", "2560 x 1440", "1920x1080-->final", "photo->print.jpg",
                                 "a<-b", "x=>y", "left<==right"}) {
            SCOPED_TRACE(std::string(name) + " at weight " + std::to_string(int(weight)));
            EXPECT_EQ(glyphs(QString::fromUtf8(name), face), oneByOne(QString::fromUtf8(name), face));
        }
    }
}

// Against the installed face, registered again for the comparison: every three-character text of letters,
// digits and the punctuation the contextual alternates look at is drawn with the same glyphs (brackets
// and dashes still take their forms beside capitals), except where the installed face made characters into
// other ones (a ligature, or the "x" between digits).
TEST(AppFontTest, EverythingElseLooksAsTheInstalledFaceDrawsIt) {
    (void)AppFont::font(13);
    if (!AppFont::hasInter()) GTEST_SKIP() << "Inter is not installed here";
    const QString alphabet = QString::fromUtf8("Aa1x×-–:()[]<>=+ @*/.,'\"");
    QStringList texts;
    for (const QChar a : alphabet)
        for (const QChar b : alphabet)
            for (const QChar c : alphabet)
                texts << QString(a) + b + c;
    const std::vector<QString> files = AppFont::faceFiles();
    ASSERT_FALSE(files.empty());
    int changed = 0;
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray installed = file.readAll();
        const std::optional<QByteArray> patched = FontPatch::keepCharacters(installed);
        ASSERT_TRUE(patched);
        QFont face = AppFont::font(13);
        face.setWeight(QFont::Weight(QRawFont(installed, 13).weight()));
        // The one registered last draws the family's face of its weight.
        ASSERT_GE(QFontDatabase::addApplicationFontFromData(installed), 0);
        std::vector<QList<quint32>> before;
        for (const QString& text : texts)
            before.push_back(glyphs(text, face));
        ASSERT_GE(QFontDatabase::addApplicationFontFromData(*patched), 0);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QList<quint32> now = glyphs(texts[i], face);
            if (now == before[size_t(i)]) continue;
            ++changed;
            const bool madeOther = before[size_t(i)].size() < texts[i].size() || texts[i] == "1x1";
            EXPECT_TRUE(madeOther) << texts[i].toStdString();
            EXPECT_EQ(now.size(), texts[i].size()) << texts[i].toStdString();
        }
    }
    EXPECT_GT(changed, 0) << "the installed face draws some texts as other characters";
}

// A damaged font file is used as it is, or changed only where the change stays inside it: cut short
// anywhere, or with any byte changed, it is read without a read outside its bytes (the sanitizer builds
// check that) and, cut short, gives no change at all.
TEST(AppFontTest, ADamagedFontIsReadSafely) {
    const std::vector<QString> files = AppFont::faceFiles();
    if (files.empty()) GTEST_SKIP() << "Inter is not installed here";
    QFile file(files.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray font = file.readAll();
    for (int i = 1; i < 64; ++i) {
        const QByteArray cut = font.left(font.size() * i / 64);
        EXPECT_FALSE(FontPatch::keepCharacters(cut)) << cut.size();
    }
    // The bytes of the tables the change reads.
    std::vector<std::pair<quint32, quint32>> tables;
    const auto u16 = [&](qsizetype at) { return qFromBigEndian<quint16>(font.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromBigEndian<quint32>(font.constData() + at); };
    for (quint16 i = 0; i < u16(4); ++i) {
        const qsizetype record = 12 + 16 * qsizetype(i);
        if (font.mid(record, 4) == "GSUB" || font.mid(record, 4) == "cmap")
            tables.emplace_back(u32(record + 8), u32(record + 12));
    }
    ASSERT_EQ(tables.size(), 2u);
    std::mt19937 random(64);
    for (int i = 0; i < 400; ++i) {
        QByteArray damaged = font;
        const auto& [offset, length] = tables[size_t(i) % 2];
        const qsizetype at = qsizetype(offset + random() % std::max<quint32>(length, 1));
        damaged[at] = char(random());
        if (const std::optional<QByteArray> patched = FontPatch::keepCharacters(damaged))
            EXPECT_EQ(patched->size(), damaged.size());
    }
}

} // namespace
