// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/desktop_notification.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace dz {

namespace {

// Builds method calls for the freedesktop notification service and sends them on the bus the
// caller passes in. NotifyCall composes the message for both senders: one queues it and returns at
// once, the other blocks for the reply to learn the notification's id. Each public function checks
// the connection first, and the two that block also turn an error reply or a timeout into false or
// 0.
constexpr const char* Service = "org.freedesktop.Notifications";
constexpr const char* Path = "/org/freedesktop/Notifications";
constexpr const char* Interface = "org.freedesktop.Notifications";
// A service that does not answer within this time is taken as none.
constexpr int AnswerMilliseconds = 3000;

QDBusMessage NotifyCall(const QString& Summary, const QString& Body, const QStringList& Actions)
{
    // The argument types form the D-Bus signature: 0u goes out as the unsigned replaces_id, where
    // a plain 0 would be sent as a signed integer and not match.
    QDBusMessage Call = QDBusMessage::createMethodCall(Service, Path, Interface, "Notify");
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
    Call << QString("Dozidevo") << 0u << QString("dozidevo") << Summary << Body << Actions << QVariantMap() << -1;
    return Call;
}

}  // namespace

bool SendDesktopNotification(const QString& Summary, const QString& Body, QDBusConnection Bus)
{
    if (!Bus.isConnected())
        return false;
    return Bus.send(NotifyCall(Summary, Body, QStringList()));
}

bool NotificationActionsSupported(QDBusConnection Bus)
{
    if (!Bus.isConnected())
        return false;
    const QDBusReply<QStringList> Capabilities = Bus.call(
        QDBusMessage::createMethodCall(Service, Path, Interface, "GetCapabilities"), QDBus::Block, AnswerMilliseconds);
    return Capabilities.isValid() && Capabilities.value().contains("actions");
}

uint SendDesktopNotificationWithActions(const QString& Summary, const QString& Body, const QStringList& Actions,
                                        QDBusConnection Bus)
{
    if (!Bus.isConnected())
        return 0;
    const QDBusReply<uint> Id = Bus.call(NotifyCall(Summary, Body, Actions), QDBus::Block, AnswerMilliseconds);
    return Id.isValid() ? Id.value() : 0;
}

}  // namespace dz
