#include "app/title_bar_attach.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "shell/title_bar.h"

namespace corvane {

namespace {

// Routes the window's show and activation events to the title-bar helper. Owned by the window.
class TitleBarEvents : public QObject {
  public:
    explicit TitleBarEvents(QWidget* window) : QObject(window), window_(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) {
            return false;
        }
        if (event->type() == QEvent::Show) {
            // Qt makes the native window just before this event and puts it on screen right
            // after, so the title bar is dark from its first appearance.
            WindowsTitleBarHelper::ApplyDarkTitleBar(NativeWindowHandle(window_));
            // Applied again once the opening has finished; by then the window may be gone.
            QPointer<QWidget> window = window_;
            WindowsTitleBarHelper::Window_Opened(
                [window] { return window ? NativeWindowHandle(window) : std::uintptr_t{0}; },
                [](std::function<void()> action) {
                    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action),
                                              Qt::QueuedConnection);
                });
        } else if (event->type() == QEvent::WindowActivate) {
            WindowsTitleBarHelper::Window_Activated(NativeWindowHandle(window_));
        }
        return false;
    }

  private:
    QWidget* window_;
};

}  // namespace

std::uintptr_t NativeWindowHandle(const QWidget* window) {
    // internalWinId() does not create a native window: 0 until the window has one.
    return window != nullptr ? static_cast<std::uintptr_t>(window->internalWinId()) : 0;
}

void AttachTitleBar(QWidget* window) {
    WindowsTitleBarHelper::AttachTitleBar(NativeWindowHandle(window));
    window->installEventFilter(new TitleBarEvents(window));
}

}  // namespace corvane
