// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/main_window.h"
#include "frontend/thread_hand_over.h"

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
#include <QScreen>
#include <QShortcut>
#include <QStyleHints>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>

#include "frontend/desktop_notification.h"
#include "frontend/extract_thread.h"
#include "frontend/password_dialog.h"
#include "unpack/unpack_request.h"
#include "frontend/window_icon.h"
#include "archive/format_registry.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/text_conversion.h"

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

const char* const TextCancelCaption = "Cancel";
// The second line of "Need a real file and a real folder.": the field to mend.
const char* const TextArchiveFieldEmpty = "The \"File to UnPack...\" field is empty.";
const char* const TextArchiveFieldWrong = "The \"File to UnPack...\" field names no existing file.";
const char* const TextTargetFieldEmpty = "The \"Target folder for files...\" field is empty.";
const char* const TextTargetFieldWrong = "The \"Target folder for files...\" field names no existing folder.";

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

// The largest pixel size not above TextPixelSize at which Text fits Width.
QFont FittingFont(QFont Font, const QString& Text, int Width)
{
    for (int Size = TextPixelSize; Size >= SmallestTextPixelSize; --Size) {
        Font.setPixelSize(Size);
        if (QFontMetrics(Font).horizontalAdvance(Text) <= Width)
            break;
    }
    return Font;
}

}  // namespace

TfrmMain::TfrmMain(const QStringList& Arguments, QWidget* Parent) : QWidget(Parent)
{
    setObjectName("frmMain");
    setWindowTitle("Dozidevo");
    setWindowIcon(DozidevoIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(ClientWidth, ClientHeight);

    CreateControls();
    FitTextsToControls();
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
    Label1 = MakeLabel(this, "Label1", "File to UnPack...", {26, 9, 79, 13});
    Edit1 = MakeEdit(this, "Edit1", "Drop the archive here", {26, 26, 423, 21});
    btnGetFile = MakeButton(this, "btnGetFile", "Get File...", "Find an archive", {462, 24, 75, 25});
    Label2 = MakeLabel(this, "Label2", "Target folder for files...", {26, 71, 114, 13});
    Edit2 = MakeEdit(this, "Edit2", "Drop a folder here", {26, 87, 423, 21});
    btnGetFolder = MakeButton(this, "btnGetFolder", "Get Folder...", "Find a target folder", {464, 85, 75, 25});
    Label5 = MakeLabel(this, "Label5", "Password if needed...", {28, 124, 106, 13});
    Edit3 = MakeEdit(this, "Edit3", "Leave blank if unsure", {28, 140, 221, 21});
    Edit3->setEchoMode(QLineEdit::Password);
    btnUnPack = MakeButton(this, "btnUnPack", "UnPack", "UnPack now", {319, 135, 75, 25});
    btnUnPack->setDefault(true);
    btnExit = MakeButton(this, "btnExit", "Exit", "Just quit", {464, 135, 75, 25});

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 169, 558, 44);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    QPalette PanelColours = Panel1->palette();
    PanelColours.setColor(QPalette::Window, QColor(255, 255, 206));
    PanelColours.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(PanelColours);
    Label3 = MakeLabel(Panel1, "Label3", "Supported types:", {8, 5, 84, 13});
    Label4 = MakeLabel(Panel1, "Label4",
                       ".7z  .rar  .zip  .cab  .iso .msi .exe .tar .gzip .rpm .deb .arj and more. "
                       "Just try some and see if it works.",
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

void TfrmMain::FitTextsToControls()
{
    for (QLabel* Label : {Label1, Label2, Label5, Label3, Label4})
        Label->setFont(FittingFont(font(), Label->text(), Label->width()));
    LabelOutcome->setFont(Label4->font());
    LabelOutcomeLinks->setFont(Label4->font());
    for (QPushButton* Button : {btnGetFile, btnGetFolder, btnUnPack, btnExit})
        Button->setFont(FittingFont(font(), Button->text(), Button->width() - ButtonTextMargin));
    // "Cancel" must fit where "UnPack" stands; take the smaller of the two.
    const QFont CancelFont = FittingFont(font(), TextCancelCaption, btnUnPack->width() - ButtonTextMargin);
    if (CancelFont.pixelSize() < btnUnPack->font().pixelSize())
        btnUnPack->setFont(CancelFont);
    for (QLineEdit* Edit : {Edit1, Edit2, Edit3}) {
        QFont Font = font();
        Font.setPixelSize(TextPixelSize + 1);
        Edit->setFont(Font);
    }
}

void TfrmMain::CreateSystemMenu()
{
    SystemMenu = new QMenu(this);
    SystemMenu->setObjectName("SystemMenu");
    CloseCommand = SystemMenu->addAction("Close");
    SystemMenu->addSeparator();
    HelpCommand = SystemMenu->addAction("Help...");
    AboutCommand = SystemMenu->addAction("About...");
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
    if (btnUnPack->text() == TextCancelCaption && SinceStart.isValid() &&
        SinceStart.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval())
        return;
    if (btnUnPack->text() != TextCancelCaption)
        ClearOutcome();
    if (!LibraryPresent()) {
        ShowMessage(QString::fromStdString(LibraryMissingText()), QMessageBox::Critical);
        return;
    }
    if (btnUnPack->text() == TextCancelCaption) {
        CancelRequested = true;
        ShowMessage(TextExtractionAborted, QMessageBox::Information);
        return;
    }
    // The second line names the field to mend.
    if (!ArchivePathAcceptable(Utf8(ArchivePath()))) {
        ShowMessage(QString(TextNeedRealFileAndFolder) + '\r' +
                        (Edit1->text().isEmpty() ? TextArchiveFieldEmpty : TextArchiveFieldWrong),
                    QMessageBox::Information);
        return;
    }
    if (!TargetFolderAcceptable(Utf8(TargetPath()))) {
        ShowMessage(QString(TextNeedRealFileAndFolder) + '\r' +
                        (Edit2->text().isEmpty() ? TextTargetFieldEmpty : TextTargetFieldWrong),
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
                        : QString(TextOpenFailed) + '\r' + QString::fromStdString(PrintableText(LastOpenFailure.Reason)),
                    QMessageBox::Critical);
        return;
    }
    StartExtraction();
}

void TfrmMain::StartExtraction()
{
    EnableIdleControls(false);
    btnUnPack->setText(TextCancelCaption);
    btnUnPack->setToolTip("Cancel extraction");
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
    btnUnPack->setText("UnPack");
    btnUnPack->setToolTip("UnPack now");
}

void TfrmMain::ShowProgress(uint32_t Maximum, uint32_t Position)
{
    ProgressBar1->setMaximum(static_cast<int>(Maximum));
    ProgressBar1->setValue(static_cast<int>(Position));
}

TPasswordAnswer TfrmMain::AskPasswordNow(const std::string& ArchiveName, const std::string& Note,
                                         std::wstring& Password)
{
    TPasswordDialog Dialog(QString::fromStdString(PrintableText(ArchiveName)),
                           QString::fromStdString(PrintableText(Note)), this);
    if (Dialog.exec() != QDialog::Accepted)
        return TPasswordAnswer::Cancelled;
    Password = WideFromUtf8(Utf8(Dialog.Password()));
    return TPasswordAnswer::Given;
}

namespace {

// The answer a worker waits for. Whoever lets go of the question last
// without an answer (the dialog never shown, the window gone) cancels.
class TPendingAnswer {
public:
    void Give(TPasswordAnswer Answer, const std::wstring& Password)
    {
        {
            const std::lock_guard<std::mutex> Guard(Lock);
            if (Answered)
                return;
            Answered = true;
            FAnswer = Answer;
            FPassword = Password;
        }
        Done.notify_all();
    }
    TPasswordAnswer Wait(std::wstring& Password)
    {
        std::unique_lock<std::mutex> Guard(Lock);
        Done.wait(Guard, [this] { return Answered; });
        if (FAnswer == TPasswordAnswer::Given)
            Password = FPassword;
        return FAnswer;
    }

private:
    std::mutex Lock;
    std::condition_variable Done;
    bool Answered = false;
    TPasswordAnswer FAnswer = TPasswordAnswer::Cancelled;
    std::wstring FPassword;
};

class TQuestion {
public:
    explicit TQuestion(std::shared_ptr<TPendingAnswer> APending) : Pending(std::move(APending)) {}
    ~TQuestion() { Pending->Give(TPasswordAnswer::Cancelled, {}); }
    TQuestion(const TQuestion&) = delete;
    TQuestion& operator=(const TQuestion&) = delete;

    const std::shared_ptr<TPendingAnswer> Pending;
};

}  // namespace

TPasswordAnswer TfrmMain::AskPasswordFromWorker(const std::string& ArchiveName, const std::string& Note,
                                                std::wstring& Password)
{
    auto Pending = std::make_shared<TPendingAnswer>();
    auto Question = std::make_shared<TQuestion>(Pending);
    const QString Name = QString::fromStdString(PrintableText(ArchiveName));
    const QString Told = QString::fromStdString(PrintableText(Note));
    PostToWindow(this, [this, Question, Name, Told] {
        // Not exec(): the posted call returns at once and the window's own
        // loop goes on (progress, repaints) while the dialog waits.
        auto* Dialog = new TPasswordDialog(Name, Told, this);
        Dialog->setAttribute(Qt::WA_DeleteOnClose);
        Dialog->setWindowModality(Qt::WindowModal);
        connect(Dialog, &QDialog::finished, Dialog, [Dialog, Question](int Result) {
            Question->Pending->Give(Result == QDialog::Accepted ? TPasswordAnswer::Given : TPasswordAnswer::Cancelled,
                                    WideFromUtf8(Utf8(Dialog->Password())));
        });
        Dialog->open();
    });
    Question.reset();
    return Pending->Wait(Password);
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
        QString Body = QString::fromStdString(Outcome.Details);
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
    QStringList Links;
    if (Outcome.Failed())
        Links << "<a href=\"details\">Details</a>";
    if (!Outcome.Folder.empty() && (Outcome.ItemsWritten > 0 || !Outcome.Failed()) &&
        DirectoryExists(Outcome.Folder))
        Links << "<a href=\"open\">Open folder</a>";
    LabelOutcomeLinks->setText(Links.join("&nbsp;&nbsp;&nbsp;"));
    Label3->hide();
    Label4->hide();
    LabelOutcome->show();
    LabelOutcomeLinks->show();
}

void TfrmMain::ClearOutcome()
{
    LabelOutcome->hide();
    LabelOutcomeLinks->hide();
    Label3->show();
    Label4->show();
}

void TfrmMain::OutcomeLinkActivated(const QString& Link)
{
    if (Link == "open")
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(LastOutcome.Folder)));
    else if (Link == "details")
        ShowMessage(QString::fromStdString(LastOutcome.Details), QMessageBox::Critical);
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
    return "Dozidevo automatically creates a folder that is the name of the archive.\r"
           "Example: myzip.zip will create a myzip folder in the target folder entered\r"
           "and extract the files to this folder. (myzip)\r";
}

QString TfrmMain::AboutText()
{
    return QStringLiteral("Dozidevo %1\r"
                          "Unpacks one archive at a time into a folder named after it.\r"
                          "Archives are read by the 7-Zip codec library (7z.so) that lies beside the program.\r"
                          "Made by the Dozidevo developers; provided as it is, without any warranty.")
        .arg(DOZIDEVO_VERSION);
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
    return "All archives Dozidevo opens (" + Masks.join(' ') + ");;" +
           "A Few Archives For Now... (*.7z *.zip *.rar *.cab *.iso *.msi *.exe *.tar);;"
           "7Zip (*.7z);;Zip (*.zip);;Rar (*.rar);;Cabinet (*.cab);;ISO (*.iso);;MSI (*.msi);;"
           "EXE (*.exe);;Tar (*.tar);;All Files (*)";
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

QString TfrmMain::AskTargetFolder(const QString& StartFolder)
{
    return QFileDialog::getExistingDirectory(this, "Select a target folder then click the OK button.", StartFolder,
                                             QFileDialog::ShowDirsOnly);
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
