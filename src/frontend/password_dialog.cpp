// SPDX-License-Identifier: LGPL-2.1-or-later
#include "frontend/password_dialog.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "frontend/thread_hand_over.h"
#include "frontend/qt_translation.h"
#include "platform/text_conversion.h"

namespace dz {

// Builds the password box and puts its question from either of two threads. On the UI thread the
// box runs in a nested event loop and its result is returned directly. From a worker, the box is
// opened by a call posted to the window, while the worker blocks on a shared answer that the box's
// end fills in. The first answer settles it, and a question dropped without one counts as
// cancelled, so the worker is woken either way.
TPasswordDialog::TPasswordDialog(const QString& ArchiveName, const QString& Note, QWidget* Parent) : QDialog(Parent)
{
    setObjectName("PasswordDialog");
    setWindowTitle(QtTr("Password needed"));
    auto* Layout = new QVBoxLayout(this);

    LabelNote = new QLabel(Note, this);
    LabelNote->setObjectName("LabelNote");
    LabelNote->setWordWrap(true);
    // The archive's name comes from outside: never read as markup.
    LabelNote->setTextFormat(Qt::PlainText);
    // A hidden label takes no room in the layout, so a first question shows no gap above it.
    LabelNote->setVisible(!Note.isEmpty());
    Layout->addWidget(LabelNote);

    LabelQuestion = new QLabel(QtTr("Password for \"%1\":", {ArchiveName}), this);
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

namespace {

// The answer a worker waits for. Whoever lets go of the question last
// without an answer (the dialog never shown, the window gone) cancels.
class TPendingAnswer {
public:
    // Only the first call counts. After OK has given a password, the later Cancelled from
    // ~TQuestion finds Answered set and changes nothing.
    void Give(TPasswordAnswer Answer, const std::wstring& Password)
    {
        {
            const std::lock_guard<std::mutex> Guard(Lock);
            if (Answered)
                return;
            Answered = true;
            FAnswer = Answer;
            FPassword = Password;
        }
        Done.notify_all();
    }
    // Blocks until Give has run; Password is written only for Given, otherwise the caller's value
    // stays.
    TPasswordAnswer Wait(std::wstring& Password)
    {
        std::unique_lock<std::mutex> Guard(Lock);
        // The predicate covers an answer that came before the wait began, as well as spurious
        // wake-ups.
        Done.wait(Guard, [this] { return Answered; });
        if (FAnswer == TPasswordAnswer::Given)
            Password = FPassword;
        return FAnswer;
    }

private:
    std::mutex Lock;
    std::condition_variable Done;
    bool Answered = false;
    TPasswordAnswer FAnswer = TPasswordAnswer::Cancelled;
    std::wstring FPassword;
};

// Shared by the posted call and the dialog's connection; when the last holder goes, the destructor
// answers Cancelled.
class TQuestion {
public:
    explicit TQuestion(std::shared_ptr<TPendingAnswer> APending) : Pending(std::move(APending)) {}
    ~TQuestion() { Pending->Give(TPasswordAnswer::Cancelled, {}); }
    TQuestion(const TQuestion&) = delete;
    TQuestion& operator=(const TQuestion&) = delete;

    const std::shared_ptr<TPendingAnswer> Pending;
};

}  // namespace

TPasswordAnswer AskPasswordThroughWindow(QWidget* Window, const std::string& ArchiveName, const std::string& Note,
                                         std::wstring& Password)
{
    auto Pending = std::make_shared<TPendingAnswer>();
    auto Question = std::make_shared<TQuestion>(Pending);
    const QString Name = QString::fromStdString(PrintableText(ArchiveName));
    const QString Told = QString::fromStdString(PrintableText(Note));
    PostToWindow(Window, [Window, Question, Name, Told] {
        // Not exec(): the posted call returns at once and the window's own
        // loop goes on (progress, repaints) while the dialog waits.
        auto* Dialog = new TPasswordDialog(Name, Told, Window);
        Dialog->setAttribute(Qt::WA_DeleteOnClose);
        Dialog->setWindowModality(Qt::WindowModal);
        // The connection's copy of Question keeps it alive after the posted call has been
        // destroyed. If the dialog is destroyed without finishing, the connection goes with it and
        // the worker gets Cancelled.
        QObject::connect(Dialog, &QDialog::finished, Dialog, [Dialog, Question](int Result) {
            Question->Pending->Give(Result == QDialog::Accepted ? TPasswordAnswer::Given : TPasswordAnswer::Cancelled,
                                    WideFromUtf8(Dialog->Password().toStdString()));
        });
        Dialog->open();
    });
    // The worker must drop its own reference before waiting: while it held one, ~TQuestion could
    // not run, and a window gone early would leave the wait without end.
    Question.reset();
    return Pending->Wait(Password);
}

// Needs the UI thread, since exec() returns only once the user has answered. Password stays
// untouched on cancel.
TPasswordAnswer AskPasswordModal(QWidget* Window, const std::string& ArchiveName, const std::string& Note,
                                 std::wstring& Password)
{
    TPasswordDialog Dialog(QString::fromStdString(PrintableText(ArchiveName)),
                           QString::fromStdString(PrintableText(Note)), Window);
    if (Dialog.exec() != QDialog::Accepted)
        return TPasswordAnswer::Cancelled;
    Password = WideFromUtf8(Dialog.Password().toStdString());
    return TPasswordAnswer::Given;
}

}  // namespace dz
