#include "shared/shared_provider.h"

#include <algorithm>

namespace quillo::app {
namespace {

struct Entry {
    void* provider;
    std::function<void()> dispose;
};

std::vector<Entry>& entries()
{
    // Never destroyed: providers that are statics themselves unregister during
    // static destruction, in an order we do not control.
    static auto* list = new std::vector<Entry>;
    return *list;
}

}  // namespace

void SharedProviderRegistry::add(void* provider, std::function<void()> dispose)
{
    entries().push_back({provider, std::move(dispose)});
}

void SharedProviderRegistry::remove(void* provider)
{
    auto& list = entries();
    list.erase(std::remove_if(list.begin(), list.end(), [provider](const Entry& e) { return e.provider == provider; }),
               list.end());
}

void SharedProviderRegistry::disposeAll()
{
    // Copy first: a disposal action may create or destroy providers.
    const auto list = entries();
    for (const auto& entry : list) entry.dispose();
}

}  // namespace quillo::app
