// SPDX-License-Identifier: LGPL-2.1-or-later
// The program's one window: the three inputs of an unpack request, the
// buttons that act on them, the progress bar, drops, keys and a system menu
// of its own. The request itself goes the window-free road of
// unpack_request.h; the extraction runs on a TExtractThread.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "archive/decompress_archive.h"
#include "unpack/run_outcome.h"
#include "unpack/unpack_request.h"

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QUrl;

namespace dz {

class TExtractThread;

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
double TextContrast(const QColor& A, const QColor& B);

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // Command ids of the system menu, as the system-command handler sees them.
    static constexpr int CommandHelp = 9;
    static constexpr int CommandAbout = 0xFFFF;
    static constexpr int CommandClose = 0xF060;

    // Arguments as the program got them: the first one after the program's
    // own name may name the archive.
    explicit TfrmMain(const QStringList& Arguments = {}, QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // The controls; each one's object name is its member's name.
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* btnGetFile = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* btnGetFolder = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* btnUnPack = nullptr;
    QPushButton* btnExit = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    // In the panel's place of Label3 and Label4 from the end of a run until
    // the next action: what happened, then its links ("Open folder",
    // "Details").
    QLabel* LabelOutcome = nullptr;
    QLabel* LabelOutcomeLinks = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    // The system menu of our own: "Close", a separator, "Help...", "About...".
    QMenu* SystemMenu = nullptr;
    QAction* CloseCommand = nullptr;
    QAction* HelpCommand = nullptr;
    QAction* AboutCommand = nullptr;

    // The archive the last successful trial opened; the running worker
    // extracts from it and the worker's final step destroys it.
    std::unique_ptr<TDzDecompressArchive> CurrentArchive;
    // Written here, read by the worker at each progress report.
    std::atomic<bool> CancelRequested{false};
    bool OpenFailed = false;
    // Why the last trial opened nothing.
    TOpenFailure LastOpenFailure;
    // The codec library could not be loaded for the last trial: its message
    // and the loader's reason; empty otherwise.
    std::string LibraryLoadFailure;
    // The folder last confirmed in the folder chooser during this run.
    QString LastChosenFolder;
    // How the last run ended, as the panel shows it.
    TRunOutcome LastOutcome;
    // How much larger than designed the window and its texts are drawn,
    // after the desktop's font size; never below 1.
    double LayoutScale = 1.0;
    static double LayoutScaleFor(const QFont& Font);
    // A run at least this long that ends while the window is not active is
    // told by a desktop notification too.
    int NotifyAfterMilliseconds = 5000;

    void btnUnPackClick();
    void btnGetFileClick();
    void btnGetFolderClick();
    void btnExitClick();
    // Sees every key before the focused control; never consumes it.
    void FormKeyDown(int Key);
    // The edits' key filter: true when the key is swallowed (Escape).
    bool Edit1KeyPress(int Key);
    // Every command of the system menu comes here, then goes on to the
    // default handling (which closes the window for CommandClose).
    void SystemCommand(int CommandId);
    void FilesDropped(const QList<QUrl>& Urls);

    void OpenArchiveByTrial();
    // Moves the window about for about 1.3 seconds and puts it back.
    void ShakeWindow(QWidget* Window);
    // min(A, B) plus a random integer in 0 .. |A - B| - 1 (0 when A == B).
    static int RandomBetween(int A, int B);
    // Greys the system menu's Close and makes the window refuse to close.
    void DisableCloseCommand(bool Disable);
    void BringAppToFront();
    // An NT-family system of major version 5 or more and minor version 1 or
    // more (so 6.0 and 10.0 get none).
    static bool DropShadowWanted(bool NtFamily, int Major, int Minor);
    // This platform's answer: not of the NT family, so no shadow of ours.
    static bool DropShadowWanted();
    void ResetButtons();

    // The password question (TPasswordDialog) when the archive needs one.
    // On the UI thread, while the archive is opened: modal, the events going
    // on under it.
    TPasswordAnswer AskPasswordNow(const std::string& ArchiveName, const std::string& Note, std::wstring& Password);
    // From the worker's thread: the dialog opens through the event queue and
    // the worker waits for its answer while the window goes on. Cancelled
    // when the window goes before an answer.
    TPasswordAnswer AskPasswordFromWorker(const std::string& ArchiveName, const std::string& Note,
                                          std::wstring& Password);

    // Called on the UI thread, queued by the worker.
    void ShowProgress(uint32_t Maximum, uint32_t Position);
    // The worker's final step, one unit on the UI thread: bar to 0, idle
    // buttons, archive destroyed; then the outcome in the panel (and in a
    // notification when the user is elsewhere).
    void ExtractionEnded(const TRunOutcome& Outcome);
    // Back to "Supported types:".
    void ClearOutcome();

    static QString HelpText();
    static QString AboutText();
    // The file dialog's filter, in Qt's syntax: every mask of the registry
    // first, then the classic choices.
    static QString ArchiveFileFilter();
    // The folder chooser, titled and labelled; the caller owns it.
    QFileDialog* MakeFolderDialog(const QString& StartFolder);
    // A field's text as a path: a leading "~" is the home folder.
    static QString ExpandedPath(const QString& Text);
    // The archive and target fields as paths.
    QString ArchivePath() const;
    QString TargetPath() const;
    // Where the dialogs open: the archive field's folder, else home; the
    // target field's folder, else the archive's, else the last chosen, else
    // home.
    QString ArchiveDialogStart() const;
    QString FolderDialogStart() const;

protected:
    // Every box of the program goes through here: modal, one OK button, its
    // top-left corner at the window's top-left. A CR in Text is a line break.
    virtual void ShowMessage(const QString& Text, QMessageBox::Icon Icon);
    // The dialogs; an empty answer means the user cancelled.
    virtual QString AskArchiveFile(const QString& StartFolder);
    virtual QString AskTargetFolder(const QString& StartFolder);
    // Whether the codec library lies beside the executable.
    virtual bool LibraryPresent() const;
    // Shows the folder in the file manager; false when nothing could.
    virtual bool OpenInFileManager(const QString& Folder);
    // A desktop notification; skipped silently without a notification service.
    virtual void Notify(const QString& Summary, const QString& Body);

    void keyPressEvent(QKeyEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Runs the calls the worker posts to this window.
    void customEvent(QEvent* Event) override;

private:
    void CreateControls();
    void CreateSystemMenu();
    void FitTextsToControls();
    // Places the controls and sizes the window and the texts for the
    // desktop's font size.
    void ApplyLayoutScale();
    // The panel's link colour, readable on the panel in the current theme.
    void UpdatePanelColours();
    std::vector<std::pair<QWidget*, QRect>> DesignPlaces;
    void PlaceInScreenCentre();
    void FillFromCommandLine(const QStringList& Arguments);
    void StartExtraction();
    // The controls that are idle-only: everything but the UnPack/Cancel button.
    void EnableIdleControls(bool Enabled);
    // An archive named in the archive field gives an empty target its folder.
    void FillEmptyTarget();
    void ShowOutcome(const TRunOutcome& Outcome);
    void OutcomeLinkActivated(const QString& Link);
    // The panel's second line: the outcome's links, and why "Open folder"
    // did nothing when it did not.
    void ShowOutcomeLinks();
    // What "Open folder" opens: the placed folder, or the folder holding a
    // placed file; empty when it is gone.
    QString OutcomeFolderToOpen() const;
    QString OpenFolderFailure;

    // Since the extraction started: the second click of a double click on
    // UnPack must not cancel it at once.
    QElapsedTimer SinceStart;

    // Only for a safe end of the program while an extraction runs.
    QPointer<TExtractThread> RunningWorker;
};

}  // namespace dz
