#pragma once
// The tone-clone page ("CLONAR TOM") in its least form, until tone matching
// has its screen: a full page with its title and a close button. It is opened
// only by the tone library page, which gives it the import callback through
// which a saved clone enters the library; the page keeps it, so the opener's
// wiring can be driven.
#include "features/tone_match/application/tone_match_controller.h"

#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace quillo::app {

class ToneMatchScreen : public QWidget {
    Q_OBJECT
public:
    explicit ToneMatchScreen(ToneCloneImport importClone, QWidget* parent = nullptr);

    const ToneCloneImport& importClone() const { return m_importClone; }
    QAbstractButton* closeButton() const { return m_close; }

signals:
    void closeRequested();

private:
    ToneCloneImport m_importClone;
    QAbstractButton* m_close;
};

}  // namespace quillo::app
