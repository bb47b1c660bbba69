// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/extract_thread.h"

#include <exception>

#include "frontend/main_window.h"
#include "frontend/thread_hand_over.h"
#include "archive/compression_item.h"
#include "unpack/unpack_request.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"

#include <QLineEdit>

namespace dz {

// Extracts the main window's current archive away from the UI thread and posts progress and the
// outcome back to the window. The constructor copies the paths and the password out of the edit
// fields, so run() reads no widget. The archive and CancelRequested stay shared with the window
// and must last until the extraction returns.
TExtractThread::TExtractThread(TfrmMain& AWindow)
    : Window(AWindow),
      Archive(AWindow.CurrentArchive.get()),
      ArchivePath(AWindow.ArchivePath().toStdString()),
      TargetFolder(AWindow.TargetPath().toStdString()),
      Password(WideFromUtf8(AWindow.Edit3->text().toStdString()))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TExtractThread::run()
{
    TRunOutcome Outcome;
    // An exception leaving run() would terminate the program; as an outcome it reaches
    // ExtractionEnded, which enables the controls again.
    try {
        Outcome = RunExtraction(
            *Archive, ArchivePath, TargetFolder, Password, Window.CancelRequested,
            [this](int64_t Position, int64_t Maximum) { ArchiveProgress(Position, Maximum); },
            [this](const std::string& Name, const std::string& Note, std::wstring& Typed) {
                return Window.AskPasswordFromWorker(Name, Note, Typed);
            },
            false, DefaultThreadCount());
    } catch (const std::exception& Error) {
        Outcome.Error = Error.what();
    } catch (...) {
        Outcome.Error = Tr("Unknown error");
    }
    // One queued call, so that no click reaches the window between the
    // re-enabled controls and the destroyed archive.
    TfrmMain* Target = &Window;
    // The call holds the window's pointer and a copy of the outcome, nothing of this thread
    // object.
    PostToWindow(Target, [Target, Outcome] { Target->ExtractionEnded(Outcome); });
    HandOver(this);  // this object is deleted on the UI thread once the thread has ended
}

TExtractThread::~TExtractThread()
{
    TakeOver(this);
}

void TExtractThread::ArchiveProgress(int64_t Position, int64_t Maximum)
{
    const TScaledProgress Scaled = ScaleProgress(Position, Maximum);
    // Shown lets the first report through even when it scales to 0 of 0, the starting values.
    if (Shown && Scaled.Maximum == ShownMaximum && Scaled.Position == ShownPosition)
        return;
    Shown = true;
    ShownMaximum = Scaled.Maximum;
    ShownPosition = Scaled.Position;
    TfrmMain* Target = &Window;
    PostToWindow(Target, [Target, Scaled] { Target->ShowProgress(Scaled.Maximum, Scaled.Position); });
}

}  // namespace dz
