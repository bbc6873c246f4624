#include "dlg/dlgapp.h"

#include "dialogwindow.h"
#include "dlgtermination.h"
#include "qt/dialog/dlg_qt.h"
#include "qt/display.h"
#include "qt/numericlocale.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <vector>

namespace {
CWinApp* theApplication = nullptr; // the one application object
// Blocks up to this size come from the heap (see AfxWinMain).
constexpr int kHeapBlockMax = 32 << 20;

// GUI thread, all three.
std::vector<QMessageBox*> openBoxes; // the message boxes shown now, the innermost last
bool ending = false;                 // a termination request, or the display's loss, has been taken
bool windowsGone = false;            // the X connection has broken: no window may be touched
} // namespace

CWinApp::CWinApp(const WCHAR* appName) {
    if (appName != nullptr) {
        m_pszAppName = appName;
    }
    theApplication = this;
}

CWinApp::~CWinApp() {
    if (theApplication == this) {
        theApplication = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

HICON CWinApp::LoadIcon(UINT id) const {
    if (dlg::findIcon(id) == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(id));
}

CWinApp* AfxGetApp() {
    return theApplication;
}

namespace dlg {

namespace {

// The window a message box belongs to and is centred on. The running modal dialog comes first:
// which window is active changes with the window manager's focus, and right after one box has
// closed there may be none for a moment, which would put the next box in the screen's centre.
QWidget* ownerWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    CWinApp* app = AfxGetApp();
    if (auto* main = app != nullptr ? dynamic_cast<CDialog*>(app->m_pMainWnd) : nullptr) {
        if (QDialog* window = dlg::windowOf(*main); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (dynamic_cast<DialogWindow*>(w) != nullptr && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

int showBox(const MessageBoxRequest& r) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (r.type & MB_ICONMASK) {
    case MB_ICONERROR:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONWARNING:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    const bool okCancel = (r.type & MB_TYPEMASK) == MB_OKCANCEL;
    QMessageBox box(icon, toQString(r.caption), toQString(r.text),
                    okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, ownerWindow());
    box.setTextFormat(Qt::PlainText);
    openBoxes.push_back(&box);
    const int result = box.exec();
    openBoxes.erase(std::find(openBoxes.begin(), openBoxes.end(), &box));
    return okCancel && result == QMessageBox::Cancel ? IDCANCEL : IDOK;
}

// The program ends as its main window's close request ends it (the Cancel command, which a
// dialog's close box sends): the message boxes open now end with their cancel answers first, and
// later ones are answered at once, so that nothing waits for a user. Without a main dialog the
// message loop ends. Only the first call counts.
void endAsClosed() {
    if (ending) {
        return;
    }
    ending = true;
    answerMessageBoxesAtOnce();
    if (!windowsGone) {
        for (QMessageBox* box : std::vector<QMessageBox*>(openBoxes)) {
            box->done(QMessageBox::Cancel);
        }
    }
    CWinApp* app = AfxGetApp();
    auto* main = app != nullptr ? dynamic_cast<CDialog*>(app->m_pMainWnd) : nullptr;
    if (main != nullptr && main->Window() != nullptr) {
        main->Dispatch(MessageKind::Command, IDCANCEL);
    } else if (!windowsGone) {
        QCoreApplication::quit();
    }
}

} // namespace

bool windowSystemGone() {
    return windowsGone;
}

MessageBoxPresenter qtMessageBoxPresenter() {
    return [](const MessageBoxRequest& r) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr || QThread::currentThread() == app->thread()) {
            return showBox(r);
        }
        int answer = IDOK;
        QMetaObject::invokeMethod(
            app, [&] { answer = showBox(r); }, Qt::BlockingQueuedConnection);
        return answer;
    };
}

} // namespace dlg

int AfxWinMain(int argc, char** argv) {
    // Large blocks go back to the heap, not to the system, when freed: a text box that keeps a
    // bounded scrollback copies and reallocates its megabytes of text as its oldest lines go, and
    // pages fresh from the system cost a fault each.
    mallopt(M_MMAP_THRESHOLD, kHeapBlockMax);
    mallopt(M_TRIM_THRESHOLD, 2 * kHeapBlockMax);
    QApplication qapp(argc, argv);
    // The application object has set the C library's locale from the user's: the trace log's
    // numbers keep the C rules.
    qtlocale::useCNumbers();
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return 1;
    }
    if (app->m_pszAppName.empty()) {
        const QString exe =
            argc > 0 ? QString::fromLocal8Bit(argv[0]) : QCoreApplication::applicationFilePath();
        app->m_pszAppName = dlg::fromQString(QFileInfo(exe).completeBaseName());
    }
    QCoreApplication::setApplicationName(dlg::toQString(app->m_pszAppName));
    dlg::setAppName(app->m_pszAppName);
    dlg::MessageBoxPresenter previous = dlg::setMessageBoxPresenter(dlg::qtMessageBoxPresenter());
    // A termination request from the system ends the program as the main window's close request.
    dlg::TerminationWatch watch(dlg::endAsClosed);
    // When the X server goes away, Qt ends the process from inside the running dialog's loop as
    // soon as this returns, and the code after that loop never runs: the program ends from here.
    qtdisplay::onConnectionLost([app] {
        windowsGone = true;
        dlg::endAsClosed();
        std::exit(app->ExitInstance());
    });
    // A dialog program runs its dialog inside InitInstance and returns FALSE: no message loop then.
    if (app->InitInstance()) {
        qapp.exec();
    }
    qtdisplay::onConnectionLost(nullptr);
    const int code = app->ExitInstance();
    dlg::setMessageBoxPresenter(previous);
    return code;
}
