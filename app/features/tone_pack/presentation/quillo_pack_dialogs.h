#pragma once
// The four dialogs of the pack flows: the import preview, the import result,
// the export dialog and the list of imported packs. Every text that comes from
// a pack or from the guitarist is shown as plain text. Tests build the dialogs
// and drive their buttons; the flows run them through QuilloPackDialogs.
#include "features/tone_pack/application/quillo_pack_archive.h"
#include "features/tone_pack/application/quillo_pack_service.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quillo::app {

enum class QuilloPreviewAnswer { cancel, import, importOriginalVolume };
enum class QuilloResultAnswer { ok, undo };

struct QuilloExportChoice {
    QString title;
    QString creatorName;
    std::map<QString, QuilloPackRights> rights;  // digest -> rights, for every listed file
};

// "Windows", "Android", "Mac", "iPhone/iPad", "outro aparelho".
QString quilloPackPlatformLabel(QuilloPackPlatform platform);
// The export dialog's label of a licence ("Não sei" for unknown).
QString quilloPackLicenseLabel(QuilloPackLicense license);

class QuilloPackPreviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit QuilloPackPreviewDialog(const QuilloPackImportPlan& plan, QWidget* parent = nullptr);
    QuilloPreviewAnswer answer() const { return m_answer; }
    // Every text of the dialog body, in order (title first).
    QStringList lines() const { return m_lines; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* originalVolumeButton() const { return m_original; }  // null when not offered
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QuilloPreviewAnswer m_answer = QuilloPreviewAnswer::cancel;
    QStringList m_lines;
    QPushButton* m_import = nullptr;
    QPushButton* m_original = nullptr;
    QPushButton* m_cancel = nullptr;
};

class QuilloPackResultDialog : public QDialog {
    Q_OBJECT
public:
    explicit QuilloPackResultDialog(const QuilloPackImportPlan& plan, QWidget* parent = nullptr);
    // Closing the dialog any other way counts as "OK".
    QuilloResultAnswer answer() const { return m_answer; }
    QStringList lines() const { return m_lines; }
    QPushButton* undoButton() const { return m_undo; }
    QPushButton* okButton() const { return m_ok; }

private:
    QuilloResultAnswer m_answer = QuilloResultAnswer::ok;
    QStringList m_lines;
    QPushButton* m_undo = nullptr;
    QPushButton* m_ok = nullptr;
};

class QuilloPackExportDialog : public QDialog {
    Q_OBJECT
public:
    QuilloPackExportDialog(const QuilloUserPreset& preset, std::vector<QuilloPackLibraryFile> files,
                           QWidget* parent = nullptr);
    // The answer once "Salvar arquivo" was chosen; nothing otherwise.
    std::optional<QuilloExportChoice> choice() const { return m_choice; }
    QLineEdit* titleField() const { return m_title; }
    QLineEdit* creatorField() const { return m_creator; }
    // The licence list of the i-th file; its items in the order of the licences.
    QComboBox* licenseBox(int i) const { return m_rows.at(static_cast<std::size_t>(i)).license; }
    // The credit field of the i-th file, made the first time its licence is CC BY.
    QLineEdit* creditField(int i) const { return m_rows.at(static_cast<std::size_t>(i)).credit; }
    QLabel* shipLabel(int i) const { return m_rows.at(static_cast<std::size_t>(i)).ships; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    struct Row {
        QuilloPackLibraryFile file;
        QComboBox* license = nullptr;
        QLabel* ships = nullptr;
        QLineEdit* credit = nullptr;
        QVBoxLayout* column = nullptr;
    };
    void updateRow(Row& row);
    QuilloExportChoice collect() const;

    std::vector<Row> m_rows;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_creator = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    std::optional<QuilloExportChoice> m_choice;
};

class QuilloImportedPacksDialog : public QDialog {
    Q_OBJECT
public:
    using Records = std::function<std::vector<QuilloPackImportRecord>()>;
    using Undo = std::function<bool(const QuilloPackImportRecord&)>;

    QuilloImportedPacksDialog(Records records, Undo undo, QWidget* parent = nullptr);
    // Whether at least one undo succeeded.
    bool anyUndone() const { return m_anyUndone; }
    // The rows' titles, newest import first.
    QStringList rowTitles() const { return m_titles; }
    QStringList lines() const { return m_lines; }
    QList<QPushButton*> undoButtons() const;
    QPushButton* closeButton() const { return m_close; }

private:
    void rebuild();

    Records m_records;
    Undo m_undo;
    QWidget* m_list = nullptr;
    QStringList m_lines;
    QStringList m_titles;
    QPushButton* m_close = nullptr;
    bool m_anyUndone = false;
};

}  // namespace quillo::app
