#pragma once
// The tone library page ("BIBLIOTECA DE TIMBRES"): one library controller per
// visit, wired to the library on disk, its analysis and the live engine, and
// the view that draws it. The page keeps the engine bridge alive while it is
// shown, opens the tone-clone page and hands it the import of a saved clone.
#include "features/tone_library/application/tone_intelligence.h"
#include "features/tone_match/presentation/tone_match_screen.h"

#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class QuilloCabinetIrManager;
class QuilloEngineBridge;
class ToneLibraryController;
class ToneLibraryView;

struct ToneLibraryScreenOptions {
    // The bridge, read at every engine call; the program's by default.
    std::function<std::shared_ptr<QuilloEngineBridge>()> engineOf;
    // Keeps the program's bridge alive while the page exists.
    bool watchProgramBridge = true;
    // The analysis; the one with the probe program found on this machine by default.
    std::function<ToneIntelligence()> intelligence;
    // The page's cabinet loader; one over the program's preferences and assets by default.
    std::shared_ptr<QuilloCabinetIrManager> irManager;
    // Shows a page over this one (the tone-clone page); the router's by default.
    std::function<void(QWidget* page)> pushPage;
    // Closes a page pushed by pushPage; deleted by default.
    std::function<void(QWidget* page)> closePage;
    // Shows a path in the desktop's file manager; the system's by default.
    std::function<void(const QString& path)> reveal;
};

class ToneLibraryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kEngineProfileId = "motor-2026-10-19+conversao-e6";

    explicit ToneLibraryScreen(ToneLibraryScreenOptions options = {}, QWidget* parent = nullptr);
    ~ToneLibraryScreen() override;

    ToneLibraryController& controller() const { return *m_controller; }
    ToneLibraryView& view() const { return *m_view; }

    // A clone WAV just written by the tone-clone page into the library: the
    // id of the item that holds it (the existing one for the same bytes),
    // selected in the list; fails with ToneLibraryException.
    QFuture<QString> importClone(const QString& path);
    // Pushes the tone-clone page; it is reached only from here.
    void openToneMatch();

signals:
    void closeRequested();

private:
    QFuture<bool> applyIr(const QString& id);
    QFuture<bool> applyNam(const QString& id);
    std::shared_ptr<QuilloEngineBridge> preparedEngine() const;

    ToneLibraryScreenOptions m_options;
    // The clone page's reference file, kept for its next opening.
    std::optional<QString> m_cloneReference;
    ToneLibraryController* m_controller = nullptr;
    ToneLibraryView* m_view = nullptr;
};

}  // namespace quillo::app
