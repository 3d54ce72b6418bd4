#pragma once
// Helpers shared by the live-model tests: the hand-written golden files and the
// text form they are compared in.
#include "features/presets/preset_json.h"
#include "features/presets/preset_vault.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillo::test {

inline std::string goldenText(const std::string& name)
{
    std::ifstream in(std::string(QUILLO_LIVE_GOLDEN_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing golden file " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline app::QuilloJson goldenJson(const std::string& name) { return app::QuilloJson::parse(goldenText(name)); }

// The golden files are written in the one-space layout, with a final newline.
inline std::string layoutOf(const app::QuilloJson& j) { return j.dump(1) + "\n"; }

// Points HOME and the XDG folders at a fresh temporary folder for the life of
// the object, so <Documents> and <application support> are the test's own.
class ScopedHome {
public:
    // `existing`: a folder made by someone else (a parent test's home), used and kept.
    explicit ScopedHome(QString existing = {}) : m_existing(std::move(existing))
    {
        for (const char* name : kNames) m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (path() + "/.local/share").toUtf8());
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;
    ~ScopedHome()
    {
        // A vault write still queued from this test would otherwise land in the
        // next test's folder, or lose its folder between its write and rename.
        app::QuilloPresetVault::waitForIdle();
        for (const auto& s : m_saved) {
            if (s.wasSet) qputenv(s.name, s.value);
            else qunsetenv(s.name);
        }
    }
    QString path() const { return m_existing.isEmpty() ? m_dir.path() : m_existing; }

private:
    static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    QString m_existing;
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QTemporaryDir m_dir;
    std::vector<Saved> m_saved;
};

}  // namespace quillo::test
