// SPDX-License-Identifier: LGPL-2.1-or-later
// A desktop notification through the freedesktop notification service on
// the session bus; nothing happens where no bus or no service is.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace dz {

// Sends without waiting for an answer: a missing service costs nothing.
// False when there is no bus to send on.
bool SendDesktopNotification(const QString& Summary, const QString& Body,
                             QDBusConnection Bus = QDBusConnection::sessionBus());

}  // namespace dz
