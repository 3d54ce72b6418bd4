#pragma once
// The amplifier and cabinet choices of the block editor: the built-in models or
// a tested model of the tone library, and the cabinet impulse response stepped
// through the catalogue or picked from a list. A choice is applied at once; it
// is stored only when the preset is saved.
#include "features/setup_editor/setup_controller.h"
#include "features/setup_editor/setup_services.h"
#include "features/tone_library/application/tone_library_ir_source.h"

#include <QList>
#include <QObject>
#include <QString>

namespace quillo::app {

class ModelChoiceController : public QObject {
    Q_OBJECT
public:
    static constexpr int kCatalogueSize = 15;  // the number the hint text always names

    // `songSlot`: a song-board slot is edited, so the global cabinet choice is not changed.
    ModelChoiceController(SetupController& setup, SetupCabinets cabinets, bool songSlot, QObject* parent = nullptr);

    static QString builtInName(QuilloNamModelId model);
    static const QList<QuilloNamModelId>& builtInModels();

    // --- Amplifier ---
    QString ampDisplayName() const;
    void selectNamModel(QuilloNamModelId model);
    void selectLibraryNam(const QString& id);
    // Reads the tested library models (an unreadable library gives none) and hands them over.
    void loadLibraryNams(std::function<void(QList<LibraryNamEntry>)> then);

    // --- Cabinet ---
    const QString& cabinetIrId() const { return m_cabinetIrId; }
    bool irBusy() const { return m_irBusy; }
    const QList<LibraryIrEntry>& libraryIrs() const { return m_libraryIrs; }
    const std::vector<SetupCabinetEntry>& catalogue() const { return m_cabinets.catalogue; }
    bool selectedIsLibrary() const;
    QString selectedIrPack() const;
    QString selectedIrName() const;
    QString cabinetHint() const;
    // The catalogue id one step away, wrapping; from an id outside it, entry 0 or 13.
    QString steppedId(int delta) const;
    void stepCabinetIr(int delta) { selectCabinetIr(steppedId(delta)); }
    void selectCabinetIr(const QString& id);
    // Reads the library's impulse responses; a failure keeps the list as it was.
    void refreshLibraryIrs(std::function<void()> then = {});
    // The id shown and stored when the screen opens (it selects nothing).
    void setCabinetIrId(const QString& id);

signals:
    void changed();

private:
    SetupController& m_setup;
    SetupCabinets m_cabinets;
    bool m_songSlot;
    QString m_cabinetIrId = QStringLiteral("default_cabinet");
    bool m_irBusy = false;
    QList<LibraryIrEntry> m_libraryIrs;
};

}  // namespace quillo::app
