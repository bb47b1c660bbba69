// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/main_window.h"
#include "frontend/thread_hand_over.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyleHints>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>

#include "frontend/desktop_notification.h"
#include "frontend/extract_thread.h"
#include "frontend/password_dialog.h"
#include "frontend/qt_translation.h"
#include "unpack/unpack_request.h"
#include "frontend/window_icon.h"
#include "archive/format_registry.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"

#ifndef DOZIDEVO_VERSION
#define DOZIDEVO_VERSION "unknown"
#endif

namespace dz {

namespace {

constexpr int ClientWidth = 558;
constexpr int ClientHeight = 230;
// The height of the texts; each control's font shrinks from here until its
// text fits the control's width.
constexpr int TextPixelSize = 11;
constexpr int SmallestTextPixelSize = 7;
// Room a push button keeps between its frame and its text.
constexpr int ButtonTextMargin = 12;
// The layout above is drawn for a desktop font of 10 points (13 pixels at
// the usual 96 dots per inch): a larger desktop font makes the window, its
// controls and its texts grow in proportion, as its dialogs do.
constexpr double LayoutFontPixels = 13.0;
// Text on the panel must stay readable in any theme (the contrast the
// usual accessibility guidelines ask of text).
constexpr double ReadableContrast = 4.5;

const char* const TextCancelCaption = DZ_TEXT("&Cancel");
const char* const TextUnPackCaption = DZ_TEXT("&UnPack");
// The second line of "Need a real file and a real folder.": the field to mend.
const char* const TextArchiveFieldEmpty = DZ_TEXT("The \"File to UnPack...\" field is empty.");
const char* const TextArchiveFieldWrong = DZ_TEXT("The \"File to UnPack...\" field names no existing file.");
const char* const TextTargetFieldEmpty = DZ_TEXT("The \"Target folder for files...\" field is empty.");
const char* const TextTargetFieldWrong = DZ_TEXT("The \"Target folder for files...\" field names no existing folder.");

std::string Utf8(const QString& Text)
{
    return Text.toStdString();
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text, QRect Geometry)
{
    auto* Label = new QLabel(Text, Parent);
    Label->setObjectName(Name);
    Label->setGeometry(Geometry);
    return Label;
}

QLineEdit* MakeEdit(QWidget* Parent, const char* Name, const QString& Hint, QRect Geometry)
{
    auto* Edit = new QLineEdit(Parent);
    Edit->setObjectName(Name);
    Edit->setGeometry(Geometry);
    Edit->setToolTip(Hint);
    // Drops belong to the window: an edit would paste the dropped URL as text.
    Edit->setAcceptDrops(false);
    return Edit;
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const QString& Text, const QString& Hint, QRect Geometry)
{
    auto* Button = new QPushButton(Text, Parent);
    Button->setObjectName(Name);
    Button->setGeometry(Geometry);
    Button->setToolTip(Hint);
    // Enter on a focused button presses that button, elsewhere the default one.
    Button->setAutoDefault(true);
    return Button;
}

// The largest pixel size not above TextPixelSize (times Scale) at which Text
// (its mnemonic mark not drawn) fits Width.
QFont FittingFont(QFont Font, const QString& Text, int Width, double Scale)
{
    const QString Shown = QString(Text).remove(QRegularExpression("&(?!&)"));
    const int Largest = qRound(TextPixelSize * Scale);
    const int Smallest = qRound(SmallestTextPixelSize * Scale);
    for (int Size = Largest; Size >= Smallest; --Size) {
        Font.setPixelSize(Size);
        if (QFontMetrics(Font).horizontalAdvance(Shown) <= Width)
            break;
    }
    return Font;
}

QRect Scaled(const QRect& Design, double Scale)
{
    // Edges scaled, not sizes, so that controls that touched still do.
    const int Left = qRound(Design.left() * Scale);
    const int Top = qRound(Design.top() * Scale);
    return {Left, Top, qRound((Design.left() + Design.width()) * Scale) - Left,
            qRound((Design.top() + Design.height()) * Scale) - Top};
}

double RelativeLuminance(const QColor& Colour)
{
    const auto Channel = [](double C) { return C <= 0.03928 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4); };
    return 0.2126 * Channel(Colour.redF()) + 0.7152 * Channel(Colour.greenF()) + 0.0722 * Channel(Colour.blueF());
}

// The panel's outcome line is what a screen reader must tell when a run
// ends: it is presented as an alert, named by the outcome itself.
QAccessibleInterface* OutcomeAccessible(const QString& Key, QObject* Object)
{
    if (Key == QLatin1String("QLabel") && Object->objectName() == QLatin1String("LabelOutcome") &&
        Object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(Object), QAccessible::AlertMessage);
    return nullptr;
}

}  // namespace

double TextContrast(const QColor& A, const QColor& B)
{
    const double L1 = RelativeLuminance(A);
    const double L2 = RelativeLuminance(B);
    return (std::max(L1, L2) + 0.05) / (std::min(L1, L2) + 0.05);
}

double TfrmMain::LayoutScaleFor(const QFont& Font)
{
    return std::max(1.0, QFontInfo(Font).pixelSize() / LayoutFontPixels);
}

TfrmMain::TfrmMain(const QStringList& Arguments, QWidget* Parent) : QWidget(Parent)
{
    setObjectName("frmMain");
    setWindowTitle("Dozidevo");
    setWindowIcon(DozidevoIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    CreateControls();
    ApplyLayoutScale();
    UpdatePanelColours();
    // What needs the controls in place.
    CreateSystemMenu();
    FillFromCommandLine(Arguments);
    setAcceptDrops(true);
    PlaceInScreenCentre();
    Edit1->setFocus();
}

TfrmMain::~TfrmMain()
{
    // The program is ending while an extraction runs (closing is refused
    // then, so the system ends it): stop the worker at its next progress
    // report before the archive it reads goes away. Its queued final step
    // dies with this window.
    if (RunningWorker && RunningWorker->isRunning()) {
        CancelRequested = true;
        RunningWorker->wait();
        TakeOver(RunningWorker.data());
    }
    // FormDestroy.
    CurrentArchive.reset();
}

void TfrmMain::CreateControls()
{
    static const bool OutcomeAnnounced = (QAccessible::installFactory(OutcomeAccessible), true);
    Q_UNUSED(OutcomeAnnounced);
    Label1 = MakeLabel(this, "Label1", QtTr("&File to UnPack..."), {26, 9, 79, 13});
    Edit1 = MakeEdit(this, "Edit1", QtTr("Drop the archive here"), {26, 26, 423, 21});
    btnGetFile = MakeButton(this, "btnGetFile", QtTr("&Get File..."), QtTr("Find an archive"), {462, 24, 75, 25});
    Label2 = MakeLabel(this, "Label2", QtTr("&Target folder for files..."), {26, 71, 114, 13});
    Edit2 = MakeEdit(this, "Edit2", QtTr("Drop a folder here"), {26, 87, 423, 21});
    btnGetFolder = MakeButton(this, "btnGetFolder", QtTr("Get F&older..."), QtTr("Find a target folder"), {464, 85, 75, 25});
    Label5 = MakeLabel(this, "Label5", QtTr("&Password if needed..."), {28, 124, 106, 13});
    Edit3 = MakeEdit(this, "Edit3", QtTr("Leave blank if unsure"), {28, 140, 221, 21});
    Edit3->setEchoMode(QLineEdit::Password);
    btnUnPack = MakeButton(this, "btnUnPack", QtTr(TextUnPackCaption), QtTr("UnPack now"), {319, 135, 75, 25});
    btnUnPack->setDefault(true);
    btnExit = MakeButton(this, "btnExit", QtTr("E&xit"), QtTr("Just quit"), {464, 135, 75, 25});

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 169, 558, 44);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    // The theme's note colours (pale yellow in a light theme), which its
    // texts inside take as theirs: readable in a dark theme too.
    Panel1->setBackgroundRole(QPalette::ToolTipBase);
    Panel1->setForegroundRole(QPalette::ToolTipText);
    Label3 = MakeLabel(Panel1, "Label3", QtTr("Supported types:"), {8, 5, 84, 13});
    Label4 = MakeLabel(Panel1, "Label4",
                       QtTr("%1 and more. Just try some and see if it works.",
                            {".7z  .rar  .zip  .cab  .iso .msi .exe .tar .gzip .rpm .deb .arj"}),
                       {8, 19, 490, 13});
    LabelOutcome = MakeLabel(Panel1, "LabelOutcome", QString(), {8, 5, 540, 13});
    LabelOutcomeLinks = MakeLabel(Panel1, "LabelOutcomeLinks", QString(), {8, 19, 540, 13});
    LabelOutcomeLinks->setTextFormat(Qt::RichText);
    LabelOutcomeLinks->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(LabelOutcomeLinks, &QLabel::linkActivated, this, &TfrmMain::OutcomeLinkActivated);
    LabelOutcome->hide();
    LabelOutcomeLinks->hide();

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(0, 213, 558, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // The percentage shows while an extraction runs.
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFormat("%p%");
    ProgressBar1->setAlignment(Qt::AlignCenter);

    // What a screen reader says of each control: the labels name their
    // fields (and take the focus there with their mnemonic), the hints
    // describe the controls.
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    Label5->setBuddy(Edit3);
    Edit1->setAccessibleName(QtTr("File to UnPack"));
    Edit2->setAccessibleName(QtTr("Target folder for files"));
    Edit3->setAccessibleName(QtTr("Password if needed"));
    Panel1->setAccessibleName(QtTr("Outcome"));
    Panel1->setAccessibleDescription(QtTr("What the last run did, until the next action"));
    LabelOutcomeLinks->setAccessibleName(QtTr("Outcome links"));
    LabelOutcomeLinks->setAccessibleDescription(QtTr("Details shows what went wrong; Open folder shows the result"));
    ProgressBar1->setAccessibleName(QtTr("Unpacking progress"));
    ProgressBar1->setAccessibleDescription(QtTr("How much of the archive is unpacked, in percent"));

    connect(btnUnPack, &QPushButton::clicked, this, &TfrmMain::btnUnPackClick);
    connect(btnGetFile, &QPushButton::clicked, this, &TfrmMain::btnGetFileClick);
    connect(btnGetFolder, &QPushButton::clicked, this, &TfrmMain::btnGetFolderClick);
    connect(btnExit, &QPushButton::clicked, this, &TfrmMain::btnExitClick);
    // Typed, dropped or chosen alike.
    connect(Edit1, &QLineEdit::textChanged, this, &TfrmMain::FillEmptyTarget);
    // The outcome of a run stays until the next action.
    for (QLineEdit* Edit : {Edit1, Edit2, Edit3})
        connect(Edit, &QLineEdit::textChanged, this, &TfrmMain::ClearOutcome);

    setTabOrder(Edit1, btnGetFile);
    setTabOrder(btnGetFile, Edit2);
    setTabOrder(Edit2, btnGetFolder);
    setTabOrder(btnGetFolder, Edit3);
    setTabOrder(Edit3, btnUnPack);
    setTabOrder(btnUnPack, btnExit);

    // Key preview: the window sees each key before the focused control.
    for (QWidget* Control : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2),
                             static_cast<QWidget*>(Edit3), static_cast<QWidget*>(btnGetFile),
                             static_cast<QWidget*>(btnGetFolder), static_cast<QWidget*>(btnUnPack),
                             static_cast<QWidget*>(btnExit)})
        Control->installEventFilter(this);
}

void TfrmMain::ApplyLayoutScale()
{
    // The places the controls were made at are the design, at scale 1.
    if (DesignPlaces.empty())
        for (QWidget* Control : findChildren<QWidget*>())
            if (Control->parentWidget() == this || Control->parentWidget() == Panel1)
                DesignPlaces.emplace_back(Control, Control->geometry());
    LayoutScale = LayoutScaleFor(font());
    setFixedSize(qRound(ClientWidth * LayoutScale), qRound(ClientHeight * LayoutScale));
    for (const auto& [Control, Design] : DesignPlaces)
        Control->setGeometry(Scaled(Design, LayoutScale));
    FitTextsToControls();
}

void TfrmMain::UpdatePanelColours()
{
    // A theme's link colour may be unreadable on its note colour (a dark
    // blue on a dark panel): the panel's text colour serves then.
    const QColor Back = palette().color(QPalette::ToolTipBase);
    QColor Link = palette().color(QPalette::Link);
    if (TextContrast(Link, Back) < ReadableContrast)
        Link = palette().color(QPalette::ToolTipText);
    QPalette LinkColour;
    LinkColour.setColor(QPalette::Link, Link);
    LabelOutcomeLinks->setPalette(LinkColour);
}

void TfrmMain::FitTextsToControls()
{
    for (QLabel* Label : {Label1, Label2, Label5, Label3, Label4})
        Label->setFont(FittingFont(font(), Label->text(), Label->width(), LayoutScale));
    LabelOutcome->setFont(Label4->font());
    LabelOutcomeLinks->setFont(Label4->font());
    const int Margin = qRound(ButtonTextMargin * LayoutScale);
    for (QPushButton* Button : {btnGetFile, btnGetFolder, btnUnPack, btnExit})
        Button->setFont(FittingFont(font(), Button == btnUnPack ? QtTr(TextUnPackCaption) : Button->text(),
                                    Button->width() - Margin, LayoutScale));
    // "Cancel" must fit where "UnPack" stands; take the smaller of the two.
    const QFont CancelFont = FittingFont(font(), QtTr(TextCancelCaption), btnUnPack->width() - Margin, LayoutScale);
    if (CancelFont.pixelSize() < btnUnPack->font().pixelSize())
        btnUnPack->setFont(CancelFont);
    for (QLineEdit* Edit : {Edit1, Edit2, Edit3}) {
        QFont Font = font();
        Font.setPixelSize(qRound((TextPixelSize + 1) * LayoutScale));
        Edit->setFont(Font);
    }
}

void TfrmMain::changeEvent(QEvent* Event)
{
    // The desktop's font or theme changed while the window is open.
    if (Event->type() == QEvent::FontChange && !DesignPlaces.empty())
        ApplyLayoutScale();
    else if (Event->type() == QEvent::PaletteChange && LabelOutcomeLinks != nullptr)
        UpdatePanelColours();
    QWidget::changeEvent(Event);
}

void TfrmMain::CreateSystemMenu()
{
    SystemMenu = new QMenu(this);
    SystemMenu->setObjectName("SystemMenu");
    CloseCommand = SystemMenu->addAction(QtTr("Close"));
    SystemMenu->addSeparator();
    HelpCommand = SystemMenu->addAction(QtTr("Help..."));
    AboutCommand = SystemMenu->addAction(QtTr("About..."));
    connect(CloseCommand, &QAction::triggered, this, [this] { SystemCommand(CommandClose); });
    connect(HelpCommand, &QAction::triggered, this, [this] { SystemCommand(CommandHelp); });
    connect(AboutCommand, &QAction::triggered, this, [this] { SystemCommand(CommandAbout); });

    auto* OpenMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(OpenMenu, &QShortcut::activated, this, [this] { SystemMenu->popup(mapToGlobal(QPoint(0, 0))); });
    // Window managers often take Alt+Space for themselves: the help has a key
    // of its own.
    auto* OpenHelp = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(OpenHelp, &QShortcut::activated, this, [this] { SystemCommand(CommandHelp); });
}

void TfrmMain::FillFromCommandLine(const QStringList& Arguments)
{
    if (Arguments.size() < 2)
        return;
    // A path relative to the caller's folder would not survive the trip
    // into the target field: take it whole.
    const QFileInfo Argument(Arguments.at(1));
    const QString Path = Argument.absoluteFilePath();
    if (!FileExists(Utf8(Path)))
        return;
    Edit1->setText(Path);
    Edit2->setText(QString::fromStdString(ExtractFileDir(Utf8(Path))));
}

void TfrmMain::PlaceInScreenCentre()
{
    const QScreen* Screen = QGuiApplication::primaryScreen();
    if (Screen == nullptr)
        return;
    const QRect Desktop = Screen->availableGeometry();
    move(Desktop.center() - QPoint(width() / 2, height() / 2));
}

void TfrmMain::btnUnPackClick()
{
    // The second click of a double click on UnPack.
    if (btnUnPack->text() == QtTr(TextCancelCaption) && SinceStart.isValid() &&
        SinceStart.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval())
        return;
    if (btnUnPack->text() != QtTr(TextCancelCaption))
        ClearOutcome();
    if (!LibraryPresent()) {
        ShowMessage(QString::fromStdString(LibraryMissingText()), QMessageBox::Critical);
        return;
    }
    if (btnUnPack->text() == QtTr(TextCancelCaption)) {
        CancelRequested = true;
        ShowMessage(QtTr(TextExtractionAborted), QMessageBox::Information);
        return;
    }
    // The second line names the field to mend.
    if (!ArchivePathAcceptable(Utf8(ArchivePath()))) {
        ShowMessage(QtTr(TextNeedRealFileAndFolder) + '\r' +
                        QtTr(Edit1->text().isEmpty() ? TextArchiveFieldEmpty : TextArchiveFieldWrong),
                    QMessageBox::Information);
        return;
    }
    if (!TargetFolderAcceptable(Utf8(TargetPath()))) {
        ShowMessage(QtTr(TextNeedRealFileAndFolder) + '\r' +
                        QtTr(Edit2->text().isEmpty() ? TextTargetFieldEmpty : TextTargetFieldWrong),
                    QMessageBox::Information);
        return;
    }
    OpenArchiveByTrial();
    if (OpenFailed) {
        if (LastOpenFailure.Cancelled)
            return;
        ShakeWindow(this);
        // The second line says which case it was; a library that cannot be
        // loaded is no case of this file.
        ShowMessage(!LibraryLoadFailure.empty()
                        ? QString::fromStdString(LibraryLoadFailure)
                        : QtTr(TextOpenFailed) + '\r' + QString::fromStdString(PrintableText(LastOpenFailure.Reason)),
                    QMessageBox::Critical);
        return;
    }
    StartExtraction();
}

void TfrmMain::StartExtraction()
{
    EnableIdleControls(false);
    btnUnPack->setText(QtTr(TextCancelCaption));
    btnUnPack->setToolTip(QtTr("Cancel extraction"));
    ProgressBar1->setTextVisible(true);
    SinceStart.start();
    auto* Worker = new TExtractThread(*this);
    RunningWorker = Worker;
    Worker->start();
}

void TfrmMain::OpenArchiveByTrial()
{
    OpenFailed = false;
    LibraryLoadFailure.clear();
    CurrentArchive.reset();
    try {
        // The archive opens on this thread: a password it asks for is asked
        // here, the window's events going on under the dialog.
        CurrentArchive = dz::OpenArchiveByTrial(
            Utf8(ArchivePath()), WideFromUtf8(Utf8(Edit3->text())), {}, &LastOpenFailure,
            [this](const std::string& Name, const std::string& Note, std::wstring& Password) {
                return AskPasswordNow(Name, Note, Password);
            });
    } catch (const ESevenzipLoadError& Error) {
        LastOpenFailure = TOpenFailure{};
        LibraryLoadFailure = std::string(Error.what()) + '\r' + Error.Reason;
    }
    OpenFailed = CurrentArchive == nullptr;
}

int TfrmMain::RandomBetween(int A, int B)
{
    static std::mt19937 Generator{std::random_device{}()};
    const int Low = std::min(A, B);
    const long long Span = std::llabs(static_cast<long long>(A) - B);
    if (Span <= 1)
        return Low;
    std::uniform_int_distribution<long long> Draw(0, Span - 1);
    return static_cast<int>(Low + Draw(Generator));
}

void TfrmMain::ShakeWindow(QWidget* Window)
{
    const QPoint Start = Window->pos();
    const QSize Size = Window->size();
    for (int Step = 0; Step < 26; ++Step) {
        Window->move(RandomBetween(Start.x(), Start.x() + 20), RandomBetween(Start.y() + 20, Start.y()));
        Window->repaint();
        // Let the move and the paint reach the screen; clicks wait until the
        // shake is over.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(50);
    }
    Window->move(Start);
    Window->resize(Size);
    Window->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmMain::DisableCloseCommand(bool Disable)
{
    CloseCommand->setEnabled(!Disable);
}

void TfrmMain::BringAppToFront()
{
    if (isActiveWindow())
        return;
    raise();
    activateWindow();
}

bool TfrmMain::DropShadowWanted(bool NtFamily, int Major, int Minor)
{
    return NtFamily && Major >= 5 && Minor >= 1;
}

bool TfrmMain::DropShadowWanted()
{
    return DropShadowWanted(false, 0, 0);
}

void TfrmMain::EnableIdleControls(bool Enabled)
{
    for (QWidget* Control : {static_cast<QWidget*>(btnExit), static_cast<QWidget*>(btnGetFile),
                             static_cast<QWidget*>(btnGetFolder), static_cast<QWidget*>(Edit1),
                             static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit3)})
        Control->setEnabled(Enabled);
    DisableCloseCommand(!Enabled);
}

void TfrmMain::FillEmptyTarget()
{
    if (!Edit2->text().isEmpty())
        return;
    const QString Archive = ArchivePath();
    if (!Archive.isEmpty() && FileExists(Utf8(Archive)))
        Edit2->setText(QFileInfo(Archive).absolutePath());
}

void TfrmMain::ResetButtons()
{
    EnableIdleControls(true);
    btnUnPack->setEnabled(true);
    CancelRequested = false;
    btnUnPack->setText(QtTr(TextUnPackCaption));
    btnUnPack->setToolTip(QtTr("UnPack now"));
}

void TfrmMain::ShowProgress(uint32_t Maximum, uint32_t Position)
{
    ProgressBar1->setMaximum(static_cast<int>(Maximum));
    ProgressBar1->setValue(static_cast<int>(Position));
}

TPasswordAnswer TfrmMain::AskPasswordNow(const std::string& ArchiveName, const std::string& Note,
                                         std::wstring& Password)
{
    return AskPasswordModal(this, ArchiveName, Note, Password);
}

TPasswordAnswer TfrmMain::AskPasswordFromWorker(const std::string& ArchiveName, const std::string& Note,
                                                std::wstring& Password)
{
    return AskPasswordThroughWindow(this, ArchiveName, Note, Password);
}

void TfrmMain::customEvent(QEvent* Event)
{
    if (!TWindowCall::Run(Event))
        QWidget::customEvent(Event);
}

void TfrmMain::ExtractionEnded(const TRunOutcome& Outcome)
{
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ResetButtons();
    CurrentArchive.reset();
    // Success must not look like nothing, nor a failure like success.
    ShowOutcome(Outcome);
    // The user went elsewhere during a long run: tell it there.
    if (!isActiveWindow() && SinceStart.isValid() && SinceStart.elapsed() >= NotifyAfterMilliseconds) {
        QString Body = QString::fromStdString(FailureDetails(Outcome));
        Body.replace('\r', '\n');
        Notify(QString::fromStdString(OutcomeText(Outcome)), Body.trimmed());
    }
}

void TfrmMain::ShowOutcome(const TRunOutcome& Outcome)
{
    LastOutcome = Outcome;
    const QString Text = QString::fromStdString(OutcomeText(Outcome));
    LabelOutcome->setText(LabelOutcome->fontMetrics().elidedText(Text, Qt::ElideMiddle, LabelOutcome->width()));
    LabelOutcome->setToolTip(Text);
    // Screen readers hear the whole line, not its shortened picture.
    LabelOutcome->setAccessibleName(Text);
    OpenFolderFailure.clear();
    ShowOutcomeLinks();
    Label3->hide();
    Label4->hide();
    LabelOutcome->show();
    LabelOutcomeLinks->show();
    QAccessibleEvent Named(LabelOutcome, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&Named);
    QAccessibleEvent Alert(LabelOutcome, QAccessible::Alert);
    QAccessible::updateAccessibility(&Alert);
}

void TfrmMain::ShowOutcomeLinks()
{
    QStringList Links;
    if (LastOutcome.Failed())
        Links << "<a href=\"details\">" + QtTr("Details").toHtmlEscaped() + "</a>";
    if ((LastOutcome.ItemsWritten > 0 || !LastOutcome.Failed()) && !OutcomeFolderToOpen().isEmpty())
        Links << "<a href=\"open\">" + QtTr("Open folder").toHtmlEscaped() + "</a>";
    if (!OpenFolderFailure.isEmpty())
        Links << OpenFolderFailure.toHtmlEscaped();
    LabelOutcomeLinks->setText(Links.join("&nbsp;&nbsp;&nbsp;"));
}

void TfrmMain::ClearOutcome()
{
    LabelOutcome->hide();
    LabelOutcomeLinks->hide();
    Label3->show();
    Label4->show();
}

QString TfrmMain::OutcomeFolderToOpen() const
{
    // A lone file placed in the target is shown in the folder that holds it.
    const std::string Placed = LastOutcome.Folder;
    if (Placed.empty())
        return {};
    if (DirectoryExists(Placed))
        return QString::fromStdString(Placed);
    if (FileExists(Placed) && DirectoryExists(ExtractFileDir(Placed)))
        return QString::fromStdString(ExtractFileDir(Placed));
    return {};
}

void TfrmMain::OutcomeLinkActivated(const QString& Link)
{
    if (Link == "open") {
        const QString Folder = OutcomeFolderToOpen();
        if (Folder.isEmpty() || !OpenInFileManager(Folder)) {
            // Nothing happening at all would leave the user clicking again.
            OpenFolderFailure = QStandardPaths::findExecutable("xdg-open").isEmpty()
                                    ? QtTr("Cannot open the folder: xdg-open, which opens it, is not installed.")
                                    : QtTr("Cannot open the folder: no file manager started for it.");
            ShowOutcomeLinks();
        }
    } else if (Link == "details") {
        ShowMessage(QString::fromStdString(FailureDetails(LastOutcome)), QMessageBox::Critical);
    }
}

bool TfrmMain::OpenInFileManager(const QString& Folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Folder));
}

void TfrmMain::btnGetFileClick()
{
    const QString File = AskArchiveFile(ArchiveDialogStart());
    if (!File.isEmpty())
        Edit1->setText(File);
}

void TfrmMain::btnGetFolderClick()
{
    if (!DirectoryExists(Utf8(LastChosenFolder)))
        LastChosenFolder.clear();
    const QString Folder = AskTargetFolder(FolderDialogStart());
    if (Folder.isEmpty())
        return;
    LastChosenFolder = Folder;
    Edit2->setText(Folder);
}

void TfrmMain::btnExitClick()
{
    close();
}

void TfrmMain::FormKeyDown(int Key)
{
    if (Key == Qt::Key_Escape && btnExit->isEnabled())
        close();
}

bool TfrmMain::Edit1KeyPress(int Key)
{
    return Key == Qt::Key_Escape;
}

void TfrmMain::SystemCommand(int CommandId)
{
    if (CommandId == CommandAbout)
        ShowMessage(AboutText(), QMessageBox::Information);
    if (CommandId == CommandHelp)
        ShowMessage(HelpText(), QMessageBox::Information);
    // The default handling.
    if (CommandId == CommandClose)
        close();
}

void TfrmMain::FilesDropped(const QList<QUrl>& Urls)
{
    for (const QUrl& Url : Urls) {
        if (!Url.isLocalFile())
            continue;
        const std::string Path = Utf8(Url.toLocalFile());
        if (FileExists(Path))
            Edit1->setText(QString::fromStdString(Path));
        else if (DirectoryExists(Path))
            Edit2->setText(QString::fromStdString(Path));
        break;
    }
    BringAppToFront();
}

QString TfrmMain::HelpText()
{
    // Lines of the box, as the catalogs keep them: one text, broken by \n.
    return QtTr("Dozidevo automatically creates a folder that is the name of the archive.\n"
                "Example: myzip.zip will create a myzip folder in the target folder entered\n"
                "and extract the files to this folder. (myzip)\n")
        .replace('\n', '\r');
}

QString TfrmMain::AboutText()
{
    return QtTr("Dozidevo %1\n"
                "Unpacks one archive at a time into a folder named after it.\n"
                "Archives are read by the 7-Zip codec library (7z.so) that lies beside the program.\n"
                "Made by the Dozidevo developers; provided as it is, without any warranty.",
                {DOZIDEVO_VERSION})
        .replace('\n', '\r');
}

QString TfrmMain::ArchiveFileFilter()
{
    // "*." (a name without a dot) has no wildcard of the dialog's.
    QStringList Masks;
    const TDzCompressionArchiveFormats& Registry = ArchiveFormatRegistry();
    for (int32_t I = 0; I < Registry.DecompressClassCount(); ++I)
        for (const QString& Mask : QString::fromStdString(Registry.DecompressClassAt(I)->ExtensionMask()).split(';'))
            if (Mask.startsWith("*.") && Mask.size() > 2 && !Masks.contains(Mask))
                Masks << Mask;
    return QtTr("All archives Dozidevo opens (%1)", {Masks.join(' ')}) + ";;" +
           QtTr("A Few Archives For Now... (%1)", {"*.7z *.zip *.rar *.cab *.iso *.msi *.exe *.tar"}) +
           ";;7Zip (*.7z);;Zip (*.zip);;Rar (*.rar);;Cabinet (*.cab);;ISO (*.iso);;MSI (*.msi);;EXE (*.exe);;Tar (*.tar);;" +
           QtTr("All Files (*)");
}

QString TfrmMain::ExpandedPath(const QString& Text)
{
    if (Text == "~")
        return QDir::homePath();
    if (Text.startsWith("~/"))
        return QDir::homePath() + Text.mid(1);
    return Text;
}

QString TfrmMain::ArchivePath() const
{
    return ExpandedPath(Edit1->text());
}

QString TfrmMain::TargetPath() const
{
    return ExpandedPath(Edit2->text());
}

QString TfrmMain::ArchiveDialogStart() const
{
    const QString Archive = ArchivePath();
    if (!Archive.isEmpty()) {
        const QString Folder = DirectoryExists(Utf8(Archive)) ? Archive : QFileInfo(Archive).absolutePath();
        if (DirectoryExists(Utf8(Folder)))
            return Folder;
    }
    return QDir::homePath();
}

QString TfrmMain::FolderDialogStart() const
{
    const QString Target = TargetPath();
    if (!Target.isEmpty() && DirectoryExists(Utf8(Target)))
        return QFileInfo(Target).absoluteFilePath();
    const QString Archive = ArchivePath();
    if (!Archive.isEmpty() && FileExists(Utf8(Archive)))
        return QFileInfo(Archive).absolutePath();
    if (!LastChosenFolder.isEmpty())
        return LastChosenFolder;
    return QDir::homePath();
}

void TfrmMain::ShowMessage(const QString& Text, QMessageBox::Icon Icon)
{
    QString Shown = Text;
    Shown.replace("\r\n", "\n").replace('\r', '\n');
    while (Shown.endsWith('\n'))
        Shown.chop(1);
    QMessageBox Box(Icon, windowTitle(), Shown, QMessageBox::Ok, this);
    Box.move(frameGeometry().topLeft());
    Box.exec();
}

QString TfrmMain::AskArchiveFile(const QString& StartFolder)
{
    return QFileDialog::getOpenFileName(this, QString(), StartFolder, ArchiveFileFilter());
}

QFileDialog* TfrmMain::MakeFolderDialog(const QString& StartFolder)
{
    auto* Dialog = new QFileDialog(this, QtTr("Select a target folder then click the OK button."), StartFolder);
    Dialog->setFileMode(QFileDialog::Directory);
    Dialog->setOption(QFileDialog::ShowDirsOnly);
    // The title names the button: it must read so (native dialogs take it too).
    Dialog->setLabelText(QFileDialog::Accept, QtTr("OK"));
    return Dialog;
}

QString TfrmMain::AskTargetFolder(const QString& StartFolder)
{
    const std::unique_ptr<QFileDialog> Dialog(MakeFolderDialog(StartFolder));
    if (Dialog->exec() != QDialog::Accepted || Dialog->selectedFiles().isEmpty())
        return {};
    return Dialog->selectedFiles().constFirst();
}

bool TfrmMain::LibraryPresent() const
{
    return SevenzipLibraryBesideExecutable();
}

void TfrmMain::Notify(const QString& Summary, const QString& Body)
{
    SendDesktopNotification(Summary, Body);
}

void TfrmMain::keyPressEvent(QKeyEvent* Event)
{
    // A key that a control had first was previewed by the filter already.
    QWidget* Focus = QApplication::focusWidget();
    if (Focus == nullptr || Focus == this || !isAncestorOf(Focus))
        FormKeyDown(Event->key());
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && btnUnPack->isEnabled()) {
        btnUnPack->click();
        return;
    }
    QWidget::keyPressEvent(Event);
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        const int Key = static_cast<QKeyEvent*>(Event)->key();
        FormKeyDown(Key);
        if ((Watched == Edit1 || Watched == Edit2 || Watched == Edit3) && Edit1KeyPress(Key))
            return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TfrmMain::closeEvent(QCloseEvent* Event)
{
    if (!CloseCommand->isEnabled()) {
        Event->ignore();
        return;
    }
    Event->accept();
}

void TfrmMain::contextMenuEvent(QContextMenuEvent* Event)
{
    SystemMenu->popup(Event->globalPos());
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* Event)
{
    if (Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* Event)
{
    if (Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* Event)
{
    if (!Event->mimeData()->hasUrls())
        return;
    Event->acceptProposedAction();
    FilesDropped(Event->mimeData()->urls());
}

}  // namespace dz
