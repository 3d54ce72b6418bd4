#pragma once
// The library page benchmarks' common rig: the one offscreen application and a
// library controller opened over the screens' scripted library, which answers
// at once.
#include "offscreen_app.h"
#include "tone_ui_fakes.h"

#include "features/tone_library/application/tone_library_controller.h"

#include <memory>

namespace quillo::bench {

struct LibraryBenchRig {
    explicit LibraryBenchRig(std::shared_ptr<app::test::FakeLibrary> scripted, bool probeAvailable = false)
        : library(std::move(scripted))
    {
        offscreenApplication();
        app::ToneLibraryControllerInputs inputs;
        inputs.engineAb = std::make_shared<app::test::FakeAbEngine>();
        inputs.opener = [l = library] { return app::finishedFuture(std::shared_ptr<app::ToneLibraryAccess>(l)); };
        inputs.probeAvailable = probeAvailable;
        controller = std::make_unique<app::ToneLibraryController>(std::move(inputs));
        app::test::settle(controller->open());
    }

    std::shared_ptr<app::test::FakeLibrary> library;
    std::unique_ptr<app::ToneLibraryController> controller;
};

}  // namespace quillo::bench
