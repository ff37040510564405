// The message dialog the core's messages show in (CorvDlgCore.h decides what a message says and
// whether it shows; this form shows it).
#pragma once

#include "CorvDlgCore.h"

// Shows the core's messages in the message dialog form.
class TQtMessagePresenter : public TMessagePresenter {
  public:
    TMessageReply ShowMessage(const TMessageRequest& request) override;
    int ScreenPixelsPerInch() const override;
    bool SaveScreenShot(const std::string& jpegFile) override;
};
