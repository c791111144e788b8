#include "SourcesFixture.h"

#include "kit/BrandMark.h"
#include "kit/TopStrip.h"
#include "services/ui/BrandShareButton.h"
#include "services/ui/ShareAppButton.h"
#include "services/ui/ShareToolbarCluster.h"
#include "sources/SourcesToolbar.h"
#include "sources/SourcesView.h"

#include <QCoreApplication>

namespace {

using SourcesToolbarTest = SourcesTest;

// The product mark once, centred; the trailing cluster holds only the share button, 12 from the strip's end.
TEST_F(SourcesToolbarTest, OneBrandButtonInTheCentreAndTheShareButtonAtTheEnd) {
    model->setSources({volume("/media/a", 100, 50)});
    hv::SourcesView view(*model, recording());
    view.resize(1000, 600);
    view.show();
    QCoreApplication::processEvents();

    const auto brands = view.findChildren<hv::BrandShareButton*>();
    ASSERT_EQ(brands.size(), 1);
    EXPECT_EQ(view.findChildren<BrandMark*>().size(), 1);
    auto* toolbar = view.topStrip()->findChild<hv::SourcesToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(brands.front(), toolbar->brandButton());
    EXPECT_EQ(toolbar->cluster()->brandButton(), nullptr);

    const QRect brand(brands.front()->mapTo(&view, QPoint()), brands.front()->size());
    EXPECT_NEAR(brand.center().x(), view.width() / 2, 1);
    hv::ShareAppButton* share = toolbar->cluster()->shareButton();
    const QRect shareRect(share->mapTo(&view, QPoint()), share->size());
    // The strip's own inset of 12, then the cluster's trailing padding of 12.
    EXPECT_EQ(shareRect.right(), view.width() - 1 - 12 - 12);
    EXPECT_NEAR(shareRect.center().y(), view.topStrip()->height() / 2, 1);
}

} // namespace
