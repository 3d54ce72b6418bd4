/*
 * Builds four modal dialogs from small shared helpers. line makes wrapped, mouse-selectable
 * plain-text labels in one of seven looks, and frame sets the title, fixed width and dark style
 * sheet. outerColumn and scrollingBody put a title above a scrolling body and a button row, and
 * fitHeight sizes the result. The preview and result dialogs read an import plan and record every
 * text in m_lines. The export dialog keeps one Row per library file and turns its licence choices
 * into a QuilloExportChoice. The imported-packs dialog rebuilds its list from its Records callback
 * after each undo.
 */
#include "features/tone_pack/presentation/quillo_pack_dialogs.h"

#include "design_system/quillo_theme.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

namespace quillo::app {
namespace {

// Colours are written as 0xAARRGGBB and are all fully opaque; name() gives the #rrggbb form the
// style sheets need.
const QColor kGrey(0xFF9AA3B2u);
const QColor kAmber(0xFFFFB547u);
const QColor kGreen(0xFF4ADE80u);
const QColor kText(0xFFFFFFFFu);

enum class Look { title, bold, body, grey, greyItalic, amber, green };

// A wrapped plain-text label: pack and user texts never render as markup.
QLabel* line(const QString& text, Look look, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString style;
    // Each look sets only size, weight, style and colour; a value outside the enum leaves the
    // style empty.
    switch (look) {
    case Look::title: style = QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(kText.name()); break;
    case Look::bold: style = QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(kText.name()); break;
    case Look::body: style = QStringLiteral("font-size: 14px; color: %1;").arg(kText.name()); break;
    case Look::grey: style = QStringLiteral("font-size: 13px; color: %1;").arg(kGrey.name()); break;
    case Look::greyItalic:
        style = QStringLiteral("font-size: 13px; font-style: italic; color: %1;").arg(kGrey.name());
        break;
    case Look::amber: style = QStringLiteral("font-size: 13px; color: %1;").arg(kAmber.name()); break;
    case Look::green: style = QStringLiteral("font-size: 13px; color: %1;").arg(kGreen.name()); break;
    }
    label->setStyleSheet(style);
    return label;
}

void frame(QDialog* dialog, const QString& title, int width)
{
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setFixedWidth(width);
    // The packDialogBody rule makes the scrolling content transparent so the dialog's surface
    // colour shows behind it; both scrolling bodies in this file carry that object name.
    dialog->setStyleSheet(
        QStringLiteral("QDialog { background-color: %1; }"
                       "QWidget#packDialogBody { background: transparent; }"
                       "QLineEdit, QComboBox { background-color: #2A303C; color: white; border: 1px solid #4A5160;"
                       " border-radius: 6px; padding: 6px 8px; font-size: 14px; }"
                       "QComboBox QAbstractItemView { background-color: #2A303C; color: white; }")
            .arg(QuilloTheme::dark().surface.name()));
}

// The dialog's body in a scroll area above the button row.
QVBoxLayout* scrollingBody(QDialog* dialog, QVBoxLayout* outer)
{
    auto* scroll = new QScrollArea(dialog);
    // With the widget resizable and horizontal scrolling off, the content is as wide as the
    // viewport, so word-wrapped labels wrap instead of widening the area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("packDialogBody"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);
    scroll->setWidget(content);
    // Together with the transparent content, this lets the dialog's background show through the
    // scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    // Stretch 1 gives the body all spare height between the title and the buttons.
    outer->addWidget(scroll, 1);
    return column;
}

QVBoxLayout* outerColumn(QDialog* dialog)
{
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    return outer;
}

QPushButton* textButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: transparent; color: white; border: 1px solid #4A5160;"
                                    " border-radius: 8px; padding: 8px 14px; }"));
    // Secondary buttons are not auto-default, so Enter does not press them; mainButton makes its
    // button the default, so Enter presses that one.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QPushButton* mainButton(const QString& text, QWidget* parent)
{
    auto* b = textButton(text, parent);
    b->setDefault(true);
    // This style sheet replaces the one textButton set.
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 8px;"
                                    " padding: 8px 16px; font-weight: 700; }")
                         .arg(QuilloTheme::dark().primary.name(), QuilloTheme::dark().onRaisedButton.name()));
    return b;
}

QString joinedNames(const std::vector<QuilloPackResource>& resources)
{
    QStringList names;
    // An empty list gives an empty string; every caller here joins only non-empty lists.
    for (const auto& r : resources) names.push_back(r.displayName);
    return names.join(QStringLiteral(", "));
}

// The height that shows the body whole, within what a window allows.
void fitHeight(QDialog* dialog, int maxHeight)
{
    // findChild returns the first scroll area among all descendants; each dialog that calls this
    // has just one.
    if (auto* scroll = dialog->findChild<QScrollArea*>()) {
        const int body = scroll->widget()->sizeHint().height();
        // The minimum is the body's wanted height, capped at maxHeight less 150. With 640 the cap
        // is 490, so a 300 px body shows whole, while a 900 px body gets 490 px and scrolls.
        scroll->setMinimumHeight(std::min(body, maxHeight - 150));
    }
    // adjustSize then sizes the dialog to its hint, which now includes the scroll area's new
    // minimum.
    dialog->adjustSize();
}

}  // namespace

QString quilloPackPlatformLabel(QuilloPackPlatform platform)
{
    switch (platform) {
    case QuilloPackPlatform::windows: return QStringLiteral("Windows");
    case QuilloPackPlatform::android: return QStringLiteral("Android");
    case QuilloPackPlatform::macos: return QStringLiteral("Mac");
    case QuilloPackPlatform::ios: return QStringLiteral("iPhone/iPad");
    case QuilloPackPlatform::other: break;
    }
    // QuilloPackPlatform::other and any value outside the enum both get this label.
    return QStringLiteral("outro aparelho");
}

QString quilloPackLicenseLabel(QuilloPackLicense license)
{
    switch (license) {
    case QuilloPackLicense::own: return QStringLiteral("Feito por mim (captura/IR minha)");
    case QuilloPackLicense::cc0: return QStringLiteral("Livre (CC0)");
    case QuilloPackLicense::ccBy: return QStringLiteral("Livre com crédito (CC BY)");
    case QuilloPackLicense::licensedRedistributable: return QStringLiteral("O autor me deu permissão para enviar");
    case QuilloPackLicense::personalUse: return QStringLiteral("Comprado / só para uso pessoal");
    case QuilloPackLicense::unknown: break;
    }
    // unknown and any value outside the enum both end here.
    return QStringLiteral("Não sei");
}

QuilloPackPreviewDialog::QuilloPackPreviewDialog(const QuilloPackImportPlan& plan, QWidget* parent) : QDialog(parent)
{
    const QuilloPackManifest& manifest = plan.content.manifest;
    const QString title = QStringLiteral("Importar \"%1\"").arg(manifest.title);
    frame(this, title, 480);
    QVBoxLayout* outer = outerColumn(this);
    // Every text passes through add, so m_lines holds the dialog's texts in the order they are
    // shown.
    auto add = [&](QVBoxLayout* column, const QString& text, Look look) {
        m_lines.push_back(text);
        column->addWidget(line(text, look, this));
    };
    // The title goes in the outer column and stays fixed above the scrolling body.
    add(outer, title, Look::title);
    QVBoxLayout* body = scrollingBody(this, outer);

    QStringList origin;
    if (!manifest.displayName.isEmpty()) origin.push_back(QStringLiteral("De ") + manifest.displayName);
    // Only the platform part is always present. A pack with no name and no version gives just
    // "feito no Android"; one with both gives "De <name> · feito no Mac · QUILLO <version>".
    origin.push_back(QStringLiteral("feito no ") + quilloPackPlatformLabel(manifest.platform));
    if (!manifest.version.isEmpty()) origin.push_back(QStringLiteral("QUILLO ") + manifest.version);
    add(body, origin.join(QStringLiteral(" · ")), Look::grey);
    if (!manifest.description.isEmpty()) add(body, manifest.description, Look::body);

    // Each item shows its name, its decision's own description and any notes in amber.
    for (const QuilloPackImportItem& item : plan.items) {
        add(body, QStringLiteral("• ") + item.name, Look::bold);
        add(body, item.decision.describe(), Look::grey);
        for (const QString& note : item.notes) add(body, note, Look::amber);
    }
    if (!plan.newResources.empty())
        add(body,
            QStringLiteral("Entram na sua Biblioteca: ") + joinedNames(plan.newResources) +
                QStringLiteral(" (testados neste aparelho antes de usar)."),
            Look::body);
    if (!plan.ownedResources.empty())
        add(body, QStringLiteral("Você já tem: ") + joinedNames(plan.ownedResources) + QStringLiteral("."), Look::body);
    if (!plan.missingResources.empty())
        add(body, QStringLiteral("Não vieram no pacote: ") + joinedNames(plan.missingResources) + QStringLiteral("."),
            Look::amber);
    // Credits are listed only for resources that came inside the pack and carry a credit text.
    for (const QuilloPackResource& r : manifest.resources)
        if (r.included && !r.rights.credit.isEmpty()) add(body, QStringLiteral("Crédito: ") + r.rights.credit, Look::grey);
    add(body, QStringLiteral("Nada que você já tem é substituído. O som que está tocando não muda."), Look::greyItalic);
    body->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = textButton(QStringLiteral("Cancelar"), this);
    buttons->addWidget(m_cancel);
    // True when any item's level rule is other than samePlatform. With no items it is false, so
    // the original-volume button is left out and m_original stays null.
    const bool calibrated = std::any_of(plan.items.begin(), plan.items.end(), [](const QuilloPackImportItem& item) {
        return item.decision.rule != QuilloLevelRule::samePlatform;
    });
    if (calibrated) {
        m_original = textButton(QStringLiteral("Importar com o volume original"), this);
        buttons->addWidget(m_original);
        connect(m_original, &QPushButton::clicked, this, [this] {
            m_answer = QuilloPreviewAnswer::importOriginalVolume;
            accept();
        });
    }
    m_import = mainButton(QStringLiteral("Importar"), this);
    buttons->addWidget(m_import);
    outer->addLayout(buttons);
    // Cancel and closing the window both leave m_answer at cancel; only the two import buttons
    // change it, just before accept.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_import, &QPushButton::clicked, this, [this] {
        m_answer = QuilloPreviewAnswer::import;
        accept();
    });
    fitHeight(this, 640);
}

QuilloPackResultDialog::QuilloPackResultDialog(const QuilloPackImportPlan& plan, QWidget* parent) : QDialog(parent)
{
    frame(this, QStringLiteral("Som importado"), 440);
    QVBoxLayout* outer = outerColumn(this);
    auto add = [&](QVBoxLayout* column, const QString& text, Look look) {
        m_lines.push_back(text);
        column->addWidget(line(text, look, this));
    };
    add(outer, QStringLiteral("Som importado"), Look::title);
    QVBoxLayout* body = scrollingBody(this, outer);
    // Only item names are listed here; decisions are not repeated.
    for (const QuilloPackImportItem& item : plan.items) add(body, QStringLiteral("• ") + item.name, Look::bold);
    add(body, QStringLiteral("Para tocar: LIVE > EDIT > MY PRESETS (ícone de pasta) e escolha o nome acima."), Look::body);
    add(body, QStringLiteral("Também aparece em Perfil > Meus Timbres > Ver todos."), Look::grey);
    // The notes of all items come together after the instructions, not under each name.
    for (const QuilloPackImportItem& item : plan.items)
        for (const QString& note : item.notes) add(body, note, Look::amber);
    body->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_undo = textButton(QStringLiteral("Desfazer"), this);
    m_ok = mainButton(QStringLiteral("OK"), this);
    buttons->addWidget(m_undo);
    buttons->addWidget(m_ok);
    outer->addLayout(buttons);
    // Undo also closes through accept, so answer(), not the dialog's result code, tells undo from
    // OK.
    connect(m_undo, &QPushButton::clicked, this, [this] {
        m_answer = QuilloResultAnswer::undo;
        accept();
    });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    fitHeight(this, 560);
}

QuilloPackExportDialog::QuilloPackExportDialog(const QuilloUserPreset& preset, std::vector<QuilloPackLibraryFile> files,
                                               QWidget* parent)
    : QDialog(parent)
{
    frame(this, QStringLiteral("Exportar som"), 460);
    QVBoxLayout* outer = outerColumn(this);
    outer->addWidget(line(QStringLiteral("Exportar som"), Look::title, this));
    QVBoxLayout* body = scrollingBody(this, outer);

    body->addWidget(line(QStringLiteral("Nome do som"), Look::grey, this));
    // The title field starts with the preset's name; the creator field starts empty.
    m_title = new QLineEdit(preset.name, this);
    body->addWidget(m_title);
    body->addWidget(line(QStringLiteral("Seu nome (opcional, aparece para quem recebe)"), Look::grey, this));
    m_creator = new QLineEdit(this);
    body->addWidget(m_creator);

    if (files.empty()) {
        body->addWidget(line(QStringLiteral("Este preset usa só amp e gabinete da QUILLO: vai inteiro e pequeno."),
                             Look::body, this));
    } else {
        body->addWidget(line(QStringLiteral("Arquivos da sua Biblioteca neste preset. Só vão DENTRO do pacote os que "
                                            "você pode enviar; os outros vão só pelo nome (quem tiver o mesmo arquivo "
                                            "usa o dele)."),
                             Look::body, this));
    }
    m_rows.reserve(files.size());
    // The rows take the files by move; each row's widgets are parented to its own box.
    for (QuilloPackLibraryFile& file : files) {
        Row row;
        row.file = std::move(file);
        auto* box = new QWidget(this);
        row.column = new QVBoxLayout(box);
        row.column->setContentsMargins(0, 8, 0, 0);
        row.column->setSpacing(4);
        // Any type other than nam is shown as a cabinet IR.
        const QString kind = row.file.type == QuilloPackResourceType::nam ? QStringLiteral("AMP (NAM)")
                                                                           : QStringLiteral("GABINETE (IR)");
        row.column->addWidget(line(kind + QStringLiteral(" · ") + row.file.displayName, Look::bold, box));
        row.license = new QComboBox(box);
        for (QuilloPackLicense license : {QuilloPackLicense::own, QuilloPackLicense::cc0, QuilloPackLicense::ccBy,
                                          QuilloPackLicense::licensedRedistributable, QuilloPackLicense::personalUse,
                                          QuilloPackLicense::unknown})
            row.license->addItem(quilloPackLicenseLabel(license), static_cast<int>(license));
        // Every file starts at the last item, unknown, until a licence is picked.
        row.license->setCurrentIndex(row.license->count() - 1);  // "Não sei"
        row.column->addWidget(row.license);
        // Empty here; updateRow fills it below.
        row.ships = line(QString(), Look::grey, box);
        row.column->addWidget(row.ships);
        body->addWidget(box);
        m_rows.push_back(row);
    }
    // Connected only after all rows exist. The lambda captures the index and looks the row up in
    // m_rows when called, and updateRow runs once first so each label shows the starting licence.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        updateRow(m_rows[i]);
        connect(m_rows[i].license, &QComboBox::currentIndexChanged, this, [this, i] { updateRow(m_rows[i]); });
    }
    body->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = textButton(QStringLiteral("Cancelar"), this);
    m_save = mainButton(QStringLiteral("Salvar arquivo"), this);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] {
        m_choice = collect();
        accept();
    });
    fitHeight(this, 640);
}

void QuilloPackExportDialog::updateRow(Row& row)
{
    const auto license = static_cast<QuilloPackLicense>(row.license->currentData().toInt());
    // Whether the file goes inside the pack depends only on its licence, as
    // quilloPackLicenseMayShip decides.
    const bool ships = quilloPackLicenseMayShip(license);
    row.ships->setText(ships ? QStringLiteral("Vai dentro do pacote.") : QStringLiteral("Vai só pelo nome."));
    row.ships->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg((ships ? kGreen : kGrey).name()));
    // The credit field is made the first time and kept, with its text, until the dialog closes.
    if (license == QuilloPackLicense::ccBy && !row.credit) {
        // Both widgets are created with the dialog as parent and moved into the row's box by
        // addWidget. Picking another licence later leaves them shown.
        row.column->addWidget(line(QStringLiteral("Crédito do autor (obrigatório no CC BY)"), Look::grey, this));
        row.credit = new QLineEdit(this);
        row.column->addWidget(row.credit);
    }
}

QuilloExportChoice QuilloPackExportDialog::collect() const
{
    // Rights go in a map keyed by the file's digest, so when two rows share a digest only the
    // later row's rights remain.
    QuilloExportChoice choice{m_title->text(), m_creator->text(), {}};
    for (const Row& row : m_rows) {
        QuilloPackRights rights;
        rights.license = static_cast<QuilloPackLicense>(row.license->currentData().toInt());
        // The credit is sent whenever its field exists, even if the licence was changed from CC BY
        // afterwards.
        if (row.credit) rights.credit = row.credit->text();
        choice.rights[row.file.sha256] = rights;
    }
    return choice;
}

QuilloImportedPacksDialog::QuilloImportedPacksDialog(Records records, Undo undo, QWidget* parent)
    : QDialog(parent), m_records(std::move(records)), m_undo(std::move(undo))
{
    frame(this, QStringLiteral("Sons importados"), 440);
    QVBoxLayout* outer = outerColumn(this);
    outer->addWidget(line(QStringLiteral("Sons importados"), Look::title, this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Same transparency as scrollingBody, since m_list carries the packDialogBody name.
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget(scroll);
    m_list->setObjectName(QStringLiteral("packDialogBody"));
    // The layout is owned by m_list and reached again through m_list->layout() in rebuild.
    new QVBoxLayout(m_list);
    scroll->setWidget(m_list);
    outer->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = mainButton(QStringLiteral("Fechar"), this);
    buttons->addWidget(m_close);
    outer->addLayout(buttons);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    rebuild();
    // A fixed starting size; the height is not fitted to the list, which rebuild may change after
    // each undo.
    resize(440, 420);
}

void QuilloImportedPacksDialog::rebuild()
{
    auto* column = static_cast<QVBoxLayout*>(m_list->layout());
    // Every item is taken out: row widgets, the placeholder label and the stretch spacer. A spacer
    // has no widget and is freed by delete item alone.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The tapped button is still in its click: the row goes later, out of the list now.
            w->hide();
            // Unparenting at once also keeps the old rows out of undoButtons' findChildren before
            // they are deleted.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    m_lines.clear();
    m_titles.clear();
    // Records is called again on every rebuild, so the list follows whatever the last undo
    // changed.
    std::vector<QuilloPackImportRecord> records = m_records();
    if (records.empty()) {
        m_lines.push_back(QStringLiteral("Nenhum som importado ainda."));
        column->addWidget(line(m_lines.back(), Look::grey, m_list));
    }
    // Newest import first.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.importedAt > b.importedAt; });
    for (const QuilloPackImportRecord& record : records) {
        auto* row = new QWidget(m_list);
        row->setObjectName(QStringLiteral("importedPackRow"));
        auto* across = new QHBoxLayout(row);
        across->setContentsMargins(0, 6, 0, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const std::time_t secs = static_cast<std::time_t>(
            std::chrono::floor<std::chrono::seconds>(record.importedAt.time_since_epoch()).count());
        const QDate date = QDateTime::fromSecsSinceEpoch(secs).date();  // local date
        // For example, a record with two preset ids shows "2 preset(s) · dd/MM/yyyy" with its
        // local date filled in.
        const QString detail = QStringLiteral("%1 preset(s) · %2").arg(record.presetIds.size()).arg(date.toString(QStringLiteral("dd/MM/yyyy")));
        m_lines << record.title << detail;
        m_titles << record.title;
        QLabel* title = line(record.title, Look::bold, row);
        title->setObjectName(QStringLiteral("importedPackTitle"));
        texts->addWidget(title);
        texts->addWidget(line(detail, Look::grey, row));
        across->addLayout(texts, 1);
        auto* undo = textButton(QStringLiteral("Desfazer"), row);
        undo->setObjectName(QStringLiteral("importedPackUndo"));
        across->addWidget(undo, 0, Qt::AlignVCenter);
        // The record is captured by value, so the row's undo acts on its own copy after the
        // records vector is gone.
        connect(undo, &QPushButton::clicked, this, [this, record] {
            // m_anyUndone is only ever set, never cleared, so one success is kept through later
            // failures.
            if (m_undo(record)) m_anyUndone = true;
            rebuild();  // an undone import leaves the list; a failed one stays, without a notice
        });
        column->addWidget(row);
    }
    // The stretch keeps the rows at the top when they do not fill the view.
    column->addStretch(1);
}

QList<QPushButton*> QuilloImportedPacksDialog::undoButtons() const
{
    // Only buttons still under m_list are found, that is, those of the current rows.
    return m_list->findChildren<QPushButton*>(QStringLiteral("importedPackUndo"));
}

}  // namespace quillo::app
