// SPDX-License-Identifier: LGPL-2.1-or-later
// The user's language for every text the programs show: the window, the
// command line and the messages both share. The catalogs are gettext's
// (po/<language>.po, built into share/locale/<language>/LC_MESSAGES/
// dozidevo.mo); this floor has no Qt, so that every layer may translate.
//
// Texts that take values name them %1, %2, ... (up to %9), so that a
// translation may put them in the order its language wants.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Marks a text for the catalogs where it is only kept (a constant, a table
// of texts): Tr() translates it where it is shown.
#define DZ_TEXT(Text) Text

namespace dz {

// Chooses the language once from the environment and binds the catalogs:
// LANGUAGE (a list, "de:fr") when set, else the first of LC_ALL,
// LC_MESSAGES and LANG that is set; an explicit "C" or "POSIX" there keeps
// the texts as they are written (for scripts), as does English. The locale
// of that language need not be installed. Only the messages' category of
// the locale is changed: numbers, character classes and name matching stay
// as they were. Call at start before any thread, and again after something
// that sets every category of the locale from the environment (Qt's
// application object does).
void SetUpTranslation();

// The languages chosen, most wanted first ("de", "pt_BR"): empty when the
// texts stay English.
const std::vector<std::string>& TranslationLanguages();
// The languages a list of the environment's form ("de_DE.UTF-8:fr") asks
// for, codesets dropped, up to the first English one; and what a locale
// name gives (empty for C, POSIX and English).
std::vector<std::string> LanguagesOfList(std::string_view List);
// The folder of the catalogs: share/locale beside the program's folder when
// there is one (a build tree), else the installation's.
std::string CatalogFolder();

// From now on every text stays as it is written, whatever the language: a
// document for programs must not change with the user's language.
void UseSourceTexts();

// Source translated into the chosen language, UTF-8; Source itself where
// the catalog has no translation.
const char* Tr(const char* Source);
// Source translated, then %1, %2, ... replaced by Values in order.
std::string Tr(const char* Source, std::initializer_list<std::string_view> Values);
// The form of Singular/Plural that Count takes in the chosen language
// (English: Singular for 1), %1, %2, ... replaced by Values.
std::string TrCount(const char* Singular, const char* Plural, uint64_t Count,
                    std::initializer_list<std::string_view> Values);

// Text with %1 ... %9 replaced by Values in one pass (a value holding "%2"
// stays as it is); a number without a value, and any other '%', stay.
std::string FillPlaceholders(std::string_view Text, const std::vector<std::string_view>& Values);

}  // namespace dz
