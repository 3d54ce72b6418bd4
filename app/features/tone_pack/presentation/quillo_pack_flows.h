#pragma once
// The pack flows the guitarist meets: import a ".quillo" file (file choice,
// reading on a worker, preview, import, result with "Desfazer"), export one
// user preset (rights of each library file, save dialog), and the list of
// imported packs with an undo for each. Each flow opens the tone library port
// itself and closes it on every path. The waits keep the window alive (the
// steps run on a worker); after each wait a flow goes on only while the page
// that started it is still shown, except that an import once begun is always
// recorded, so it can be undone later.
//
// Start a flow from a queued call, not from inside a click handler: the page
// may be closed while the flow waits.
#include "features/presets/user_preset.h"
#include "features/tone_pack/presentation/quillo_pack_dialogs.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quillo::app {

// The dialogs of the flows, replaceable so that tests answer them. The
// default shows the real dialogs (the file dialogs are Qt's).
class QuilloPackDialogs {
public:
    virtual ~QuilloPackDialogs() = default;

    // "Escolha o som da QUILLO (.quillo)"; nothing when cancelled.
    virtual std::optional<QString> openPackFile(QWidget* parent);
    // "Salvar som da QUILLO" proposing `fileName`; nothing when cancelled.
    virtual std::optional<QString> savePackFile(QWidget* parent, const QString& fileName);
    virtual QuilloPreviewAnswer preview(QWidget* parent, const QuilloPackImportPlan& plan);
    virtual QuilloResultAnswer result(QWidget* parent, const QuilloPackImportPlan& plan);
    virtual std::optional<QuilloExportChoice> exportChoice(QWidget* parent, const QuilloUserPreset& preset,
                                                           const std::vector<QuilloPackLibraryFile>& files);
    // Runs the list of imported packs until it is closed.
    virtual void importedPacks(QuilloImportedPacksDialog& dialog);

    static QuilloPackDialogs& current();
    // Null puts the real dialogs back.
    static void setCurrent(QuilloPackDialogs* dialogs);
};

// True when an import was applied (also when it was then undone).
bool quilloImportPackFlow(QWidget* context, std::optional<QString> path = std::nullopt,
                          std::function<void()> onChanged = {});
void quilloExportPresetFlow(QWidget* context, const QuilloUserPreset& preset);
// True when at least one undo from the list succeeded.
bool quilloShowImportedPacks(QWidget* context);
// The save dialog and the write: "Salvo em <path>", or nothing when cancelled.
std::optional<QString> quilloDeliverPack(const QByteArray& bytes, const QString& fileName, QWidget* parent = nullptr);

}  // namespace quillo::app
