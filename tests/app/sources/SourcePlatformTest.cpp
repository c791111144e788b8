#include "sources/DialogFolderChooser.h"
#include "sources/WidgetIconProvider.h"

#include <QFileDialog>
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

} // namespace
