#include "CorvDlgForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>

TMessageReply TQtMessagePresenter::ShowMessage(const TMessageRequest& request) {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(QString::fromStdString(request.shownText));
    TMessageReply reply;
    box.exec();
    reply.modalResult = mrOk;
    return reply;
}

int TQtMessagePresenter::ScreenPixelsPerInch() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? int(screen->logicalDotsPerInch() + 0.5) : 0;
}

bool TQtMessagePresenter::SaveScreenShot(const std::string& jpegFile) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    return screen->grabWindow(0).save(QString::fromStdString(jpegFile), "JPG", 60);
}
