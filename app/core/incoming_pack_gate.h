#pragma once
// The element around everything the router shows. It shows its child
// unchanged; a tone pack handed to the program from outside would be offered
// through it. Nothing hands packs over on this platform yet.
#include <QWidget>

namespace quillo::app {

class AppRouter;

class QuilloIncomingPackGate : public QWidget {
    Q_OBJECT
public:
    // `child` may be null: the gate then holds an empty box of zero size.
    QuilloIncomingPackGate(AppRouter& router, QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }

private:
    AppRouter& m_router;
    QWidget* m_child;
};

}  // namespace quillo::app
