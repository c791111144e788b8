#include "sources/DialogFolderChooser.h"
#include "sources/WidgetIconProvider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(WidgetIconProvider, EveryKindHasAnIconWithoutThePathExisting) {
    const hv::WidgetIconProvider icons;
    using Kind = hv::IconProvider::Kind;
    for (const Kind kind : {Kind::folder, Kind::localVolume, Kind::networkVolume, Kind::removableVolume})
        EXPECT_FALSE(icons.icon("/no/such/path", kind).isNull()) << int(kind);
}

TEST(DialogFolderChooser, OffersSingleFoldersWithAScanButton) {
    const hv::DialogFolderChooser chooser;
    const auto dialog = chooser.makeDialog();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Scan");
    EXPECT_EQ(dialog->windowTitle(), "Choose a folder to scan");
}

// A path typed into the real dialog and entered with Return is the folder chosen. Typed before the name field
// has the keyboard focus (a dialog the window system has not activated yet), each folder the path passes
// through on the way ("/", "/tmp", ...) used to be selected and kept, the field's text rewritten to their
// names, and the first of them chosen.
TEST(DialogFolderChooser, TheFolderTypedIsTheOneChosen) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString shown = root.filePath(QStringLiteral("shown"));
    ASSERT_TRUE(QDir().mkpath(shown + QStringLiteral("/typed/inner")));
    ASSERT_TRUE(QDir().mkpath(shown + QStringLiteral("/other")));
    const QString before = QDir::currentPath();
    // The dialog opens on the working folder, as in the app.
    ASSERT_TRUE(QDir::setCurrent(shown));
    const struct {
        QString typed;
        QString chosen;
    } cases[] = {
        {shown + QStringLiteral("/typed"), shown + QStringLiteral("/typed")},
        {shown + QStringLiteral("/typed/inner"), shown + QStringLiteral("/typed/inner")},
        {QStringLiteral("other"), shown + QStringLiteral("/other")},
        {QString(), shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        hv::DialogFolderChooser chooser;
        QPointer<QFileDialog> seen;
        QString field;
        QTimer::singleShot(0, [&] {
            // The chooser's dialog is the modal one running, whatever other windows a test left open.
            seen = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(seen, nullptr);
            auto* edit = seen->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->clearFocus();
            QTest::keyClicks(edit, c.typed);
            field = edit->text();
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // A dialog that did not take the Return is closed, so that the case fails instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        guard.start(5000);
        const std::optional<std::string> chosen = chooser.chooseFolder();
        EXPECT_EQ(field.toStdString(), c.typed.toStdString()) << "the field shows what was typed";
        ASSERT_TRUE(chosen.has_value()) << "Return did not accept";
        EXPECT_EQ(QFile::decodeName(QByteArray::fromStdString(*chosen)).toStdString(),
                  c.chosen.toStdString());
    }
    QDir::setCurrent(before);
}

} // namespace
