#pragma once
// The Qt widgets behind CDialog (internal to the dialog framework). GUI thread only.

#include "dlg/dlgwnd.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

#include <map>
#include <vector>

class QComboBox;
class QScrollArea;

namespace dlg {

QString toQString(const std::u16string& text);
std::u16string fromQString(const QString& text);

// The X connection has broken and the program is ending from inside Qt (dlgapp.cpp): windows are no
// longer shown, hidden or closed, since Qt's X platform would end the process at once.
bool windowSystemGone();

// A multi-line edit box. Appends at the end of the text are collected and inserted together at
// most once per kBatchMs (the first after a pause at once), so a box that receives a stream
// redraws a few times a second, not once a block.
// CR LF, CR and LF each end a line. The pending text counts as part of the box's text throughout.
class TextBox : public QPlainTextEdit {
public:
    explicit TextBox(QWidget* parent);

    int length() const;
    QString text();
    void setText(const QString& text);
    void setSelection(int start, int end);
    void replaceSelection(const QString& text);
    // Inserts what is pending now.
    void flush();
    // At most maxChars characters stay in the box (0: no bound); see CEdit::SetScrollback.
    void setScrollback(int maxChars);

    static constexpr int kBatchMs = 40;
    // A pending-text buffer larger than this (after a burst) is given back once it is inserted.
    static constexpr qsizetype kKeptBufferChars = 1 << 18;

private:
    // The document's layout; flush tells it that the change it makes is an append at the end.
    class AppendLayout final : public QPlainTextDocumentLayout {
    public:
        using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
        bool appending = false;

    protected:
        void documentChanged(int from, int charsRemoved, int charsAdded) override;
    };

    QString lineBreaksToParagraphs(const QString& text);
    void appendLineBreaksAsParagraphs(QString& out, const QString& text);
    void dropOldest();

    AppendLayout* layout_ = nullptr;
    int scrollback_ = 0;
    QString pending_;
    QTimer batch_;
    QElapsedTimer sinceFlush_; // since the last insert of pending text
    bool appendAtEnd_ = false; // the selection is the end of the text
    bool lastWasCr_ = false;   // the text ends with a CR: a LF that follows belongs to it
};

struct Control {
    int id;
    ControlKind kind;
    DWORD style;
    QWidget* widget;
};

// A message posted to the dialog from any thread.
class PostedMessage : public QEvent {
public:
    PostedMessage(UINT message, WPARAM wParam, LPARAM lParam);
    static QEvent::Type eventType();
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class DialogWindow : public QDialog {
public:
    DialogWindow(CDialog& owner, const DialogTemplate& dialog, QWidget* parent);

    const std::vector<Control>& controls() const { return controls_; }
    const Control* find(int id) const;
    // The control a widget belongs to (the widget itself or one of its children), or nullptr.
    const Control* controlOf(const QObject* object) const;
    int defaultCommand() const;
    void sendDefaultCommand();
    void focusFirstTabStop();
    int comboItemHeight(QComboBox* combo) const;
    int comboFieldHeight(QComboBox* combo) const;
    QPoint toPixels(int x, int y) const;
    // The dialog's timers (CDialog::SetTimer): each elapsed period dispatches MessageKind::Timer.
    void startDialogTimer(UINT_PTR id, int ms);
    bool stopDialogTimer(UINT_PTR id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void reject() override;
    void setVisible(bool visible) override;

private:
    QWidget* createControl(const ControlTemplate& c);
    // Makes a dialog that does not lie on its screen's free area with its frame smaller, so that
    // it does, and moves it there.
    void fitOnScreen();

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr; // the page the controls lie on, of the template's size
    bool fitted_ = false;        // fitted once, before it is first shown

    CDialog& owner_;
    std::vector<Control> controls_;
    std::map<UINT_PTR, int> timers_; // dialog timer id -> Qt timer id
    int baseX_ = 6;                  // average character width of the dialog's font, in pixels
    int baseY_ = 13;                 // its height
};

} // namespace dlg
