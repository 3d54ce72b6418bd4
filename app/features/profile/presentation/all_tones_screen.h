#pragma once
// The page of all tones, reached from the profile's "Ver todos": a header
// with the pack import and the list of imported packs, then the eight factory
// presets and the user presets, each with its favourite star (user presets also
// with their export). It draws AllTonesController and the favourites.
#include "features/profile/presentation/all_tones_controller.h"

#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace quillo::app {

class QuilloFavoritesNotifier;

// One preset: its label, then the export (when given) and the star. While the
// pointer is over it, it is tinted in the accent colour with a bar on its left
// edge and a bold label.
class ToneRow : public QWidget {
    Q_OBJECT
public:
    ToneRow(const QString& presetId, const QString& label, bool favorite, bool exportable, QWidget* parent = nullptr);
    QString presetId() const { return m_id; }
    QString label() const;
    bool hovered() const { return m_hover; }
    double glow() const { return m_glow; }  // how far the hover look has come in, 0..1
    QToolButton* starButton() const { return m_star; }
    QToolButton* exportButton() const { return m_export; }
    void setHovered(bool hover);
    bool favorite() const { return m_favorite; }
    void setFavorite(bool favorite);

signals:
    void starTapped();
    void exportTapped();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_id;
    bool m_hover = false;
    bool m_favorite = false;
    double m_glow = 0.0;  // 0..1, follows the hover over 90 ms
    QLabel* m_label = nullptr;
    QToolButton* m_star = nullptr;
    QToolButton* m_export = nullptr;
    QVariantAnimation* m_animation = nullptr;
};

class AllTonesScreen : public QWidget {
    Q_OBJECT
public:
    // `favorites`: the shared set; a set of its own on `preferences` when none is given.
    explicit AllTonesScreen(PreferencesStore& preferences, std::shared_ptr<QuilloFavoritesNotifier> favorites = nullptr,
                            QWidget* parent = nullptr);

    AllTonesController& controller() { return m_controller; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* importButton() const { return m_import; }
    QToolButton* importedButton() const { return m_imported; }
    // The export button of the row of that user preset; null when there is none.
    QToolButton* exportButton(const QString& presetId) const;
    // The user presets' rows' names, in order.
    QStringList rowNames() const;
    // Every row, factory presets first (tests).
    QList<ToneRow*> toneRows() const;
    ToneRow* toneRow(const QString& presetId) const;

signals:
    void closeRequested();

private:
    void rebuildRows();
    void redrawStars();

    AllTonesController m_controller;
    std::shared_ptr<QuilloFavoritesNotifier> m_favorites;
    QToolButton* m_back = nullptr;
    QToolButton* m_import = nullptr;
    QToolButton* m_imported = nullptr;
    QWidget* m_rows = nullptr;
};

}  // namespace quillo::app
