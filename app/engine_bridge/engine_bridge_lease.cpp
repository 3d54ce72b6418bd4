#include "engine_bridge/engine_bridge_lease.h"

#include "engine_bridge/engine_bridge_provider.h"
#include "shared/event_guard.h"

namespace quillo::app {
namespace {

// Releases the lease when the screen goes (the child goes with its parent).
class EngineBridgeLeaseHolder : public QObject {
public:
    EngineBridgeLeaseHolder(EngineBridgeProvider::Lease lease, QObject* parent)
        : QObject(parent), m_lease(std::move(lease))
    {
    }

private:
    EngineBridgeProvider::Lease m_lease;
};

}  // namespace

void watchEngineBridge(QObject& screen)
{
    runGuarded("QUILLO FFI:", [&screen] { new EngineBridgeLeaseHolder(quilloEngineBridgeProvider().watch(), &screen); });
}

}  // namespace quillo::app
