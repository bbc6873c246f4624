// textpdf TEXT-FILE PDF-FILE
// Typesets a plain-text manual as a PDF: A4 pages, the text line for line in a fixed-width font
// (the manuals align columns with blanks), the first line as the title, page numbers at the foot.
// Runs at build time, where there may be no display: Qt's offscreen platform lays out the text.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <optional>

namespace {

int fail(const QString& what) {
    std::fprintf(stderr, "textpdf: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: textpdf TEXT-FILE PDF-FILE\n");
        return 2;
    }
    // Taken before Qt sees the arguments, which it may take for its own.
    const QString inPath = QString::fromLocal8Bit(argv[1]);
    const QString outPath = QString::fromLocal8Bit(argv[2]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt looks for a private runtime folder as it starts and warns where there is none (a root
    // shell, a build container); a fresh one of the tool's own keeps the build's log to the build.
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace();
        if (runtime->isValid()) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        }
    }
    QGuiApplication app(argc, argv);

    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly)) {
        return fail(inPath + ": " + in.errorString());
    }
    QString text = QString::fromUtf8(in.readAll());
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
        text.chop(1);
    }

    QFont body(QStringLiteral("DejaVu Sans Mono"), 10);
    body.setStyleHint(QFont::Monospace);
    body.setFixedPitch(true);
    QTextDocument doc;
    doc.setDefaultFont(body);
    doc.setPlainText(text);
    const QString title = doc.firstBlock().text();
    QTextCursor cursor(doc.firstBlock());
    cursor.select(QTextCursor::BlockUnderCursor);
    QTextCharFormat heading;
    heading.setFontWeight(QFont::Bold);
    heading.setFontPointSize(13);
    cursor.mergeCharFormat(heading);

    // Written beside the target and renamed over it only when complete, so that a failed run
    // leaves no half-written manual for the build to take as up to date.
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) {
        return fail(outPath + ": " + out.errorString());
    }
    {
        QPdfWriter writer(&out);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Orrisdeck"));
        doc.print(&writer);
    }
    if (!out.commit()) {
        return fail(outPath + ": " + out.errorString());
    }
    return 0;
}
