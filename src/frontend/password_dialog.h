// SPDX-License-Identifier: LGPL-2.1-or-later
// The question for an archive's password: it names the archive, says what
// went wrong with the last password (when one was), and takes the new one in
// a masked field, with OK and Cancel.
#pragma once

#include <string>

#include <QDialog>
#include <QString>

#include "unpack/unpack_request.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace dz {

class TPasswordDialog : public QDialog {
    Q_OBJECT

public:
    // Note is empty for the first question of a run.
    TPasswordDialog(const QString& ArchiveName, const QString& Note, QWidget* Parent = nullptr);

    QString Password() const;

    // The controls; each one's object name is its member's name.
    QLabel* LabelNote = nullptr;
    QLabel* LabelQuestion = nullptr;
    QLineEdit* EditPassword = nullptr;
    QDialogButtonBox* Buttons = nullptr;
};

// The question asked on the UI thread: modal, the events going on under it.
TPasswordAnswer AskPasswordModal(QWidget* Window, const std::string& ArchiveName, const std::string& Note,
                                 std::wstring& Password);
// The question asked from a worker's thread: the dialog opens on Window
// through its event queue (Window's customEvent runs TWindowCall), and the
// worker waits for the answer while the window goes on. Cancelled when the
// window goes before an answer.
TPasswordAnswer AskPasswordThroughWindow(QWidget* Window, const std::string& ArchiveName, const std::string& Note,
                                         std::wstring& Password);

}  // namespace dz
