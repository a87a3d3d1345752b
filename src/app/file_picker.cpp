#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QUrl>

#include "app/dialog_wait.h"
#include "app/dialogs.h"
#include "app/file_dialog_history.h"
#include "app/file_icon_provider.h"
#include "app/qt_text.h"
#include "app/window_texts.h"

namespace corvane {

QCoro::Task<PickedFile> PickFirmwareFileAsync(QWidget* owner) {
    const QString title = FromUtf8(kPickerTitle);
    const QString filter = FromUtf8(kPickerFilterName) + QStringLiteral(" (") +
                           FromUtf8(kPickerPattern) + QStringLiteral(")");
    KeepNoFileDialogHistory();
    QPointer<QFileDialog> dialog = new QFileDialog(owner, title);
    dialog->setObjectName(QStringLiteral("filePicker"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(filter);
    // Qt's own dialog (where the system's is not used) lists folders without reading the files.
    // The provider lives as long as the program: the dialog's model keeps a plain pointer to it.
    static FileIconProvider* const icons = new FileIconProvider;
    dialog->setIconProvider(icons);

    // Window-modal and awaited, so the event loop keeps running while the user looks around.
    dialog->open();
    co_await DialogFinished(dialog.data());

    PickedFile picked;
    if (dialog) {
        const QList<QUrl> urls = dialog->selectedUrls();
        if (dialog->result() == QDialog::Accepted && !urls.isEmpty()) {
            // As the user writes paths on this system: with backslashes on Windows.
            picked = QDir::toNativeSeparators(urls.first().toLocalFile());
        }
        dialog->deleteLater();
    }
    co_return picked;
}

}  // namespace corvane
