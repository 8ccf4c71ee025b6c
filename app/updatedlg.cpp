/*
 * Builds the update prompt from its form, filling in the two versions and renaming the cancel
 * button to 'EXIT' for a compulsory update; the buttons map to accept and reject.
 */
#include "app/updatedlg.h"

#include "ui_updatedlg.h"

UpdateDlg::UpdateDlg(const QString &currentVersion, const QString &newVersion, bool forced, QWidget *parent)
    : QDialog(parent), ui(new Ui_UpdateDlg)
{
    ui->setupUi(this);
    // CustomizeWindowHint with the title and close hints leaves a title bar with only a close
    // button.
    setWindowFlags(windowFlags() | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    ui->logo->setImage(QStringLiteral(":/main/tavik.png"));
    ui->labelVersion->setText(
        QStringLiteral("New version %1 is available. You have %2. Would you like to download it now?")
            .arg(newVersion, currentVersion));
    if (forced)
        ui->buttonCancel->setText(QStringLiteral("EXIT"));
}

UpdateDlg::~UpdateDlg()
{
    delete ui;
}

void UpdateDlg::on_buttonOK_clicked()
{
    accept();
}

void UpdateDlg::on_buttonCancel_clicked()
{
    reject();
}
