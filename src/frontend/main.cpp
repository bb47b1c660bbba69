// SPDX-License-Identifier: LGPL-2.1-or-later
// The window program: one TfrmMain until it closes, the first argument
// naming the archive; or, with --extract-here, the file managers' "Extract
// here" for the archives that follow. --help and --version print and end
// before any display is looked for.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>

#include "frontend/extract_here.h"
#include "frontend/main_window.h"
#include "frontend/qt_translation.h"
#include "frontend/window_options.h"
#include "platform/text_conversion.h"
#include "platform/translation.h"

int main(int argc, char** argv)
{
    dz::SetUpTranslation();
    const dz::TWindowOptions Options = dz::ParseWindowOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (Options.ShowHelp || Options.ShowVersion) {
        std::fputs((Options.ShowHelp ? dz::WindowHelpText() : dz::WindowVersionText()).c_str(), stdout);
        return 0;
    }

    QApplication Application(argc, argv);
    QApplication::setApplicationName("Dozidevo");
    QApplication::setDesktopFileName("dozidevo");
    // QApplication has set the locale from the environment; the codec
    // library's name conversions need a UTF-8 one whatever it says.
    dz::UseUtf8CharacterLocale();
    dz::SetUpWindowTranslation();
    // Past a file-size limit the system would end the program mid-item; with
    // the signal ignored the write fails and the item is reported and removed.
    ::signal(SIGXFSZ, SIG_IGN);

    const QStringList Arguments = QApplication::arguments();
    if (Arguments.size() >= 2 && Arguments.at(1) == "--extract-here") {
        QStringList Archives = Arguments.mid(2);
        if (!Archives.isEmpty() && Archives.constFirst() == "--")
            Archives.removeFirst();
        if (Archives.isEmpty()) {
            std::fputs((std::string("dozidevo: ") + dz::Tr("--extract-here needs an ARCHIVE") + '\n' +
                        dz::Tr("Try '%1 --help'.", {"dozidevo"}) + '\n')
                           .c_str(),
                       stderr);
            return 2;
        }
        // The window hides on success while the notification may still be
        // clicked: the end is the mode's own decision.
        QApplication::setQuitOnLastWindowClosed(false);
        dz::TExtractHereWindow Window(Archives);
        QObject::connect(&Window, &dz::TExtractHereWindow::Done, &Window,
                         [](bool AllUnpacked) { QApplication::exit(AllUnpacked ? 0 : 1); });
        Window.show();
        Window.Start();
        return QApplication::exec();
    }

    dz::TfrmMain frmMain(Arguments);
    frmMain.show();
    return QApplication::exec();
}
