// The text search of the string grids: the find dialog, and the search it runs.
#pragma once

#include <QString>
#include <string>

#include "CorForm.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class TStringGridPanel;

// What to look for and how.
struct TFindOptions {
    std::string text;
    bool wholeWords = false;
    bool matchCase = false;
    bool down = true;
};

// Whether the first occurrence of the text in cellText matches: without matchCase both are
// compared in upper case; with wholeWords no letter A-Z or digit may touch it on either side.
bool CellMatches(const QString& cellText, const TFindOptions& options);

// Searches the grid's cells past the fixed ones, row by row (down: left to right from the top;
// up: right to left from the bottom). A new search starts at the first cell of its direction, a
// repeat at the cell after the current one (the next row in row-select mode). The first match
// becomes the current cell; answers whether there was one.
bool SearchGrid(TStringGridPanel& grid, const TFindOptions& options, bool repeat);

// Ctrl+F (new search) and F3 (repeat) of a grid: asks for the text with TfmFind when there is
// none, a new search having forgotten the last one, then searches. Answers whether a cell was
// found; false when the dialog was cancelled.
bool FindInGrid(TStringGridPanel& grid, bool repeat);

// The find dialog, over its owner's form, offering the text last entered.
class TfmFind : public TCorFormNoDB {
    Q_OBJECT
  public:
    // repeating names the button "Find Next" rather than "Find".
    TfmFind(QWidget* owner, bool repeating);

    void SetFindText(const std::string& text);
    TFindOptions Options() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLineEdit* edFind_;
    QCheckBox* cbWholeWords_;
    QCheckBox* cbMatchCase_;
    QRadioButton* rbDown_;
};
