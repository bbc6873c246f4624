#include "serialtest/quillotrendlg.h"

#include "dlg/dlgapp.h"
#include "serialtest/quillotrenres.h"
#include "win/registry.h"

#include <cstdio>

namespace {
// The room the dialog gives the texts it reads: 99 characters and the terminator.
constexpr int kTextRoom = 100;

// A line ends at text[at]: a line feed, or a carriage return that no line feed follows (a CR LF
// pair ends its line at the LF).
bool endsLine(const std::u16string& text, size_t at) {
    return text[at] == u'\n' || (text[at] == u'\r' && (at + 1 == text.size() || text[at + 1] != u'\n'));
}

// Where the part of a block that the received-text box keeps begins: its last `limit` characters
// as the box shows them (a CR LF pair is one line break there), from the start of a line, or from
// where those characters begin when a single line is longer. npos when the box would show fewer
// characters than that of the whole block.
size_t keptFrom(const std::u16string& text, size_t limit) {
    if (text.size() < limit) {
        return std::u16string::npos;
    }
    size_t shown = 0;
    size_t from = text.size();
    while (from > 0 && shown < limit) {
        --from;
        if (!(text[from] == u'\r' && from + 1 < text.size() && text[from + 1] == u'\n')) {
            ++shown;
        }
    }
    if (shown < limit) {
        return std::u16string::npos;
    }
    for (size_t at = from == 0 ? 0 : from - 1; at + 1 < text.size(); ++at) {
        if (endsLine(text, at)) {
            return at + 1;
        }
    }
    return from;
}

// Appends the bytes to text, each widened by sign extension.
void appendWidened(std::u16string& text, const std::string& bytes) {
    text.reserve(text.size() + bytes.size());
    for (char b : bytes) {
        text.push_back(static_cast<char16_t>(static_cast<signed char>(b)));
    }
}
} // namespace

void SetComboDropHeight(CComboBox& combo, int rows) {
    const int height =
        combo.GetItemHeight(-1) + rows * combo.GetItemHeight(0) + 4 * GetSystemMetrics(SM_CYEDGE);
    RECT client;
    combo.GetClientRect(&client);
    combo.SetWindowPos(nullptr, 0, 0, client.right - client.left, height, SWP_NOMOVE | SWP_NOZORDER);
}

std::string CQuillotrenDlg::Narrow(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    return bytes;
}

std::u16string CQuillotrenDlg::Widen(const std::string& bytes) {
    std::u16string text;
    appendWidened(text, bytes);
    return text;
}

CQuillotrenDlg::CQuillotrenDlg(CWnd* parent) : CDialog(IDD, parent) {
    RegisterQuillotrenResources();
    m_hIcon = AfxGetApp() != nullptr ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr;
}

CQuillotrenDlg::~CQuillotrenDlg() {
    CReceivedDataSink* self = this;
    g_pMainDlg.compare_exchange_strong(self, nullptr);
}

void CQuillotrenDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_RECEIVED, m_received);
}

const dlg::MessageMap& CQuillotrenDlg::GetMessageMap() const {
    static const dlg::MessageMap map = {
        dlg::onClicked(IDC_OPENPORT, &CQuillotrenDlg::OnOpenPort),
        dlg::onClicked(IDC_SEND, &CQuillotrenDlg::OnSend),
        dlg::onCommand(IDOK, &CQuillotrenDlg::OnExitOrEnter),
        dlg::onCommand(IDCANCEL, &CQuillotrenDlg::OnEscape),
        dlg::onClicked(IDC_CLOSEPORT, &CQuillotrenDlg::OnClosePort),
        dlg::onClicked(IDC_CLEARTEXT, &CQuillotrenDlg::OnClearText),
        dlg::onChar(&CQuillotrenDlg::OnChar),
        dlg::onMessage(WM_QUILLOTREN_RECEIVED, &CQuillotrenDlg::OnReceived),
        dlg::onTimer(&CQuillotrenDlg::OnTimer),
    };
    return map;
}

BOOL CQuillotrenDlg::OnInitDialog() {
    g_pMainDlg = this;
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_received.SetScrollback(kReceivedTextLimit);
    FillPortList();
    return TRUE;
}

void CQuillotrenDlg::FillPortList() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return;
    }
    auto* ports = static_cast<CComboBox*>(GetDlgItem(IDC_PORTS));
    int count = 0;
    for (DWORD index = 0;; ++index) {
        WCHAR name[163];
        DWORD nameSize = 163;
        WCHAR data[50] = {};
        DWORD dataSize = sizeof data;
        const LSTATUS result = RegEnumValueW(key, index, name, &nameSize, nullptr, nullptr,
                                             reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        // A value that does not fit names no port this list can show.
        if (result != ERROR_SUCCESS) {
            continue;
        }
        std::u16string port;
        for (int i = 0; i < 50 && data[i] != u'\0'; ++i) {
            port.push_back(data[i]);
        }
        ports->AddString(port);
        std::printf("(%d) %s\n", static_cast<int>(index) + 1, Narrow(std::u16string(name, nameSize)).c_str());
        ++count;
    }
    std::fflush(stdout);
    RegCloseKey(key);
    SetComboDropHeight(*ports, count < 6 ? count : 6);
}

void CQuillotrenDlg::OnOpenPort() {
    WCHAR text[kTextRoom];
    const UINT length = GetDlgItemText(IDC_PORTS, text, kTextRoom);
    if (length < 2) {
        AfxMessageBox(u"Please select port", MB_ICONWARNING);
        return;
    }
    if (m_serialPort.IsConnected()) {
        return;
    }
    const HRESULT hr = m_serialPort.Open(Narrow(std::u16string(text, length)), 57600, 0, 1, 8, 0);
    if (FAILED(hr)) {
        AfxMessageBox(u"ERROR: problem in port", MB_ICONWARNING);
        return;
    }
    m_serialPort.MarkStarted();
}

void CQuillotrenDlg::OnSend() {
    if (!m_serialPort.IsConnected()) {
        AfxMessageBox(u"Open port before write", MB_ICONWARNING);
        return;
    }
    WCHAR text[kTextRoom];
    const UINT length = GetDlgItemText(IDC_SENDTEXT, text, kTextRoom);
    const std::u16string typed(text, length);
    const std::string line = Narrow(typed) + '\n';
    m_serialPort.Write(line.data(), static_cast<DWORD>(line.size()));
    SetDlgItemText(IDC_SENTTEXT, typed + u"\\n");
    SetDlgItemText(IDC_SENDTEXT, u"");
}

void CQuillotrenDlg::OnExitOrEnter() {
    CWnd* focus = GetFocus();
    if (focus == nullptr) {
        return;
    }
    if (focus == GetDlgItem(IDOK)) {
        m_serialPort.Close();
        EndDialog(IDOK);
    } else if (focus == GetDlgItem(IDC_SENDTEXT)) {
        OnSend();
    } else if (focus == GetDlgItem(IDC_PORTS)) {
        OnOpenPort();
    }
}

void CQuillotrenDlg::OnEscape() {
    m_serialPort.Close();
    EndDialog(IDCANCEL);
}

void CQuillotrenDlg::OnClosePort() {
    m_serialPort.Close();
}

void CQuillotrenDlg::OnClearText() {
    m_received.SetWindowText(u"");
}

void CQuillotrenDlg::OnChar(UINT ch, UINT repeat, UINT flags) {
    if (ch == u'\r' || ch == u'\t') {
        return;
    }
    DefaultChar(ch, repeat, flags);
}

void CQuillotrenDlg::AppendReceived(std::string text) {
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
    }
    if (text.empty()) {
        return;
    }
    std::lock_guard<std::mutex> g(m_pendingLock);
    // Widened in place, as Widen does.
    appendWidened(m_pending, text);
    // A device faster than the box is drawn: text older than what the box keeps would go as soon
    // as it is shown, so the queue keeps no more than that either (trimmed in steps, so that the
    // cost stays small per block).
    if (m_pending.size() > kPendingTrimAt) {
        m_pending.erase(0, m_pending.size() - kPendingKeep);
    }
    if (!m_receivePosted) {
        m_receivePosted = PostMessage(WM_QUILLOTREN_RECEIVED) != FALSE;
    }
    // Without a window there is no box to show the text in.
    if (!m_receivePosted) {
        m_pending.clear();
    }
}

LRESULT CQuillotrenDlg::OnReceived(WPARAM, LPARAM) {
    // The first block after a pause shows at once; what follows waits for the frame timer, and
    // the reader thread posts nothing while it runs.
    if (ShowPending()) {
        SetTimer(kReceiveTimer, kFrameMs);
    }
    return 0;
}

void CQuillotrenDlg::OnTimer(UINT_PTR id) {
    if (id == kReceiveTimer && !ShowPending()) {
        KillTimer(kReceiveTimer);
    }
}

bool CQuillotrenDlg::ShowPending() {
    std::u16string& text = m_shown;
    text.clear();
    if (text.capacity() > kKeptBufferChars) {
        std::u16string().swap(text);
    }
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        text.swap(m_pending);
        if (text.empty()) {
            m_receivePosted = false;
        }
    }
    if (text.empty()) {
        return false;
    }
    // All the box would keep is new: the old text goes first, so the box never holds both, and so
    // does what the box would not keep of the new.
    if (const size_t from = keptFrom(text, static_cast<size_t>(kReceivedTextLimit));
        from != std::u16string::npos) {
        text.erase(0, from);
        m_received.SetWindowText(u"");
    }
    const int length = m_received.GetWindowTextLength();
    m_received.SetSel(length, length);
    m_received.ReplaceSel(text, FALSE);
    return true;
}
