// SPDX-License-Identifier: LGPL-2.1-or-later
// A desktop notification through the freedesktop notification service on
// the session bus; nothing happens where no bus or no service is.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

namespace dz {

// Sends without waiting for an answer: a missing service costs nothing.
// False when there is no bus to send on.
bool SendDesktopNotification(const QString& Summary, const QString& Body,
                             QDBusConnection Bus = QDBusConnection::sessionBus());

// Whether the service shows buttons on its notifications ("actions"); false
// without a service, asked for a few seconds at most.
bool NotificationActionsSupported(QDBusConnection Bus = QDBusConnection::sessionBus());

// Sends with buttons (Actions: a key, then its label, for each) and answers
// the id the service gave it, 0 when no service answered within a few
// seconds. The service tells the clicked key by its ActionInvoked signal.
uint SendDesktopNotificationWithActions(const QString& Summary, const QString& Body, const QStringList& Actions,
                                        QDBusConnection Bus = QDBusConnection::sessionBus());

}  // namespace dz
