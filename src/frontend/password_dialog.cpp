// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/password_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace dz {

TPasswordDialog::TPasswordDialog(const QString& ArchiveName, const QString& Note, QWidget* Parent) : QDialog(Parent)
{
    setObjectName("PasswordDialog");
    setWindowTitle("Password needed");
    auto* Layout = new QVBoxLayout(this);

    LabelNote = new QLabel(Note, this);
    LabelNote->setObjectName("LabelNote");
    LabelNote->setWordWrap(true);
    // The archive's name comes from outside: never read as markup.
    LabelNote->setTextFormat(Qt::PlainText);
    LabelNote->setVisible(!Note.isEmpty());
    Layout->addWidget(LabelNote);

    LabelQuestion = new QLabel("Password for \"" + ArchiveName + "\":", this);
    LabelQuestion->setObjectName("LabelQuestion");
    LabelQuestion->setTextFormat(Qt::PlainText);
    LabelQuestion->setWordWrap(true);
    Layout->addWidget(LabelQuestion);

    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName("EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);
    EditPassword->setMinimumWidth(260);
    LabelQuestion->setBuddy(EditPassword);
    Layout->addWidget(EditPassword);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName("Buttons");
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Layout->addWidget(Buttons);

    EditPassword->setFocus();
}

QString TPasswordDialog::Password() const
{
    return EditPassword->text();
}

}  // namespace dz
