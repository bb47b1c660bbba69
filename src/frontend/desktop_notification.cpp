// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace dz {

bool SendDesktopNotification(const QString& Summary, const QString& Body, QDBusConnection Bus)
{
    if (!Bus.isConnected())
        return false;
    QDBusMessage Call =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
    Call << QString("Dozidevo") << 0u << QString("dozidevo") << Summary << Body << QStringList() << QVariantMap()
         << -1;
    return Bus.send(Call);
}

}  // namespace dz
