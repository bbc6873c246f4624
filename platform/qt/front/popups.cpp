/*
 * Shows the run-time's popup requests as Qt dialogs and answers each through its callback. show
 * builds a message box or file dialog, links its finished signal to finish, records it with its
 * answer in open_, and shows it application-modal. finish takes the entry out, schedules the
 * dialog's deletion and calls the answer. cancelAll answers every recorded popup with a default
 * reply.
 */
#include "qt/front/popups.h"

#include "qt/front/look.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace cviqt {

QStringList nameFilters(const std::string& fileTypeList) {
    QStringList out;
    const QString list = QString::fromLatin1(fileTypeList.c_str());
    QString current;
    // depth tracks parentheses, so a ';' inside "(...)" separates patterns rather than filters.
    // For example, "csv(*.csv;*.txt);all(*.*)" gives "csv (*.csv *.txt)" and "all (*.*)".
    int depth = 0;
    auto take = [&] {
        const QString f = current.trimmed();
        current.clear();
        // Empty pieces, as from ";;" or a blank list, add no filter.
        if (f.isEmpty()) {
            return;
        }
        const qsizetype open = f.indexOf('(');
        if (open >= 0 && f.endsWith(')')) {
            // Qt wants a blank between the description and the patterns, and blanks between patterns.
            QString patterns = f.mid(open + 1, f.size() - open - 2);
            patterns.replace(';', ' ');
            out << f.left(open).trimmed() + QStringLiteral(" (") + patterns.simplified() + ')';
        } else {
            // A bare pattern serves as its own description: "*.csv" gives "*.csv (*.csv)".
            out << f + QStringLiteral(" (") + f + ')';
        }
    };
    for (QChar c : list) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // The clamp keeps a stray ')' from driving depth negative.
            depth = std::max(0, depth - 1);
        }
        if (c == ';' && depth == 0) {
            take();
        } else {
            current += c;
        }
    }
    // The last entry has no trailing ';', so it is taken here.
    take();
    return out;
}

namespace {

QString buttonText(int label) {
    switch (label) {
    case VAL_SAVE_BUTTON:
        return QStringLiteral("Save");
    case VAL_SELECT_BUTTON:
        return QStringLiteral("Select");
    case VAL_LOAD_BUTTON:
        return QStringLiteral("Load");
    default:
        return QStringLiteral("OK");
    }
}

QFileDialog* fileDialog(const cvi::PopupRequest& r) {
    auto* d = new QFileDialog(nullptr, QString::fromLatin1(r.title.c_str()));
    d->setOption(QFileDialog::DontUseNativeDialog, true);
    const QString dir = QString::fromLatin1(r.defaultDirectory.c_str());
    // An empty default directory opens the working directory.
    d->setDirectory(dir.isEmpty() ? QDir::currentPath() : dir);
    const QStringList filters = nameFilters(r.fileTypeList);
    if (!filters.isEmpty()) {
        d->setNameFilters(filters);
    }
    const QString spec = QString::fromLatin1(r.defaultFileSpec.c_str());
    if (spec.contains('*') || spec.contains('?')) {
        for (const QString& f : filters) {
            // The spec matches either as a filter's first pattern or as a later, blank-preceded
            // one. "*.txt" selects "csv (*.csv *.txt)".
            if (f.contains(QStringLiteral("(") + spec) || f.contains(' ' + spec)) {
                d->selectNameFilter(f);
                break;
            }
        }
        // "*.csv" makes "csv" the suffix added to a typed name that has none. "*.*" is excluded,
        // since it would give "*".
        if (r.restrictExtension && spec.startsWith(QStringLiteral("*.")) &&
            !spec.contains(QStringLiteral("*.*"))) {
            d->setDefaultSuffix(spec.mid(2));
        }
    } else if (!spec.isEmpty()) {
        d->selectFile(spec);
    }
    if (r.restrictDirectory) {
        const QString fixed = d->directory().absolutePath();
        // Entering any other directory sends the dialog back to the starting one, compared as
        // absolute paths.
        QObject::connect(d, &QFileDialog::directoryEntered, d, [d, fixed](const QString& entered) {
            if (QDir(entered).absolutePath() != fixed) {
                d->setDirectory(fixed);
            }
        });
    }
    if (r.kind == cvi::PopupKind::MultiFileSelect) {
        d->setFileMode(QFileDialog::ExistingFiles);
        d->setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    } else {
        // A new file name may be typed (a new log file); the button says what the program asked.
        d->setFileMode(QFileDialog::AnyFile);
        d->setAcceptMode(r.buttonLabel == VAL_SAVE_BUTTON ? QFileDialog::AcceptSave
                                                          : QFileDialog::AcceptOpen);
        d->setLabelText(QFileDialog::Accept, buttonText(r.buttonLabel));
    }
    return d;
}

} // namespace

void PopupHost::show(const cvi::PopupRequest& request, cvi::PopupAnswer answer) {
    QDialog* dialog = nullptr;
    switch (request.kind) {
    case cvi::PopupKind::Message:
    case cvi::PopupKind::Confirm: {
        const bool confirm = request.kind == cvi::PopupKind::Confirm;
        auto* box = new QMessageBox(confirm ? QMessageBox::Question : QMessageBox::Information,
                                    QString::fromLatin1(request.title.c_str()),
                                    QString::fromLatin1(request.message.c_str()),
                                    confirm ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
        box->setDefaultButton(confirm ? QMessageBox::Yes : QMessageBox::Ok);
        // For a confirmation, only the Yes button counts as yes, so Escape or closing gives no. A
        // message box always answers yes.
        QObject::connect(box, &QMessageBox::finished, box, [this, box, confirm](int) {
            const bool yes = confirm ? box->clickedButton() == box->button(QMessageBox::Yes) : true;
            finish(box, cvi::PopupReply{yes, {}});
        });
        dialog = box;
        break;
    }
    case cvi::PopupKind::FileSelect:
    case cvi::PopupKind::MultiFileSelect: {
        QFileDialog* d = fileDialog(request);
        QObject::connect(d, &QFileDialog::finished, d, [this, d](int result) {
            cvi::PopupReply reply;
            reply.accepted = result == QDialog::Accepted;
            // A rejected dialog replies with no paths.
            if (reply.accepted) {
                for (const QString& f : d->selectedFiles()) {
                    reply.paths.push_back(QDir::toNativeSeparators(f).toStdString());
                }
            }
            finish(d, reply);
        });
        dialog = d;
        break;
    }
    }
    dialog->setObjectName(QStringLiteral("cviPopup"));
    dialog->setWindowModality(Qt::ApplicationModal);
    open_.push_back({dialog, std::move(answer)});
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void PopupHost::finish(QDialog* dialog, const cvi::PopupReply& reply) {
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->dialog == dialog) {
            // The answer is moved out and the entry erased before the call. An answer that opens
            // another popup or calls cancelAll therefore meets a consistent open_.
            cvi::PopupAnswer answer = std::move(it->answer);
            open_.erase(it);
            dialog->hide();
            // deleteLater is used because finish runs inside the dialog's own finished signal.
            dialog->deleteLater();
            answer(reply);
            return;
        }
    }
}

void PopupHost::cancelAll() {
    std::vector<Open> open;
    // Swapping first means popups shown from inside an answer go to a fresh list and are not
    // cancelled here.
    open.swap(open_);
    for (auto& o : open) {
        // QPointer reads null for a dialog already deleted, yet its answer is still given.
        if (o.dialog) {
            // Disconnecting keeps the finished handler from running for a popup answered here.
            QObject::disconnect(o.dialog, nullptr, nullptr, nullptr);
            o.dialog->hide();
            o.dialog->deleteLater();
        }
        o.answer(cvi::PopupReply{});
    }
}

} // namespace cviqt
