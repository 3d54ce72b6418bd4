#pragma once
// The check-up: is this computer ready to play? Eight fixed checks in this
// order (audio interface, input, output, engine, audio configuration, cabinet
// response, the active show's set list, backup), each ok, warning or error,
// labelled in the current language, and one note. It changes no setting and
// no engine state (the cabinet test creates the folder of built-in responses
// when it is missing).
#include "features/profile/domain/quillo_checkup_report.h"

#include <QDateTime>
#include <QFuture>

#include <cstdint>
#include <optional>

namespace quillo::app {

class QuilloAudioDeviceManager;
class QuilloCabinetIrManager;
class QuilloEngineBridge;
class SetlistRepository;
struct QuilloStrings;

struct QuilloCheckupRun {
    std::optional<std::int64_t> activeShowId;
    QuilloAudioDeviceManager& deviceManager;
    QuilloCabinetIrManager& cabinetIrManager;
    QuilloEngineBridge& bridge;
    std::optional<QDateTime> lastBackupAt;
    SetlistRepository& setlists;
    const QuilloStrings& strings;
};

class QuilloCheckupService {
public:
    // Items 1 to 6 and 8 are decided now, on the calling (UI) thread; item 7
    // once the active show's set list is read. A failing read fails the whole
    // report; so does anything thrown here.
    static QFuture<QuilloCheckupReport> run(const QuilloCheckupRun& run);

    struct InterfaceCheck {
        bool inputOk = false;
        bool outputOk = false;
    };
    // A stored device passes when it plays on a device now: the automatic
    // choice and the system default when the engine lists a default device or
    // the running audio has one open; a device chosen by id while it is listed.
    static InterfaceCheck checkInterface(QuilloEngineBridge& bridge, const QuilloAudioDeviceManager& devices);
};

}  // namespace quillo::app
