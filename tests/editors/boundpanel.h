#pragma once

// What the editor panel tests share: the seven editors as table rows, a panel bound to a
// FakeUnit of its effect, and answers to the modal dialogs a panel opens.

#include "common/fakeunit.h"
#include "editors/editorpanels.h"
#include "editors/editortable.h"
#include "editors/effectview.h"

#include <QApplication>
#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <iterator>
#include <memory>

Q_DECLARE_METATYPE(const EditorTable *)

namespace BoundPanel {

inline const EditorTable *const editors[] = {
    &EditorTables::gustwane,  &EditorTables::plosivex, &EditorTables::clothmute,
    &EditorTables::reverbaneAI, &EditorTables::hushwell, &EditorTables::reverbane,
    &EditorTables::gainsteady};

inline void addEditorColumn()
{
    QTest::addColumn<const EditorTable *>("editor");
}

// One row per editor.
inline void addEditorRows()
{
    addEditorColumn();
    for (const EditorTable *t : editors)
        QTest::addRow("%s", t->unitName) << t;
}

// The editor after `t` in the list: another effect's.
inline const EditorTable *otherThan(const EditorTable *t)
{
    const int n = int(std::size(editors));
    for (int i = 0; i < n; ++i)
        if (editors[i] == t)
            return editors[(i + 1) % n];
    return nullptr;
}

// Whether the editor has the low, mid and high controls (all but the leveller's).
inline bool hasBands(const EditorTable *t)
{
    return t != &EditorTables::gainsteady;
}

// The waveform capacity the effect's unit reports at 44.1 kHz: ten seconds for the
// leveller, four for the others.
inline int capacityOf(const EditorTable *t)
{
    return (t == &EditorTables::gainsteady ? 10 : 4) * 44100;
}

// A panel of the editor's own class (as its unit makes it) bound to a FakeUnit of the
// editor's unit and property family; the binding's accesses and writes are forgotten.
struct Bound {
    FakeUnit unit;
    std::unique_ptr<EffectView> view;
    explicit Bound(const EditorTable *t, float onOff = 1,
                   const std::function<void(FakeUnit &)> &before = {})
        : unit(QLatin1String(t->unitName), t->family.level == PropertyFamilyA.level ? FakeUnit::A
                                                                                   : FakeUnit::B)
    {
        unit.capacity = capacityOf(t);
        unit.setParameter(ParamOnOff, onOff, nullptr);
        if (before)
            before(unit);
        view.reset(EditorPanels::newPanel(QLatin1String(t->unitName)));
        unit.accesses.clear();
        view->setAudioUnit(&unit);
        unit.writes.clear();
    }
    template<typename T>
    T *child(const char *name) const
    {
        T *c = view->findChild<T *>(QLatin1String(name));
        if (!c)
            qWarning("no child %s", name);
        return c;
    }
};

// Runs `action` and answers the modal dialogs it opens, in order, with `steps`: each
// gets the dialog once it is shown. A step that closes its dialog (or opens another)
// must do so later from the event loop (QTimer::singleShot), so that the next dialog is
// seen as well. Returns how many dialogs were answered.
inline int withDialogs(const std::function<void()> &action,
                       QList<std::function<void(QDialog *)>> steps)
{
    QList<QPointer<QDialog>> seen;
    int answered = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (steps.isEmpty())
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<QDialog *>(w);
            if (!d || !d->isVisible() || seen.contains(d))
                continue;
            seen << d;
            ++answered;
            steps.takeFirst()(d);
            return;
        }
    });
    poll.start();
    action();
    poll.stop();
    return answered;
}

// A message box's title and text, and its first button (which is pressed): the standard
// button, its caption and its object name.
struct Message {
    QString title;
    QString text;
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    QString caption;
    QString buttonName;
    int buttons = 0;
};

// Answers the one message box that `action` shows; an empty record when none opened.
inline Message answerMessage(const std::function<void()> &action)
{
    Message m;
    withDialogs(action, {[&](QDialog *d) {
                    auto *box = qobject_cast<QMessageBox *>(d);
                    if (!box)
                        return;
                    m.title = box->windowTitle();
                    m.text = box->text();
                    m.buttons = box->buttons().size();
                    QAbstractButton *b = box->buttons().value(0);
                    if (!b)
                        return;
                    m.button = box->standardButton(b);
                    m.caption = b->text();
                    m.buttonName = b->objectName();
                    QTimer::singleShot(0, b, &QAbstractButton::click);
                }});
    return m;
}

} // namespace BoundPanel
