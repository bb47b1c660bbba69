// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/translation.h"

#include <libintl.h>
#include <sys/stat.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"

#ifndef DOZIDEVO_LOCALE_DIR
#define DOZIDEVO_LOCALE_DIR "/usr/share/locale"
#endif

namespace dz {

namespace {

constexpr const char* Domain = "dozidevo";

// Set before any thread starts, read by all of them.
std::vector<std::string>& ChosenLanguages()
{
    static std::vector<std::string> Languages;
    return Languages;
}
std::atomic<bool> Translating{false};

const char* Environment(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value != nullptr && *Value != '\0' ? Value : nullptr;
}

bool IsCLocale(std::string_view Name)
{
    return Name == "C" || Name == "POSIX";
}

std::vector<std::string> LanguagesFromEnvironment()
{
    const char* Locale = Environment("LC_ALL");
    if (Locale == nullptr)
        Locale = Environment("LC_MESSAGES");
    if (Locale == nullptr)
        Locale = Environment("LANG");
    // A script's LC_ALL=C asks for the texts as they are written, whatever
    // LANGUAGE its user keeps (gettext's own rule). C.UTF-8, or no locale at
    // all, lets LANGUAGE speak: the language's locale need not be installed.
    if (Locale != nullptr && IsCLocale(Locale))
        return {};
    if (const char* List = Environment("LANGUAGE"))
        return LanguagesOfList(List);
    return Locale != nullptr ? LanguagesOfList(Locale) : std::vector<std::string>{};
}

bool IsLetters(std::string_view Text)
{
    if (Text.empty())
        return false;
    for (const char C : Text)
        if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z')))
            return false;
    return true;
}

}  // namespace

std::vector<std::string> LanguagesOfList(std::string_view List)
{
    std::vector<std::string> Languages;
    while (!List.empty()) {
        const size_t Colon = List.find(':');
        std::string_view Entry = List.substr(0, Colon);
        List = Colon == std::string_view::npos ? std::string_view() : List.substr(Colon + 1);
        // language[_territory][.codeset][@modifier]: the codeset says nothing
        // of the language, and the catalogs are UTF-8 whatever it is.
        std::string Name(Entry.substr(0, Entry.find('.')));
        if (const size_t At = Entry.find('@'); At != std::string_view::npos && Name.find('@') == std::string::npos)
            Name += Entry.substr(At);
        const std::string_view Language = std::string_view(Name).substr(0, Name.find_first_of("_@"));
        if (IsCLocale(Name.substr(0, Name.find('@'))) || !IsLetters(Language))
            continue;
        // No catalog is English: a language after it would win over it.
        if (Language == "en")
            break;
        Languages.push_back(Name);
    }
    return Languages;
}

std::string CatalogFolder()
{
    const std::string BesideProgram = ExecutableFolder() + "/../share/locale";
    struct stat Info {};
    if (::stat(BesideProgram.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode))
        return BesideProgram;
    return DOZIDEVO_LOCALE_DIR;
}

void SetUpTranslation()
{
    std::vector<std::string>& Languages = ChosenLanguages();
    Languages = LanguagesFromEnvironment();
    Translating = !Languages.empty();
    if (Languages.empty())
        return;
    ::bindtextdomain(Domain, CatalogFolder().c_str());
    ::bind_textdomain_codeset(Domain, "UTF-8");
    // The system's own reasons (strerror) come in the same language, and in
    // UTF-8 like every other text, whatever the character locale.
    ::bind_textdomain_codeset("libc", "UTF-8");
    // gettext reads LANGUAGE only where the messages' locale is not "C";
    // C.UTF-8 is always there, the user's own locale may not be generated.
    const char* Messages = std::setlocale(LC_MESSAGES, "");
    if (Messages == nullptr || IsCLocale(Messages))
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    std::string List;
    for (const std::string& Language : Languages)
        List += (List.empty() ? "" : ":") + Language;
    ::setenv("LANGUAGE", List.c_str(), 1);
}

const std::vector<std::string>& TranslationLanguages()
{
    return ChosenLanguages();
}

void UseSourceTexts()
{
    Translating = false;
    std::setlocale(LC_MESSAGES, "C");
}

const char* Tr(const char* Source)
{
    // The empty text's translation is the catalog's header.
    if (!Translating || Source == nullptr || *Source == '\0')
        return Source;
    return ::dgettext(Domain, Source);
}

std::string Tr(const char* Source, std::initializer_list<std::string_view> Values)
{
    return FillPlaceholders(Tr(Source), Values);
}

std::string TrCount(const char* Singular, const char* Plural, uint64_t Count,
                    std::initializer_list<std::string_view> Values)
{
    const char* Text = Count == 1 ? Singular : Plural;
    if (Translating)
        Text = ::dngettext(Domain, Singular, Plural, static_cast<unsigned long>(Count));
    return FillPlaceholders(Text, Values);
}

std::string FillPlaceholders(std::string_view Text, const std::vector<std::string_view>& Values)
{
    std::string Out;
    Out.reserve(Text.size() + 32);
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '%' && I + 1 < Text.size() && Text[I + 1] >= '1' && Text[I + 1] <= '9') {
            const auto Index = static_cast<size_t>(Text[I + 1] - '1');
            if (Index < Values.size()) {
                Out += Values[Index];
                ++I;
                continue;
            }
        }
        Out += Text[I];
    }
    return Out;
}

}  // namespace dz
