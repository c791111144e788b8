/*
 * A page with a title and one line of explanation, both centred horizontally. Equal stretches
 * above and below keep the pair in the vertical middle of whatever height the page gets.
 */
#include "shell/UpdateRequiredPage.h"

#include "look/AppFont.h"
#include "shell/ThemedLabel.h"

#include <QVBoxLayout>

namespace hv {

UpdateRequiredPage::UpdateRequiredPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // The second `tr` argument is a translation context telling the title and text strings apart.
    auto* title = new ThemedLabel(tr("Please update Halvenmoor", "Update screen title"), ThemedLabel::primary,
                                  AppFont::font(20, QFont::DemiBold));
    auto* text = new ThemedLabel(
        tr("This version can no longer be used. Install the latest version to go on.", "Update screen text"),
        ThemedLabel::secondary, AppFont::font(13));
    title->setAlignment(Qt::AlignCenter);
    text->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addStretch();
}

} // namespace hv
