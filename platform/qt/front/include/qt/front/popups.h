#pragma once
// The run-time's popups as Qt dialogs: message and confirmation boxes, the file-selection and
// multi-file dialogs. Each dialog is shown without a nested event loop of its own; the run-time
// serves its loop until the answer comes (cvi/frontend.h). GUI thread only.

#include "cvi/frontend.h"

#include <QPointer>

#include <vector>

class QDialog;

namespace cviqt {

class PopupHost {
public:
    PopupHost() = default;
    ~PopupHost() { cancelAll(); }
    PopupHost(const PopupHost&) = delete;
    PopupHost& operator=(const PopupHost&) = delete;

    void show(const cvi::PopupRequest& request, cvi::PopupAnswer answer);
    // Closes every open popup, answering it as cancelled.
    void cancelAll();

private:
    struct Open {
        QPointer<QDialog> dialog;
        cvi::PopupAnswer answer;
    };
    void finish(QDialog* dialog, const cvi::PopupReply& reply);

    std::vector<Open> open_;
};

// "csv files(*.csv);all files(*.*)" as Qt name filters; a bare pattern list ("*.csv;*.txt") gives
// one filter per pattern.
QStringList nameFilters(const std::string& fileTypeList);

} // namespace cviqt
