#pragma once
// The engines in the order they are tried: the first that is available separates.
#include "features/song_separation/source_separation_engine.h"

#include <memory>
#include <vector>

namespace quillo::app {

class SeparationEngineSelector {
public:
    explicit SeparationEngineSelector(std::vector<std::shared_ptr<SourceSeparationEngine>> engines);
    // The guitar-reduction model engine, the program's one separation server
    // bridge, the passthrough engine.
    static SeparationEngineSelector defaultChain();

    // The first available engine; later ones are not asked. Throws
    // SeparationError when none is available.
    std::shared_ptr<SourceSeparationEngine> select() const;
    const std::vector<std::shared_ptr<SourceSeparationEngine>>& engines() const { return m_engines; }

private:
    std::vector<std::shared_ptr<SourceSeparationEngine>> m_engines;
};

}  // namespace quillo::app
