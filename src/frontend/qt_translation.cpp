// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "platform/translation.h"

namespace dz {

namespace {

QString Filled(const char* Text, const QStringList& Values)
{
    std::vector<std::string> Kept;
    Kept.reserve(static_cast<size_t>(Values.size()));
    for (const QString& Value : Values)
        Kept.push_back(Value.toStdString());
    std::vector<std::string_view> Views(Kept.begin(), Kept.end());
    return QString::fromStdString(FillPlaceholders(Text, Views));
}

}  // namespace

QString QtTr(const char* Source)
{
    return QString::fromUtf8(Tr(Source));
}

QString QtTr(const char* Source, const QStringList& Values)
{
    return Filled(Tr(Source), Values);
}

QString QtTrCount(const char* Singular, const char* Plural, qint64 Count, const QStringList& Values)
{
    // Without values the form keeps its placeholders for Filled.
    const std::string Form = TrCount(Singular, Plural, Count < 0 ? 0 : static_cast<uint64_t>(Count), {});
    return Filled(Form.c_str(), Values);
}

void SetUpWindowTranslation()
{
    // The application object took every category of the locale from the
    // environment: numbers and the order of names stay the program's own.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_COLLATE, "C");
    SetUpTranslation();
    static QTranslator QtOwn;
    if (!QtOwn.isEmpty())
        return;
    const QString Folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const std::string& Language : TranslationLanguages()) {
        // "de_DE" finds qtbase_de_DE.qm or else qtbase_de.qm.
        const QString Name = QString::fromStdString(Language).section('@', 0, 0);
        if (QtOwn.load("qtbase_" + Name, Folder)) {
            QCoreApplication::installTranslator(&QtOwn);
            QLocale::setDefault(QLocale(Name));
            break;
        }
    }
}

}  // namespace dz
