// SPDX-License-Identifier: LGPL-2.1-or-later
// The question for an archive's password: it names the archive, says what
// went wrong with the last password (when one was), and takes the new one in
// a masked field, with OK and Cancel.
#pragma once

#include <QDialog>
#include <QString>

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

}  // namespace dz
