/*
 * Builds the about box as a form of logo, page and button, then fills a fixed HTML page with
 * run-time values. The constructor runs BuildAboutText(), which calls BuildForm() to create the
 * widgets and then works on a fresh copy of DesignPage(). Sizes and font family are adapted first;
 * the version, date and time texts are then found by their span styles and replaced. The styling
 * and line order in DesignPage() are therefore something BuildAboutText() depends on.
 */
#include "ui/CAboutDialog.h"

#include "commands/ActionRegistry.h"
#include "foundation/AppFolders.h"
#include "foundation/ColorFontTables.h"
#include "ui/Appearance.h"
#include "ui/Appearance.h"

#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The text of the span whose opening tag is at or after from and whose style
// contains marker: from the ">" closing that tag to the next "<". from moves
// past the text; empty when there is none.
QString SpanText(const QString& html, const QString& marker, qsizetype& from)
{
    for (qsizetype span = html.indexOf(QLatin1String("<span"), from); span >= 0;
         span = html.indexOf(QLatin1String("<span"), span + 1)) {
        const qsizetype close = html.indexOf(QLatin1Char('>'), span);
        if (close < 0)
            return {};
        // The marker counts in the opening span tag itself, so the same words in a paragraph's
        // style or in the text do not match.
        if (!html.mid(span, close - span).contains(marker))
            continue;
        const qsizetype end = html.indexOf(QLatin1Char('<'), close + 1);
        if (end < 0)
            return {};
        // Stops at the "<" of the closing tag, so the next call finds a later span. On failure
        // from stays as it was.
        from = end;
        return html.mid(close + 1, end - close - 1);
    }
    return {};
}

void ReplaceAll(QString& html, const QString& placeholder, const QString& value)
{
    // QString::replace() with an empty search text would insert the value between the characters
    // of the page, so a placeholder that was not found is skipped.
    if (!placeholder.isEmpty())
        html.replace(placeholder, value);
}

} // namespace

QString CAboutDialog::DesignPage()
{
    // One arg() call fills both places, so a "%1" inside the text would not be taken for a marker.
    // Bold adds the font-weight that BuildAboutText() searches for.
    const auto line = [](const QString& text, bool bold = false) {
        return QStringLiteral("<p align=\"center\" style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; "
                              "margin-right:0px; -qt-block-indent:0; text-indent:0px;\"><span style=\" "
                              "font-size:9pt;%1\">%2</span></p>\n")
            .arg(bold ? QStringLiteral(" font-weight:600;") : QString(), text);
    };
    const QString empty = QStringLiteral("<p align=\"center\" style=\"-qt-paragraph-type:empty; margin-top:0px; "
                                         "margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
                                         "text-indent:0px; font-size:9pt;\"><br /></p>\n");
    QString page = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n</style></head><body style=\" font-family:'MS Shell Dlg 2'; "
        "font-size:8.25pt; font-weight:400; font-style:normal;\">\n"
        "<p align=\"center\" style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;\"><span style=\" font-size:11pt;\">Quelt</span><span style=\" "
        "font-size:9pt;\"> </span></p>\n");
    page += line(QStringLiteral("The Traxo Debugger"));
    page += empty;
    // The two bold lines are found as version and date, in this order, and the first span after
    // the date is taken as the time. A bold line added above them, or a line put between date and
    // time, would shift what gets replaced.
    page += line(QStringLiteral("V1.0"), true);
    page += empty;
    page += line(QStringLiteral("Compiled on:"));
    page += empty;
    page += line(QStringLiteral("04/03/12 "), true);
    page += line(QStringLiteral("4:30 pm"));
    page += empty;
    page += line(QStringLiteral("Software for debugging "));
    page += line(QStringLiteral("Arm and RISC-V "));
    page += line(QStringLiteral("microcontroller programs"));
    page += QStringLiteral("<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; "
                           "margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; "
                           "font-size:9pt;\"><br /></p>\n");
    page += line(QStringLiteral("2012-2026"));
    page += line(QStringLiteral("Morvik"));
    page += line(QStringLiteral("www.quelt.example"));
    page += QStringLiteral("</body></html>");
    return page;
}

CAboutDialog::CAboutDialog(QWidget* parent)
    : QDialog(parent)
{
    // Has to come before the connect: ui.buttonClose is null until BuildForm() has run inside this
    // call.
    BuildAboutText();
    connect(ui.buttonClose, &QPushButton::released, this, &QDialog::close);
}

void CAboutDialog::BuildForm()
{
    setObjectName(QStringLiteral("AboutDialog"));
    resize(339, 496);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/magnifier-medium-left.png")));
    setModal(true);
    setWindowTitle(QStringLiteral("About Quelt"));

    // Widgets are owned by their Qt parents and spacers by their layouts, so the pointers in ui
    // are not deleted by hand.
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(7);
    verticalLayout->setContentsMargins(6, 6, 6, 7);

    ui.frame = new QFrame(this);
    ui.frame->setObjectName(QStringLiteral("frame"));
    ui.frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui.frame->setAutoFillBackground(true);
    ui.frame->setFrameShape(QFrame::Box);
    ui.frame->setFrameShadow(QFrame::Sunken);
    ui.frame->setLineWidth(1);
    ui.frame->setMidLineWidth(0);
    auto* frameLayout = new QVBoxLayout(ui.frame);
    frameLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    frameLayout->setSpacing(9);
    frameLayout->setContentsMargins(1, 1, 1, 1);

    ui.frame_2 = new QFrame(ui.frame);
    ui.frame_2->setObjectName(QStringLiteral("frame_2"));
    ui.frame_2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    ui.frame_2->setFrameShape(QFrame::NoFrame);
    ui.frame_2->setFrameShadow(QFrame::Raised);
    auto* logoLayout = new QHBoxLayout(ui.frame_2);
    logoLayout->setObjectName(QStringLiteral("horizontalLayout"));
    logoLayout->setSpacing(0);
    logoLayout->setContentsMargins(0, 4, 0, 0);
    ui.labelMORVIK = new QLabel(ui.frame_2);
    ui.labelMORVIK->setObjectName(QStringLiteral("labelMORVIK"));
    ui.labelMORVIK->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui.labelMORVIK->setMaximumSize(300, 150);
    ui.labelMORVIK->setPixmap(QPixmap(QStringLiteral(":/Resources/Logos/morvik-logo-small.png")));
    ui.labelMORVIK->setScaledContents(true);
    ui.labelMORVIK->setAlignment(Qt::AlignCenter);
    ui.labelMORVIK->setMargin(10);
    // Expanding spacers on both sides keep the logo centred when the frame grows wider than the
    // label's maximum.
    logoLayout->addItem(new QSpacerItem(14, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    logoLayout->addWidget(ui.labelMORVIK);
    logoLayout->addItem(new QSpacerItem(15, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    ui.textEdit = new QTextEdit(ui.frame);
    ui.textEdit->setObjectName(QStringLiteral("textEdit"));
    ui.textEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui.textEdit->setMaximumSize(16777215, 1000);
    ui.textEdit->setFocusPolicy(Qt::NoFocus);
    ui.textEdit->setFrameShape(QFrame::NoFrame);
    ui.textEdit->setFrameShadow(QFrame::Sunken);
    ui.textEdit->setLineWidth(0);
    // The edit serves as a plain display without focus, selection or scroll bars, so a longer page
    // has to fit the height the edit gets.
    ui.textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.textEdit->setReadOnly(true);
    ui.textEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    ui.textEdit->setHtml(DesignPage());

    frameLayout->addWidget(ui.frame_2);
    frameLayout->addWidget(ui.textEdit);
    frameLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Maximum));

    ui.widget = new QWidget(this);
    ui.widget->setObjectName(QStringLiteral("widget"));
    auto* buttonLayout = new QHBoxLayout(ui.widget);
    buttonLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonLayout->setSpacing(0);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    ui.buttonClose = new QPushButton(QStringLiteral("  OK  "), ui.widget);
    ui.buttonClose->setObjectName(QStringLiteral("buttonClose"));
    buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonLayout->addWidget(ui.buttonClose);

    verticalLayout->addWidget(ui.frame);
    verticalLayout->addWidget(ui.widget);
}

// Meant for one call per dialog: a second one would create another set of widgets, and the button
// connection made in the constructor would stay with the first.
void CAboutDialog::BuildAboutText()
{
    BuildForm();
    LinkWidgetActions(this);
    InitDialogStyle(this);

    const QString version = GetVersionText();
    const QString date = GetBuildDate();
    const QString time = GetBuildTime();
    // The page as written, not as the text edit exports it: the export drops
    // every size equal to the widget's font, and with it the markers that
    // find the placeholders below.
    QString html = DesignPage();

    // The page's two sizes follow the application font in one pass: one
    // replacement after the other would take a 9pt text made 11pt for an
    // 11pt text and enlarge it again.
    const QFont font = GetApplicationFont(FONT_APP);
    // QFontInfo gives the point size of the font in use even if it was set in pixels, where
    // QFont::pointSize() returns -1.
    const int points = QFontInfo(font).pointSize();
    // The look-behind rejects a 9 or 11 that ends a longer number, such as 19pt or 8.9pt. The
    // body's 8.25pt stays unchanged.
    static const QRegularExpression kSizes(QStringLiteral("(?<![0-9.])(9|11)pt"));
    QString sized;
    qsizetype at = 0;
    for (auto it = kSizes.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        sized += html.mid(at, match.capturedStart() - at);
        // With a 10 point application font, 9pt becomes 10pt and 11pt becomes 12pt, so the title
        // stays two points larger.
        sized += QString::number(match.captured(1) == QLatin1String("9") ? points : points + 2) + QLatin1String("pt");
        at = match.capturedEnd();
    }
    sized += html.mid(at);
    html = sized;
    html.replace(QLatin1String("MS Shell Dlg 2"), font.family());

    qsizetype from = 0;
    // The three texts are read before the first replacement, because from is an offset into the
    // page and a value of another length would shift it. As designed they are "V1.0", "04/03/12 "
    // with its trailing space, and "4:30 pm".
    const QString versionPlaceholder = SpanText(html, QStringLiteral("weight:600"), from);
    const QString datePlaceholder = SpanText(html, QStringLiteral("weight:600"), from);
    const QString timePlaceholder = SpanText(html, QStringLiteral("font-size:"), from);
    // Escaping makes characters such as < and & in the values show as text instead of being read
    // as markup.
    ReplaceAll(html, versionPlaceholder, version.toHtmlEscaped());
    ReplaceAll(html, datePlaceholder, date.toHtmlEscaped());
    ReplaceAll(html, timePlaceholder, time.toHtmlEscaped());
    // The match is case-sensitive, so the lower-case web address on the page keeps its form.
    html.replace(QLatin1String("Quelt"), QLatin1String("Quelt (x64) "));

    ui.textEdit->setHtml(html);
    SetWidgetBackgroundRole(ui.textEdit, QPalette::Window);
}
