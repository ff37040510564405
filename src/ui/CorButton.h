// The family's push button: every button of the forms and of the wizard. Its click is logged and
// never runs twice at once; the kind gives it a glyph and, for some kinds, a fixed job.
#pragma once

#include <QPushButton>

enum class TCorButtonKind {
    pbkCustom,     // only the click handler
    pbkOK,         // closes its form with OK after the click handler
    pbkCancel,     // closes its form with Cancel after the click handler
    pbkHelp,       // shows the help topic of the nearest control with a help context
    pbkClose,      // closes its form
    pbkCloseNoMR,  // a Close glyph; only the click handler
    pbkOKNoMR,     // an OK glyph; only the click handler
};

class TCorButton : public QPushButton {
    Q_OBJECT
  public:
    TCorButton(const QString& text, QWidget* parent = nullptr,
               TCorButtonKind kind = TCorButtonKind::pbkCustom);

    TCorButtonKind Kind() const { return kind_; }
    void SetKind(TCorButtonKind kind);
    // The modal result its form closes with: mrOk for pbkOK, mrCancel for pbkCancel, else 0.
    int ModalResult() const;
    // The click handler is running.
    bool Clicking() const { return clicking_; }

  signals:
    // The click handler: connect here rather than to clicked(), which every click emits even
    // while the handler of an earlier one still runs.
    void Click();

  private:
    void RunClick();
    void ShowHelp();

    TCorButtonKind kind_;
    bool clicking_ = false;
};
