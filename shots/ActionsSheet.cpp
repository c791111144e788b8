/*
 * Builds a sheet of captioned pictures in a grid: two item menus in the top rows and three preview
 * windows below. The menus come from a ReportFixture folder report, and the preview files are
 * written into a temporary folder. The menus, the preview windows and that folder are all
 * destroyed when the function returns; only the WidgetPicture made from each is kept in the sheet.
 */
#include "ShotSheet.h"
#include "WidgetPicture.h"
#include "report/ReportFixture.h"

#include "look/AppFont.h"
#include "report/ItemContextMenu.h"
#include "report/PreviewLoader.h"
#include "report/ui/ItemMenu.h"
#include "report/ui/PreviewWindow.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// The label has no parent until addWidget() puts it under the sheet.
QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(AppFont::font(13, QFont::DemiBold));
    return label;
}

// A landscape of bands and a sun, so that scaling and colours show.
QImage landscape() {
    // A vertical gradient from blue to orange, with a sun and a green hill drawn over it.
    QImage image(960, 600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(250, 190, 120));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 230, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(700, 220), 80, 80);
    p.setBrush(QColor(40, 110, 70));
    p.drawPolygon(QPolygonF({QPointF(0, 600), QPointF(0, 380), QPointF(300, 300), QPointF(620, 420),
                             QPointF(960, 330), QPointF(960, 600)}));
    return image;
}

WidgetPicture* previewOf(const std::string& path, QSize size) {
    // The window lives on the stack and ends on return, leaving only its picture.
    hv::PreviewWindow window;
    window.resize(size);
    window.setContent(hv::PreviewLoader::load(path));
    return new WidgetPicture(&window);
}

} // namespace

std::unique_ptr<QWidget> buildActionsSheet() {
    auto sheet = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(sheet.get());
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);

    // The menu of a folder below the focus whose name holds "&", and of the focus during a countdown.
    hvtest::ReportFixture fixture;
    using hv::test::Spec;
    // A root holding "Research & Development" (one 90000-byte file), "Photos" and "notes.txt".
    auto report = fixture.folderReport(
        "/home/ada/Projects",
        Spec::dir("", {Spec::dir("Research & Development", {Spec::file("data.bin", 90'000)}),
                       Spec::dir("Photos", {Spec::file("a.jpg", 20'000)}), Spec::file("notes.txt", 1000)}));
    std::unique_ptr<QMenu> folderMenu(hv::ItemMenu::build(
        hv::ItemContextMenu::entries(*report, hvtest::at(*report, "Research & Development"), {}), nullptr));
    // The focus menu is built between startDeletion() and cancelDeletion(), so it shows the
    // entries offered while a deletion is under way, and the report is left as it was afterwards.
    report->collect(hvtest::at(*report, "notes.txt"));
    report->startDeletion(hv::DeletionMode::moveToTrash);
    std::unique_ptr<QMenu> focusMenu(
        hv::ItemMenu::build(hv::ItemContextMenu::entries(*report, report->focus(), {}), nullptr));
    report->cancelDeletion();
    grid->addWidget(caption(QStringLiteral("Item menu: a folder")), 0, 0);
    grid->addWidget(new WidgetPicture(folderMenu.get()), 1, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(caption(QStringLiteral("Item menu: the focus, while emptying")), 0, 1);
    grid->addWidget(new WidgetPicture(focusMenu.get()), 1, 1, Qt::AlignTop | Qt::AlignLeft);

    // The preview window with a picture, a text and a file it can only describe.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("Sunset over the hills.png"));
    landscape().save(picture, "PNG");
    const QString text = dir.filePath(QStringLiteral("notes & ideas.txt"));
    {
        QFile out(text);
        out.open(QIODevice::WriteOnly);
        out.write("Halvenmoor notes\n================\n\n- scan the photo library again\n"
                  "- move <old backups> to the external disk\n- export the report as CSV\n\n"
                  "Sizes: 1.2 GB in Downloads, 830 MB in Videos.\n");
    }
    const QString other = dir.filePath(QStringLiteral("archive.bin"));
    {
        QFile out(other);
        out.open(QIODevice::WriteOnly);
        // Four bytes repeated 3000 times make 12000 bytes, including zero bytes.
        out.write(QByteArray("\0\1\2\3", 4).repeated(3000));
    }
    const QSize size(420, 300);
    grid->addWidget(caption(QStringLiteral("Preview: a picture")), 2, 0);
    // encodeName() gives the path's file-system bytes, which PreviewLoader takes as a std::string.
    grid->addWidget(previewOf(QFile::encodeName(picture).toStdString(), size), 3, 0);
    grid->addWidget(caption(QStringLiteral("Preview: a text")), 2, 1);
    grid->addWidget(previewOf(QFile::encodeName(text).toStdString(), size), 3, 1);
    grid->addWidget(caption(QStringLiteral("Preview: any other file")), 2, 2);
    grid->addWidget(previewOf(QFile::encodeName(other).toStdString(), size), 3, 2);
    return sheet;
}
