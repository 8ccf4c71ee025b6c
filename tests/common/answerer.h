#pragma once

#include <QApplication>
#include <QAbstractItemView>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the modal dialogs that open while it lives: `answer` gets each one and acts on
// it (pressing a button, choosing a row); every dialog's text is noted.
class Answerer
{
public:
    explicit Answerer(std::function<void(QDialog *)> answer) : answer_(std::move(answer))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog == last_)
                return;
            last_ = dialog;
            if (auto *box = qobject_cast<QMessageBox *>(dialog))
                texts << box->text();
            else
                texts << dialog->metaObject()->className();
            answer_(dialog);
        });
        timer_.start();
    }
    QStringList texts;

    // Presses the message box button of object name `name`.
    static std::function<void(QDialog *)> press(const QString &name)
    {
        return [name](QDialog *d) {
            if (auto *b = d->findChild<QPushButton *>(name))
                b->click();
            else
                d->reject();
        };
    }

private:
    std::function<void(QDialog *)> answer_;
    QTimer timer_;
    QPointer<QDialog> last_;
};

// Qt's file dialog lists its folder on a thread of its own and selects the file it was
// opened with once that is listed, over whatever was typed before: waits (up to 5 s) for
// that selection, as a user sees the folder before typing.
inline void waitForFileList(QFileDialog *dialog)
{
    auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    QElapsedTimer t;
    t.start();
    while (list && list->selectionModel() && !list->selectionModel()->hasSelection() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

