/*
 * Builds a fixed-size dialog with a wrapping message above a centred OK button, titled like its
 * owner, and opens it window-modal. The coroutine suspends until the dialog finishes, then
 * schedules its deletion if it still exists.
 */
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/dialog_wait.h"
#include "app/dialogs.h"
#include "app/qt_text.h"
#include "app/title_bar_attach.h"
#include "app/window_texts.h"

namespace corvane {

namespace {
constexpr int kBoxWidth = 340;
constexpr int kBoxHeight = 150;
constexpr int kBoxMargin = 18;
constexpr int kOkWidth = 82;
}  // namespace

QCoro::Task<> ShowMessageAsync(QWidget* owner, QString text) {
    QString title = owner->windowTitle();
    // An owner whose title is empty gets the fallback title instead.
    if (title.isEmpty()) {
        title = FromUtf8(kFallbackTitle);
    }

    // Parented to `owner`, so it can be destroyed with it during the wait; the QPointer then reads
    // null, and the deletion below is skipped.
    QPointer<QDialog> dialog = new QDialog(owner);
    dialog->setObjectName(QStringLiteral("messageBox"));
    dialog->setWindowTitle(title);
    dialog->setFixedSize(kBoxWidth, kBoxHeight);

    auto* panel = new QVBoxLayout(dialog);
    panel->setContentsMargins(kBoxMargin, kBoxMargin, kBoxMargin, kBoxMargin);
    panel->setSpacing(kBoxMargin);
    auto* message = new QLabel(text, dialog);
    message->setObjectName(QStringLiteral("messageText"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* ok = new QPushButton(FromUtf8(kOkButton), dialog);
    ok->setObjectName(QStringLiteral("buttonOk"));
    ok->setFixedWidth(kOkWidth);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    panel->addWidget(message);
    panel->addWidget(ok, 0, Qt::AlignHCenter);
    panel->addStretch(1);

    AttachTitleBar(dialog);

    // Window-modal and awaited: the worker's reports and the language refresh go on meanwhile.
    // The close button rejects the dialog, which ends the wait like OK.
    dialog->open();
    co_await DialogFinished(dialog.data());
    if (dialog) {
        // Deferred to the event loop rather than deleted at once.
        dialog->deleteLater();
    }
}

}  // namespace corvane
