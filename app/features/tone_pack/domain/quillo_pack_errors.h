#pragma once
// The errors of the tone packs. Each carries one message that the flows show
// as it is (Portuguese, meant for the guitarist).
#include <QString>

#include <stdexcept>

namespace quillo::app {

class QuilloPackMessageError : public std::runtime_error {
public:
    explicit QuilloPackMessageError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A refusal of the ZIP reader.
class QuilloZipException : public QuilloPackMessageError {
    using QuilloPackMessageError::QuilloPackMessageError;
};

// A refusal of the pack: the one the import shows.
class QuilloPackException : public QuilloPackMessageError {
    using QuilloPackMessageError::QuilloPackMessageError;
};

// The manifest is not ours, or needs a newer format (the two gates of the reader).
class QuilloPackFormatError : public QuilloPackMessageError {
    using QuilloPackMessageError::QuilloPackMessageError;
};

// A manifest value of the wrong JSON type where a number or a text is demanded.
// Not a refusal meant for the user: the import shows it as a failure to read.
class QuilloPackTypeError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace quillo::app
