/*
 * Replaces Qt's message handler while the object lives: every message, of any type, is appended to
 * its list instead of being passed on, and the old handler returns on destruction.
 */
#pragma once
// Collects the debug lines printed while it exists.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace quillo::test {

class DebugLines {
public:
    DebugLines() : m_previous(qInstallMessageHandler(&DebugLines::collect)) { current() = this; }
    ~DebugLines()
    {
        qInstallMessageHandler(m_previous);
        // A static pointer routes the handler to the newest object; nesting two leaves the outer
        // one collecting nothing once the inner one ends.
        current() = nullptr;
    }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    const QStringList& lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    static DebugLines*& current()
    {
        static DebugLines* instance = nullptr;
        return instance;
    }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (current() != nullptr) current()->m_lines << text;
    }

    QtMessageHandler m_previous;
    QStringList m_lines;
};

}  // namespace quillo::test
