// SPDX-License-Identifier: LGPL-2.1-or-later
// The catalogs' texts as Qt strings, and Qt's own translations (its dialogs,
// its buttons) in the language the catalogs speak.
#pragma once

#include <QString>
#include <QStringList>

namespace dz {

// Tr() of Source as a QString.
QString QtTr(const char* Source);
// Source translated, %1, %2, ... replaced by Values in one pass.
QString QtTr(const char* Source, const QStringList& Values);
// TrCount() as a QString: the form Count takes, %1, %2, ... from Values.
QString QtTrCount(const char* Singular, const char* Plural, qint64 Count, const QStringList& Values);

// Chooses the language (SetUpTranslation, after the application object has
// set the locale from the environment) and installs Qt's own translations
// of it from Qt's translations folder, where there are any; numbers keep
// the program's own notation.
void SetUpWindowTranslation();

}  // namespace dz
