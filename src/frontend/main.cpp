// SPDX-License-Identifier: LGPL-2.1-or-later
// The window program: one TfrmMain until it closes; the first argument may
// name the archive.
#include <csignal>

#include <QApplication>

#include "frontend/main_window.h"
#include "platform/text_conversion.h"

int main(int argc, char** argv)
{
    QApplication Application(argc, argv);
    QApplication::setApplicationName("Dozidevo");
    QApplication::setDesktopFileName("dozidevo");
    // QApplication has set the locale from the environment; the codec
    // library's name conversions need a UTF-8 one whatever it says.
    dz::UseUtf8CharacterLocale();
    // Past a file-size limit the system would end the program mid-item; with
    // the signal ignored the write fails and the item is reported and removed.
    ::signal(SIGXFSZ, SIG_IGN);

    dz::TfrmMain frmMain(QApplication::arguments());
    frmMain.show();
    return QApplication::exec();
}
