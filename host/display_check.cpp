/*
 * Decides before Qt starts whether a window can be opened, using environment variables and, when
 * built with XCB, a trial X connection.
 */
#include "display_check.h"

#include <cstdlib>

#ifdef QUILLO_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace quillo::host {
namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return value && *value;
}

}  // namespace

std::optional<QString> missingDisplayReason()
{
    if (isSet("QT_QPA_PLATFORM") || isSet("WAYLAND_DISPLAY")) return std::nullopt;
    if (!isSet("DISPLAY"))
        return QStringLiteral("nenhuma tela disponível (DISPLAY e WAYLAND_DISPLAY vazios)");
#ifdef QUILLO_HAVE_XCB
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, so the error is read from that
    // object and it is still disconnected.
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!ok)
        return QStringLiteral("a tela X \"%1\" não aceita conexão").arg(QString::fromLocal8Bit(std::getenv("DISPLAY")));
#endif
    return std::nullopt;
}

}  // namespace quillo::host
