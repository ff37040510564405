/*
 * Runs the text search of a string grid from a dialog or from the last search kept in memory.
 * FindInGrid decides whether to ask: it opens TfmFind when no search text is remembered, stores
 * the dialog's options, and hands them to SearchGrid. SearchGrid walks the grid's cells and lets
 * CellMatches judge each one. The remembered options and the last entered text are shared by the
 * grids of the process, so a repeat in one grid can continue a search begun in another.
 */
#include "fFind.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "CorButton.h"
#include "CorvDlg.h"
#include "RadioGroup.h"
#include "StrGrids.h"

namespace {

// The search F3 repeats; a new search forgets its text.
TFindOptions lastSearch;
// Offered by the dialog for as long as the process runs.
std::string lastEnteredText;

// Expects an upper-cased character. Anything outside A-Z and 0-9 counts as a word boundary, so an
// underscore or an accented letter ends a word.
bool IsWordCharacter(QChar upper) {
    return (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9');
}

}  // namespace

// An empty search text matches nothing. With wholeWords, "cat" in "a cat." is found at 2 and ends
// before 5; the neighbours are a space and a full stop, so it matches. In "cats" the "S" after it
// rejects the cell.
bool CellMatches(const QString& cellText, const TFindOptions& options) {
    const QString wanted = QString::fromStdString(options.text);
    if (wanted.isEmpty()) return false;
    const QString cell = options.matchCase ? cellText : cellText.toUpper();
    const qsizetype at = cell.indexOf(options.matchCase ? wanted : wanted.toUpper());
    if (at < 0) return false;
    if (!options.wholeWords) return true;
    const qsizetype after = at + wanted.size();
    const bool startsWord = at == 0 || !IsWordCharacter(cell[at - 1].toUpper());
    const bool endsWord = after == cell.size() || !IsWordCharacter(cell[after].toUpper());
    return startsWord && endsWord;
}

bool SearchGrid(TStringGridPanel& grid, const TFindOptions& options, bool repeat) {
    // The searchable cells in reading order, one index each.
    const int firstCol = grid.FixedCols(), firstRow = grid.FixedRows();
    // With 3 searchable columns, index 4 is the second cell of the second searchable row: 4 % 3 =
    // 1 and 4 / 3 = 1.
    const int width = grid.ColCount() - firstCol;
    const int count = width * (grid.RowCount() - firstRow);
    // A grid with nothing but fixed cells ends here, before the loop divides by width.
    if (width <= 0 || count <= 0) return false;
    const int step = options.down ? 1 : -1;
    int start = options.down ? 0 : count - 1;
    // Row selection has no meaningful column, so a repeat skips the whole current row: down starts
    // at the next row's first cell, up at the previous row's last.
    if (repeat) {
        const int rowStart = (grid.Row() - firstRow) * width;
        if (grid.RowSelect())
            start = options.down ? rowStart + width : rowStart - 1;
        else
            start = rowStart + (grid.Col() - firstCol) + step;
    }
    // The search does not wrap around. A repeat from the last cell starts at count, outside the
    // range, and answers false at once.
    for (int at = start; at >= 0 && at < count; at += step) {
        const int col = firstCol + at % width, row = firstRow + at / width;
        if (CellMatches(QString::fromStdString(grid.Cells(col, row)), options)) {
            // The next repeat counts from this cell, so moving the selection in between moves the
            // point where the search resumes.
            grid.SetCurrentCell(col, row);
            return true;
        }
    }
    return false;
}

bool FindInGrid(TStringGridPanel& grid, bool repeat) {
    // Clearing the text is what makes the dialog open below. If it is then cancelled, the text
    // stays empty and the next F3 asks as well.
    if (!repeat) lastSearch.text.clear();
    if (lastSearch.text.empty()) {
        TfmFind dialog(grid.window(), repeat);
        dialog.SetFindText(lastEnteredText);
        if (dialog.exec() != mrOk) return false;
        lastSearch = dialog.Options();
        // Kept apart from lastSearch so that the dialog can still offer the text after a new
        // search has cleared it there.
        lastEnteredText = lastSearch.text;
    }
    return SearchGrid(grid, lastSearch, repeat);
}

TfmFind::TfmFind(QWidget* owner, bool repeating) : TCorFormNoDB(owner) {
    setObjectName("fmFind");
    setWindowTitle("Find");

    auto* findLabel = new QLabel("Fi&nd what", this);
    edFind_ = new QLineEdit(this);
    edFind_->setObjectName("edFind");
    findLabel->setBuddy(edFind_);

    cbWholeWords_ = new QCheckBox(" Match &whole words only", this);
    cbWholeWords_->setObjectName("cbWholeWords");
    cbMatchCase_ = new QCheckBox(" Match &case", this);
    cbMatchCase_->setObjectName("cbMatchCase");

    auto* direction = new QGroupBox(" Direction ", this);
    direction->setObjectName("gbDirection");
    auto* rbUp = new QRadioButton("&Up", direction);
    rbUp->setObjectName("rbUp");
    rbDown_ = new QRadioButton("&Down", direction);
    rbDown_->setObjectName("rbDown");
    // The two buttons exclude each other within their group box, so Options needs to read only
    // this one for the direction.
    rbDown_->setChecked(true);
    EnterRadiosAtChosenItem({rbUp, rbDown_});
    auto* directionLayout = new QVBoxLayout(direction);
    directionLayout->addWidget(rbUp);
    directionLayout->addWidget(rbDown_);

    auto* btnFind = new TCorButton(repeating ? "Find Next" : "Find", this, TCorButtonKind::pbkOK);
    btnFind->setObjectName("btnFind");
    btnFind->setDefault(true);
    auto* btnCancel = new TCorButton("Cancel", this, TCorButtonKind::pbkCancel);
    btnCancel->setObjectName("btnCancel");

    auto* options = new QVBoxLayout;
    options->addStretch();
    options->addWidget(cbWholeWords_);
    options->addWidget(cbMatchCase_);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnFind);
    buttons->addWidget(btnCancel);
    buttons->addStretch();

    auto* layout = new QGridLayout(this);
    layout->addWidget(findLabel, 0, 0);
    layout->addWidget(edFind_, 0, 1, 1, 2);
    layout->addLayout(options, 1, 0, 1, 2);
    layout->addWidget(direction, 1, 2);
    layout->addLayout(buttons, 0, 3, 2, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfmFind::SetFindText(const std::string& text) {
    edFind_->setText(QString::fromStdString(text));
}

TFindOptions TfmFind::Options() const {
    // The values follow the field order of TFindOptions; reordering its fields would silently swap
    // the flags.
    return {edFind_->text().toStdString(), cbWholeWords_->isChecked(), cbMatchCase_->isChecked(),
            rbDown_->isChecked()};
}

void TfmFind::showEvent(QShowEvent* event) {
    TCorFormNoDB::showEvent(event);
    PositionFormOver(this, parentWidget());
    // With the old text selected, typing replaces it and Enter searches for it again.
    edFind_->selectAll();
    edFind_->setFocus();
}
