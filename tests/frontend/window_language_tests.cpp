// SPDX-License-Identifier: LGPL-2.1-or-later
// The window in the user's language: its own texts from the catalogs, the
// outcome the unpack road reports, and Qt's own dialogs from Qt's
// translations, chosen by LANGUAGE alone (no German locale need exist).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "frontend/main_window.h"
#include "frontend/qt_translation.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"
#include "support/test_support.h"

namespace dz {
namespace {

using namespace dz::test;

// Drives the main window under German settings and compares the texts it shows with exact German
// strings. The global environment sets the language variables, creates the one QApplication and
// installs the translations before the first test runs. Each test then builds its own
// TQuietWindow, which collects messages in a list where the tests can read them.
class TGermanWindow : public ::testing::Environment {
public:
    // The variables must be set before QApplication and the locale calls read them.
    // QT_QPA_PLATFORM is set without overwriting, so a platform chosen by the caller stands. LANG
    // and LANGUAGE are forced.
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // What a German user's session may have: LANGUAGE, no locale of
        // that language generated.
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C.UTF-8", 1);
        ::setenv("LANGUAGE", "de", 1);
        // QApplication keeps references to the count and the argument array, so both must outlive
        // this function.
        static int Argc = 1;
        static char Name[] = "window_language_tests";
        static char* Argv[] = {Name, nullptr};
        Application = new QApplication(Argc, Argv);
        UseUtf8CharacterLocale();
        SetUpWindowTranslation();
    }
    void TearDown() override { delete Application; }

private:
    QApplication* Application = nullptr;
};
// googletest takes ownership of the environment. Registering happens during static initialization,
// but SetUp waits until the tests are run.
[[maybe_unused]] const auto* const GermanWindow = ::testing::AddGlobalTestEnvironment(new TGermanWindow);

class TQuietWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    QStringList Boxes;

protected:
    // Keeps the text and drops the icon, so a test can count the messages that a click raised.
    void ShowMessage(const QString& Text, QMessageBox::Icon) override { Boxes << Text; }
    void Notify(const QString&, const QString&) override {}
};

TEST(WindowLanguage, ControlsAreGerman)
{
    TQuietWindow Window({"dozidevo"});
    EXPECT_EQ(Window.btnUnPack->text(), "&Entpacken");
    EXPECT_EQ(Window.btnUnPack->toolTip(), "Jetzt entpacken");
    EXPECT_EQ(Window.btnExit->text(), "Be&enden");
    EXPECT_EQ(Window.Label1->text(), "&Archiv...");
    EXPECT_EQ(Window.Label2->text(), "&Zielordner...");
    EXPECT_EQ(Window.Label4->text(), ".7z  .rar  .zip  .cab  .iso .msi .exe .tar .gzip .rpm .deb .arj und mehr. "
                                     "Einfach ausprobieren.");
    EXPECT_EQ(Window.Edit1->accessibleName(), "Archiv");
}

TEST(WindowLanguage, AFieldToMendIsNamedInGerman)
{
    TQuietWindow Window({"dozidevo"});
    // Edit1 is still empty, so the click is refused at once and the message can be read without
    // waiting for events.
    Window.btnUnPack->click();
    ASSERT_EQ(Window.Boxes.size(), 1);
    EXPECT_EQ(Window.Boxes.front().toStdString(),
              "Es braucht eine echte Datei und einen echten Ordner.\rDas Feld „Archiv...“ ist leer.");
}

TEST(WindowLanguage, ARunEndsWithAGermanPanel)
{
    TempDir Dir;
    WriteFile(Dir / "source/a.txt", "a");
    WriteFile(Dir / "source/b.txt", "b");
    MustRun("7z a -bso0 -bsp0 ../x.7z a.txt b.txt", Dir / "source");
    fs::create_directories(Dir / "target");
    TQuietWindow Window({"dozidevo"});
    Window.Edit1->setText(QString::fromStdString(Dir / "x.7z"));
    Window.Edit2->setText(QString::fromStdString(Dir / "target"));
    Window.btnUnPack->click();
    // Extraction goes on after click() returns. The wait keeps processing events until the button
    // has its idle text again and the archive is released, for at most 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Window.btnUnPack->text() == "&Entpacken" && Window.CurrentArchive == nullptr; }, 60000));
    EXPECT_TRUE(Window.Boxes.isEmpty()) << Window.Boxes.join('\n').toStdString();
    // The two entries land in a folder named after the archive, so x.7z gives target/x.
    EXPECT_EQ(Window.LabelOutcome->accessibleName(),
              QString::fromStdString("2 Einträge entpackt nach " + (Dir / "target/x")));
    EXPECT_EQ(Window.LabelOutcomeLinks->text(), "<a href=\"open\">Ordner öffnen</a>");
}

TEST(WindowLanguage, QtsFileDialogIsGerman)
{
    TQuietWindow Window({"dozidevo"});
    // Declared after Window and so destroyed before it, which prevents a double delete should the
    // window be the dialog's parent.
    const std::unique_ptr<QFileDialog> Dialog(Window.MakeFolderDialog(QDir::tempPath()));
    EXPECT_EQ(Dialog->windowTitle().toStdString(), "Einen Zielordner wählen, dann auf OK klicken.");
    // Qt's own words, from Qt's German translation.
    EXPECT_EQ(Dialog->labelText(QFileDialog::LookIn).toStdString(), "Suchen in:");
    auto* Buttons = Dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(Buttons, nullptr);
    ASSERT_NE(Buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(Buttons->button(QDialogButtonBox::Cancel)->text().toStdString(), "Abbrechen");
}

}  // namespace
}  // namespace dz
