#pragma once

#include <QDialog>
#include <QString>

class Ui_UpdateDlg;

// "Update available": offers version `newVersion` to a user of `currentVersion`. Accepted
// by "INSTALL UPDATE"; rejected by the left button ("REMIND ME LATER", or "EXIT" when the
// update is compulsory) and by the title bar's close button. GUI thread only.
class UpdateDlg : public QDialog
{
    Q_OBJECT

public:
    UpdateDlg(const QString &currentVersion, const QString &newVersion, bool forced, QWidget *parent = nullptr);
    ~UpdateDlg() override;

private slots:
    void on_buttonOK_clicked();
    void on_buttonCancel_clicked();

private:
    Ui_UpdateDlg *ui;
};
