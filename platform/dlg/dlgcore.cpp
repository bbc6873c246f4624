/*
 * Keeps the message box settings behind one mutex (the presenter callback, the application name
 * and the answer-at-once flag) and converts text between UTF-16 and UTF-8. AfxMessageBox reads
 * these settings under the lock and then answers the box in one of three ways. With answer-at-once
 * set, it returns a fixed answer without showing anything. Otherwise it calls the presenter,
 * copied out of the lock first. With no presenter, it prints the caption and the text to standard
 * error and returns IDOK.
 */
#include "dlg/dlgcore.h"

#include <cstdio>
#include <mutex>

namespace dlg {

namespace {
std::mutex coreLock; // guards presenter, name and answerAtOnce
MessageBoxPresenter presenter;
std::u16string name;
// Only set to true by the code here; nothing here clears it again.
bool answerAtOnce = false;
} // namespace

void answerMessageBoxesAtOnce() {
    std::lock_guard<std::mutex> g(coreLock);
    answerAtOnce = true;
}

MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter p) {
    std::lock_guard<std::mutex> g(coreLock);
    // The previous presenter is handed back so that the caller can put it back later.
    MessageBoxPresenter old = std::move(presenter);
    presenter = std::move(p);
    return old;
}

void setAppName(const std::u16string& n) {
    std::lock_guard<std::mutex> g(coreLock);
    name = n;
}

std::u16string appName() {
    std::lock_guard<std::mutex> g(coreLock);
    return name;
}

// A high surrogate followed by a low one becomes one code point; a lone surrogate becomes U+FFFD.
// For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as the
// bytes F0 9F 98 80.
std::string toUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string fromUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the count of continuation bytes: 0xxxxxxx gives 0, 110xxxxx gives 1,
        // 1110xxxx gives 2 (0xE2 >> 4 is 14), 11110xxx gives 3, and anything else (a stray
        // continuation byte or 0xF8 and above) gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // For a multi-byte sequence the last continuation byte must lie inside the text; a single
        // byte always passes.
        bool ok = extra >= 0 && i + extra < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char cb = static_cast<unsigned char>(text[i + k]);
            ok = (cb & 0xC0) == 0x80;
            c = (c << 6) | (cb & 0x3F);
        }
        // On a bad sequence, only the lead byte is consumed and one U+FFFD is written, so the
        // bytes after it are read again as possible lead bytes.
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        // For example, 0x1F600 - 0x10000 = 0xF600, which splits into 0xD800 + 0x3D = D83D and
        // 0xDC00 + 0x200 = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

} // namespace dlg

int AfxMessageBox(const std::u16string& text, UINT type, UINT) {
    dlg::MessageBoxRequest request{dlg::appName(), text, type};
    dlg::MessageBoxPresenter p;
    {
        std::lock_guard<std::mutex> g(dlg::coreLock);
        if (dlg::answerAtOnce) {
            // OK/Cancel boxes get IDCANCEL, every other type gets IDOK.
            return (type & MB_TYPEMASK) == MB_OKCANCEL ? IDCANCEL : IDOK;
        }
        // The presenter is copied so it runs with coreLock released; a presenter that calls
        // appName or setAppName then does not block on the non-recursive mutex.
        p = dlg::presenter;
    }
    if (p) {
        return p(request);
    }
    std::fprintf(stderr, "%s: %s\n", dlg::toUtf8(request.caption).c_str(), dlg::toUtf8(text).c_str());
    return IDOK;
}
