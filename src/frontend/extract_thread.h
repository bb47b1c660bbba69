// SPDX-License-Identifier: LGPL-2.1-or-later
// The worker of one accepted unpack request: extracts the window's
// CurrentArchive on its own thread and hands every change of the window to
// the UI thread, in order. It deletes itself once it has ended.
#pragma once

#include <cstdint>
#include <string>

#include <QThread>

namespace dz {

class TfrmMain;
class TDzDecompressArchive;

class TExtractThread : public QThread {
    Q_OBJECT

public:
    // Reads the archive path, target folder and password from the window's
    // fields now, on the UI thread; the window hands over CurrentArchive and
    // does not touch it again until the final step.
    explicit TExtractThread(TfrmMain& Window);
    ~TExtractThread() override;

protected:
    void run() override;

private:
    // Runs on this thread at every progress report of the archive.
    void ArchiveProgress(int64_t Position, int64_t Maximum);

    TfrmMain& Window;
    TDzDecompressArchive* Archive;
    std::string ArchivePath;
    std::string TargetFolder;
    std::wstring Password;
    // What the bar shows already: an unchanged report posts nothing.
    uint32_t ShownMaximum = 0;
    uint32_t ShownPosition = 0;
    bool Shown = false;
};

}  // namespace dz
