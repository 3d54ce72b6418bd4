/*
 * Turns a stored exception into text for the user: a std::exception's message, or a fixed phrase
 * for anything else.
 */
#include "features/tone_library/application/tone_future.h"

#include "features/tone_library/domain/tone_records.h"

#include <QString>

#include <stdexcept>

namespace quillo::app {

QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("erro desconhecido");
    }
}

}  // namespace quillo::app
