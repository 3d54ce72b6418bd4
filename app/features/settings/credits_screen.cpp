/*
 * Holds the fixed text of the credits page and builds the page from it. The free functions return
 * the intro, the sections and the footer as plain data. creditCardText joins one credit into four
 * lines of text. The CreditsScreen constructor lays all of this out in the scrolling column from
 * makeScrollingPage, turning each credit into a card whose first line is bold. Nothing else is
 * read, so the whole page exists once the constructor returns.
 */
#include "features/settings/credits_screen.h"

#include "features/settings/scrolling_page.h"
#include "design_system/quillo_icons.h"
#include "design_system/quillo_theme.h"
#include "shared/event_guard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// Both sections for the project's own models use this licence line and project name, so the two
// cards read the same.
const QString kOwnLicense = QStringLiteral("MIT, a mesma do QUILLO Tamiro");
const QString kProject = QStringLiteral("QUILLO Tamiro");

// Plain text keeps markup-like characters literal. Word wrap and mouse selection let long lines
// fit and let the reader copy them. The label is parented at once, so the widget tree owns it.
QLabel* text(const QString& value, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(style);
    return label;
}

}  // namespace

// Three paragraphs, which the constructor joins with a blank line between each pair.
QStringList creditsIntro()
{
    return {QStringLiteral("Os amplificadores e gabinetes da QUILLO foram feitos pelo próprio projeto: os modelos de "
                           "amplificador foram treinados em simulações de amplificador escritas para a QUILLO, e os "
                           "gabinetes (IRs) foram calculados a partir de modelos de alto-falante, microfone e sala. "
                           "Nenhum deles é captura de um equipamento real."),
            QStringLiteral("O QUILLO Tamiro é software livre sob a licença MIT (o arquivo LICENSE do projeto)."),
            QStringLiteral("Os programas de outros autores que a QUILLO usa estão abaixo, com as suas licenças. "
                           "Obrigado a todos.")};
}

// What the program folder links or compiles in, and what it ships.
const std::vector<CreditSection>& creditSections()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. Each credit lists label, title, author, link and licence in the field order of
    // Credit. The footer has a line for every licence named here, so a credit with a new licence
    // needs a new footer line too.
    static const std::vector<CreditSection> sections{
        {QStringLiteral("AMPLIFICADORES (NAM)"),
         {{QStringLiteral("QUILLO LSTM / 57 CLEAN / 57 DRIVE"),
           QStringLiteral("Modelos de amplificador treinados em simulações próprias"), kProject,
           QStringLiteral("tools/train_builtin_models.py"), kOwnLicense}}},
        {QStringLiteral("GABINETES (IR)"),
         {{QStringLiteral("QUILLO DEFAULT / GB / V30 / MESA"),
           QStringLiteral("Respostas de gabinete calculadas de modelos de alto-falante, microfone e sala"), kProject,
           QStringLiteral("tools/make_cabinet_irs.py"), kOwnLicense}}},
        {QStringLiteral("SOFTWARE"),
         {{QStringLiteral("Interface"), QStringLiteral("Qt 6"), QStringLiteral("The Qt Company e colaboradores"),
           QStringLiteral("https://www.qt.io"), QStringLiteral("LGPL-3.0")},
          {QStringLiteral("Cálculo dos modelos"), QStringLiteral("Eigen"), QStringLiteral("Os autores do Eigen"),
           QStringLiteral("https://eigen.tuxfamily.org"), QStringLiteral("MPL-2.0")},
          {QStringLiteral("Presets e pacotes (JSON)"), QStringLiteral("JSON for Modern C++"),
           QStringLiteral("Niels Lohmann"), QStringLiteral("https://github.com/nlohmann/json"), QStringLiteral("MIT")},
          {QStringLiteral("Assinaturas dos pacotes"), QStringLiteral("OpenSSL (libcrypto)"),
           QStringLiteral("The OpenSSL Project"), QStringLiteral("https://www.openssl.org"),
           QStringLiteral("Apache-2.0")},
          {QStringLiteral("Áudio"), QStringLiteral("ALSA library (libasound)"),
           QStringLiteral("Os autores do ALSA"), QStringLiteral("https://www.alsa-project.org"),
           QStringLiteral("LGPL-2.1")},
          {QStringLiteral("Janela no X11"), QStringLiteral("libxcb"), QStringLiteral("Os autores do XCB"),
           QStringLiteral("https://xcb.freedesktop.org"), QStringLiteral("MIT")},
          {QStringLiteral("Arquivos de som"), QStringLiteral("libsndfile"),
           QStringLiteral("Erik de Castro Lopo e colaboradores"), QStringLiteral("https://libsndfile.github.io/libsndfile/"),
           QStringLiteral("LGPL-2.1")},
          {QStringLiteral("Conversão de taxa"), QStringLiteral("libsamplerate"),
           QStringLiteral("Erik de Castro Lopo e colaboradores"),
           QStringLiteral("https://libsndfile.github.io/libsamplerate/"), QStringLiteral("BSD-2-Clause")},
          {QStringLiteral("Banco de músicas e pacotes"), QStringLiteral("SQLite"), QStringLiteral("D. Richard Hipp"),
           QStringLiteral("https://www.sqlite.org"), QStringLiteral("Domínio público")},
          {QStringLiteral("Compressão"), QStringLiteral("zlib"), QStringLiteral("Jean-loup Gailly e Mark Adler"),
           QStringLiteral("https://zlib.net"), QStringLiteral("Zlib")},
          {QStringLiteral("Biblioteca C"), QStringLiteral("GNU C Library"), QStringLiteral("Free Software Foundation"),
           QStringLiteral("https://www.gnu.org/software/libc/"), QStringLiteral("LGPL-2.1")},
          {QStringLiteral("Biblioteca C++"), QStringLiteral("GCC runtime (libstdc++, libgcc)"),
           QStringLiteral("Free Software Foundation"), QStringLiteral("https://gcc.gnu.org"),
           QStringLiteral("GPL-3.0 com a GCC Runtime Library Exception")},
          {QStringLiteral("Fonte"), QStringLiteral("DejaVu Fonts"), QStringLiteral("Os autores do DejaVu"),
           QStringLiteral("https://dejavu-fonts.github.io"), QStringLiteral("Bitstream Vera Fonts License")}}},
    };
    // Every call returns the same static vector, so section and credit order is the same on every
    // page built.
    return sections;
}

// One line per licence, naming it and where its full text is. The constructor joins these with
// single line breaks into one small label.
QStringList creditsFooter()
{
    return {QStringLiteral("LGPL-3.0: https://www.gnu.org/licenses/lgpl-3.0.html"),
            QStringLiteral("LGPL-2.1: https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html"),
            QStringLiteral("GPL-3.0 e GCC Runtime Library Exception: https://www.gnu.org/licenses/gcc-exception-3.1.html"),
            QStringLiteral("MPL-2.0: https://www.mozilla.org/MPL/2.0/"),
            QStringLiteral("MIT: https://opensource.org/license/mit"),
            QStringLiteral("Apache-2.0: https://www.apache.org/licenses/LICENSE-2.0"),
            QStringLiteral("BSD-2-Clause: https://opensource.org/license/bsd-2-clause"),
            QStringLiteral("Zlib: https://zlib.net/zlib_license.html"),
            QStringLiteral("Domínio público: https://www.sqlite.org/copyright.html"),
            QStringLiteral("Bitstream Vera Fonts License: https://dejavu-fonts.github.io/License.html")};
}

// Four lines: the label, the title in quotes with its author, the link, and "Licença: " with the
// licence. The constructor splits this on '\n', so a field that held a line break would become
// extra lines on the card.
QString creditCardText(const Credit& credit)
{
    return credit.label + QLatin1Char('\n') + QLatin1Char('"') + credit.title + QStringLiteral("\" — ") + credit.author +
           QLatin1Char('\n') + credit.link + QStringLiteral("\nLicença: ") + credit.license;
}

// makeScrollingPage gives the column inside the scroll area. Every widget below is parented to
// that column's page, not to this screen directly.
CreditsScreen::CreditsScreen(std::function<void()> onBack, QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column = makeScrollingPage(*this);
    // The column's parent widget is the scrolled content page, so widgets created with it as
    // parent scroll together with the column.
    QWidget* page = column->parentWidget();

    // The back arrow on the left, the title centred over the whole width.
    auto* top = new QGridLayout;
    m_back = new QToolButton(page);
    m_back->setIcon(quilloIcon(QuilloIcon::chevronLeft, Qt::white, 28));
    m_back->setIconSize(QSize(28, 28));
    m_back->setAutoRaise(true);
    m_back->setAccessibleName(QStringLiteral("Voltar"));
    m_back->setToolTip(QStringLiteral("Voltar"));
    m_back->setCursor(Qt::PointingHandCursor);
    // onBack is moved into the slot. An empty function makes a click do nothing, and the handler
    // is wrapped by guarded with the debug prefix.
    connect(m_back, &QToolButton::clicked, this, guarded("QUILLO DEBUG:", [onBack = std::move(onBack)] {
                if (onBack) onBack();
            }));
    auto* title = new QLabel(QStringLiteral("CRÉDITOS"), page);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 800; letter-spacing: 2px;"));
    // The title spans all three columns of row 0 and the arrow shares the first cell, aligned
    // left. The title is therefore centred on the full width, not on the space after the arrow.
    top->addWidget(title, 0, 0, 1, 3);
    top->addWidget(m_back, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    column->addLayout(top);

    // One colour and size for the intro, also written out again in each card's label sheet.
    const QString body = QStringLiteral("color: #C9CED8; font-size: 13px;");
    // All intro paragraphs share a single selectable label, separated by blank lines.
    column->addWidget(text(creditsIntro().join(QStringLiteral("\n\n")), body, page));

    // For each section in order: a gap, a small grey heading, then one card per credit.
    for (const CreditSection& section : creditSections()) {
        column->addSpacing(8);
        column->addWidget(text(section.heading,
                               QStringLiteral("color: #8A93A3; font-size: 11px; font-weight: 700; letter-spacing: 2px;"),
                               page));
        for (const Credit& credit : section.credits) {
            // The object-name selector keeps the card's background, border and radius off its
            // child label. The label's own sheet also sets no border and a transparent background.
            auto* card = new QFrame(page);
            card->setObjectName(QStringLiteral("creditCard"));
            card->setStyleSheet(QStringLiteral("QFrame#creditCard { background: #161B24; border: 1px solid #262D3A;"
                                               " border-radius: 12px; }"));
            auto* lines = new QVBoxLayout(card);
            lines->setContentsMargins(14, 10, 14, 10);
            // One block of selectable text: the label in bold, then the other three lines.
            auto* block = new QLabel(card);
            // Rich text is needed for the bold first line. Every part is HTML-escaped, so a '<' or
            // '&' in any field shows as written instead of being read as markup.
            block->setTextFormat(Qt::RichText);
            block->setWordWrap(true);
            block->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Splits the text back into its lines. split always gives at least one part, so
            // front() is the label, which alone is made bold and white.
            const QStringList parts = creditCardText(credit).split(QLatin1Char('\n'));
            QStringList html{QStringLiteral("<b style=\"color:white\">%1</b>").arg(parts.front().toHtmlEscaped())};
            for (qsizetype i = 1; i < parts.size(); ++i) html << parts[i].toHtmlEscaped();
            // In rich text a plain '\n' is only whitespace, so the lines are joined with <br> to
            // keep them on separate rows.
            block->setText(html.join(QStringLiteral("<br>")));
            block->setStyleSheet(QStringLiteral("color: #C9CED8; font-size: 13px; background: transparent; border: none;"));
            lines->addWidget(block);
            // The card goes into the column in credit order. Its label lives in the card's own
            // layout with 14/10 px margins.
            column->addWidget(card);
        }
    }
    column->addSpacing(8);
    // The footer's licence lines, joined with single breaks in the heading's smaller grey colour.
    column->addWidget(text(creditsFooter().join(QLatin1Char('\n')), QStringLiteral("color: #8A93A3; font-size: 11px;"),
                           page));
    // The stretch holds the content at the top when the page is taller than the text.
    column->addStretch(1);
}

}  // namespace quillo::app
