#pragma once
// The page of all tones, reached from the profile's "Ver todos": a header
// with the pack import and the list of imported packs, then one row per user
// preset with its export. It draws AllTonesController.
#include "features/profile/presentation/all_tones_controller.h"

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace quillo::app {

class AllTonesScreen : public QWidget {
    Q_OBJECT
public:
    explicit AllTonesScreen(PreferencesStore& preferences, QWidget* parent = nullptr);

    AllTonesController& controller() { return m_controller; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* importButton() const { return m_import; }
    QToolButton* importedButton() const { return m_imported; }
    // The export button of the row of that user preset; null when there is none.
    QToolButton* exportButton(const QString& presetId) const;
    // The rows' names, in order.
    QStringList rowNames() const;

signals:
    void closeRequested();

private:
    void rebuildRows();

    AllTonesController m_controller;
    QToolButton* m_back = nullptr;
    QToolButton* m_import = nullptr;
    QToolButton* m_imported = nullptr;
    QWidget* m_rows = nullptr;
};

}  // namespace quillo::app
