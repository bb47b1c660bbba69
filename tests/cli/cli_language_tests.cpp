// SPDX-License-Identifier: LGPL-2.1-or-later
// dozidevo-cli in the user's language: how the environment chooses it (no
// locale of it need be generated), what stays English, and what no language
// may change (the listing for programs).
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace dz {
namespace {

using namespace dz::test;

// The environment of one run; every other variable of the locale unset.
std::string Environment(const std::string& Settings)
{
    return "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG " + Settings + " ";
}

TEST(CliLanguage, TheEnvironmentChoosesTheLanguage)
{
    TempDir Dir;
    const std::string German = "dozidevo-cli: unbekannte Option „-x“\n„dozidevo-cli --help“ gibt weitere Auskunft.\n";
    const std::string English = "dozidevo-cli: unknown option '-x'\nTry 'dozidevo-cli --help'.\n";
    const struct {
        const char* Settings;
        std::string Expected;
    } Cases[] = {
        {"LANGUAGE=de", German},
        // The usual desktop session, whether or not de_DE is generated here.
        {"LANG=de_DE.UTF-8", German},
        {"LC_MESSAGES=de_DE.UTF-8 LANG=C.UTF-8", German},
        {"LANG=C.UTF-8 LANGUAGE=de", German},
        {"LANGUAGE=fr:de", "dozidevo-cli: option inconnue « -x »\nEssayez « dozidevo-cli --help ».\n"},
        {"LANGUAGE=xx:ru", "dozidevo-cli: неизвестный параметр «-x»\nПопробуйте «dozidevo-cli --help».\n"},
        {"LANG=pt_BR.UTF-8", "dozidevo-cli: opção desconhecida \"-x\"\nExperimente \"dozidevo-cli --help\".\n"},
        {"LANGUAGE=zh_CN", "dozidevo-cli: 未知选项“-x”\n请尝试“dozidevo-cli --help”。\n"},
        // A script's LC_ALL=C asks for the texts as written.
        {"LC_ALL=C LANGUAGE=de", English},
        {"LC_MESSAGES=POSIX LANGUAGE=de", English},
        // English first: no catalog after it wins.
        {"LANGUAGE=en_GB:de", English},
        {"LANG=en_US.UTF-8", English},
        {"", English},
    };
    for (const auto& Case : Cases) {
        const CliResult R = RunCli(Dir, "-x", "", "", Environment(Case.Settings));
        EXPECT_EQ(R.Exit, 2) << Case.Settings;
        EXPECT_EQ(R.Err, Case.Expected) << Case.Settings;
    }
}

TEST(CliLanguage, MessagesAndHelpInGerman)
{
    TempDir Dir;
    CliResult R = RunCli(Dir, Quoted(Dir / "missing.7z"), "", "", Environment("LANGUAGE=de"));
    EXPECT_EQ(R.Exit, 2);
    EXPECT_EQ(R.Err, "dozidevo-cli: Es braucht eine echte Datei und einen echten Ordner.\n"
                     "dozidevo-cli: ARCHIVE „" + (Dir / "missing.7z") + "“ ist keine vorhandene reguläre Datei.\n");

    R = RunCli(Dir, "--help", "", "", Environment("LANGUAGE=de"));
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Out.substr(0, R.Out.find('\n') + 1), "Aufruf: dozidevo-cli [Optionen] ARCHIVE [TARGET]\n");
    EXPECT_NE(R.Out.find("\nOptionen:\n  -p, --password PASSWORD  das Passwort des Archivs."), std::string::npos)
        << R.Out;
    EXPECT_NE(R.Out.find("\nRückgabewert:\n  0  das Archiv wurde entpackt"), std::string::npos) << R.Out;
    EXPECT_EQ(R.Out.find("Usage"), std::string::npos);
}

// The listing for programs is the same document in every language, its
// error text included; the names are read the same way.
TEST(CliLanguage, JsonListingIsTheSameInEveryLanguage)
{
    TempDir Dir;
    WriteFile(Dir / "source/Отчёт.txt", BinaryBytes(100000));
    WriteFile(Dir / "source/b.txt", "b");
    MustRun("tar -cf - Отчёт.txt b.txt | gzip -1 > ../x.tar.gz", Dir / "source");
    // Cut short inside the compressed stream: the listing ends with damage.
    MustRun("head -c 50000 x.tar.gz > cut.tar.gz", Dir.Path().string());
    for (const char* Archive : {"x.tar.gz", "cut.tar.gz"}) {
        const CliResult English = RunCli(Dir, "-l --json " + Quoted(Dir / Archive), "", "", Environment("LANG=C.UTF-8"));
        ASSERT_NE(English.Out.find("{\"path\":\"Отчёт.txt\""), std::string::npos) << English.Out;
        if (std::string(Archive) == "cut.tar.gz") {
            ASSERT_NE(English.Out.find("\"error\":\"Data error in the archive\"}"), std::string::npos) << English.Out;
        }
        for (const char* Settings : {"LANG=C.UTF-8 LANGUAGE=de", "LANG=C.UTF-8 LC_MESSAGES=ru_RU.UTF-8 LANGUAGE=ru"}) {
            const CliResult Other = RunCli(Dir, "-l --json " + Quoted(Dir / Archive), "", "", Environment(Settings));
            EXPECT_EQ(Other.Exit, English.Exit) << Archive << " " << Settings;
            EXPECT_EQ(Other.Out, English.Out) << Archive << " " << Settings;
            EXPECT_EQ(Other.Err, English.Err) << Archive << " " << Settings;
        }
    }
}

}  // namespace
}  // namespace dz
