#pragma once
// CQuillotrenDlg: the test tool's one dialog. The user picks a port from the list (or types a
// name), opens it at 57600 baud 8N1, sends typed lines with a line feed and watches the received
// bytes in the received-text box.
//
// Threads: everything runs on the user-interface thread except AppendReceived, which the reader
// thread calls; it queues the text and posts one message, so the box is updated on the
// user-interface thread and the reader thread never waits for it.

#include "qt/dialog/dlgwnd.h"
#include "serialtest/quillotrenhelper.h"

#include <mutex>
#include <string>

// Sizes a combo box so that its drop-down list shows rows items.
void SetComboDropHeight(CComboBox& combo, int rows);

class CQuillotrenDlg : public CDialog, public CReceivedDataSink {
public:
    enum { IDD = 102 };
    // Posted by AppendReceived when text waits for the received-text box.
    static constexpr UINT WM_QUILLOTREN_RECEIVED = WM_APP + 1;

    explicit CQuillotrenDlg(CWnd* parent = nullptr);
    ~CQuillotrenDlg() override;

    // Appends the bytes up to the first zero byte, each widened by sign extension.
    void AppendReceived(std::string text) override;
    void FillPortList();

    // The serial-port object (for tests and measurements).
    CQuillotrenHelper& SerialPort() { return m_serialPort; }

    // Narrowing and widening between the dialog's UTF-16 text and the port's bytes.
    static std::string Narrow(const std::u16string& text);
    static std::u16string Widen(const std::string& bytes);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    const dlg::MessageMap& GetMessageMap() const override;

    void OnOpenPort();
    void OnSend();
    void OnExitOrEnter();
    void OnEscape();
    void OnClosePort();
    void OnClearText();
    void OnChar(UINT ch, UINT repeat, UINT flags);
    LRESULT OnReceived(WPARAM, LPARAM);

private:
    CQuillotrenHelper m_serialPort;
    CEdit m_received;
    HICON m_hIcon;

    std::mutex m_pendingLock; // guards m_pending and m_receivePosted
    std::u16string m_pending; // received text not yet in the box, in arrival order
    bool m_receivePosted = false;
};
