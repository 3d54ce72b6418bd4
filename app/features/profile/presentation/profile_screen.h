#pragma once
// The Perfil tab: the musician's header (photo or initial, name, role, the
// check-up's status pill), the setup summary, the quick-access cards, the next show, the favourite and recent tones, the
// set lists, the backup card and the settings links, in that order, in one
// scrolling column.
#include "features/presets/user_preset.h"
#include "features/profile/domain/quillo_checkup_report.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillo::app {

class ProfileProviders;
class QuilloAudioDeviceManager;
class QuilloCheckupReportModel;
class QuilloEngineBridge;
class QuilloLocaleNotifier;
class QuilloMusicianNameNotifier;
class QuilloMusicianPhotoNotifier;
struct QuilloStrings;

// The avatar's letter: the trimmed name's first character, upper-cased; "?" when blank.
QString profileInitial(const QString& name);
// The pill: "…" while the first check-up runs, "PROBLEMA" when it failed,
// else by the report's overall status ("QUILLO PRONTO" when ok); and its colour.
std::pair<QString, QColor> profileStatusPill(const QuilloCheckupReportModel& model, const QuilloStrings& strings);
// The rows of the photo options: "Remover foto" only with a photo.
QStringList profilePhotoOptions(bool hasPhoto);
// The names of the devices the saved input and output play on (for the
// automatic choice, the device it uses); nothing for a saved device that is
// not listed, for no device at all, and on any failure.
std::pair<std::optional<QString>, std::optional<QString>> savedDeviceNames(QuilloEngineBridge& bridge,
                                                                           const QuilloAudioDeviceManager& devices);

struct ProfileScreenSources {
    ProfileProviders* providers = nullptr;
    QuilloLocaleNotifier* locale = nullptr;
    std::function<std::shared_ptr<QuilloEngineBridge>()> bridge;
    std::function<void(const QString& route)> navigate;
    std::function<void(QWidget* page)> pushPage;       // a page over the tab shell
    std::function<std::optional<QString>()> pickImage; // the image file dialog
    std::function<void()> openAllTones;                // "Ver todos" of MEUS TIMBRES, "Ver favoritos"
    // "Último Preset": the block editor on that user preset's values.
    std::function<void(const QuilloUserPreset& preset)> openPreset;
};

class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(ProfileScreenSources sources, QWidget* parent = nullptr);
    ~ProfileScreen() override;

    // The texts on the page, top to bottom (tests).
    QStringList visibleTexts() const;
    QLabel* nameLabel() const;
    QLabel* avatarLabel() const;
    QLabel* pillLabel() const;
    QWidget* setupCard() const;
    // Taps the settings link with this text (tests).
    void tapLink(const QString& text);
    void openNameDialog();
    void openPhotoOptions();

private:
    struct Parts;
    std::unique_ptr<Parts> m;
    void redrawHeader();
    void redrawSetup();
    void redrawLinks();
};

}  // namespace quillo::app
