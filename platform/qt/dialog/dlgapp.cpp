#include "qt/dialog/dlgapp.h"

#include "dialogwindow.h"
#include "qt/dialog/dlg_qt.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace {
CWinApp* theApplication = nullptr; // the one application object
}

CWinApp::CWinApp(const WCHAR* appName) {
    if (appName != nullptr)
        m_pszAppName = appName;
    theApplication = this;
}

CWinApp::~CWinApp() {
    if (theApplication == this)
        theApplication = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

HICON CWinApp::LoadIcon(UINT id) const {
    if (dlg::findIcon(id) == nullptr)
        return nullptr;
    return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(id));
}

CWinApp* AfxGetApp() {
    return theApplication;
}

namespace dlg {

namespace {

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
                    okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Cancel ? IDCANCEL : IDOK;
}

} // namespace

MessageBoxPresenter qtMessageBoxPresenter() {
    return [](const MessageBoxRequest& r) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr || QThread::currentThread() == app->thread())
            return showBox(r);
        int answer = IDOK;
        QMetaObject::invokeMethod(
            app, [&] { answer = showBox(r); }, Qt::BlockingQueuedConnection);
        return answer;
    };
}

} // namespace dlg

int AfxWinMain(int argc, char** argv) {
    QApplication qapp(argc, argv);
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return 1;
    if (app->m_pszAppName.empty()) {
        const QString exe =
            argc > 0 ? QString::fromLocal8Bit(argv[0]) : QCoreApplication::applicationFilePath();
        app->m_pszAppName = dlg::fromQString(QFileInfo(exe).completeBaseName());
    }
    QCoreApplication::setApplicationName(dlg::toQString(app->m_pszAppName));
    dlg::setAppName(app->m_pszAppName);
    dlg::MessageBoxPresenter previous = dlg::setMessageBoxPresenter(dlg::qtMessageBoxPresenter());
    // A dialog program runs its dialog inside InitInstance and returns FALSE: no message loop then.
    if (app->InitInstance())
        qapp.exec();
    const int code = app->ExitInstance();
    dlg::setMessageBoxPresenter(previous);
    return code;
}
