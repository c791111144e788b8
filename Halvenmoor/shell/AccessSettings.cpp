/*
 * Builds the access tab as a stacked layout of two pages: the denied explanation with its steps,
 * and the granted confirmation. refresh asks the probe, stores the answer for isGranted and shows
 * the matching page. It runs at construction and each time the application becomes active, so
 * access granted while the app was in the background shows up on return.
 */
#include "shell/AccessSettings.h"

#include "kit/ThemedLabel.h"
#include "look/AppFont.h"
#include "platform/AccessProbe.h"
#include "shell/ShieldBadge.h"

#include <QGuiApplication>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace hv {

namespace {

QWidget* grantedPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);
    column->addWidget(new ShieldBadge(true), 0, Qt::AlignHCenter);
    // The line break is written into the text and word wrap stays off, so the sentence always
    // breaks at the same point.
    auto* text = new ThemedLabel(
        AccessSettings::tr(
            "Halvenmoor has full access to your startup disk,\nno further action is required."),
        ThemedLabel::primary, AppFont::font(13));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch();
    return page;
}

QWidget* deniedPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);
    column->addWidget(new ShieldBadge(false), 0, Qt::AlignHCenter);
    auto* text = new ThemedLabel(AccessSettings::tr("Without full access, the system hides some folders from "
                                                    "Halvenmoor and their space shows up as “hidden space”."),
                                 ThemedLabel::primary, AppFont::font(13));
    text->setAlignment(Qt::AlignCenter);
    // This sentence wraps to the page's width instead, as the step lines below do.
    text->setWordWrap(true);
    column->addWidget(text);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(4);
    for (const QString& step :
         {AccessSettings::tr("1. Choose “Deep Scan (Admin)” for a disk or folder."),
          AccessSettings::tr("2. Enter an administrator’s password when the system asks for it."),
          AccessSettings::tr("3. Halvenmoor then reads the restricted folders too.")}) {
        auto* line = new ThemedLabel(step, ThemedLabel::secondary, AppFont::font(12));
        line->setWordWrap(true);
        steps->addWidget(line);
    }
    column->addLayout(steps);
    column->addStretch();
    return page;
}

} // namespace

AccessSettings::AccessSettings(const AccessProbe& probe, QWidget* parent) : QWidget(parent), m_probe(probe) {
    m_pages = new QStackedLayout(this);
    // Order matters: the denied page is index 0 and the granted page is index 1, which are the
    // indices refresh chooses.
    m_pages->addWidget(deniedPage());
    m_pages->addWidget(grantedPage());
    // The tab is the connection's context, so the lambda is disconnected when the tab is destroyed
    // and never calls refresh on a dead widget.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refresh();
    });
    refresh();
}

void AccessSettings::refresh() {
    m_granted = m_probe.hasFullAccess();
    // Probing again replaces the stored answer; nothing is kept between calls beyond the latest
    // result.
    m_pages->setCurrentIndex(m_granted ? 1 : 0);
}

} // namespace hv
