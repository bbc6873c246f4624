#include "dialogwindow.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace dlg {

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMs);
    connect(&batch_, &QTimer::timeout, this, [this] { flush(); });
}

int TextBox::length() const {
    return document()->characterCount() - 1 + static_cast<int>(pending_.size());
}

QString TextBox::text() {
    flush();
    return toPlainText();
}

void TextBox::setText(const QString& text) {
    pending_.clear();
    batch_.stop();
    lastWasCr_ = false;
    appendAtEnd_ = false;
    setPlainText(lineBreaksToParagraphs(text));
}

QString TextBox::lineBreaksToParagraphs(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\n' && lastWasCr_) {
            lastWasCr_ = false;
            continue;
        }
        lastWasCr_ = c == u'\r';
        out.append(c == u'\r' ? QChar(u'\n') : c);
    }
    return out;
}

void TextBox::setSelection(int start, int end) {
    const int len = length();
    if (end < 0 || end > len)
        end = len;
    if (start < 0 || start > len)
        start = len;
    appendAtEnd_ = start == len && end == len;
    if (appendAtEnd_)
        return;
    flush();
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void TextBox::replaceSelection(const QString& text) {
    if (appendAtEnd_) {
        pending_ += lineBreaksToParagraphs(text);
        if (!batch_.isActive())
            batch_.start();
        return;
    }
    QTextCursor c = textCursor();
    lastWasCr_ = false;
    c.insertText(lineBreaksToParagraphs(text));
    setTextCursor(c);
    ensureCursorVisible();
}

void TextBox::flush() {
    batch_.stop();
    if (pending_.isEmpty())
        return;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertText(pending_);
    pending_.clear();
    // The selection is now the end of the text, and the box shows it.
    setTextCursor(c);
    ensureCursorVisible();
}

} // namespace dlg
