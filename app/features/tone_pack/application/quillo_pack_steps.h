#pragma once
// The steps of the import, export and undo flows, shared by the program's
// dialogs and the developer tool (which answers the dialogs from its
// arguments). Each step turns a failure into the notice the guitarist reads,
// thrown as QuilloPackNotice. They block on the library, the store and the
// disk: the program runs them on a worker.
#include "features/tone_pack/application/quillo_pack_service.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>

namespace quillo::app {

class PreferencesStore;

// A failure of a flow, worded for the guitarist.
class QuilloPackNotice : public std::runtime_error {
public:
    explicit QuilloPackNotice(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// The notice for an error: a pack's own refusal as it is, anything else
// behind `prefix` ("Não foi possível importar: " …).
QString quilloPackNoticeFor(const std::exception& error, const QString& prefix);

struct QuilloPackRead {
    QByteArray bytes;
    QuilloPackContent content;
};

// Reads and decodes the pack at `path`; a file above 200 MiB is refused unread.
QuilloPackRead quilloPackReadStep(const QString& path);

// The tone library port at the default root. A library open elsewhere gives
// "Feche a Biblioteca de Timbres e tente de novo.".
std::unique_ptr<QuilloPackAppLibrary> quilloPackOpenStep();
// Closes the port when there is one (errors ignored) and lets it go.
void quilloPackCloseQuietly(std::unique_ptr<QuilloPackAppLibrary>& library);

// The plan against this device's factory levels and the existing preset names.
QuilloPackImportPlan quilloPackPlanStep(const QuilloPackContent& content, QuilloPackAppLibrary& library,
                                        QuilloPackAppPresets& presets);
// Applies the plan with its record in the archive at the default root.
QuilloPackImportRecord quilloPackApplyStep(QuilloPackAppLibrary& library, QuilloPackImportPlan& plan,
                                           QuilloPackAppPresets& presets, const QByteArray& packBytes);
// Undoes one import through a port of its own (the flow's port must be closed
// first) and drops its record; false on any failure, a busy library included.
bool quilloPackUndoStep(const QuilloPackImportRecord& record, PreferencesStore& preferences);

// The pack of one preset, with a new pack id.
QuilloPackExportResult quilloPackExportStep(QuilloPackAppLibrary& library, const QuilloUserPreset& preset,
                                            const QString& title, const QString& creatorName,
                                            const std::map<QString, QuilloPackRights>& rights);
// Writes the pack at `path`, ".quillo" appended unless it ends so (any case),
// replacing a file there, flushed. Gives the path written; throws std::runtime_error.
QString quilloPackWriteDelivery(const QString& path, const QByteArray& bytes);
// "Salvo em <path>", then the count of files that went only by name.
QString quilloPackSavedText(const QString& path);
QString quilloPackExportNotice(const QString& savedText, std::size_t referenceOnly);

// 32 lower-case hex digits from 16 secure random bytes.
QString quilloNewPackId();
// The proposed file name: \ / : * ? " < > | become blanks, blanks collapse,
// trimmed, "Som QUILLO" when empty; then ".quillo".
QString quilloPackFileNameFor(const QString& title);

// The texts of the flows.
namespace quillo_pack_texts {
inline const QString busyLibrary = QStringLiteral("Feche a Biblioteca de Timbres e tente de novo.");
inline const QString undone = QStringLiteral("Importação desfeita. Nada mudou nos seus presets.");
inline const QString undoFailed = QStringLiteral("Não foi possível desfazer agora.");
inline const QString readPrefix = QStringLiteral("Não foi possível ler o arquivo: ");
inline const QString importPrefix = QStringLiteral("Não foi possível importar: ");
inline const QString exportPrefix = QStringLiteral("Não foi possível exportar: ");
}  // namespace quillo_pack_texts

}  // namespace quillo::app
