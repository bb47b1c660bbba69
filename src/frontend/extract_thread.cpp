#include "frontend/extract_thread.h"

#include <exception>

#include "frontend/main_window.h"
#include "frontend/thread_hand_over.h"
#include "archive/compression_item.h"
#include "frontend/unpack_request.h"
#include "platform/text_conversion.h"

#include <QLineEdit>

namespace dz {

TExtractThread::TExtractThread(TfrmMain& AWindow)
    : Window(AWindow),
      Archive(AWindow.CurrentArchive.get()),
      ArchivePath(AWindow.ArchivePath().toStdString()),
      TargetFolder(AWindow.TargetPath().toStdString()),
      Password(WideFromUtf8(AWindow.Edit3->text().toStdString()))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

namespace {

// The items that came out whole, and those that did not: on a failure the
// extraction stops, so every item not written counts as not unpacked.
void CountItems(TDzDecompressArchive& Archive, TRunOutcome& Outcome)
{
    for (int32_t I = 0; I < Archive.ItemCount(); ++I) {
        TDzCompressionItem& Item = *Archive.ItemAt(I);
        if (Item.OperationOutcome == TOperationOutcome::Succeeded && !Item.DiskFileName().empty())
            ++Outcome.ItemsWritten;
    }
    if (Outcome.Failed())
        Outcome.ItemsFailed = Archive.ItemCount() - Outcome.ItemsWritten;
}

}  // namespace

void TExtractThread::run()
{
    TRunOutcome Outcome;
    try {
        Outcome.Folder = RunExtraction(*Archive, ArchivePath, TargetFolder, Password, Window.CancelRequested,
                                       [this](int64_t Position, int64_t Maximum) { ArchiveProgress(Position, Maximum); });
    } catch (const std::exception& Error) {
        Outcome.Details = Error.what();
    } catch (...) {
        Outcome.Details = "Unknown error";
    }
    if (Outcome.Folder.empty())
        Outcome.Folder = ExtractionDestination(TargetFolder, ArchivePath);
    Outcome.Cancelled = Archive->AbortRequested.load();
    CountItems(*Archive, Outcome);
    // One queued call, so that no click reaches the window between the
    // re-enabled controls and the destroyed archive.
    TfrmMain* Target = &Window;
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
    if (Shown && Scaled.Maximum == ShownMaximum && Scaled.Position == ShownPosition)
        return;
    Shown = true;
    ShownMaximum = Scaled.Maximum;
    ShownPosition = Scaled.Position;
    TfrmMain* Target = &Window;
    PostToWindow(Target, [Target, Scaled] { Target->ShowProgress(Scaled.Maximum, Scaled.Position); });
}

}  // namespace dz
