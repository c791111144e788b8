#pragma once

#include "TestSupport.h"
#include "fakes/FakeClock.h"
#include "fakes/ManualScheduler.h"

#include "chart/SunburstView.h"
#include "layout/SunburstLayout.h"
#include "look/Appearance.h"

#include <QImage>
#include <gtest/gtest.h>
#include <memory>

// A hand-built tree of three rings and a chart of 600 x 600 on a clock that moves only when a test says so.
//
//   root: A/ (A1/ (deep 40), a.dat 20), B/ (b.dat 30), c.txt 10
class ChartTest : public ::testing::Test {
protected:
    using Spec = hv::test::Spec;
    using ms = std::chrono::milliseconds;

    void SetUp() override {
        Appearance::setCurrent(&m_appearance);
        m_tree = hv::test::buildTree(
            "/t",
            Spec::dir("t",
                      {Spec::dir("A", {Spec::dir("A1", {Spec::file("deep", 40)}), Spec::file("a.dat", 20)}),
                       Spec::dir("B", {Spec::file("b.dat", 30)}), Spec::file("c.txt", 10)}));
    }
    void TearDown() override { Appearance::setCurrent(nullptr); }

    [[nodiscard]] hv::NodeRef at(const std::string& path) const { return hv::test::at(*m_tree, path); }
    [[nodiscard]] hv::SunburstLayout layoutOf(hv::NodeRef focus) const {
        return hv::SunburstLayout(
            *m_tree, focus,
            {.maxDepth = hv::SunburstLayout::chartMaxDepth, .minAngle = hv::SunburstLayout::chartMinAngle});
    }
    [[nodiscard]] hv::SunburstLayout rootLayout() const { return layoutOf(m_tree->root()); }

    // The chart with the root layout, on screen, its opening blossom over unless asked not to.
    std::unique_ptr<SunburstView> makeView(bool settle = true, QSize size = {600, 600}) {
        auto view = std::make_unique<SunburstView>(m_clock, m_scheduler);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(size);
        view->setTree(m_tree);
        view->setLayout(rootLayout(), 1);
        view->show();
        if (settle) advance(ms(1300));
        return view;
    }
    void advance(ms by) { m_scheduler.advance(by); }

    static QImage render(SunburstView& view, qreal dpr = 1) {
        QImage image(view.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        // The chart alone, without a window background, so that its gaps stay transparent.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    Appearance m_appearance;
    std::shared_ptr<hv::FileTree> m_tree;
    hvtest::FakeClock m_clock;
    hvtest::ManualScheduler m_scheduler{&m_clock};
};
