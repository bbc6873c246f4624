#include "dialogwindow.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace dlg {

void TextBox::AppendLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    if (!appending) {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    // The plain-text layout has the whole view drawn again for an insert that adds more than one
    // line break. At the end of the text only the line the insert continues and the new lines
    // changed: those are drawn again, and the view scrolls by the lines that came.
    {
        const QSignalBlocker quiet(this);
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }
    emit documentSizeChanged(documentSize());
    for (QTextBlock b = document()->findBlock(from); b.isValid(); b = b.next()) {
        emit updateBlock(b);
    }
}

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {
    auto* doc = new QTextDocument(this);
    // The box's own font, which a new document does not take by itself (font changes later come
    // through the box).
    doc->setDefaultFont(font());
    layout_ = new AppendLayout(doc);
    doc->setDocumentLayout(layout_);
    setDocument(doc);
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
    dropOldest();
}

void TextBox::setScrollback(int maxChars) {
    scrollback_ = maxChars > 0 ? maxChars : 0;
    flush();
    dropOldest();
}

void TextBox::dropOldest() {
    if (scrollback_ <= 0) {
        return;
    }
    QTextDocument* doc = document();
    const int excess = doc->characterCount() - 1 - scrollback_;
    if (excess <= 0) {
        return;
    }
    // Whole lines go where the text has line breaks; a line longer than the bound is cut.
    int cut = excess;
    const QTextBlock block = doc->findBlock(excess);
    if (block.position() != excess && block.next().isValid()) {
        cut = block.next().position();
    }
    QTextCursor c(doc);
    c.setPosition(cut, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

QString TextBox::lineBreaksToParagraphs(const QString& text) {
    QString out;
    appendLineBreaksAsParagraphs(out, text);
    return out;
}

void TextBox::appendLineBreaksAsParagraphs(QString& out, const QString& text) {
    out.reserve(out.size() + text.size());
    for (QChar c : text) {
        if (c == u'\n' && lastWasCr_) {
            lastWasCr_ = false;
            continue;
        }
        lastWasCr_ = c == u'\r';
        out.append(c == u'\r' ? QChar(u'\n') : c);
    }
}

void TextBox::setSelection(int start, int end) {
    const int len = length();
    if (end < 0 || end > len) {
        end = len;
    }
    if (start < 0 || start > len) {
        start = len;
    }
    appendAtEnd_ = start == len && end == len;
    if (appendAtEnd_) {
        return;
    }
    flush();
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void TextBox::replaceSelection(const QString& text) {
    if (appendAtEnd_) {
        appendLineBreaksAsParagraphs(pending_, text);
        if (batch_.isActive()) {
            return;
        }
        // An append after a quiet spell is drawn at once; the ones that follow it closely wait
        // for the rest of the batch period and go in together.
        // (A caller that itself appends once a batch period, on a timer that may fire a little
        // early, is drawn at once each time.)
        const qint64 since = sinceFlush_.isValid() ? sinceFlush_.elapsed() : kBatchMs;
        if (since >= kBatchMs - kBatchMs / 4) {
            flush();
        } else {
            batch_.start(static_cast<int>(kBatchMs - since));
        }
        return;
    }
    QTextCursor c = textCursor();
    lastWasCr_ = false;
    c.insertText(lineBreaksToParagraphs(text));
    dropOldest();
    setTextCursor(c);
    ensureCursorVisible();
}

void TextBox::flush() {
    batch_.stop();
    if (pending_.isEmpty()) {
        return;
    }
    sinceFlush_.start();
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    layout_->appending = true;
    c.insertText(pending_);
    layout_->appending = false;
    // The buffer stays for the next batch, unless a burst made it large.
    if (pending_.capacity() > kKeptBufferChars) {
        pending_ = QString();
    } else {
        pending_.resize(0);
    }
    dropOldest();
    c.movePosition(QTextCursor::End);
    // The selection is now the end of the text, and the box shows it. A caret at the end already
    // (the usual case) moved along with the text inserted there.
    const QTextCursor caret = textCursor();
    if (caret.hasSelection() || caret.position() != c.position()) {
        setTextCursor(c);
    }
    ensureCursorVisible();
}

} // namespace dlg
