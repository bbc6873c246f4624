#pragma once
// CQuillotrenDlg: the test tool's one dialog. The user picks a port from the list (or types a
// name), opens it at 57600 baud 8N1, sends typed lines with a line feed and watches the received
// bytes in the received-text box.
//
// Threads: everything runs on the user-interface thread except AppendReceived, which the reader
// thread calls; it queues the text and posts one message, so the box is updated on the
// user-interface thread and the reader thread never waits for it. While text keeps coming, the
// user-interface thread takes the queue once a frame (kFrameMs) instead of once a block: several
// blocks reach the box in one append, and the box is drawn once for them.
//
// The received-text box keeps the most recent kReceivedTextLimit characters (older text goes,
// whole lines at a time), so a device that talks for days does not use up the memory; the trace
// log keeps every byte. The queue for the box is bounded the same way, should the device outrun
// the drawing.

#include "dlg/dlgwnd.h"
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
    // The frame timer that takes the queued text while it keeps coming.
    static constexpr UINT_PTR kReceiveTimer = 1;
    static constexpr UINT kFrameMs = 100;
    static constexpr int kReceivedTextLimit = 1 << 20;
    // The queue keeps the last kPendingKeep received characters: twice the box's bound, since a
    // CR LF pair is one character in the box.
    static constexpr size_t kPendingKeep = 2 * static_cast<size_t>(kReceivedTextLimit);
    static constexpr size_t kPendingTrimAt = kPendingKeep + kPendingKeep / 4;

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
    void OnTimer(UINT_PTR id);

private:
    // Appends the queued text to the box; false when there was none. Clears m_receivePosted when
    // the queue is empty, so the next block posts again.
    bool ShowPending();

    CQuillotrenHelper m_serialPort;
    CEdit m_received;
    HICON m_hIcon;

    std::mutex m_pendingLock; // guards m_pending and m_receivePosted
    std::u16string m_pending; // received text not yet in the box, in arrival order
    // The text a frame takes from the queue (user-interface thread only). It trades buffers with
    // m_pending each frame, so neither is allocated anew while text keeps coming.
    std::u16string m_shown;
    // A buffer larger than this (after a burst) is given back rather than kept for the next frame.
    static constexpr size_t kKeptBufferChars = 1 << 18;
    // A message is posted or the frame timer runs: the user-interface thread will take m_pending.
    bool m_receivePosted = false;
};
