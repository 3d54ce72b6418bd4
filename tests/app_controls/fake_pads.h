/*
 * A scripted GamePadBackend for tests. FakePads holds what each controller id answers, and
 * FakePadBackend, sharing it by reference, answers open, read and productName from it while
 * logging each id read. A test can therefore change the pads between calls and check which ids
 * were polled.
 */
#pragma once
// A fake set of game controllers for the pedal input: what each id answers.
#include "features/controls/game_pad_backend.h"

#include <map>
#include <vector>

namespace quillo::app {

struct FakePads {
    std::map<int, GamePadState> present;
    std::map<int, QString> names;
    std::vector<int> readIds;
    QString openError;
};

class FakePadBackend final : public GamePadBackend {
public:
    explicit FakePadBackend(FakePads& pads) : m_pads(pads) {}
    QString open() override { return m_pads.openError; }
    bool read(int id, GamePadState& state) override
    {
        m_pads.readIds.push_back(id);
        const auto it = m_pads.present.find(id);
        if (it == m_pads.present.end()) return false;
        state = it->second;
        return true;
    }
    QString productName(int id) override { return m_pads.names.count(id) ? m_pads.names[id] : QString(); }

private:
    FakePads& m_pads;
};

}  // namespace quillo::app
