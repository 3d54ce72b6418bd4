/*
 * Applies the amp and cabinet choices of the block editor. Amp choices are written into the setup
 * controller's preset values, announced with changed(), reported through notifyChanged() and then
 * applied to the engine at once. The cabinet id is kept here rather than in the values, and it
 * changes only when the injected selector reports success. The library lists come in
 * asynchronously from ToneLibraryIrSource; their callbacks are guarded by a QPointer, so a
 * destroyed controller never receives them.
 */
#include "features/setup_editor/model_choice_controller.h"

#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"

#include <QDebug>
#include <QPointer>

namespace quillo::app {

ModelChoiceController::ModelChoiceController(SetupController& setup, SetupCabinets cabinets, bool songSlot,
                                             QObject* parent)
    : QObject(parent), m_setup(setup), m_cabinets(std::move(cabinets)), m_songSlot(songSlot)
{
}

const QList<QuilloNamModelId>& ModelChoiceController::builtInModels()
{
    // Built once on first call and shared afterwards; its order is the order the amp choices
    // appear in.
    static const QList<QuilloNamModelId> models{QuilloNamModelId::lstm, QuilloNamModelId::deluxe57Clean,
                                                QuilloNamModelId::deluxe57Drive};
    return models;
}

// LSTM, and any value the switch does not name, falls through to the LSTM name below.
QString ModelChoiceController::builtInName(QuilloNamModelId model)
{
    switch (model) {
    case QuilloNamModelId::deluxe57Clean: return QStringLiteral("QUILLO 57 CLEAN");
    case QuilloNamModelId::deluxe57Drive: return QStringLiteral("QUILLO 57 DRIVE");
    case QuilloNamModelId::lstm: break;
    }
    return QStringLiteral("QUILLO LSTM");
}

QString ModelChoiceController::ampDisplayName() const
{
    const QuilloPresetValues& v = m_setup.values();
    // A library id whose entry is not in the cache still shows the built-in model's name, followed
    // by a note that the library NAM is unavailable.
    if (!v.namUserId) return builtInName(v.namModel);
    if (const auto entry = ToneLibraryIrSource::cachedNam(*v.namUserId)) return entry->name;
    return builtInName(v.namModel) + QStringLiteral(" (NAM da biblioteca indisponível)");
}

void ModelChoiceController::selectNamModel(QuilloNamModelId model)
{
    QuilloPresetValues& v = m_setup.values();
    // Picking the current built-in model while no library model overrides it does nothing; any
    // other pick clears the library id so the built-in model takes over.
    if (model == v.namModel && !v.namUserId) return;
    v.namModel = model;
    v.namUserId.reset();
    emit changed();
    m_setup.notifyChanged();
    v.applyTo(m_setup.engine());
    SnackBar::shared().show(QStringLiteral("Amplificador carregado."));
}

void ModelChoiceController::selectLibraryNam(const QString& id)
{
    QuilloPresetValues& v = m_setup.values();
    // The comparison is between an optional and a string, so it also returns early only when a
    // library id equal to this one is already set.
    if (v.namUserId == id) return;
    v.namUserId = id;
    emit changed();
    m_setup.notifyChanged();
    v.applyTo(m_setup.engine());
    // The built-in model keeps playing when the file does not load.
    SnackBar::shared().show(m_setup.engine().namUserModelFailed()
                                ? QStringLiteral("Este NAM não carregou no motor. O amp de fábrica do preset continua tocando.")
                                : QStringLiteral("Amplificador da biblioteca carregado."));
}

void ModelChoiceController::loadLibraryNams(std::function<void(QList<LibraryNamEntry>)> then)
{
    QPointer<ModelChoiceController> alive(this);
    auto deliver = [alive, then](QList<LibraryNamEntry> list) {
        // Drops the list if the controller is gone or no callback was given.
        if (alive && then) then(std::move(list));
    };
    ToneLibraryIrSource::usableNams()
        .then(this, deliver)
        .onFailed(this, [deliver] {
            qDebug().noquote() << "QUILLO DEBUG: biblioteca de NAM ilegível";
            // A failed read still calls back, with an empty list.
            deliver({});
        });
}

bool ModelChoiceController::selectedIsLibrary() const
{
    return ToneLibraryIrSource::isLibraryId(m_cabinetIrId);
}

QString ModelChoiceController::selectedIrPack() const
{
    if (selectedIsLibrary()) return QStringLiteral("MINHA BIBLIOTECA");
    for (const SetupCabinetEntry& e : m_cabinets.catalogue)
        if (e.id == m_cabinetIrId) return e.family;
    // An id outside the catalogue reports the first entry's family; an empty catalogue gives an
    // empty string.
    return m_cabinets.catalogue.empty() ? QString() : m_cabinets.catalogue.front().family;
}

QString ModelChoiceController::selectedIrName() const
{
    // Without a name lookup, the raw id is shown.
    return m_cabinets.displayNameFor ? m_cabinets.displayNameFor(m_cabinetIrId) : m_cabinetIrId;
}

QString ModelChoiceController::cabinetHint() const
{
    // The factory count is the fixed constant, not the catalogue's real size.
    return QStringLiteral("%1 gabinetes de fábrica + %2 da sua Biblioteca de Timbres. Toque no nome para ver a lista completa.")
        .arg(kCatalogueSize)
        .arg(m_libraryIrs.size());
}

QString ModelChoiceController::steppedId(int delta) const
{
    const int count = static_cast<int>(m_cabinets.catalogue.size());
    if (count == 0) return m_cabinetIrId;
    int i = -1;
    for (int k = 0; k < count; ++k)
        if (m_cabinets.catalogue[static_cast<std::size_t>(k)].id == m_cabinetIrId) i = k;
    // The double modulo keeps the result in range for negative sums. With count 15 and an unknown
    // id, +1 gives 0 and -1 gives ((-2 % 15) + 15) % 15 = 13; from index 0, -1 gives 14.
    const int j = ((i + delta) % count + count) % count;
    return m_cabinets.catalogue[static_cast<std::size_t>(j)].id;
}

void ModelChoiceController::selectCabinetIr(const QString& id)
{
    // Re-entry is refused while a load is still running.
    if (id == m_cabinetIrId || m_irBusy) return;
    if (!m_cabinets.selectIr) {
        SnackBar::shared().show(QStringLiteral("Falha ao carregar o cabinet IR selecionado"));
        return;
    }
    // The cabinet block is switched on before loading, so the new response is heard.
    m_setup.ensureOn(QuilloNodeId::cabinet);
    m_irBusy = true;
    emit changed();
    bool ok = false;
    try {
        // The third argument is false for a song-board slot, so such an edit leaves the global
        // cabinet choice alone.
        ok = m_cabinets.selectIr(m_setup.engine(), id, !m_songSlot);
    } catch (...) {
        // Clears the busy flag and redraws before rethrowing, so the selector cannot stay locked.
        m_irBusy = false;
        emit changed();
        throw;
    }
    m_irBusy = false;
    // The id is adopted only on success.
    if (ok) m_cabinetIrId = id;
    emit changed();
    m_setup.notifyChanged();
    // The previous choice stays the one shown and stored.
    if (!ok) SnackBar::shared().show(QStringLiteral("Falha ao carregar o cabinet IR selecionado"));
}

void ModelChoiceController::refreshLibraryIrs(std::function<void()> then)
{
    QPointer<ModelChoiceController> alive(this);
    ToneLibraryIrSource::usableIrs()
        .then(this,
              [alive, then](QList<LibraryIrEntry> list) {
                  if (!alive) return;
                  // Written through the guarded pointer, since the callback runs later.
                  alive->m_libraryIrs = std::move(list);
                  emit alive->changed();
                  if (then) then();
              })
        .onFailed(this, [alive, then] {
            if (alive && then) then();
        });
}

// Sets the id without loading anything into the engine.
void ModelChoiceController::setCabinetIrId(const QString& id)
{
    m_cabinetIrId = id;
    emit changed();
}

}  // namespace quillo::app
