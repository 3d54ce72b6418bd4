#pragma once
// Reading a pack file as the import does: the size is checked before a single
// byte is read, then the whole file is read and decoded.
#include "features/tone_pack/infrastructure/quillo_pack_codec.h"

#include <QString>

namespace quillo::app {

// Throws QuilloPackException ("Arquivo grande demais para um pacote QUILLO."
// for a file above 200 MiB), or std::runtime_error when the file cannot be read.
QByteArray quilloPackReadFile(const QString& path);

}  // namespace quillo::app
