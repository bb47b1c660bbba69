// SPDX-License-Identifier: LGPL-2.1-or-later
// "Extract here" from a file manager, with the window's own manners: each
// archive is unpacked into the folder that holds it, one after another,
// while a small window shows which one, its progress and Cancel; a password
// is asked for by the window's dialog, again after a wrong one. At the end a
// desktop notification names what was placed (or says what failed, in
// words), with a button that opens the folder where the service shows
// buttons. The window goes by itself when every archive was unpacked, and
// stays to show the failures otherwise.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include "archive/decompress_archive.h"
#include "unpack/unpack_request.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace dz {

// Whether an item's failure is only a refusal to make what could harm (a
// link leading out of the result, a FIFO, device or socket): the archive
// still counts as unpacked, with a warning.
bool IsRefusalOnly(const TItemFailure& Failure);

class TExtractHereWindow : public QWidget {
    Q_OBJECT

public:
    explicit TExtractHereWindow(const QStringList& Archives, QWidget* Parent = nullptr);
    ~TExtractHereWindow() override;

    // What one archive came to.
    struct TArchiveReport {
        QString Archive;
        // What was placed beside the archive (its folder, or its lone entry);
        // empty when nothing was.
        QString Placed;
        // Why it was not unpacked, in words, one line each; empty when it was.
        QStringList Failures;
        // Refused links and special files of an archive that was unpacked.
        QStringList Warnings;
        bool Cancelled = false;

        bool Unpacked() const { return Failures.isEmpty() && !Cancelled; }
    };
    std::vector<TArchiveReport> Reports;

    // The controls; each one's object name is its member's name.
    QLabel* LabelArchive = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* LabelReport = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnOpenFolder = nullptr;
    QPushButton* btnClose = nullptr;

    // Begins with the first archive once the event loop runs.
    void Start();
    bool Running() const { return Current >= 0 && !Ended; }
    bool Finished() const { return Ended; }
    // Every archive was unpacked (warnings allowed).
    bool AllUnpacked() const;
    // The lines of the report: one per archive, then its details.
    QStringList ReportLines() const;
    // The notification's summary and body, as sent at the end.
    QString NotificationSummary() const;
    QString NotificationBody() const;
    // What "Open folder" opens: the one result's folder (the folder holding
    // a lone file placed), or the folder of the archives; empty for none.
    QString FolderToOpen() const;

    // After a success, the program waits at most this long for a click on
    // the notification's button before it ends.
    int ActionWaitMilliseconds = 5 * 60 * 1000;

signals:
    // Every archive was tried and nothing is left to wait for: the program
    // may end, with success when every archive was unpacked.
    void Done(bool AllUnpacked);

protected:
    virtual bool LibraryPresent() const;
    // The notification at the end; answers its id when it offers the
    // folder (then its button's click or its closing is waited for), else 0.
    virtual uint Notify(const QString& Summary, const QString& Body, bool OfferFolder);
    virtual bool OpenInFileManager(const QString& Folder);
    void customEvent(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private slots:
    void NotificationAction(uint Id, const QString& Key);
    void NotificationClosed(uint Id, uint Reason);

private:
    void NextArchive();
    void ArchiveEnded(const TArchiveReport& Report);
    void ShowProgress(uint32_t Maximum, uint32_t Position);
    void AllEnded();
    void OpenFolderClicked();

    QStringList Archives;
    int Current = -1;
    bool Ended = false;
    std::atomic<bool> CancelRequested{false};
    std::unique_ptr<TDzDecompressArchive> CurrentArchive;
    QPointer<QThread> Worker;
    uint NotificationId = 0;
    bool WaitingForAction = false;
};

}  // namespace dz
