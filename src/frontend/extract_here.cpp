// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/extract_here.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

#include "archive/compression_item.h"
#include "frontend/desktop_notification.h"
#include "frontend/password_dialog.h"
#include "frontend/thread_hand_over.h"
#include "frontend/window_icon.h"
#include "platform/dz_error.h"
#include "platform/file_system.h"
#include "platform/translation.h"
#include "frontend/qt_translation.h"
#include "unpack/run_outcome.h"
#include "writer/link_target.h"

namespace dz {

namespace {

// Unpacks a list of archives one after another and keeps a report for each. NextArchive checks and
// opens an archive on the UI thread, then starts a worker; the worker posts progress and its
// outcome back, the outcome handler releases the archive, and ArchiveEnded stores the report and
// calls NextArchive again until AllEnded sends the notification. CancelRequested is atomic because
// the window sets it while the worker's extraction has it; nothing here clears it, so archives
// still to come are reported as cancelled. CurrentArchive must outlive the worker's run, which the
// destructor ensures by waiting.
QString Shown(const std::string& Text)
{
    return QString::fromStdString(PrintableText(Text));
}

QString FileNameOf(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

// The worker of one archive: extracts on its own thread and hands progress,
// password questions and the end to the window, in order.
class TExtractHereWorker : public QThread {
public:
    // The window, the archive and the cancel flag are held by reference and must outlive run();
    // the paths and the callbacks belong to the worker.
    TExtractHereWorker(TExtractHereWindow& AWindow, TDzDecompressArchive& AArchive, std::string AArchivePath,
                       std::string ATarget, const std::atomic<bool>& ACancel,
                       std::function<void(uint32_t, uint32_t)> AProgress,
                       std::function<void(const TRunOutcome&)> AEnded)
        : Window(AWindow),
          Archive(AArchive),
          ArchivePath(std::move(AArchivePath)),
          Target(std::move(ATarget)),
          Cancel(ACancel),
          Progress(std::move(AProgress)),
          Ended(std::move(AEnded))
    {
        // The thread object belongs to the thread that created it, so it is deleted from that
        // thread's event loop and not from inside run().
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    }
    ~TExtractHereWorker() override { TakeOver(this); }

protected:
    void run() override
    {
        TRunOutcome Result;
        // No exception may leave run(), or the program would terminate. Whatever happens, the
        // window gets an outcome, and so the queue goes on.
        try {
            Result = RunExtraction(
                Archive, ArchivePath, Target, {}, Cancel,
                [this](int64_t Position, int64_t Maximum) {
                    const TScaledProgress Scaled = ScaleProgress(Position, Maximum);
                    // A report equal to the last one posted is dropped, so the window gets a call
                    // only when the bar would change. Reported lets the first one through even if
                    // it scales to 0 of 0, the values Last starts with.
                    if (Reported && Scaled.Maximum == Last.Maximum && Scaled.Position == Last.Position)
                        return;
                    Reported = true;
                    Last = Scaled;
                    // The posted call takes its own copy of the callback and does not capture
                    // this, as it may run when the worker is already gone.
                    auto Show = Progress;
                    PostToWindow(&Window, [Show, Scaled] { Show(Scaled.Maximum, Scaled.Position); });
                },
                [this](const std::string& Name, const std::string& Note, std::wstring& Typed) {
                    return AskPasswordThroughWindow(&Window, Name, Note, Typed);
                },
                false, DefaultThreadCount());
        } catch (const std::exception& Error) {
            Result.Error = Error.what();
        } catch (...) {
            Result.Error = Tr("Unknown error");
        }
        auto End = Ended;
        // RunExtraction has returned by now, so the end handler may destroy the archive while this
        // thread is still finishing.
        PostToWindow(&Window, [End, Result] { End(Result); });
        HandOver(this);
    }

private:
    TExtractHereWindow& Window;
    TDzDecompressArchive& Archive;
    const std::string ArchivePath;
    const std::string Target;
    const std::atomic<bool>& Cancel;
    const std::function<void(uint32_t, uint32_t)> Progress;
    const std::function<void(const TRunOutcome&)> Ended;
    TScaledProgress Last{0, 0};
    bool Reported = false;
};

}  // namespace

// Recognises a refusal by its wording: the reason is compared with the translated text, so both
// must be made in the same language. A refusal worded differently counts as a real failure.
bool IsRefusalOnly(const TItemFailure& Failure)
{
    if (Failure.Reason == Tr(SpecialFileRefusal))
        return true;
    // The refused link's text, whatever its target: its two fixed ends.
    const std::string Marker(1, '\x01');
    // The marker takes the place of the link's target, to find where the fixed text before it ends
    // and the text after it begins. This needs LinkLeavesTreeReason to pass the marker through
    // unchanged.
    const std::string Whole = LinkLeavesTreeReason(Marker);
    const size_t At = Whole.find(Marker);
    const std::string Head = Whole.substr(0, At);
    const std::string Tail = Whole.substr(At + 1);
    const std::string& Reason = Failure.Reason;
    // The length test keeps the two ends from overlapping. With a Head of "A " and a Tail of " B",
    // "A x B" matches, but "A B" has 3 characters where 4 are needed; without the test its one
    // space would count for both ends.
    return Reason.size() >= Head.size() + Tail.size() && Reason.compare(0, Head.size(), Head) == 0 &&
           Reason.compare(Reason.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// Builds the controls and connects the buttons but begins no work. The report, Open folder and
// Close stay hidden until AllEnded has something to show that was not unpacked.
TExtractHereWindow::TExtractHereWindow(const QStringList& AArchives, QWidget* Parent)
    : QWidget(Parent), Archives(AArchives)
{
    setObjectName("ExtractHere");
    setWindowTitle(QtTr("Dozidevo: Extract Here"));
    setWindowIcon(DozidevoIcon());
    auto* Layout = new QVBoxLayout(this);

    LabelArchive = new QLabel(this);
    LabelArchive->setObjectName("LabelArchive");
    LabelArchive->setTextFormat(Qt::PlainText);
    LabelArchive->setMinimumWidth(LabelArchive->fontMetrics().averageCharWidth() * 50);
    Layout->addWidget(LabelArchive);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setFormat("%p%");
    ProgressBar->setAccessibleName(QtTr("Unpacking progress"));
    ProgressBar->setAccessibleDescription(QtTr("How much of the archive is unpacked, in percent"));
    Layout->addWidget(ProgressBar);

    LabelReport = new QLabel(this);
    LabelReport->setObjectName("LabelReport");
    // Names come from archives: never read as markup.
    LabelReport->setTextFormat(Qt::PlainText);
    LabelReport->setWordWrap(true);
    LabelReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    LabelReport->setAccessibleName(QtTr("Report"));
    LabelReport->hide();
    Layout->addWidget(LabelReport);

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    btnOpenFolder = new QPushButton(QtTr("&Open folder"), this);
    btnOpenFolder->setObjectName("btnOpenFolder");
    btnOpenFolder->setToolTip(QtTr("Show the result in the file manager"));
    btnOpenFolder->hide();
    btnCancel = new QPushButton(QtTr("&Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setToolTip(QtTr("Cancel this archive and those after it"));
    btnClose = new QPushButton(QtTr("C&lose"), this);
    btnClose->setObjectName("btnClose");
    btnClose->hide();
    Buttons->addWidget(btnOpenFolder);
    Buttons->addWidget(btnCancel);
    Buttons->addWidget(btnClose);
    Layout->addLayout(Buttons);

    connect(btnCancel, &QPushButton::clicked, this, [this] {
        // This only asks for the end: the window stays until the worker has returned its outcome.
        // One request covers the whole list, so the button is not enabled again.
        CancelRequested = true;
        btnCancel->setEnabled(false);
    });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(btnOpenFolder, &QPushButton::clicked, this, &TExtractHereWindow::OpenFolderClicked);
}

TExtractHereWindow::~TExtractHereWindow()
{
    // Ended while a worker runs: stop it at its next progress report before
    // the archive it reads goes away.
    if (Worker && Worker->isRunning()) {
        // Worker is a QPointer and reads null once a worker has deleted itself, so only a live
        // thread gets here. The flag has to be set before the wait, or the wait would last for the
        // whole extraction.
        CancelRequested = true;
        Worker->wait();
        TakeOver(Worker.data());
    }
    CurrentArchive.reset();
}

void TExtractHereWindow::Start()
{
    // Deferred because NextArchive may show a password dialog and, for an empty list, ends at once
    // with Done; both should happen with the event loop running.
    QTimer::singleShot(0, this, &TExtractHereWindow::NextArchive);
}

bool TExtractHereWindow::AllUnpacked() const
{
    for (const TArchiveReport& Report : Reports)
        if (!Report.Unpacked())
            return false;
    // Good reports alone are not enough: with 2 of 3 archives reported and both unpacked, the
    // answer is still false.
    return static_cast<qsizetype>(Reports.size()) == Archives.size();
}

bool TExtractHereWindow::LibraryPresent() const
{
    return SevenzipLibraryBesideExecutable();
}

// Takes one step through the list, on the UI thread. An archive that ends before its worker starts
// goes straight to ArchiveEnded, which calls back here, so several of these in a row nest their
// calls; one that gets a worker returns to the event loop first.
void TExtractHereWindow::NextArchive()
{
    ++Current;
    if (Current >= Archives.size()) {
        AllEnded();
        return;
    }
    const QString Archive = QFileInfo(Archives.at(Current)).absoluteFilePath();
    TArchiveReport Report;
    Report.Archive = Archive;
    // A cancelled archive still gets its report, so that in the end Reports is as long as Archives
    // and the report names each one.
    if (CancelRequested) {
        Report.Cancelled = true;
        ArchiveEnded(Report);
        return;
    }
    LabelArchive->setText(Archives.size() == 1
                              ? QtTr("Unpacking %1", {FileNameOf(Archive)})
                              : QtTr("Unpacking %1 (%2 of %3)", {FileNameOf(Archive), QString::number(Current + 1),
                                                                  QString::number(Archives.size())}));
    // ShowProgress changes the maximum as well, so the whole range is put back and not just the
    // value.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    const std::string Path = Archive.toStdString();
    const std::string Target = ExtractFileDir(Path);
    // The first check that fails gives the only reason. Each entry of Failures is one line of the
    // report, which is why carriage returns in the library text become spaces.
    if (!LibraryPresent()) {
        Report.Failures << QString::fromStdString(LibraryMissingText()).replace('\r', ' ');
    } else if (!ArchivePathAcceptable(Path)) {
        Report.Failures << QtTr("It is not an existing file.");
    } else if (!TargetFolderAcceptable(Target)) {
        Report.Failures << QtTr("Its folder cannot be used.");
    }
    if (!Report.Failures.isEmpty()) {
        ArchiveEnded(Report);
        return;
    }
    TOpenFailure Why;
    try {
        // Opening happens on the UI thread, so the password dialog can be shown directly; the
        // worker's questions have to go through AskPasswordThroughWindow.
        CurrentArchive = OpenArchiveByTrial(Path, {}, {}, &Why,
                                            [this](const std::string& Name, const std::string& Note, std::wstring& Typed) {
                                                return AskPasswordModal(this, Name, Note, Typed);
                                            });
    } catch (const ESevenzipLoadError& Error) {
        Report.Failures << Shown(Error.what()) << Shown(Error.Reason);
    } catch (const std::exception& Error) {
        Report.Failures << Shown(Error.what());
    }
    // Null after an exception as well as after a failed trial. An exception has already left its
    // text in Failures, so Why.Reason serves only when that list is empty; a cancelled password
    // question is no failure.
    if (!CurrentArchive) {
        if (Why.Cancelled)
            Report.Cancelled = true;
        else if (Report.Failures.isEmpty())
            Report.Failures << QtTr("It could not be opened: %1", {Shown(Why.Reason)});
        ArchiveEnded(Report);
        return;
    }
    auto* Thread = new TExtractHereWorker(
        *this, *CurrentArchive, Path, Target, CancelRequested,
        [this](uint32_t Maximum, uint32_t Position) { ShowProgress(Maximum, Position); },
        [this, Report](const TRunOutcome& Result) {
            // Report was captured by value because NextArchive returns long before the worker
            // ends. The captured copy is const in here, so another one is filled in.
            TArchiveReport Done = Report;
            Done.Placed = QString::fromStdString(Result.Folder);
            Done.Cancelled = Result.Cancelled;
            // A refused link or special file leaves the archive unpacked.
            for (const TItemFailure& Failure : Result.Failures)
                (IsRefusalOnly(Failure) ? Done.Warnings : Done.Failures)
                    << Shown(Failure.Path + ": " + Failure.Reason);
            // Both texts are prepended, the general error last, so the list reads: Error,
            // ArchiveError, then the single items.
            if (!Result.ArchiveError.empty())
                Done.Failures.prepend(Shown(Result.ArchiveError));
            if (!Result.Error.empty())
                Done.Failures.prepend(Shown(Result.Error));
            // Released before ArchiveEnded, which goes on to the next archive or, after the last
            // one, to a wait that may take minutes.
            CurrentArchive.reset();
            ArchiveEnded(Done);
        });
    // Stored before the start, so that the destructor can find the thread as soon as it runs.
    Worker = Thread;
    Thread->start();
}

void TExtractHereWindow::ShowProgress(uint32_t Maximum, uint32_t Position)
{
    ProgressBar->setMaximum(static_cast<int>(Maximum));
    ProgressBar->setValue(static_cast<int>(Position));
}

void TExtractHereWindow::ArchiveEnded(const TArchiveReport& Report)
{
    Reports.push_back(Report);
    NextArchive();
}

// The first matching case gives an archive's heading: cancelled, failed, unpacked with warnings,
// unpacked. A failed archive with two failures and something placed takes four lines: the heading,
// the two reasons indented, and where the unpacked part is.
QStringList TExtractHereWindow::ReportLines() const
{
    QStringList Lines;
    for (const TArchiveReport& Report : Reports) {
        const QString Name = FileNameOf(Report.Archive);
        if (Report.Cancelled)
            Lines << (Report.Placed.isEmpty() ? QtTr("%1: cancelled, nothing kept", {Name})
                                              : QtTr("%1: cancelled, what was unpacked is in %2", {Name, Report.Placed}));
        else if (!Report.Failures.isEmpty())
            Lines << QtTr("Could not unpack %1:", {Name});
        else if (!Report.Warnings.isEmpty())
            Lines << QtTr("%1: unpacked into %2, with warnings:", {Name, Report.Placed});
        else
            Lines << QtTr("%1: unpacked into %2", {Name, Report.Placed});
        for (const QString& Line : Report.Failures + Report.Warnings)
            Lines << "    " + Line;
        if (!Report.Failures.isEmpty() && !Report.Placed.isEmpty())
            Lines << "    " + QtTr("What could be unpacked is in %1", {Report.Placed});
    }
    return Lines;
}

// A cancelled archive counts as not unpacked here. For three archives the text is "Unpacked 3
// archives" when all went well, names the archive when one did not, and is "Could not unpack 2 of
// 3 archives" when two did not. First is used only when Failed is 1, so it is then never null.
QString TExtractHereWindow::NotificationSummary() const
{
    int Failed = 0;
    const TArchiveReport* First = nullptr;
    for (const TArchiveReport& Report : Reports)
        if (!Report.Unpacked()) {
            ++Failed;
            First = First != nullptr ? First : &Report;
        }
    if (Reports.size() == 1) {
        const TArchiveReport& Only = Reports.front();
        const QString Name = FileNameOf(Only.Archive);
        if (Only.Cancelled)
            return QtTr("Unpacking %1 was cancelled", {Name});
        if (!Only.Unpacked())
            return QtTr("Could not unpack %1", {Name});
        return Only.Warnings.isEmpty() ? QtTr("Unpacked %1", {Name}) : QtTr("Unpacked %1, with warnings", {Name});
    }
    if (Failed == 0)
        return QtTrCount("Unpacked %1 archive", "Unpacked %1 archives", static_cast<qint64>(Reports.size()),
                         {QString::number(Reports.size())});
    if (Failed == 1)
        return QtTr("Could not unpack %1", {FileNameOf(First->Archive)});
    return QtTrCount("Could not unpack %1 of %2 archive", "Could not unpack %1 of %2 archives",
                     static_cast<qint64>(Reports.size()), {QString::number(Failed), QString::number(Reports.size())});
}

QString TExtractHereWindow::NotificationBody() const
{
    // The summary already names a single unpacked archive, so the body gives only the place and
    // the warnings.
    if (Reports.size() == 1 && Reports.front().Unpacked()) {
        const TArchiveReport& Only = Reports.front();
        return (QStringList{Only.Placed} + Only.Warnings).join('\n');
    }
    return ReportLines().join('\n');
}

// One result that is a folder, /d/a, is opened itself; a lone file /d/a.txt gives /d. With several
// results, such as /d/a and /e/b, the folder holding the first one is taken, here /d. The disk is
// asked at each call, so a folder removed since then gives an empty answer.
QString TExtractHereWindow::FolderToOpen() const
{
    QStringList Placed;
    for (const TArchiveReport& Report : Reports)
        if (!Report.Placed.isEmpty())
            Placed << Report.Placed;
    if (Placed.isEmpty())
        return {};
    const std::string One = Placed.front().toStdString();
    if (Placed.size() == 1 && DirectoryExists(One))
        return Placed.front();
    // A lone file, or several results: the folder that holds them.
    const std::string Holder = ExtractFileDir(One);
    return DirectoryExists(Holder) ? QString::fromStdString(Holder) : QString();
}

void TExtractHereWindow::AllEnded()
{
    // From here on closeEvent lets the window close instead of cancelling.
    Ended = true;
    NotificationId = Notify(NotificationSummary(), NotificationBody(), !FolderToOpen().isEmpty());
    if (AllUnpacked()) {
        hide();
        if (NotificationId != 0) {
            // The program stays for the notification's button, a while.
            WaitingForAction = true;
            // The timeout takes the same path as a closed notification. WaitingForAction is
            // cleared by whichever comes first, so Done is emitted once.
            QTimer::singleShot(ActionWaitMilliseconds, this, [this] { NotificationClosed(NotificationId, 0); });
            return;
        }
        emit Done(true);
        return;
    }
    // Failures stay on screen until the user has read them.
    LabelArchive->setText(NotificationSummary());
    LabelReport->setText(ReportLines().join('\n'));
    LabelReport->show();
    // A full bar would look like success.
    ProgressBar->hide();
    btnCancel->hide();
    btnOpenFolder->setVisible(!FolderToOpen().isEmpty());
    btnClose->show();
    btnClose->setDefault(true);
    btnClose->setFocus();
    // The hidden bar and the new report change the space needed, so the size is fitted before the
    // window is shown again.
    adjustSize();
    show();
    raise();
    activateWindow();
}

uint TExtractHereWindow::Notify(const QString& Summary, const QString& Body, bool OfferFolder)
{
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!OfferFolder || !NotificationActionsSupported(Bus)) {
        // Waited for: the program may end right after it.
        SendDesktopNotificationWithActions(Summary, Body, {}, Bus);
        return 0;
    }
    const QString Service = "org.freedesktop.Notifications";
    const QString Path = "/org/freedesktop/Notifications";
    // Connected before sending, so that no early signal is missed. The slots compare the id that
    // AllEnded stores after this returns; the blocking call runs no event loop, so they are not
    // called before that.
    Bus.connect(Service, Path, Service, "ActionInvoked", this, SLOT(NotificationAction(uint, QString)));
    Bus.connect(Service, Path, Service, "NotificationClosed", this, SLOT(NotificationClosed(uint, uint)));
    // "default" is the key for a click on the notification itself, "open" the one for its button;
    // NotificationAction treats them alike. An id of 0, when the sending failed, makes AllEnded
    // finish without waiting.
    return SendDesktopNotificationWithActions(Summary, Body,
                                              {"default", QtTr("Open folder"), "open", QtTr("Open folder")}, Bus);
}

void TExtractHereWindow::NotificationAction(uint Id, const QString& Key)
{
    // The service's signals also tell of other programs' notifications, so the id must match; 0
    // means that none of ours is awaited.
    if (Id != NotificationId || NotificationId == 0)
        return;
    if (Key == "open" || Key == "default")
        OpenInFileManager(FolderToOpen());
}

void TExtractHereWindow::NotificationClosed(uint Id, uint)
{
    // After failures nothing is waited for: closing the notification then leaves the window and
    // its report in place, and Done comes from closeEvent.
    if (Id != NotificationId || !WaitingForAction)
        return;
    WaitingForAction = false;
    emit Done(AllUnpacked());
}

void TExtractHereWindow::OpenFolderClicked()
{
    // The text is built anew from the reports, so repeated clicks do not pile up the same message.
    if (!OpenInFileManager(FolderToOpen()))
        LabelReport->setText(ReportLines().join('\n') + '\n' +
                             QtTr("Cannot open the folder: no file manager started for it."));
}

bool TExtractHereWindow::OpenInFileManager(const QString& Folder)
{
    return !Folder.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(Folder));
}

void TExtractHereWindow::customEvent(QEvent* Event)
{
    // Calls posted for the window are run here; an event that TWindowCall does not take goes to
    // the base class.
    if (!TWindowCall::Run(Event))
        QWidget::customEvent(Event);
}

void TExtractHereWindow::closeEvent(QCloseEvent* Event)
{
    // Closing while it runs cancels; the window goes once the run has ended.
    if (!Ended) {
        CancelRequested = true;
        btnCancel->setEnabled(false);
        Event->ignore();
        return;
    }
    Event->accept();
    // AllEnded emits no Done when something was not unpacked, so closing the window is what ends
    // the program then.
    emit Done(AllUnpacked());
}

}  // namespace dz
