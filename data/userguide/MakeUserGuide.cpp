// Builds the user guide that Help > User Guide opens: the README's Markdown
// (with the pictures it shows) set as a PDF document. Run at build time:
//   MakeUserGuide <README.md> <output.pdf>
// The output is written to a temporary file beside it and renamed, so that
// the program never finds half a guide.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

// The first level-one heading, as the document's title.
QString TitleOf(const QString& markdown)
{
    const QRegularExpression heading(QStringLiteral("^#\\s+(.+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = heading.match(markdown);
    return match.hasMatch() ? match.captured(1).trimmed() : QStringLiteral("User Guide");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: MakeUserGuide <README.md> <output.pdf>\n");
        return 2;
    }
    QFile in(args.at(1));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "MakeUserGuide: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QString markdown = QString::fromUtf8(in.readAll());

    QTextDocument document;
    // Pictures are named relative to the README's folder, wherever the
    // tool runs from.
    const QUrl readme = QUrl::fromLocalFile(QFileInfo(args.at(1)).absoluteFilePath());
    document.setMetaInformation(QTextDocument::DocumentUrl, readme.toString());
    document.setBaseUrl(readme.adjusted(QUrl::RemoveFilename));
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    const QString title = TitleOf(markdown);
    document.setMetaInformation(QTextDocument::DocumentTitle, title);

    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "MakeUserGuide: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    {
        QPdfWriter pdf(&out);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("Quelt"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18),
                                      QPageLayout::Millimeter));
        // Pictures wider than the page shrink to its width; the fragments
        // are collected first, as changing a format splits the blocks.
        const qreal width = pdf.pageLayout().paintRectPixels(pdf.resolution()).width();
        struct Picture {
            int position;
            int length;
            QTextImageFormat format;
        };
        QList<Picture> pictures;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat())
                    pictures.append({it.fragment().position(), it.fragment().length(), format.toImageFormat()});
            }
        }
        for (Picture& p : pictures) {
            const QImage picture =
                qvariant_cast<QImage>(document.resource(QTextDocument::ImageResource, QUrl(p.format.name())));
            if (picture.isNull() || picture.width() <= 0)
                continue;
            const qreal scale = std::min<qreal>(1.0, width / picture.width());
            p.format.setWidth(picture.width() * scale);
            p.format.setHeight(picture.height() * scale);
            QTextCursor cursor(&document);
            cursor.setPosition(p.position);
            cursor.setPosition(p.position + p.length, QTextCursor::KeepAnchor);
            cursor.setCharFormat(p.format);
        }
        document.print(&pdf);
    }
    if (!out.commit()) {
        std::fprintf(stderr, "MakeUserGuide: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
