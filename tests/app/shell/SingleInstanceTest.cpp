/*
 * Checks SingleInstance on a private D-Bus. The first instance to claim is primary, and a second
 * claim returns secondary and fires the first one's activateRequested exactly once. The name can
 * be claimed again once the primary is destroyed. With an unreachable bus, claim() still returns
 * primary.
 */
#include "shell/SingleInstance.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "fakes/PrivateBus.h"

using hv::SingleInstance;
using hvtest::PrivateBus;

TEST(SingleInstance, ASecondLaunchActivatesTheFirst) {
    PrivateBus bus;
    if (!bus.isUp()) GTEST_SKIP() << "no dbus-daemon";
    int activations = 0;
    {
        SingleInstance first(bus.connect("hv-first"));
        QObject::connect(&first, &SingleInstance::activateRequested, [&] { ++activations; });
        ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
        SingleInstance second(bus.connect("hv-second"));
        EXPECT_EQ(second.claim(), SingleInstance::Role::secondary);
        EXPECT_EQ(activations, 1);
    }
    // Once the first has gone, the name is free again.
    SingleInstance third(bus.connect("hv-third"));
    EXPECT_EQ(third.claim(), SingleInstance::Role::primary);
}

TEST(SingleInstance, WithoutABusTheAppRunsAlone) {
    SingleInstance alone(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "hv-none"));
    EXPECT_EQ(alone.claim(), SingleInstance::Role::primary);
    // Removes the named connection, so "hv-none" is not left registered after the test.
    QDBusConnection::disconnectFromBus("hv-none");
}
