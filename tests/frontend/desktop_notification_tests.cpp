// SPDX-License-Identifier: LGPL-2.1-or-later
// The desktop notification as it travels: over a private message bus of the
// test's own to a stand-in for the notification service; and nowhere, without
// a bus or without a service.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QVariantMap>

#include <csignal>
#include <optional>
#include <string>

#include "frontend/desktop_notification.h"
#include "support/test_support.h"

namespace dz {
namespace {

using namespace dz::test;

class TQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int Argc = 1;
        static char Name[] = "desktop_notification_tests";
        static char* Argv[] = {Name, nullptr};
        Application = new QCoreApplication(Argc, Argv);
    }
    void TearDown() override { delete Application; }

private:
    QCoreApplication* Application = nullptr;
};
[[maybe_unused]] const auto* const QtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// A message bus of the test's own, ended with the test.
class TPrivateBus {
public:
    TPrivateBus()
    {
        const std::string Printed = Capture("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const size_t Break = Printed.find('\n');
        Address = QString::fromStdString(Printed.substr(0, Break));
        Pid = std::stoi(Printed.substr(Break + 1));
    }
    ~TPrivateBus() { ::kill(Pid, SIGTERM); }
    QString Address;

private:
    int Pid = 0;
};

// Stands in for the desktop's notification service: writes down every call.
class TNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct TCall {
        QString Application, Icon, Summary, Body;
        int Timeout;
        QStringList Actions;
    };
    QList<TCall> Calls;
    QStringList Capabilities{"body"};

public slots:
    uint Notify(const QString& Application, uint, const QString& Icon, const QString& Summary, const QString& Body,
                const QStringList& Actions, const QVariantMap&, int Timeout)
    {
        Calls << TCall{Application, Icon, Summary, Body, Timeout, Actions};
        return static_cast<uint>(Calls.size());
    }
    QStringList GetCapabilities() { return Capabilities; }
};

TEST(DesktopNotification, ReachesTheNotificationService)
{
    if (!ToolExists("dbus-daemon"))
        GTEST_SKIP() << "dbus-daemon is not installed";
    TPrivateBus Bus;
    QDBusConnection ServiceSide = QDBusConnection::connectToBus(Bus.Address, "service");
    ASSERT_TRUE(ServiceSide.isConnected());
    TNotificationService Service;
    ASSERT_TRUE(ServiceSide.registerObject("/org/freedesktop/Notifications", &Service,
                                           QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(ServiceSide.registerService("org.freedesktop.Notifications"));

    QDBusConnection Program = QDBusConnection::connectToBus(Bus.Address, "program");
    ASSERT_TRUE(SendDesktopNotification("Unpacked 3 items into /tmp/x", "", Program));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Service.Calls.isEmpty(); }, 20000));
    ASSERT_EQ(Service.Calls.size(), 1);
    EXPECT_EQ(Service.Calls[0].Application, "Dozidevo");
    EXPECT_EQ(Service.Calls[0].Icon, "dozidevo");
    EXPECT_EQ(Service.Calls[0].Summary, "Unpacked 3 items into /tmp/x");
    EXPECT_EQ(Service.Calls[0].Body, "");
    EXPECT_EQ(Service.Calls[0].Timeout, -1);

    // Without the service the call goes nowhere, and nothing waits for it.
    ServiceSide.unregisterService("org.freedesktop.Notifications");
    EXPECT_TRUE(SendDesktopNotification("nobody listens", "", Program));
    QDBusConnection::disconnectFromBus("program");
    QDBusConnection::disconnectFromBus("service");
}

// Buttons are offered only where the service says it shows them; the
// service's id for the notification comes back, to match its signals.
TEST(DesktopNotification, ButtonsGoWhereTheServiceShowsThem)
{
    if (!ToolExists("dbus-daemon"))
        GTEST_SKIP() << "dbus-daemon is not installed";
    TPrivateBus Bus;
    QDBusConnection ServiceSide = QDBusConnection::connectToBus(Bus.Address, "service");
    ASSERT_TRUE(ServiceSide.isConnected());
    TNotificationService Service;
    ASSERT_TRUE(ServiceSide.registerObject("/org/freedesktop/Notifications", &Service,
                                           QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(ServiceSide.registerService("org.freedesktop.Notifications"));
    // The service answers on this thread: the calls below wait for it there.
    QDBusConnection Program = QDBusConnection::connectToBus(Bus.Address, "program");
    std::optional<bool> Supported;
    uint Id = 0;
    const auto Ask = [&] {
        Supported = NotificationActionsSupported(Program);
        Id = SendDesktopNotificationWithActions("Unpacked x.7z", "/tmp/x", {"open", "Open folder"}, Program);
    };
    QThread* Asker = QThread::create(Ask);
    Asker->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Asker->isFinished(); }, 20000));
    delete Asker;
    EXPECT_EQ(Supported, std::optional<bool>(false));
    EXPECT_EQ(Id, 1u);
    ASSERT_EQ(Service.Calls.size(), 1);
    EXPECT_EQ(Service.Calls[0].Summary, "Unpacked x.7z");
    EXPECT_EQ(Service.Calls[0].Body, "/tmp/x");
    EXPECT_EQ(Service.Calls[0].Actions, (QStringList{"open", "Open folder"}));

    Service.Capabilities << "actions";
    Asker = QThread::create(Ask);
    Asker->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Asker->isFinished(); }, 20000));
    delete Asker;
    EXPECT_EQ(Supported, std::optional<bool>(true));
    EXPECT_EQ(Id, 2u);

    // No service: no buttons, no id, and the wait is short.
    ServiceSide.unregisterService("org.freedesktop.Notifications");
    EXPECT_FALSE(NotificationActionsSupported(Program));
    EXPECT_EQ(SendDesktopNotificationWithActions("nobody listens", "", {}, Program), 0u);
    QDBusConnection::disconnectFromBus("program");
    QDBusConnection::disconnectFromBus("service");
}

TEST(DesktopNotification, WithoutABusNothingIsSent)
{
    TempDir Dir;
    QDBusConnection Nowhere = QDBusConnection::connectToBus("unix:path=" + QString::fromStdString(Dir / "no-bus"), "none");
    EXPECT_FALSE(SendDesktopNotification("lost", "", Nowhere));
    QDBusConnection::disconnectFromBus("none");
}

}  // namespace
}  // namespace dz

#include "desktop_notification_tests.moc"
