// SPDX-License-Identifier: LGPL-2.1-or-later
// The window driven as a user drives it (clicks, keys, drops, the system
// menu, the command line) on Qt's offscreen platform. Message boxes and
// dialogs are captured through the window's hooks instead of being shown;
// archives are made with the 7z tool at test time.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QThreadPool>
#include <QTimer>
#include <QPointer>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "frontend/thread_hand_over.h"
#include "frontend/extract_here.h"
#include "frontend/main_window.h"
#include "frontend/password_dialog.h"
#include "unpack/unpack_request.h"
#include "platform/text_conversion.h"
#include "support/test_support.h"

namespace dz {
namespace {

using namespace dz::test;

// One application for every test of this program, made when the tests run
// (not when they are only listed).
class TQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int Argc = 1;
        static char Name[] = "main_window_tests";
        static char* Argv[] = {Name, nullptr};
        Application = new QApplication(Argc, Argv);
        UseUtf8CharacterLocale();
#ifdef DOZIDEVO_THREAD_SANITIZER
        // Qt's pool threads share image work among themselves with locks in
        // Qt's compiled code, which the race checker cannot see; one pool
        // thread has nobody to race with. Our own threads stay checked.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
#endif
    }
    void TearDown() override { delete Application; }

private:
    QApplication* Application = nullptr;
};
[[maybe_unused]] const auto* const QtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

struct TBox {
    QString Text;
    QMessageBox::Icon Icon;
    // The window's state when the box came up.
    bool Running;
    bool HoldsArchive;
    size_t MovesBefore;
};

// The window with its boxes and dialogs captured.
class TTestWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;

    std::vector<TBox> Boxes;
    std::vector<std::pair<QString, QString>> Notifications;
    std::vector<QPoint> Moves;
    bool LibraryThere = true;
    QString FileAnswer;
    QString FolderAnswer;
    QStringList FileStarts;
    QStringList FolderStarts;

    bool Running() const { return btnUnPack->text() == "&Cancel"; }

protected:
    void ShowMessage(const QString& Text, QMessageBox::Icon Icon) override
    {
        Boxes.push_back({Text, Icon, Running(), CurrentArchive != nullptr, Moves.size()});
    }
    QString AskArchiveFile(const QString& StartFolder) override
    {
        FileStarts << StartFolder;
        return FileAnswer;
    }
    QString AskTargetFolder(const QString& StartFolder) override
    {
        FolderStarts << StartFolder;
        return FolderAnswer;
    }
    bool LibraryPresent() const override { return LibraryThere; }
    void Notify(const QString& Summary, const QString& Body) override { Notifications.emplace_back(Summary, Body); }
    void moveEvent(QMoveEvent* Event) override
    {
        Moves.push_back(pos());
        TfrmMain::moveEvent(Event);
    }
};

QString Q(const std::string& Text)
{
    return QString::fromStdString(Text);
}

// Lets queued calls run until the window is idle again; false if it is not
// idle after a very long while (a hung extraction).
bool WaitUntilIdle(TTestWindow& Window)
{
    QElapsedTimer Clock;
    Clock.start();
    while (Window.Running() || Window.CurrentArchive != nullptr) {
        if (Clock.elapsed() > 300000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // The worker deletes itself once its thread has ended.
    QCoreApplication::processEvents();
    return true;
}

void ExpectIdle(TTestWindow& Window)
{
    EXPECT_EQ(Window.btnUnPack->text(), "&UnPack");
    EXPECT_EQ(Window.btnUnPack->toolTip(), "UnPack now");
    for (QWidget* Control : std::vector<QWidget*>{Window.btnExit, Window.btnGetFile, Window.btnGetFolder,
                                                  Window.btnUnPack, Window.Edit1, Window.Edit2, Window.Edit3})
        EXPECT_TRUE(Control->isEnabled()) << Control->objectName().toStdString();
    EXPECT_TRUE(Window.CloseCommand->isEnabled());
    EXPECT_FALSE(Window.CancelRequested);
    EXPECT_EQ(Window.CurrentArchive, nullptr);
}

void ExpectRunning(TTestWindow& Window)
{
    EXPECT_EQ(Window.btnUnPack->text(), "&Cancel");
    EXPECT_EQ(Window.btnUnPack->toolTip(), "Cancel extraction");
    EXPECT_TRUE(Window.btnUnPack->isEnabled());
    for (QWidget* Control : std::vector<QWidget*>{Window.btnExit, Window.btnGetFile, Window.btnGetFolder,
                                                  Window.Edit1, Window.Edit2, Window.Edit3})
        EXPECT_FALSE(Control->isEnabled()) << Control->objectName().toStdString();
    EXPECT_FALSE(Window.CloseCommand->isEnabled());
}

// An archive of the sample tree, made by the 7z tool; Options go to 7z.
std::string MakeSample7z(const TempDir& Dir, const std::string& Name, const std::string& Options = {})
{
    MakeSampleTree(Dir / "source");
    MustRun("7z a -bso0 -bsp0 " + Options + " '" + (Dir / Name) + "' *", Dir / "source");
    return Dir / Name;
}

// An archive that takes a while to extract: stored, several large files.
// Stored by default: a copy, quick to unpack. Compressed (-mx=1), its random
// bytes take the decoder a second or more, time enough for a click.
std::string MakeLargeArchive(const TempDir& Dir, const std::string& Level = "-mx=0")
{
    fs::create_directories(Dir / "large");
    for (int I = 0; I < 8; ++I)
        MustRun("head -c 8M /dev/urandom > part" + std::to_string(I) + ".bin", Dir / "large");
    MustRun("7z a -bso0 -bsp0 " + Level + " '" + (Dir / "large.7z") + "' *", Dir / "large");
    return Dir / "large.7z";
}

uintmax_t BytesBelow(const std::string& Folder)
{
    uintmax_t Total = 0;
    if (!fs::exists(Folder))
        return 0;
    for (const auto& Entry : fs::recursive_directory_iterator(Folder))
        if (Entry.is_regular_file())
            Total += Entry.file_size();
    return Total;
}

void Drop(TfrmMain& Window, const QList<QUrl>& Urls, bool* Entered = nullptr)
{
    QMimeData Data;
    Data.setUrls(Urls);
    QDragEnterEvent Enter(QPoint(100, 60), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Window, &Enter);
    if (Entered != nullptr)
        *Entered = Enter.isAccepted();
    QDropEvent Dropped(QPointF(100, 60), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Window, &Dropped);
}

QList<QUrl> Urls(const std::vector<std::string>& Paths)
{
    QList<QUrl> Out;
    for (const auto& Path : Paths)
        Out << QUrl::fromLocalFile(Q(Path));
    return Out;
}

// The home folder of a test: HOME points into a test folder meanwhile.
class THome {
public:
    THome() : Saved(qgetenv("HOME")) { qputenv("HOME", QByteArray::fromStdString(Dir.Path().string())); }
    ~THome() { qputenv("HOME", Saved); }
    std::string operator/(const std::string& Name) const { return Dir / Name; }
    QString Path() const { return Q(Dir.Path().string()); }

private:
    TempDir Dir;
    QByteArray Saved;
};

// What the panel under the buttons says after a run: its line and its links.
QString PanelLine(const TfrmMain& Window)
{
    return Window.LabelOutcome->isVisibleTo(Window.Panel1) ? Window.LabelOutcome->toolTip() : QString();
}

QString PanelLinks(const TfrmMain& Window)
{
    return Window.LabelOutcomeLinks->isVisibleTo(Window.Panel1) ? Window.LabelOutcomeLinks->text() : QString();
}

// Collects the URLs the window asks the desktop to open.
class TUrlCatcher : public QObject {
    Q_OBJECT

public:
    TUrlCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~TUrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> Opened;

public slots:
    void Open(const QUrl& Url) { Opened << Url; }
};

// The platform's double-click interval, set for a test.
class TDoubleClickInterval {
public:
    explicit TDoubleClickInterval(int Milliseconds) : Saved(QGuiApplication::styleHints()->mouseDoubleClickInterval())
    {
        Set(Milliseconds);
    }
    ~TDoubleClickInterval() { Set(Saved); }
    static void Set(int Milliseconds) { QGuiApplication::styleHints()->setMouseDoubleClickInterval(Milliseconds); }

private:
    int Saved;
};

// --- Layout -----------------------------------------------------------------

struct TControlCase {
    const char* Name;
    QRect Geometry;
    const char* Text;
    const char* Hint;
};

TEST(MainWindowLayout, ControlsHaveTheirPlacesTextsAndHints)
{
    TTestWindow Window;
    const std::vector<TControlCase> Cases = {
        {"Label1", {26, 9, 79, 13}, "&File to UnPack...", ""},
        {"Edit1", {26, 26, 423, 21}, "", "Drop the archive here"},
        {"btnGetFile", {462, 24, 75, 25}, "&Get File...", "Find an archive"},
        {"Label2", {26, 71, 114, 13}, "&Target folder for files...", ""},
        {"Edit2", {26, 87, 423, 21}, "", "Drop a folder here"},
        {"btnGetFolder", {464, 85, 75, 25}, "Get F&older...", "Find a target folder"},
        {"Label5", {28, 124, 106, 13}, "&Password if needed...", ""},
        {"Edit3", {28, 140, 221, 21}, "", "Leave blank if unsure"},
        {"btnUnPack", {319, 135, 75, 25}, "&UnPack", "UnPack now"},
        {"btnExit", {464, 135, 75, 25}, "E&xit", "Just quit"},
        {"Panel1", {0, 169, 558, 44}, "", ""},
        {"Label3", {8, 5, 84, 13}, "Supported types:", ""},
        {"Label4", {8, 19, 490, 13},
         ".7z  .rar  .zip  .cab  .iso .msi .exe .tar .gzip .rpm .deb .arj and more. Just try some and see if it works.",
         ""},
        {"ProgressBar1", {0, 213, 558, 17}, "", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto* Control = Window.findChild<QWidget*>(Case.Name);
        ASSERT_NE(Control, nullptr);
        EXPECT_EQ(Control->geometry(), Case.Geometry);
        EXPECT_EQ(Control->toolTip(), Case.Hint);
        QString Text;
        int Room = Control->width();
        if (auto* Label = qobject_cast<QLabel*>(Control))
            Text = Label->text();
        if (auto* Edit = qobject_cast<QLineEdit*>(Control))
            Text = Edit->text();
        if (auto* Button = qobject_cast<QPushButton*>(Control)) {
            Text = Button->text();
            Room -= 8;  // the button's frame
        }
        EXPECT_EQ(Text, Case.Text);
        // The mnemonic's mark is drawn as the underline of its letter.
        EXPECT_LE(Control->fontMetrics().horizontalAdvance(QString(Text).remove('&')), Room)
            << "the text does not fit";
        EXPECT_LE(Control->fontMetrics().height(), Control->height() + 2) << "the text is too high";
    }
    EXPECT_EQ(Window.Label3->parentWidget(), Window.Panel1);
    EXPECT_EQ(Window.Label4->parentWidget(), Window.Panel1);
    // "Cancel" must fit where "UnPack" stands.
    EXPECT_LE(Window.btnUnPack->fontMetrics().horizontalAdvance("Cancel"), Window.btnUnPack->width() - 8);
}

TEST(MainWindowLayout, WindowIsFixedOnTopCentredWithDefaultButtonAndMaskedPassword)
{
    TTestWindow Window;
    EXPECT_EQ(Window.windowTitle(), "Dozidevo");
    EXPECT_EQ(Window.size(), QSize(558, 230));
    EXPECT_EQ(Window.minimumSize(), Window.maximumSize());
    const Qt::WindowFlags Flags = Window.windowFlags();
    EXPECT_TRUE(Flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(Flags & Qt::WindowMaximizeButtonHint);
    const QPoint OffCentre =
        Window.geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE(OffCentre.manhattanLength(), 2);
    EXPECT_TRUE(Window.btnUnPack->isDefault());
    EXPECT_EQ(Window.Edit3->echoMode(), QLineEdit::Password);
    // The theme's note colours, pale yellow in a light theme.
    EXPECT_EQ(Window.Panel1->backgroundRole(), QPalette::ToolTipBase);
    EXPECT_EQ(Window.Label3->foregroundRole(), QPalette::ToolTipText);
    EXPECT_TRUE(Window.Panel1->autoFillBackground());
    EXPECT_EQ(Window.ProgressBar1->minimum(), 0);
    EXPECT_EQ(Window.ProgressBar1->value(), 0);
    EXPECT_FALSE(Window.ProgressBar1->isTextVisible());
    // The icon's pictures at every size the desktop asks for.
    EXPECT_EQ(Window.windowIcon().availableSizes(),
              (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
    ExpectIdle(Window);

    // Tab visits the controls in this order, from Edit1 round to Edit1.
    std::vector<QString> Order;
    QWidget* Control = Window.Edit1;
    do {
        // Tab skips what is hidden (the links of a run's outcome, until a run ends).
        if ((Control->focusPolicy() & Qt::TabFocus) && Control->isVisibleTo(&Window))
            Order.push_back(Control->objectName());
        Control = Control->nextInFocusChain();
    } while (Control != Window.Edit1);
    EXPECT_EQ(Order, (std::vector<QString>{"Edit1", "btnGetFile", "Edit2", "btnGetFolder", "Edit3", "btnUnPack",
                                           "btnExit"}));
}

// --- For every user -------------------------------------------------------

// Every accessible object below Root, by its object's name.
void CollectAccessible(QAccessibleInterface* Root, std::map<QString, QAccessibleInterface*>& Found)
{
    for (int I = 0; I < Root->childCount(); ++I) {
        QAccessibleInterface* Child = Root->child(I);
        if (Child == nullptr)
            continue;
        if (Child->object() != nullptr && !Child->object()->objectName().isEmpty())
            Found[Child->object()->objectName()] = Child;
        CollectAccessible(Child, Found);
    }
}

// What a screen reader finds in the window: every control named and
// described, the labels naming their fields, the bar saying what it shows,
// and the panel's outcome announced as an alert named by its whole text.
TEST(MainWindowAccessibility, TheAccessibleTreeNamesAndDescribesEveryControl)
{
    TempDir Dir;
    const std::string Archive = MakeSample7z(Dir, "sample.7z");
    TTestWindow Window({"dozidevo", Q(Archive)});
    Window.show();
    std::map<QString, QAccessibleInterface*> Tree;
    CollectAccessible(QAccessible::queryAccessibleInterface(&Window), Tree);

    const struct {
        const char* Object;
        QAccessible::Role Role;
        const char* Name;
        const char* Description;
    } Cases[] = {
        {"Edit1", QAccessible::EditableText, "File to UnPack", "Drop the archive here"},
        {"Edit2", QAccessible::EditableText, "Target folder for files", "Drop a folder here"},
        {"Edit3", QAccessible::EditableText, "Password if needed", "Leave blank if unsure"},
        {"btnGetFile", QAccessible::Button, "Get File...", "Find an archive"},
        {"btnGetFolder", QAccessible::Button, "Get Folder...", "Find a target folder"},
        {"btnUnPack", QAccessible::Button, "UnPack", "UnPack now"},
        {"btnExit", QAccessible::Button, "Exit", "Just quit"},
        {"ProgressBar1", QAccessible::ProgressBar, "Unpacking progress",
         "How much of the archive is unpacked, in percent"},
        {"Panel1", QAccessible::Border, "Outcome", "What the last run did, until the next action"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Object);
        ASSERT_EQ(Tree.count(Case.Object), 1u);
        QAccessibleInterface* Control = Tree[Case.Object];
        EXPECT_EQ(Control->role(), Case.Role);
        EXPECT_EQ(Control->text(QAccessible::Name), Case.Name);
        EXPECT_EQ(Control->text(QAccessible::Description), Case.Description);
    }
    // The labels lead to their fields, by their mnemonic too.
    EXPECT_EQ(Window.Label1->buddy(), Window.Edit1);
    EXPECT_EQ(Window.Label2->buddy(), Window.Edit2);
    EXPECT_EQ(Window.Label5->buddy(), Window.Edit3);
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    Window.btnExit->setFocus();
    QTest::keyClick(&Window, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Window.Edit2);
    QTest::keyClick(&Window, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Window.Edit3);

    // The end of a run is announced: the outcome line is an alert (shown
    // when the run ends) whose name is the whole line, not its shortened
    // picture. (The offscreen platform has no accessibility bridge to
    // watch the events themselves reach.)
    QTest::keyClick(&Window, Qt::Key_Return);
    ASSERT_TRUE(WaitUntilIdle(Window));
    const QString Outcome = Q("Unpacked 11 items into " + Dir / "sample");
    ASSERT_EQ(PanelLine(Window), Outcome);
    QAccessibleInterface* Line = QAccessible::queryAccessibleInterface(Window.LabelOutcome);
    ASSERT_NE(Line, nullptr);
    EXPECT_EQ(Line->role(), QAccessible::AlertMessage);
    EXPECT_EQ(Line->text(QAccessible::Name), Outcome);
    EXPECT_TRUE(Window.LabelOutcome->isVisible());
}

// Tells a window what a running application tells every window when the
// desktop's settings change (a test runs no event loop of the application).
void SendApplicationChange(QWidget& Window, QEvent::Type Type)
{
    QEvent Change(Type);
    QApplication::sendEvent(&Window, &Change);
}

// The application font as a desktop sets it, for a test; the windows given
// are told at once, and again when it is put back.
class TDesktopFont {
public:
    explicit TDesktopFont(double Points, std::vector<QWidget*> AWindows = {})
        : Saved(QApplication::font()), Windows(std::move(AWindows))
    {
        QFont Font = Saved;
        Font.setPointSizeF(Points);
        QApplication::setFont(Font);
        for (QWidget* Window : Windows)
            SendApplicationChange(*Window, QEvent::ApplicationFontChange);
    }
    ~TDesktopFont()
    {
        QApplication::setFont(Saved);
        for (QWidget* Window : Windows)
            SendApplicationChange(*Window, QEvent::ApplicationFontChange);
    }

private:
    QFont Saved;
    std::vector<QWidget*> Windows;
};

// A larger desktop font makes the window, its controls and its texts grow
// in proportion, at the start and when the desktop changes it meanwhile.
TEST(MainWindowAccessibility, TheLayoutFollowsTheDesktopFontSize)
{
    int UsualLabelPixels = 0;
    const auto ExpectScaled = [&UsualLabelPixels](TTestWindow& Window, double Scale) {
        EXPECT_EQ(Window.LayoutScale, Scale);
        EXPECT_EQ(Window.size(), QSize(qRound(558 * Scale), qRound(230 * Scale)));
        EXPECT_EQ(Window.minimumSize(), Window.maximumSize());
        EXPECT_EQ(Window.Edit1->geometry(), QRect(qRound(26 * Scale), qRound(26 * Scale),
                                                  qRound(449 * Scale) - qRound(26 * Scale),
                                                  qRound(47 * Scale) - qRound(26 * Scale)));
        EXPECT_EQ(Window.Label4->geometry().right() + 1, qRound(498 * Scale));
        EXPECT_EQ(Window.ProgressBar1->geometry().bottom() + 1, Window.height());
        // The labels' texts shrink to fit their places as at the usual size
        // (a pixel or two apart: glyphs do not grow exactly in proportion).
        EXPECT_NEAR(Window.Label1->font().pixelSize(), UsualLabelPixels * Scale, 2.0);
        EXPECT_EQ(Window.Edit1->font().pixelSize(), qRound(12 * Scale));
        for (QPushButton* Button : {Window.btnGetFile, Window.btnGetFolder, Window.btnUnPack, Window.btnExit})
            EXPECT_LE(Button->fontMetrics().horizontalAdvance(Button->text().remove('&')), Button->width() - 8);
    };
    const double Usual = TTestWindow::LayoutScaleFor(QApplication::font());
    ASSERT_EQ(Usual, 1.0) << "the test platform's font is already larger than the layout's";
    UsualLabelPixels = TTestWindow().Label1->font().pixelSize();
    EXPECT_GE(UsualLabelPixels, 9);
    {
        TDesktopFont Large(20);
        const double Scale = TTestWindow::LayoutScaleFor(QApplication::font());
        EXPECT_GT(Scale, 1.9);
        TTestWindow Window;
        ExpectScaled(Window, Scale);
    }
    TTestWindow Window;
    ExpectScaled(Window, 1.0);
    {
        TDesktopFont Large(16, {&Window});
        ExpectScaled(Window, TTestWindow::LayoutScaleFor(QApplication::font()));
        EXPECT_GT(Window.LayoutScale, 1.5);
    }
    ExpectScaled(Window, 1.0);
}

// The application palette as a dark theme sets it, for a test; the window
// given is told at once, and again when it is put back.
class TDarkPalette {
public:
    explicit TDarkPalette(QWidget& AWindow) : Saved(QApplication::palette()), Window(AWindow)
    {
        QPalette Dark;
        Dark.setColor(QPalette::Window, QColor(0x2a, 0x2a, 0x2a));
        Dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        Dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        Dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        Dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
        Dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
        Dark.setColor(QPalette::ToolTipBase, QColor(0x3b, 0x3b, 0x30));
        Dark.setColor(QPalette::ToolTipText, QColor(0xf0, 0xf0, 0xe0));
        // A link colour made for light backgrounds.
        Dark.setColor(QPalette::Link, QColor(0x1a, 0x3d, 0x8f));
        QApplication::setPalette(Dark);
        SendApplicationChange(Window, QEvent::ApplicationPaletteChange);
    }
    ~TDarkPalette()
    {
        QApplication::setPalette(Saved);
        SendApplicationChange(Window, QEvent::ApplicationPaletteChange);
    }

private:
    QPalette Saved;
    QWidget& Window;
};

QColor PanelPixel(TfrmMain& Window)
{
    // Inside the frame, left of the texts.
    return Window.Panel1->grab().toImage().pixelColor(3, Window.Panel1->height() / 2);
}

// The panel takes the theme's note colours: a dark theme gives a dark panel
// with light text, and links readable on it.
TEST(MainWindowAccessibility, ThePanelStaysReadableInADarkTheme)
{
    TTestWindow Light;
    const QColor LightBack = QApplication::palette().color(QPalette::ToolTipBase);
    EXPECT_EQ(PanelPixel(Light), LightBack);
    EXPECT_GT(LightBack.lightness(), 200) << "a pale panel in a light theme";
    {
        TDarkPalette Dark(Light);
        for (TTestWindow* Window : {&Light, new TTestWindow}) {
            EXPECT_EQ(PanelPixel(*Window), QColor(0x3b, 0x3b, 0x30));
            for (QLabel* Label : {Window->Label3, Window->Label4, Window->LabelOutcome, Window->LabelOutcomeLinks}) {
                const QColor Text = Label->palette().color(Label->foregroundRole());
                EXPECT_EQ(Text, QColor(0xf0, 0xf0, 0xe0)) << Label->objectName().toStdString();
            }
            // The theme's link colour would be dark blue on dark grey.
            const QColor Link = Window->LabelOutcomeLinks->palette().color(QPalette::Link);
            EXPECT_EQ(Link, QColor(0xf0, 0xf0, 0xe0));
            EXPECT_GE(TextContrast(Link, QColor(0x3b, 0x3b, 0x30)), 4.5);
            if (Window != &Light)
                delete Window;
        }
    }
    EXPECT_EQ(PanelPixel(Light), LightBack);
    // A readable theme link colour is kept.
    EXPECT_EQ(Light.LabelOutcomeLinks->palette().color(QPalette::Link), QApplication::palette().color(QPalette::Link));
}

// --- The checks of a click, in their order --------------------------------

struct TCheckCase {
    const char* What;
    bool Library;
    const char* Archive;  // relative to the test folder; "" for empty
    const char* Target;
    bool LibraryText;  // else "Need a real file and a real folder." and this line
    const char* SecondLine;
};

TEST(MainWindowClick, ChecksRunInOrderAndLeaveTheWindowIdle)
{
    TempDir Dir;
    WriteFile(Dir / "a.zip", "not looked at");
    fs::create_directories(Dir / "out");
    const char* const ArchiveEmpty = "The \"File to UnPack...\" field is empty.";
    const char* const ArchiveWrong = "The \"File to UnPack...\" field names no existing file.";
    const char* const TargetEmpty = "The \"Target folder for files...\" field is empty.";
    const char* const TargetWrong = "The \"Target folder for files...\" field names no existing folder.";
    const std::vector<TCheckCase> Cases = {
        {"library missing, good request", false, "a.zip", "out", true, ""},
        {"library missing, empty fields", false, "", "", true, ""},
        {"library missing, folder as archive", false, "out", "out", true, ""},
        {"empty fields", true, "", "", false, ArchiveEmpty},
        {"folder as archive", true, "out", "out", false, ArchiveWrong},
        {"missing archive", true, "gone.zip", "out", false, ArchiveWrong},
        {"missing archive, missing target", true, "gone.zip", "gone", false, ArchiveWrong},
        {"empty target", true, "a.zip", "", false, TargetEmpty},
        {"missing target", true, "a.zip", "gone", false, TargetWrong},
        {"file as target", true, "a.zip", "a.zip", false, TargetWrong},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TTestWindow Window;
        Window.LibraryThere = Case.Library;
        Window.Edit1->setText(*Case.Archive ? Q(Dir / Case.Archive) : QString());
        // An archive in the archive field fills an empty target: empty it again.
        Window.Edit2->setText(*Case.Target ? Q(Dir / Case.Target) : QString());
        QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
        ASSERT_EQ(Window.Boxes.size(), 1u);
        if (Case.LibraryText) {
            EXPECT_EQ(Window.Boxes[0].Text, Q(LibraryMissingText()));
            EXPECT_EQ(Window.Boxes[0].Icon, QMessageBox::Critical);
        } else {
            EXPECT_EQ(Window.Boxes[0].Text, QString("Need a real file and a real folder.\r") + Case.SecondLine);
            EXPECT_EQ(Window.Boxes[0].Icon, QMessageBox::Information);
        }
        EXPECT_TRUE(Window.Moves.empty());
        ExpectIdle(Window);
    }
}

TEST(MainWindowClick, EnterPressesUnPack)
{
    TTestWindow Window;
    QTest::keyClick(Window.Edit1, Qt::Key_Return);
    ASSERT_EQ(Window.Boxes.size(), 1u);
    EXPECT_TRUE(Window.Boxes[0].Text.startsWith("Need a real file and a real folder.\r"));
}

// A class that knows the archive but refuses it says why, under the open
// failure.
TEST(MainWindowClick, ArchiveRefusedForAMissingVolumeNamesIt)
{
    const std::filesystem::path Fixtures = DOZIDEVO_RAR_FIXTURES;
    if (!std::filesystem::exists(Fixtures))
        FAIL() << "no RAR fixtures at " << Fixtures;
    TempDir Dir;
    for (const char* Volume : {"rar_multivolume_single_file.part2.rar", "rar_multivolume_single_file.part3.rar"})
        WriteFile(Dir / Volume, ReadFile((Fixtures / Volume).string()));
    TTestWindow Window;
    Window.Edit1->setText(Q(Dir / "rar_multivolume_single_file.part2.rar"));
    Window.Edit2->setText(Q(Dir.Path().string()));
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    QCoreApplication::processEvents();

    ASSERT_EQ(Window.Boxes.size(), 1u);
    EXPECT_EQ(Window.Boxes[0].Text,
              "ayeeee...puked on that one...no extraction...\rMissing volume: rar_multivolume_single_file.part1.rar");
    EXPECT_EQ(Window.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_FALSE(Window.Boxes[0].HoldsArchive);
}

TEST(MainWindowClick, FileMatchingNoMaskShakesTheWindowThenFails)
{
    TempDir Dir;
    WriteFile(Dir / "notes.txt", "just text\n");
    TTestWindow Window;
    Window.show();
    QCoreApplication::processEvents();
    const QPoint Start = Window.pos();
    Window.Moves.clear();
    Window.Edit1->setText(Q(Dir / "notes.txt"));
    Window.Edit2->setText(Q(Dir.Path().string()));
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    QCoreApplication::processEvents();

    ASSERT_EQ(Window.Boxes.size(), 1u);
    EXPECT_EQ(Window.Boxes[0].Text, "ayeeee...puked on that one...no extraction...\rNo format reads this file.");
    EXPECT_EQ(Window.Boxes[0].Icon, QMessageBox::Critical);
    // The shake came first: the window was moved about, 0 to 19 pixels right
    // of and below where it stood, and put back.
    ASSERT_GE(Window.Boxes[0].MovesBefore, 2u);
    for (size_t I = 0; I + 1 < Window.Boxes[0].MovesBefore; ++I) {
        const QPoint Offset = Window.Moves[I] - Start;
        EXPECT_GE(Offset.x(), 0);
        EXPECT_LE(Offset.x(), 19);
        EXPECT_GE(Offset.y(), 0);
        EXPECT_LE(Offset.y(), 19);
    }
    EXPECT_EQ(Window.pos(), Start);
    EXPECT_TRUE(Window.OpenFailed);
    ExpectIdle(Window);
    EXPECT_FALSE(fs::exists(Dir / "notes"));
}

// Runs in a copy of this program beside a 7z.so that is no library (below).
TEST(MainWindowClick, IsolatedUnloadableLibraryNamesTheLoadersReason)
{
    if (std::getenv("DOZIDEVO_ISOLATED") == nullptr)
        GTEST_SKIP() << "runs only in an isolated copy";
    TempDir Dir;
    WriteFile(Dir / "a.txt", "a");
    MustRun("zip -q a.zip a.txt", Dir.Path().string());
    TTestWindow Window;
    Window.Edit1->setText(Q(Dir / "a.zip"));
    Window.Edit2->setText(Q(Dir.Path().string()));
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_EQ(Window.Boxes.size(), 1u);
    EXPECT_EQ(Window.Boxes[0].Text,
              Q("Sevenzip: Failed to load 7z.so\r" + std::string(std::getenv("DOZIDEVO_ISOLATED")) +
                "/7z.so: invalid ELF header"));
    EXPECT_EQ(Window.Boxes[0].Icon, QMessageBox::Critical);
    ExpectIdle(Window);
    EXPECT_FALSE(fs::exists(Dir / "a"));
}

TEST(MainWindowClick, UnloadableLibraryNamesTheLoadersReason)
{
    TempDir Dir;
    const std::string Copy = Dir / "main_window_tests";
    fs::copy_file("/proc/self/exe", Copy);
    fs::permissions(Copy, fs::perms::owner_all);
    WriteFile(Dir / "7z.so", std::string(4096, 'x'));
    int Status = 0;
    const std::string Out =
        Capture("QT_QPA_PLATFORM=offscreen DOZIDEVO_ISOLATED='" + Dir.Path().string() + "' '" + Copy +
                    "' --gtest_filter=MainWindowClick.IsolatedUnloadableLibraryNamesTheLoadersReason 2>&1",
                &Status);
    EXPECT_EQ(Status, 0) << Out;
    EXPECT_NE(Out.find("[  PASSED  ] 1 test"), std::string::npos) << Out;
}

TEST(MainWindowClick, RandomBetweenStaysInItsRange)
{
    struct TCase {
        int A, B, Low, High;
    };
    for (const TCase& Case : std::vector<TCase>{{0, 20, 0, 19}, {120, 100, 100, 119}, {-3, 3, -3, 2}, {7, 7, 7, 7},
                                                 {7, 8, 7, 7}}) {
        SCOPED_TRACE(std::to_string(Case.A) + ", " + std::to_string(Case.B));
        bool SawLow = false;
        bool SawHigh = false;
        for (int I = 0; I < 2000; ++I) {
            const int Value = TfrmMain::RandomBetween(Case.A, Case.B);
            ASSERT_GE(Value, Case.Low);
            ASSERT_LE(Value, Case.High);
            SawLow = SawLow || Value == Case.Low;
            SawHigh = SawHigh || Value == Case.High;
        }
        EXPECT_TRUE(SawLow && SawHigh);
    }
}

// --- Extraction from a click ------------------------------------------------

TEST(MainWindowExtraction, ArchiveFromTheCommandLineAndEnterUnpacksBesideIt)
{
    TempDir Dir;
    const std::string Archive = MakeSample7z(Dir, "sample.7z");
    TTestWindow Window({"dozidevo", Q(Archive)});
    Window.show();
    EXPECT_EQ(Window.Edit2->text(), Q(Dir.Path().string()));
    QTest::keyClick(&Window, Qt::Key_Return);
    ASSERT_TRUE(Window.Boxes.empty()) << Window.Boxes[0].Text.toStdString();
    ExpectRunning(Window);
    ASSERT_TRUE(WaitUntilIdle(Window));

    EXPECT_TRUE(Window.Boxes.empty()) << "a finished extraction opens no box";
    ExpectIdle(Window);
    EXPECT_EQ(Window.ProgressBar1->value(), 0);
    EXPECT_EQ(Snapshot(Dir / "sample"), Snapshot(Dir / "source"));

    // The panel says what happened, and its link opens the folder.
    EXPECT_EQ(PanelLine(Window), Q("Unpacked 11 items into " + Dir / "sample"));
    EXPECT_EQ(PanelLinks(Window), "<a href=\"open\">Open folder</a>");
    EXPECT_FALSE(Window.Label3->isVisibleTo(Window.Panel1));
    TUrlCatcher Desktop;
    emit Window.LabelOutcomeLinks->linkActivated("open");
    EXPECT_EQ(Desktop.Opened, QList<QUrl>{QUrl::fromLocalFile(Q(Dir / "sample"))});
    // The window was the active one: no notification.
    EXPECT_TRUE(Window.Notifications.empty());

    // Until the next action.
    QTest::keyClicks(Window.Edit3, "x");
    EXPECT_EQ(PanelLine(Window), "");
    EXPECT_TRUE(Window.Label3->isVisibleTo(Window.Panel1));
    EXPECT_TRUE(Window.Label4->isVisibleTo(Window.Panel1));
}

// "Open folder" that finds nothing to open the folder with says so in the
// panel, instead of doing nothing at all.
TEST(MainWindowExtraction, OpenFolderThatCannotOpenSaysWhyInThePanel)
{
    TempDir Dir;
    const std::string Archive = MakeSample7z(Dir, "sample.7z");
    TTestWindow Window({"dozidevo", Q(Archive)});
    QTest::keyClick(&Window, Qt::Key_Return);
    ASSERT_TRUE(WaitUntilIdle(Window));
    ASSERT_EQ(PanelLinks(Window), "<a href=\"open\">Open folder</a>");

    fs::create_directories(Dir / "empty-path");
    const QByteArray SavedPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(Dir / "empty-path"));
    emit Window.LabelOutcomeLinks->linkActivated("open");
    qputenv("PATH", SavedPath);
    EXPECT_EQ(PanelLinks(Window), "<a href=\"open\">Open folder</a>&nbsp;&nbsp;&nbsp;"
                                  "Cannot open the folder: xdg-open, which opens it, is not installed.");
    EXPECT_EQ(PanelLine(Window), Q("Unpacked 11 items into " + Dir / "sample"));
    EXPECT_TRUE(Window.Boxes.empty());
}

TEST(MainWindowExtraction, WhileRunningTheWindowStaysOpenAndCancelStopsIt)
{
    TempDir Dir;
    const std::string Archive = MakeLargeArchive(Dir);
    fs::create_directories(Dir / "out");
    WriteFile(Dir / "other.zip", "dropped meanwhile");
    // Every click here is meant: none is the second of a double click.
    TDoubleClickInterval NoDoubleClick(0);
    TTestWindow Window;
    Window.show();
    Window.Edit1->setText(Q(Archive));
    Window.Edit2->setText(Q(Dir / "out"));
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_TRUE(Window.Boxes.empty()) << Window.Boxes[0].Text.toStdString();
    ExpectRunning(Window);

    // No way to close it: Escape, the Exit button's shortcut, the close
    // request of the window manager, the system menu's Close.
    QTest::keyClick(Window.Edit1, Qt::Key_Escape);
    QTest::keyClick(&Window, Qt::Key_Escape);
    EXPECT_FALSE(Window.close());
    Window.SystemCommand(TfrmMain::CommandClose);
    EXPECT_TRUE(Window.isVisible());
    // Help and About answer in every state.
    Window.HelpCommand->trigger();
    Window.AboutCommand->trigger();
    ASSERT_EQ(Window.Boxes.size(), 2u);
    // Drops still fill the fields.
    Drop(Window, Urls({Dir / "other.zip"}));
    EXPECT_EQ(Window.Edit1->text(), Q(Dir / "other.zip"));
    // Without the library a click shows only that, and cancels nothing.
    Window.LibraryThere = false;
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_EQ(Window.Boxes.size(), 3u);
    EXPECT_EQ(Window.Boxes[2].Text, Q(LibraryMissingText()));
    EXPECT_FALSE(Window.CancelRequested);
    Window.LibraryThere = true;

    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_EQ(Window.Boxes.size(), 4u);
    EXPECT_EQ(Window.Boxes[3].Text, "Extraction has been aborted.");
    EXPECT_EQ(Window.Boxes[3].Icon, QMessageBox::Information);
    EXPECT_TRUE(Window.Boxes[3].Running);
    EXPECT_TRUE(Window.CancelRequested);
    ExpectRunning(Window);

    ASSERT_TRUE(WaitUntilIdle(Window));
    EXPECT_EQ(Window.Boxes.size(), 4u) << "a cancelled extraction opens no box more";
    ExpectIdle(Window);
    EXPECT_EQ(Window.ProgressBar1->value(), 0);
    EXPECT_LT(BytesBelow(Dir / "out/large"), 8u * 8 * 1024 * 1024) << "the extraction went on to its end";
    // The panel tells how many items were kept, and where: the parts written
    // whole (the one cut short by the cancel may have been whole already).
    int Whole = 0;
    for (int I = 0; I < 8; ++I)
        Whole += fs::exists(Dir / ("out/large/part" + std::to_string(I) + ".bin")) &&
                 fs::file_size(Dir / ("out/large/part" + std::to_string(I) + ".bin")) == 8u << 20;
    // Nothing whole: no folder is placed, so none is named.
    const QRegularExpressionMatch Kept =
        QRegularExpression("^Extraction has been aborted: (\\d+) items? kept(?: in (.*))?$").match(PanelLine(Window));
    ASSERT_TRUE(Kept.hasMatch()) << PanelLine(Window).toStdString();
    EXPECT_LE(Kept.captured(1).toInt(), Whole);
    EXPECT_GE(Kept.captured(1).toInt(), Whole - 1);
    EXPECT_EQ(Kept.captured(2), Kept.captured(1).toInt() > 0 ? Q(Dir / "out/large") : QString());

    // Idle again: Escape closes.
    QTest::keyClick(Window.Edit1, Qt::Key_Escape);
    EXPECT_FALSE(Window.isVisible());
}

// The second click of a double click on UnPack is no cancel; a click after
// the double-click interval is. Meanwhile the bar shows its percentage.
TEST(MainWindowExtraction, DoubleClickOnUnPackDoesNotCancel)
{
    TempDir Dir;
    const std::string Archive = MakeLargeArchive(Dir);
    fs::create_directories(Dir / "out");
    // However slow the machine, the second click comes within the interval.
    TDoubleClickInterval Interval(60000);
    TTestWindow Window;
    Window.show();
    Window.Edit1->setText(Q(Archive));
    Window.Edit2->setText(Q(Dir / "out"));
    QTest::mouseDClick(Window.btnUnPack, Qt::LeftButton);
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    EXPECT_TRUE(Window.Boxes.empty()) << Window.Boxes[0].Text.toStdString();
    ExpectRunning(Window);
    EXPECT_FALSE(Window.CancelRequested);
    EXPECT_TRUE(Window.ProgressBar1->isTextVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window.ProgressBar1->value() > 0 || !Window.Running(); }, 60000));
    // Unless the extraction has ended already, which a fast machine may do.
    if (Window.Running()) {
        EXPECT_TRUE(QRegularExpression("^[0-9]{1,3}%$").match(Window.ProgressBar1->text()).hasMatch())
            << Window.ProgressBar1->text().toStdString();
        TDoubleClickInterval::Set(0);
        QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
        ASSERT_EQ(Window.Boxes.size(), 1u);
        EXPECT_EQ(Window.Boxes[0].Text, "Extraction has been aborted.");
    }
    ASSERT_TRUE(WaitUntilIdle(Window));
    EXPECT_FALSE(Window.ProgressBar1->isTextVisible()) << "no percentage while idle";
}

// "~" in either field is the home folder.
TEST(MainWindowExtraction, LeadingTildeMeansTheHomeFolder)
{
    THome Home;
    TempDir Dir;
    const std::string Archive = MakeSample7z(Dir, "sample.7z");
    fs::copy_file(Archive, Home / "sample.7z");
    fs::create_directories(Home / "out");
    TTestWindow Window;
    Window.Edit1->setText("~/sample.7z");
    Window.Edit2->setText("~/out");
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_TRUE(Window.Boxes.empty()) << Window.Boxes[0].Text.toStdString();
    ASSERT_TRUE(WaitUntilIdle(Window));
    EXPECT_EQ(Snapshot(Home / "out/sample"), Snapshot(Dir / "source"));
    EXPECT_EQ(TfrmMain::ExpandedPath("~"), Home.Path());
    EXPECT_EQ(TfrmMain::ExpandedPath("a/~/b"), "a/~/b");
    EXPECT_EQ(TfrmMain::ExpandedPath("~user/x"), "~user/x");
}

TEST(MainWindowExtraction, ProgramEndingWhileRunningStopsTheWorkerFirst)
{
    TempDir Dir;
    const std::string Archive = MakeLargeArchive(Dir);
    fs::create_directories(Dir / "out");
    {
        TTestWindow Window;
        Window.Edit1->setText(Q(Archive));
        Window.Edit2->setText(Q(Dir / "out"));
        QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
        ASSERT_TRUE(Window.Boxes.empty()) << Window.Boxes[0].Text.toStdString();
        ExpectRunning(Window);
    }
    // The worker's queued calls died with the window; its own deletion is
    // still to come.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LT(BytesBelow(Dir / "out/large"), 8u * 8 * 1024 * 1024);
}

// Answers the password dialogs as they come, in turn (none: Cancel), each
// after it has stood for a few ticks of a timer on the UI thread, and notes
// what each one said and whether the window went on meanwhile.
class TDialogAnswerer {
public:
    struct TSeen {
        QString Note;
        QString Question;
        QLineEdit::EchoMode Echo;
        bool WindowRunning;
    };

    TDialogAnswerer(TTestWindow& Window, std::vector<std::optional<QString>> Answers)
        : TDialogAnswerer(Window, std::move(Answers), [&Window] { return Window.Running(); })
    {
    }
    TDialogAnswerer(QWidget& Window, std::vector<std::optional<QString>> Answers, std::function<bool()> Running)
        : FAnswers(std::move(Answers))
    {
        Timer.setInterval(10);
        QObject::connect(&Timer, &QTimer::timeout, [this, &Window, Running] {
            auto* Dialog = Window.findChild<TPasswordDialog*>();
            if (Dialog == nullptr || !Dialog->isVisible() || Dialog == Answered)
                return;
            if (++TicksWhileShown % 5 != 0)
                return;
            Seen.push_back({Dialog->LabelNote->isVisibleTo(Dialog) ? Dialog->LabelNote->text() : QString(),
                            Dialog->LabelQuestion->text(), Dialog->EditPassword->echoMode(), Running()});
            Answered = Dialog;
            if (FAnswers.empty() || !FAnswers.front()) {
                QTest::mouseClick(Dialog->Buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            } else {
                QTest::keyClicks(Dialog->EditPassword, *FAnswers.front());
                QTest::mouseClick(Dialog->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            }
            if (!FAnswers.empty())
                FAnswers.erase(FAnswers.begin());
        });
        Timer.start();
    }

    std::vector<TSeen> Seen;
    // Timer ticks run while a dialog stood.
    int TicksWhileShown = 0;

private:
    QTimer Timer;
    std::vector<std::optional<QString>> FAnswers;
    QPointer<TPasswordDialog> Answered;
};

// Files only: every item needs the password.
std::string MakeLockedArchive(const TempDir& Dir, const std::string& Name, const std::string& Options)
{
    WriteFile(Dir / "locked/notes.txt", "the notes\n");
    WriteFile(Dir / "locked/data.bin", BinaryBytes(3000, 5));
    MustRun("7z a -bso0 -bsp0 -psecret " + Options + " '" + (Dir / Name) + "' *", Dir / "locked");
    return Dir / Name;
}

// The worker asks while it extracts: the dialog names the archive, the window
// goes on while it stands, and after a wrong password it comes again.
TEST(MainWindowPassword, AskedWhileExtractingAgainAfterAWrongOne)
{
    TempDir Dir;
    const std::string Archive = MakeLockedArchive(Dir, "p.7z", "");
    fs::create_directories(Dir / "out");
    TTestWindow Window;
    Window.Edit1->setText(Q(Archive));
    Window.Edit2->setText(Q(Dir / "out"));
    TDialogAnswerer Answerer(Window, {QString("wrong"), QString("secret")});
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilIdle(Window));

    ASSERT_EQ(Answerer.Seen.size(), 2u);
    EXPECT_EQ(Answerer.Seen[0].Note, "");
    EXPECT_EQ(Answerer.Seen[1].Note, "Wrong password for \"p.7z\"");
    for (const auto& Seen : Answerer.Seen) {
        EXPECT_EQ(Seen.Question, "Password for \"p.7z\":");
        EXPECT_EQ(Seen.Echo, QLineEdit::Password);
        EXPECT_TRUE(Seen.WindowRunning);
    }
    // Each dialog stood for five ticks of the window's own loop.
    EXPECT_GE(Answerer.TicksWhileShown, 10);
    EXPECT_TRUE(Window.Boxes.empty());
    EXPECT_EQ(PanelLine(Window), "Unpacked 2 items into " + Q(Dir / "out/p"));
    EXPECT_EQ(Snapshot(Dir / "out/p"), Snapshot(Dir / "locked"));
    ExpectIdle(Window);
}

// Cancelling the dialog cancels the run; nothing needed the password less.
TEST(MainWindowPassword, CancelledDialogCancelsTheRun)
{
    TempDir Dir;
    const std::string Archive = MakeLockedArchive(Dir, "locked.zip", "-tzip -mem=AES256");
    fs::create_directories(Dir / "out");
    TTestWindow Window;
    Window.Edit1->setText(Q(Archive));
    Window.Edit2->setText(Q(Dir / "out"));
    TDialogAnswerer Answerer(Window, {std::nullopt});
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilIdle(Window));

    ASSERT_EQ(Answerer.Seen.size(), 1u);
    EXPECT_EQ(Answerer.Seen[0].Question, "Password for \"locked.zip\":");
    EXPECT_TRUE(Window.Boxes.empty());
    EXPECT_EQ(PanelLine(Window), "Extraction has been aborted: 0 items kept");
    EXPECT_TRUE(fs::is_empty(Dir / "out"));
    ExpectIdle(Window);
}

// 7z a -p without -mhe: the item list shows folders, the files need the
// password. Cancel leaves no skeleton of them, and the panel keeps nothing.
TEST(MainWindowPassword, CancelledDialogLeavesNoEmptyFolders)
{
    TempDir Dir;
    WriteFile(Dir / "tree/docs/a.txt", "a\n");
    WriteFile(Dir / "tree/docs/deep/b.txt", "b\n");
    MustRun("7z a -bso0 -bsp0 -psecret '" + (Dir / "enc.7z") + "' docs", Dir / "tree");
    fs::create_directories(Dir / "out");
    TTestWindow Window;
    Window.Edit1->setText(Q(Dir / "enc.7z"));
    Window.Edit2->setText(Q(Dir / "out"));
    TDialogAnswerer Answerer(Window, {std::nullopt});
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilIdle(Window));

    ASSERT_EQ(Answerer.Seen.size(), 1u);
    EXPECT_EQ(Answerer.Seen[0].Question, "Password for \"enc.7z\":");
    EXPECT_TRUE(Window.Boxes.empty());
    EXPECT_EQ(PanelLine(Window), "Extraction has been aborted: 0 items kept");
    EXPECT_TRUE(fs::is_empty(Dir / "out"));
    ExpectIdle(Window);
}

// An encrypted item list is asked for while the archive opens, on the UI
// thread; a cancel there ends the click quietly, without the shake.
TEST(MainWindowPassword, AskedWhileOpeningAnEncryptedItemList)
{
    TempDir Dir;
    const std::string Archive = MakeLockedArchive(Dir, "he.7z", "-mhe=on");
    fs::create_directories(Dir / "out");
    TTestWindow Window;
    Window.Edit1->setText(Q(Archive));
    Window.Edit2->setText(Q(Dir / "out"));
    {
        TDialogAnswerer Answerer(Window, {std::nullopt});
        QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
        ASSERT_EQ(Answerer.Seen.size(), 1u);
        EXPECT_EQ(Answerer.Seen[0].Question, "Password for \"he.7z\":");
        EXPECT_FALSE(Answerer.Seen[0].WindowRunning);
        EXPECT_TRUE(Window.Boxes.empty());
        EXPECT_TRUE(Window.Moves.empty());
        ExpectIdle(Window);
    }
    TDialogAnswerer Answerer(Window, {QString("wrong"), QString("secret")});
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilIdle(Window));
    ASSERT_EQ(Answerer.Seen.size(), 2u);
    EXPECT_EQ(Answerer.Seen[1].Note, "Wrong password for \"he.7z\"");
    EXPECT_TRUE(Window.Boxes.empty());
    EXPECT_EQ(Snapshot(Dir / "out/he"), Snapshot(Dir / "locked"));
}

// RAR is read by a library that cannot decrypt it: its encrypted items fail
// with that reason and no password is asked for.
TEST(MainWindowPassword, NeverAskedWhereNothingCanDecrypt)
{
    const std::filesystem::path Fixtures = DOZIDEVO_RAR_FIXTURES;
    if (!std::filesystem::exists(Fixtures / "rar5_encrypted.rar"))
        FAIL() << "no RAR fixtures at " << Fixtures;
    TempDir Dir;
    WriteFile(Dir / "rar5_encrypted.rar", ReadFile((Fixtures / "rar5_encrypted.rar").string()));
    TTestWindow Window;
    Window.Edit1->setText(Q(Dir / "rar5_encrypted.rar"));
    Window.Edit2->setText(Q(Dir.Path().string()));
    TDialogAnswerer Answerer(Window, {QString("secret")});
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilIdle(Window));
    EXPECT_TRUE(Answerer.Seen.empty());
    EXPECT_EQ(Answerer.TicksWhileShown, 0);
    EXPECT_EQ(PanelLine(Window), "2 items could not be unpacked");
}

// A password typed beforehand is used first: right, nothing is asked; wrong,
// the dialog says so.
TEST(MainWindowPassword, TypedBeforehandIsUsedFirst)
{
    TempDir Dir;
    const std::string Archive = MakeLockedArchive(Dir, "p.7z", "");
    fs::create_directories(Dir / "out");
    TTestWindow Window;
    Window.Edit1->setText(Q(Archive));
    Window.Edit2->setText(Q(Dir / "out"));
    for (const char* Typed : {"secret", "wrong"}) {
        SCOPED_TRACE(Typed);
        fs::remove_all(Dir / "out/p");
        Window.Edit3->setText(Typed);
        TDialogAnswerer Answerer(Window, {QString("secret")});
        QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
        ASSERT_TRUE(WaitUntilIdle(Window));
        if (std::string(Typed) == "secret") {
            EXPECT_TRUE(Answerer.Seen.empty());
        } else {
            ASSERT_EQ(Answerer.Seen.size(), 1u);
            EXPECT_EQ(Answerer.Seen[0].Note, "Wrong password for \"p.7z\"");
        }
        EXPECT_TRUE(Window.Boxes.empty());
        EXPECT_EQ(Snapshot(Dir / "out/p"), Snapshot(Dir / "locked"));
        EXPECT_EQ(Window.ProgressBar1->value(), 0);
    }
}

// A run that ends while the user is elsewhere is told by a notification too,
// when it took long enough for the user to have turned away.
TEST(MainWindowExtraction, LongRunEndingInTheBackgroundNotifies)
{
    TempDir Dir;
    const std::string Archive = MakeSample7z(Dir, "sample.7z");
    struct TCase {
        const char* What;
        bool Active;
        int NotifyAfter;
        bool Notified;
    };
    for (const TCase& Case : std::vector<TCase>{{"in the background, long enough", false, 0, true},
                                                {"in the background, short", false, 600000, false},
                                                {"active window", true, 0, false}}) {
        SCOPED_TRACE(Case.What);
        fs::remove_all(Dir / "sample");
        TTestWindow Window;
        Window.NotifyAfterMilliseconds = Case.NotifyAfter;
        if (Case.Active) {
            Window.show();
            Window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
        }
        Window.Edit1->setText(Q(Archive));
        QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
        ASSERT_TRUE(WaitUntilIdle(Window));
        if (Case.Notified) {
            ASSERT_EQ(Window.Notifications.size(), 1u);
            EXPECT_EQ(Window.Notifications[0].first, Q("Unpacked 11 items into " + Dir / "sample"));
            EXPECT_EQ(Window.Notifications[0].second, "");
        } else {
            EXPECT_TRUE(Window.Notifications.empty());
        }
    }
}

TEST(MainWindowExtraction, RightPasswordForEncryptedNamesUnpacks)
{
    TempDir Dir;
    const std::string Archive = MakeSample7z(Dir, "hidden.7z", "-pright -mhe=on");
    fs::create_directories(Dir / "out");
    TTestWindow Window;
    Window.Edit1->setText(Q(Archive));
    Window.Edit2->setText(Q(Dir / "out"));
    Window.Edit3->setText("right");
    QTest::mouseClick(Window.btnUnPack, Qt::LeftButton);
    ASSERT_TRUE(Window.Boxes.empty()) << Window.Boxes[0].Text.toStdString();
    ASSERT_TRUE(WaitUntilIdle(Window));
    EXPECT_TRUE(Window.Boxes.empty());
    EXPECT_EQ(Snapshot(Dir / "out/hidden"), Snapshot(Dir / "source"));
}

// --- Keys -------------------------------------------------------------------

TEST(MainWindowKeys, EscapeClosesWhileIdleFromEveryControl)
{
    TTestWindow Probe;
    for (QWidget* Target : std::vector<QWidget*>{&Probe, Probe.Edit1, Probe.Edit2, Probe.Edit3, Probe.btnGetFile,
                                                 Probe.btnExit}) {
        const QString Name = Target->objectName();
        SCOPED_TRACE(Name.toStdString());
        TTestWindow Window;
        Window.show();
        QWidget* Control = Name == "frmMain" ? &Window : Window.findChild<QWidget*>(Name);
        QTest::keyClick(Control, Qt::Key_Escape);
        EXPECT_FALSE(Window.isVisible());
    }
}

TEST(MainWindowKeys, EditsSwallowEscapeAndKeepTheirText)
{
    TTestWindow Window;
    Window.btnExit->setEnabled(false);  // Escape must not close meanwhile
    for (QLineEdit* Edit : {Window.Edit1, Window.Edit2, Window.Edit3}) {
        Edit->setText("abc");
        QTest::keyClick(Edit, Qt::Key_Escape);
        EXPECT_EQ(Edit->text(), "abc");
        EXPECT_TRUE(Window.Edit1KeyPress(Qt::Key_Escape));
        EXPECT_FALSE(Window.Edit1KeyPress(Qt::Key_A));
    }
}

// --- Buttons and dialogs ----------------------------------------------------

TEST(MainWindowDialogs, GetFilePutsTheChosenFileIntoEdit1)
{
    TTestWindow Window;
    Window.Edit1->setText("before");
    Window.FileAnswer = "";
    QTest::mouseClick(Window.btnGetFile, Qt::LeftButton);
    EXPECT_EQ(Window.Edit1->text(), "before") << "a cancelled dialog changes nothing";
    Window.FileAnswer = "/some/where/x.zip";
    QTest::mouseClick(Window.btnGetFile, Qt::LeftButton);
    EXPECT_EQ(Window.Edit1->text(), "/some/where/x.zip");
}

TEST(MainWindowDialogs, FilterListsEveryMaskOfTheRegistryFirst)
{
    const QStringList Filters = TfrmMain::ArchiveFileFilter().split(";;");
    ASSERT_GE(Filters.size(), 2);
    const QString All = Filters[0];
    EXPECT_TRUE(All.startsWith("All archives Dozidevo opens (*.zip *.jar ")) << All.toStdString();
    QStringList Masks = All.mid(All.indexOf('(') + 1).chopped(1).split(' ');
    for (const char* Mask : {"*.gz", "*.tgz", "*.bz2", "*.001", "*.deb", "*.rpm", "*.jar", "*.7z", "*.iso",
                             "*.squashfs", "*.cramfs", "*.wim"})
        EXPECT_TRUE(Masks.contains(Mask)) << Mask;
    EXPECT_FALSE(Masks.contains("*.")) << "a mask without a dot is no wildcard of the dialog's";
    EXPECT_EQ(Masks.removeDuplicates(), 0);
    EXPECT_EQ(Filters.mid(1).join(";;"),
              "A Few Archives For Now... (*.7z *.zip *.rar *.cab *.iso *.msi *.exe *.tar);;"
              "7Zip (*.7z);;Zip (*.zip);;Rar (*.rar);;Cabinet (*.cab);;ISO (*.iso);;MSI (*.msi);;"
              "EXE (*.exe);;Tar (*.tar);;All Files (*)");
}

TEST(MainWindowDialogs, DialogsOpenInTheFieldsFolders)
{
    THome Home;
    TempDir Dir;
    WriteFile(Dir / "a.zip", "x");
    fs::create_directories(Dir / "out");
    fs::create_directories(Home / "sub");
    struct TCase {
        const char* What;
        QString Edit1, Edit2;
        QString FileStart, FolderStart;
    };
    const std::vector<TCase> Cases = {
        {"empty fields", "", "", Home.Path(), Home.Path()},
        {"an archive", Q(Dir / "a.zip"), "", Q(Dir.Path().string()), Q(Dir.Path().string())},
        {"an archive and a target", Q(Dir / "a.zip"), Q(Dir / "out"), Q(Dir.Path().string()), Q(Dir / "out")},
        {"a missing archive in an existing folder", Q(Dir / "gone.zip"), "", Q(Dir.Path().string()), Home.Path()},
        {"missing folders", "/nowhere/at/all.zip", "/nowhere/else", Home.Path(), Home.Path()},
        {"home-relative", "~/sub/b.zip", "~/sub", Q(Home / "sub"), Q(Home / "sub")},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TTestWindow Window;
        Window.Edit1->setText(Case.Edit1);
        Window.Edit2->setText(Case.Edit2);
        QTest::mouseClick(Window.btnGetFile, Qt::LeftButton);
        QTest::mouseClick(Window.btnGetFolder, Qt::LeftButton);
        EXPECT_EQ(Window.FileStarts, QStringList{Case.FileStart});
        EXPECT_EQ(Window.FolderStarts, QStringList{Case.FolderStart});
    }
}

// The folder chooser's title tells the user to click OK: its accept button
// reads so.
TEST(MainWindowDialogs, FolderChooserAcceptsWithTheOkItsTitleNames)
{
#if defined(__SANITIZE_THREAD__)
    // The dialog's folder model starts Qt's own file-information thread,
    // which hands its data over behind locks ThreadSanitizer cannot see; no
    // thread of ours takes part here.
    GTEST_SKIP() << "Qt's folder model thread is not instrumented";
#endif
    TempDir Dir;
    TTestWindow Window;
    const std::unique_ptr<QFileDialog> Dialog(Window.MakeFolderDialog(Q(Dir.Path().string())));
    EXPECT_EQ(Dialog->windowTitle(), "Select a target folder then click the OK button.");
    EXPECT_EQ(Dialog->labelText(QFileDialog::Accept), "OK");
    EXPECT_EQ(Dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(Dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(Dialog->directory().absolutePath(), Q(Dir.Path().string()));
    auto* Buttons = Dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(Buttons, nullptr);
    QStringList Accepting;
    for (QAbstractButton* Button : Buttons->buttons())
        if (Buttons->buttonRole(Button) == QDialogButtonBox::AcceptRole)
            Accepting << Button->text();
    EXPECT_EQ(Accepting, QStringList{"OK"});
}

TEST(MainWindowDialogs, GetFolderFallsBackToTheFolderChosenLastWhileItExists)
{
    THome Home;
    TempDir Dir;
    fs::create_directories(Dir / "first");
    TTestWindow Window;
    Window.FolderAnswer = Q(Dir / "first");
    QTest::mouseClick(Window.btnGetFolder, Qt::LeftButton);
    EXPECT_EQ(Window.Edit2->text(), Q(Dir / "first"));
    EXPECT_EQ(Window.LastChosenFolder, Q(Dir / "first"));

    Window.FolderAnswer = "";
    Window.Edit2->setText("typed");
    QTest::mouseClick(Window.btnGetFolder, Qt::LeftButton);
    EXPECT_EQ(Window.Edit2->text(), "typed") << "a cancelled chooser changes nothing";

    fs::remove(Dir / "first");
    QTest::mouseClick(Window.btnGetFolder, Qt::LeftButton);
    EXPECT_EQ(Window.FolderStarts, (QStringList{Home.Path(), Q(Dir / "first"), Home.Path()}));
    EXPECT_TRUE(Window.LastChosenFolder.isEmpty());
}

// However the archive comes into its field, an empty target gets its folder.
TEST(MainWindowDialogs, AnArchiveFillsAnEmptyTargetWithItsFolder)
{
    THome Home;
    TempDir Dir;
    WriteFile(Dir / "a.zip", "x");
    WriteFile(Home / "b.zip", "x");
    fs::create_directories(Dir / "folder");
    const QString Folder = Q(Dir.Path().string());
    struct TCase {
        const char* What;
        QString Edit2Before;
        std::function<void(TTestWindow&)> Fill;
        QString Edit2After;
    };
    const std::vector<TCase> Cases = {
        {"dropped", "", [&](TTestWindow& W) { Drop(W, Urls({Dir / "a.zip"})); }, Folder},
        {"dropped, target kept", "kept", [&](TTestWindow& W) { Drop(W, Urls({Dir / "a.zip"})); }, "kept"},
        {"chosen",
         "",
         [&](TTestWindow& W) {
             W.FileAnswer = Q(Dir / "a.zip");
             QTest::mouseClick(W.btnGetFile, Qt::LeftButton);
         },
         Folder},
        {"typed", "", [&](TTestWindow& W) { QTest::keyClicks(W.Edit1, Q(Dir / "a.zip")); }, Folder},
        {"typed from home", "", [&](TTestWindow& W) { QTest::keyClicks(W.Edit1, "~/b.zip"); }, Home.Path()},
        {"typed, no such file", "", [&](TTestWindow& W) { QTest::keyClicks(W.Edit1, Q(Dir / "gone.zip")); }, ""},
        {"a folder dropped", "", [&](TTestWindow& W) { Drop(W, Urls({Dir / "folder"})); }, Q(Dir / "folder")},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TTestWindow Window;
        Window.Edit2->setText(Case.Edit2Before);
        Case.Fill(Window);
        EXPECT_EQ(Window.Edit2->text(), Case.Edit2After);
    }
}

TEST(MainWindowDialogs, ExitClosesTheWindow)
{
    TTestWindow Window;
    Window.show();
    QTest::mouseClick(Window.btnExit, Qt::LeftButton);
    EXPECT_FALSE(Window.isVisible());
}

// --- Drops and the command line ---------------------------------------------

TEST(MainWindowDrops, FirstDroppedItemGoesToItsField)
{
    TempDir Dir;
    for (const char* Name : {"one.zip", "two.zip", "three.zip"})
        WriteFile(Dir / Name, "x");
    fs::create_directories(Dir / "folder");
    struct TCase {
        const char* What;
        std::vector<std::string> Paths;
        QString Edit1, Edit2;
    };
    const std::vector<TCase> Cases = {
        {"three files", {Dir / "one.zip", Dir / "two.zip", Dir / "three.zip"}, Q(Dir / "one.zip"), "old2"},
        {"a folder", {Dir / "folder"}, "old1", Q(Dir / "folder")},
        {"a folder before a file", {Dir / "folder", Dir / "one.zip"}, "old1", Q(Dir / "folder")},
        {"nothing that exists", {Dir / "gone.zip"}, "old1", "old2"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TTestWindow Window;
        Window.Edit1->setText("old1");
        Window.Edit2->setText("old2");
        bool Entered = false;
        Drop(Window, Urls(Case.Paths), &Entered);
        EXPECT_TRUE(Entered);
        EXPECT_EQ(Window.Edit1->text(), Case.Edit1);
        EXPECT_EQ(Window.Edit2->text(), Case.Edit2);
        EXPECT_TRUE(Window.Boxes.empty());
    }
}

TEST(MainWindowCommandLine, FirstArgumentFillsArchiveAndItsFolder)
{
    TempDir Dir;
    WriteFile(Dir / "a.7z", "x");
    fs::create_directories(Dir / "folder");
    const QString Here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Q(Dir.Path().string())));
    struct TCase {
        const char* What;
        QStringList Arguments;
        QString Edit1, Edit2;
    };
    const std::vector<TCase> Cases = {
        {"absolute path", {"dozidevo", Q(Dir / "a.7z")}, Q(Dir / "a.7z"), Q(Dir.Path().string())},
        {"relative path", {"dozidevo", "a.7z"}, Q(Dir / "a.7z"), Q(Dir.Path().string())},
        {"further arguments ignored", {"dozidevo", Q(Dir / "a.7z"), Q(Dir / "folder")}, Q(Dir / "a.7z"),
         Q(Dir.Path().string())},
        {"missing file", {"dozidevo", Q(Dir / "gone.7z")}, "", ""},
        {"a folder", {"dozidevo", Q(Dir / "folder")}, "", ""},
        {"no argument", {"dozidevo"}, "", ""},
        {"nothing at all", {}, "", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TTestWindow Window(Case.Arguments);
        EXPECT_EQ(Window.Edit1->text(), Case.Edit1);
        EXPECT_EQ(Window.Edit2->text(), Case.Edit2);
    }
    QDir::setCurrent(Here);
}

// --- The system menu --------------------------------------------------------

TEST(MainWindowSystemMenu, OffersCloseHelpAndAbout)
{
    TTestWindow Window;
    QStringList Items;
    for (QAction* Item : Window.SystemMenu->actions())
        Items << (Item->isSeparator() ? "-" : Item->text());
    EXPECT_EQ(Items, (QStringList{"Close", "-", "Help...", "About..."}));

    Window.HelpCommand->trigger();
    Window.AboutCommand->trigger();
    ASSERT_EQ(Window.Boxes.size(), 2u);
    EXPECT_EQ(Window.Boxes[0].Text,
              "Dozidevo automatically creates a folder that is the name of the archive.\r"
              "Example: myzip.zip will create a myzip folder in the target folder entered\r"
              "and extract the files to this folder. (myzip)\r");
    EXPECT_EQ(Window.Boxes[0].Icon, QMessageBox::Information);
    EXPECT_TRUE(Window.Boxes[1].Text.startsWith("Dozidevo " DOZIDEVO_VERSION "\r"));
    EXPECT_EQ(Window.Boxes[1].Icon, QMessageBox::Information);

    // Other command ids only go on to the default handling.
    Window.SystemCommand(0xF020);
    EXPECT_EQ(Window.Boxes.size(), 2u);

    Window.show();
    Window.CloseCommand->trigger();
    EXPECT_FALSE(Window.isVisible());
}

TEST(MainWindowSystemMenu, OpensOnRightClickAndAltSpace)
{
    TTestWindow Window;
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QContextMenuEvent RightClick(QContextMenuEvent::Mouse, QPoint(300, 60), Window.mapToGlobal(QPoint(300, 60)));
    QApplication::sendEvent(&Window, &RightClick);
    EXPECT_TRUE(Window.SystemMenu->isVisible());
    Window.SystemMenu->hide();

    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    QTest::keyClick(Window.Edit1, Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(Window.SystemMenu->isVisible());
    Window.SystemMenu->hide();
}

TEST(MainWindowSystemMenu, F1OpensTheHelp)
{
    TTestWindow Window;
    Window.show();
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    QTest::keyClick(Window.Edit2, Qt::Key_F1);
    ASSERT_EQ(Window.Boxes.size(), 1u);
    EXPECT_EQ(Window.Boxes[0].Text, TfrmMain::HelpText());
}

TEST(MainWindowSystemMenu, GreyedCloseRefusesEveryCloseRequest)
{
    TTestWindow Window;
    Window.show();
    Window.DisableCloseCommand(true);
    EXPECT_FALSE(Window.CloseCommand->isEnabled());
    EXPECT_FALSE(Window.close());
    Window.CloseCommand->trigger();
    EXPECT_TRUE(Window.isVisible());
    Window.DisableCloseCommand(false);
    EXPECT_TRUE(Window.close());
}

TEST(MainWindowSystemMenu, DropShadowNeedsNtMajorFiveOrMoreAndMinorOneOrMore)
{
    struct TCase {
        bool Nt;
        int Major, Minor;
        bool Wanted;
    };
    for (const TCase& Case : std::vector<TCase>{{true, 5, 1, true},
                                                 {true, 5, 2, true},
                                                 {true, 6, 1, true},
                                                 {true, 6, 3, true},
                                                 {true, 5, 0, false},
                                                 {true, 6, 0, false},
                                                 {true, 10, 0, false},
                                                 {true, 4, 1, false},
                                                 {false, 6, 1, false}})
        EXPECT_EQ(TfrmMain::DropShadowWanted(Case.Nt, Case.Major, Case.Minor), Case.Wanted)
            << Case.Nt << " " << Case.Major << "." << Case.Minor;
    EXPECT_FALSE(TfrmMain::DropShadowWanted());
}


// --- Extract here -----------------------------------------------------------

// The mode's window with its notification and the file manager captured.
class TTestExtractHere : public TExtractHereWindow {
public:
    using TExtractHereWindow::TExtractHereWindow;

    struct TNotification {
        QString Summary, Body;
        bool OfferFolder;
    };
    std::vector<TNotification> Notifications;
    bool ActionsShown = false;
    QStringList Opened;
    std::optional<bool> DoneWith;
    bool LibraryThere = true;

    void Begin()
    {
        connect(this, &TExtractHereWindow::Done, this, [this](bool All) { DoneWith = All; });
        show();
        Start();
    }
    bool WaitUntilFinished()
    {
        return QTest::qWaitFor([this] { return Finished(); }, 300000);
    }
    void Click(const QString& Key) { QMetaObject::invokeMethod(this, "NotificationAction", Q_ARG(uint, 7), Q_ARG(QString, Key)); }
    void Closed() { QMetaObject::invokeMethod(this, "NotificationClosed", Q_ARG(uint, 7), Q_ARG(uint, 2)); }

protected:
    uint Notify(const QString& Summary, const QString& Body, bool OfferFolder) override
    {
        Notifications.push_back({Summary, Body, OfferFolder});
        // The id a service that shows buttons would give.
        return ActionsShown && OfferFolder ? 7 : 0;
    }
    bool OpenInFileManager(const QString& Folder) override
    {
        Opened << Folder;
        return true;
    }
    bool LibraryPresent() const override { return LibraryThere; }
};

// What is checked before an archive is opened fails it in words, and the
// next archive still comes.
TEST(ExtractHere, ChecksFailAnArchiveInWords)
{
    TempDir Dir;
    const std::string Good = MakeSample7z(Dir, "good.7z");
    QString Missing = QString::fromStdString(LibraryMissingText());
    Missing.replace('\r', ' ');
    const struct {
        const char* What;
        bool Library;
        std::string Archive;
        QString Reason;
    } Cases[] = {
        {"the codec library missing", false, Good, Missing},
        {"no such file", true, Dir / "gone.7z", "It is not an existing file."},
        {"a folder", true, Dir / "source", "It is not an existing file."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TTestExtractHere Window({Q(Case.Archive), Q(Good)});
        Window.LibraryThere = Case.Library;
        Window.Begin();
        ASSERT_TRUE(Window.WaitUntilFinished());
        ASSERT_EQ(Window.Reports.size(), 2u);
        EXPECT_EQ(Window.Reports[0].Failures, QStringList{Case.Reason});
        EXPECT_EQ(Window.ReportLines().mid(0, 2),
                  (QStringList{"Could not unpack " + QFileInfo(Q(Case.Archive)).fileName() + ":", "    " + Case.Reason}));
        EXPECT_EQ(Window.Reports[1].Unpacked(), Case.Library);
    }
}

// Archives unpacked one after another beside themselves: a password asked
// (again after a wrong one), a failure in words, a refused link a warning.
// Failures keep the window open, with the report, until it is closed.
TEST(ExtractHere, UnpacksEachArchiveBesideItselfAndStaysToShowTheFailures)
{
    TempDir Dir;
    const std::string Good = MakeSample7z(Dir, "good.7z");
    const std::string Locked = MakeLockedArchive(Dir, "he.7z", "-mhe=on");
    WriteFile(Dir / "broken.zip", "not an archive at all");
    WriteFile(Dir / "linked/file.txt", "kept\n");
    WriteFile(Dir / "linked/other.txt", "kept too\n");
    MustRun("ln -s /etc/passwd abs && tar cf ../links.tar abs file.txt other.txt", Dir / "linked");
    TTestExtractHere Window({Q(Good), Q(Dir / "broken.zip"), Q(Locked), Q(Dir / "links.tar")});
    TDialogAnswerer Answerer(Window, {QString("wrong"), QString("secret")}, [&Window] { return Window.Running(); });
    Window.Begin();
    ASSERT_TRUE(Window.WaitUntilFinished());

    EXPECT_EQ(Snapshot(Dir / "good"), Snapshot(Dir / "source"));
    EXPECT_EQ(Snapshot(Dir / "he"), Snapshot(Dir / "locked"));
    EXPECT_EQ(ListEntries(Dir / "links"), (std::vector<std::string>{"file.txt", "other.txt"}));
    ASSERT_EQ(Answerer.Seen.size(), 2u);
    EXPECT_EQ(Answerer.Seen[0].Question, "Password for \"he.7z\":");
    EXPECT_EQ(Answerer.Seen[1].Note, "Wrong password for \"he.7z\"");
    const QStringList Report = {
        Q("good.7z: unpacked into " + Dir / "good"),
        "Could not unpack broken.zip:",
        "    It could not be opened: No format reads this file.",
        Q("he.7z: unpacked into " + Dir / "he"),
        Q("links.tar: unpacked into " + Dir / "links" + ", with warnings:"),
        "    abs: Symbolic link to \"/etc/passwd\" leads out of the folder: not created",
    };
    EXPECT_EQ(Window.ReportLines(), Report);
    ASSERT_EQ(Window.Notifications.size(), 1u);
    EXPECT_EQ(Window.Notifications[0].Summary, "Could not unpack broken.zip");
    EXPECT_EQ(Window.Notifications[0].Body, Report.join('\n'));
    EXPECT_TRUE(Window.Notifications[0].OfferFolder);

    // The window stays, with the report and its buttons, until closed.
    EXPECT_TRUE(Window.isVisible());
    EXPECT_EQ(Window.LabelArchive->text(), "Could not unpack broken.zip");
    EXPECT_EQ(Window.LabelReport->text(), Report.join('\n'));
    EXPECT_TRUE(Window.btnClose->isVisibleTo(&Window));
    EXPECT_TRUE(Window.btnOpenFolder->isVisibleTo(&Window));
    EXPECT_FALSE(Window.btnCancel->isVisibleTo(&Window));
    EXPECT_FALSE(Window.ProgressBar->isVisibleTo(&Window));
    QTest::mouseClick(Window.btnOpenFolder, Qt::LeftButton);
    EXPECT_EQ(Window.Opened, QStringList{Q(Dir.Path().string())});
    EXPECT_FALSE(Window.DoneWith.has_value());
    QTest::mouseClick(Window.btnClose, Qt::LeftButton);
    EXPECT_EQ(Window.DoneWith, std::optional<bool>(false));
}

// Every archive unpacked: the window goes by itself, the notification names
// what was placed (a lone folder under its own name) and, where the service
// shows buttons, the program waits for its "Open folder".
TEST(ExtractHere, EndsByItselfWhenEverythingWasUnpacked)
{
    for (const bool Buttons : {false, true}) {
        SCOPED_TRACE(Buttons ? "the service shows buttons" : "no buttons");
        TempDir Dir;
        WriteFile(Dir / "tree/proj/a.txt", "alpha\n");
        MustRun("zip -qr ../proj-main.zip proj", Dir / "tree");
        TTestExtractHere Window({Q(Dir / "proj-main.zip")});
        Window.ActionsShown = Buttons;
        Window.Begin();
        ASSERT_TRUE(Window.WaitUntilFinished());
        EXPECT_EQ(ListEntries(Dir.Path().string()),
                  (std::vector<std::string>{"proj", "proj-main.zip", "proj/a.txt", "tree", "tree/proj", "tree/proj/a.txt"}));
        ASSERT_EQ(Window.Notifications.size(), 1u);
        EXPECT_EQ(Window.Notifications[0].Summary, "Unpacked proj-main.zip");
        EXPECT_EQ(Window.Notifications[0].Body, Q(Dir / "proj"));
        EXPECT_FALSE(Window.isVisible());
        if (!Buttons) {
            EXPECT_EQ(Window.DoneWith, std::optional<bool>(true));
            continue;
        }
        EXPECT_FALSE(Window.DoneWith.has_value()) << "waits for the notification's button";
        Window.Click("open");
        EXPECT_EQ(Window.Opened, QStringList{Q(Dir / "proj")});
        Window.Closed();
        EXPECT_EQ(Window.DoneWith, std::optional<bool>(true));
    }
}

// Cancel stops the archive being unpacked and skips those after it.
TEST(ExtractHere, CancelStopsThisArchiveAndSkipsTheRest)
{
    TempDir Dir;
    // Compressed: a stored one may be all written before the click arrives.
    const std::string Large = MakeLargeArchive(Dir, "-mx=1");
    const std::string Good = MakeSample7z(Dir, "good.7z");
    TTestExtractHere Window({Q(Large), Q(Good)});
    Window.Begin();
    // At once, while the first archive's worker has only begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Window.LabelArchive->text().isEmpty(); }, 60000));
    EXPECT_EQ(Window.LabelArchive->text(), "Unpacking large.7z (1 of 2)");
    QTest::mouseClick(Window.btnCancel, Qt::LeftButton);
    ASSERT_TRUE(Window.WaitUntilFinished());
    ASSERT_EQ(Window.Reports.size(), 2u);
    EXPECT_TRUE(Window.Reports[0].Cancelled);
    EXPECT_TRUE(Window.Reports[1].Cancelled);
    EXPECT_EQ(Window.ReportLines().last(), "good.7z: cancelled, nothing kept");
    EXPECT_FALSE(fs::exists(Dir / "good"));
    // "large" is the archive's source beside it: the result is "large (2)".
    EXPECT_LT(BytesBelow(Dir / "large (2)"), 8u * 8 * 1024 * 1024);
    ASSERT_EQ(Window.Notifications.size(), 1u);
    EXPECT_EQ(Window.Notifications[0].Summary, "Could not unpack 2 of 2 archives");
    EXPECT_TRUE(Window.isVisible());
}

}  // namespace
}  // namespace dz

#include "main_window_tests.moc"
