// The string grids, their check-box cells and their text search, driven through real widgets.
#include "StrGrids.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "CorButton.h"
#include "fFind.h"

namespace {

// Column comes before row, as in Cells(col, row) and SetCurrentCell; Qt's own model calls take the
// row first.
struct Cell {
    int col, row;
    bool operator==(const Cell&) const = default;
};

// GoogleTest finds this through the namespace of Cell and prints a failed comparison as "(2, 1)"
// rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const Cell& cell) {
    return out << "(" << cell.col << ", " << cell.row << ")";
}

Cell Current(const TStringGridPanel& grid) {
    return {grid.Col(), grid.Row()};
}

// Three columns and four rows, the first of each fixed:
//        Name        Note
//   1    Internet    alpha
//   2    net work    Alpha beta
//   3    ALPHA       network
void FillSearchGrid(TStringGridPanel& grid) {
    grid.SetColCount(3);
    grid.SetRowCount(4);
    // Indexed [row][col] so that the initializer reads like the grid on screen; the loop swaps the
    // two for SetCells.
    const char* texts[4][3] = {{"", "Name", "Note"},
                               {"1", "Internet", "alpha"},
                               {"2", "net work", "Alpha beta"},
                               {"3", "ALPHA", "network"}};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) grid.SetCells(col, row, texts[row][col]);
}

// The point is in viewport coordinates, so mouse events that use it have to be sent to the
// viewport and not to the grid itself.
QPoint CenterOf(const QTableWidget& grid, int col, int row) {
    return grid.visualRect(grid.model()->index(row, col)).center();
}

void ClickCell(TStringGridPanel& grid, int col, int row) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CenterOf(grid, col, row));
}

// Runs act on the find dialog once it shows modally; a dialog it leaves open is cancelled, so
// that a failing check never leaves the test waiting.
void WhenFindDialogShows(std::function<void(TfmFind&)> act) {
    // Has to be queued before the key press that opens the dialog: the timer fires inside the
    // dialog's own modal event loop. The lambda copies act because it runs after this function has
    // returned.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<TfmFind*>(QApplication::activeModalWidget());
        // The assertion returns from the lambda alone, which keeps a null dialog from being used;
        // the calling test records the failure and carries on.
        ASSERT_NE(dialog, nullptr) << "no find dialog";
        act(*dialog);
        if (dialog->isVisible()) dialog->reject();
    });
}

// The new text replaces whatever the dialog offered. The press normally closes the dialog, so
// nothing may touch its widgets as if it were still open afterwards.
void FillAndPress(TfmFind& dialog, const QString& text, const char* button = "btnFind") {
    dialog.findChild<QLineEdit*>("edFind")->setText(text);
    QTest::mouseClick(dialog.findChild<TCorButton*>(button), Qt::LeftButton);
}

TEST(CellMatches, ComparesTheFirstOccurrenceAsTheOptionsSay) {
    // With whole words on, punctuation and the ends of the cell bound a word but a letter or digit
    // does not: "a-net." matches "net", "net2" does not. An empty search text matches no cell.
    struct Case {
        const char* cell;
        const char* text;
        bool wholeWords, matchCase, matches;
    } cases[] = {
        {"Internet", "net", false, false, true},
        {"Internet", "net", true, false, false},
        {"net work", "net", true, false, true},
        {"a-net.", "net", true, false, true},
        {"net2", "net", true, false, false},
        {"Internet net", "net", true, false, false},  // only the first occurrence counts
        {"NET", "net", false, false, true},
        {"NET", "net", false, true, false},
        {"Net", "Net", true, true, true},
        {"anything", "", false, false, false},
    };
    for (const Case& c : cases) {
        // The last field is the direction, true for down. It has no bearing on the comparison of a
        // single cell.
        TFindOptions options{c.text, c.wholeWords, c.matchCase, true};
        EXPECT_EQ(CellMatches(c.cell, options), c.matches)
            << c.cell << " / " << c.text << " whole " << c.wholeWords << " case " << c.matchCase;
    }
}

TEST(SearchGrid, VisitsTheCellsInTheDirectionFromTheStartOrAfterTheCurrentCell) {
    // A new search ignores the cell in from and begins at the first unfixed cell, or at the last
    // one when going up. A repeat begins beside the current cell, or in the neighbouring row under
    // row select: from (1, 1) it skips "alpha" at (2, 1) and stops at (2, 2). A search that finds
    // nothing leaves the current cell alone and does not start over at the other end.
    struct Case {
        const char* name;
        TFindOptions options;
        bool repeat, rowSelect;
        std::optional<Cell> from;
        Cell expected;
        bool found;
    } cases[] = {
        {"down, new", {"alpha"}, false, false, Cell{1, 3}, {2, 1}, true},
        {"down, repeat wraps to the next row", {"alpha"}, true, false, Cell{2, 1}, {2, 2}, true},
        {"down, repeat", {"alpha"}, true, false, Cell{2, 2}, {1, 3}, true},
        {"down, nothing after", {"alpha"}, true, false, Cell{1, 3}, {1, 3}, false},
        {"down, repeat before any current cell", {"alpha"}, true, false, {}, {2, 1}, true},
        {"row select: the next row", {"alpha"}, true, true, Cell{1, 1}, {2, 2}, true},
        {"up, new", {"alpha", false, false, false}, false, false, Cell{1, 1}, {1, 3}, true},
        {"up, repeat wraps to the row above",
         {"alpha", false, false, false},
         true,
         false,
         Cell{1, 3},
         {2, 2},
         true},
        {"up, row select", {"alpha", false, false, false}, true, true, Cell{2, 3}, {2, 2}, true},
        {"match case", {"ALPHA", false, true}, false, false, Cell{2, 1}, {1, 3}, true},
        {"whole words", {"net", true}, false, false, Cell{2, 3}, {1, 2}, true},
        {"part of a word", {"net"}, false, false, Cell{2, 3}, {1, 1}, true},
        {"headers are not searched", {"Name"}, false, false, Cell{2, 2}, {2, 2}, false},
    };
    for (const Case& c : cases) {
        TStringGridPanel grid;
        FillSearchGrid(grid);
        grid.SetRowSelect(c.rowSelect);
        // The case without a start cell skips this call, so its repeat has to find its own
        // beginning and still reach (2, 1).
        if (c.from) grid.SetCurrentCell(c.from->col, c.from->row);
        EXPECT_EQ(SearchGrid(grid, c.options, c.repeat), c.found) << c.name;
        EXPECT_EQ(Current(grid), c.expected) << c.name;
    }
}

TEST(FindInGrid, CtrlFAsksAndSearchesAndF3Repeats) {
    TCorFormNoDB form;
    // Declared after the form so that it is destroyed first and leaves the form's children; a
    // parent destroyed first would delete a child that lives on the stack.
    TStringGridPanel grid(&form);
    FillSearchGrid(grid);
    form.resize(400, 300);
    form.show();
    QApplication::setActiveWindow(&form);
    grid.setFocus();

    WhenFindDialogShows([&](TfmFind& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Find");
        EXPECT_EQ(dialog.parentWidget(), &form);
        EXPECT_EQ(dialog.findChild<QLabel*>()->text(), "Fi&nd what");
        EXPECT_EQ(dialog.findChild<TCorButton*>("btnFind")->text(), "Find");
        EXPECT_EQ(dialog.findChild<TCorButton*>("btnCancel")->text(), "Cancel");
        EXPECT_EQ(dialog.findChild<QCheckBox*>("cbWholeWords")->text(), " Match &whole words only");
        EXPECT_EQ(dialog.findChild<QCheckBox*>("cbMatchCase")->text(), " Match &case");
        EXPECT_EQ(dialog.findChild<QGroupBox*>("gbDirection")->title(), " Direction ");
        EXPECT_EQ(dialog.findChild<QRadioButton*>("rbUp")->text(), "&Up");
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("rbDown")->isChecked());
        EXPECT_EQ(dialog.frameGeometry().center(), form.frameGeometry().center());
        FillAndPress(dialog, "alpha");
    });
    // The dialog runs modally inside this key press, so keyClick returns after it has closed and
    // the search is done. The new search passes "Internet" at (1, 1) and stops at "alpha" in (2,
    // 1).
    QTest::keyClick(&grid, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Current(grid), (Cell{2, 1}));

    // F3 repeats without asking: a dialog here would be cancelled and leave the cell.
    QTest::keyClick(&grid, Qt::Key_F3);
    // After (2, 1) comes "net work" at (1, 2), which does not match, then "Alpha beta" at (2, 2),
    // which does because case is ignored.
    EXPECT_EQ(Current(grid), (Cell{2, 2}));

    WhenFindDialogShows([](TfmFind& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>("edFind");
        EXPECT_EQ(edit->text(), "alpha") << "the last text entered";
        EXPECT_EQ(edit->selectedText(), "alpha");
        QTest::mouseClick(dialog.findChild<TCorButton*>("btnCancel"), Qt::LeftButton);
    });
    QTest::keyClick(&grid, Qt::Key_F, Qt::ControlModifier);
    // Had the search run, it would have started from the top and moved to (2, 1), so an unchanged
    // cell shows that it did not.
    EXPECT_EQ(Current(grid), (Cell{2, 2})) << "cancel finds nothing";

    // The cancelled new search forgot its text, so F3 asks again.
    WhenFindDialogShows([](TfmFind& dialog) {
        // The caption tells the two searches apart: Ctrl+F opens the dialog with "Find", a repeat
        // that lacks a text opens it with "Find Next".
        EXPECT_EQ(dialog.findChild<TCorButton*>("btnFind")->text(), "Find Next");
        dialog.findChild<QCheckBox*>("cbWholeWords")->setChecked(true);
        QTest::mouseClick(dialog.findChild<QRadioButton*>("rbUp"), Qt::LeftButton);
        FillAndPress(dialog, "net");
    });
    QTest::keyClick(&grid, Qt::Key_F3);
    // Going up from (2, 2), the next cell is the one to its left, whose "net work" holds "net" as
    // a word of its own.
    EXPECT_EQ(Current(grid), (Cell{1, 2})) << "up from (2, 2), passing Internet";

    grid.SetUseFind(false);
    // No answer is queued for a dialog here, so one opened by either key would keep the test
    // waiting.
    QTest::keyClick(&grid, Qt::Key_F3);
    QTest::keyClick(&grid, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Current(grid), (Cell{1, 2})) << "without UseFind the keys do not search";
}

TEST(StringGrid, AddressesCellsByColumnAndRowWithFixedCellsAside) {
    TStringGridPanel grid;
    FillSearchGrid(grid);
    EXPECT_EQ(grid.Cells(2, 0), "Note");
    EXPECT_EQ(grid.Cells(1, 2), "net work");
    EXPECT_EQ(grid.item(2, 1)->text(), "net work") << "Qt's table indexes row first";
    EXPECT_THROW(grid.Cells(3, 0), EInvalidGridOperation);
    EXPECT_THROW(grid.SetCells(0, -1, "x"), EInvalidGridOperation);
    // Fixing four rows out of four is refused, since no ordinary row would remain. The grid
    // without rows below is the exception: its fixed count drops to zero, and setting zero again
    // is accepted.
    EXPECT_THROW(grid.SetFixedRows(4), EInvalidGridOperation);
    TStringGridPanel empty;
    empty.SetRowCount(0);
    EXPECT_EQ(empty.FixedRows(), 0) << "no row left to fix";
    EXPECT_NO_THROW(empty.SetFixedRows(0));
    EXPECT_TRUE(grid.UseFind());

    grid.resize(300, 200);
    grid.show();
    EXPECT_EQ(Current(grid), (Cell{1, 1})) << "the first cell past the fixed ones";
    ClickCell(grid, 2, 0);
    ClickCell(grid, 0, 2);
    EXPECT_EQ(Current(grid), (Cell{1, 1})) << "fixed cells never become current";
    ClickCell(grid, 2, 3);
    EXPECT_EQ(Current(grid), (Cell{2, 3}));

    grid.SetFixedRows(0);
    // The same click as the first one above, which was ignored while row 0 was fixed.
    ClickCell(grid, 2, 0);
    EXPECT_EQ(Current(grid), (Cell{2, 0})) << "a cell no longer fixed";

    // The label exists even while the grid has rows; it is merely hidden then.
    auto* noRecords = grid.findChild<QLabel*>();
    ASSERT_NE(noRecords, nullptr);
    EXPECT_EQ(noRecords->text(), "No records");
    EXPECT_FALSE(noRecords->isVisible());
}

TEST(StringGrid, ColumnsResizeByDraggingTheirBorderInAFixedRow) {
    TStringGridPanel grid;
    FillSearchGrid(grid);
    grid.resize(400, 200);
    grid.show();
    const auto drag = [&](int row, int by) {
        // Computed anew at each call, so a later drag grabs the border where the earlier one left
        // it. The point is the first pixel past column 1.
        const QPoint border(grid.columnViewportPosition(1) + grid.columnWidth(1),
                            CenterOf(grid, 1, row).y());
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, border);
        QTest::mouseMove(grid.viewport(), border + QPoint(by, 0));
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, border + QPoint(by, 0));
    };
    const int width = grid.columnWidth(1);
    drag(0, 30);
    EXPECT_EQ(grid.columnWidth(1), width) << "off by default";
    grid.SetColSizing(true);
    drag(0, 30);
    EXPECT_EQ(grid.columnWidth(1), width + 30);
    drag(2, -20);
    EXPECT_EQ(grid.columnWidth(1), width + 30) << "only a fixed row holds the borders";
    // The release has to end the sizing state, or later mouse moves would still count as a drag.
    EXPECT_FALSE(grid.SizingColumn());
}

// A check-box grid shaped as the site dialog's: a header row, a number column, a box column.
class CheckBoxGrid : public ::testing::Test {
  protected:
    void SetUp() override {
        grid.SetColCount(3);
        grid.SetRowCount(3);
        grid.SetCells(2, 0, "FTP");
        for (int row = 1; row < 3; ++row) {
            grid.SetCells(0, row, std::to_string(row));
            // Row 1 starts ticked and row 2 unticked, so the tests can see a flip in both
            // directions.
            grid.SetCheckBox(1, row, row == 1);
            grid.SetCells(2, row, "host" + std::to_string(row));
        }
        grid.OnCbClick = [this](TStringGridCb* sender, int col, bool checked, int row) {
            EXPECT_EQ(sender, &grid);
            clicks.push_back({col, checked, row});
        };
        grid.OnHeaderClick = [this](TStringGridCb*, int col) { headerClicks.push_back(col); };
        grid.resize(300, 200);
        grid.show();
    }

    // Fields follow the order of OnCbClick's arguments after the sender: {1, true, 2} is column 1,
    // now ticked, row 2.
    struct Click {
        int col;
        bool checked;
        int row;
        bool operator==(const Click&) const = default;
    };
    TStringGridCb grid;
    std::vector<Click> clicks;
    std::vector<int> headerClicks;
};

TEST_F(CheckBoxGrid, AClickFlipsTheBoxAndReportsIt) {
    EXPECT_EQ(grid.DefaultRowHeight(), 17);
    EXPECT_EQ(grid.rowHeight(2), 17);
    // The handler gets the state after the flip: row 2 goes from unticked to true, row 1 from
    // ticked to false, and row 2 back to false.
    ClickCell(grid, 1, 2);
    ClickCell(grid, 1, 1);
    ClickCell(grid, 1, 2);
    EXPECT_EQ(clicks, (std::vector<Click>{{1, true, 2}, {1, false, 1}, {1, false, 2}}));
    EXPECT_FALSE(grid.CheckBox(1, 1)->Checked);
    ClickCell(grid, 2, 1);
    EXPECT_EQ(clicks.size(), 3u) << "a cell without a box";
    EXPECT_TRUE(headerClicks.empty());
}

TEST_F(CheckBoxGrid, APressMovedOffTheCellChangesNothing) {
    // A flip needs press and release on the same cell. The first pair leaves the box at (1, 2)
    // before the release; the second starts on a plain cell and ends on the box at (1, 1).
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, CenterOf(grid, 1, 2));
    QTest::mouseMove(grid.viewport(), CenterOf(grid, 2, 2));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, CenterOf(grid, 2, 2));
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, CenterOf(grid, 2, 1));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, CenterOf(grid, 1, 1));
    EXPECT_TRUE(clicks.empty());
    EXPECT_FALSE(grid.CheckBox(1, 2)->Checked);
    EXPECT_TRUE(grid.CheckBox(1, 1)->Checked);
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, CenterOf(grid, 1, 2));
    EXPECT_TRUE(clicks.empty()) << "only the left button ticks";
}

TEST_F(CheckBoxGrid, AHeaderCellWithoutABoxRunsTheHeaderClick) {
    ClickCell(grid, 2, 0);
    EXPECT_EQ(headerClicks, std::vector<int>{2});
    // Once the header cell has a box, a click there goes to OnCbClick with row 0 and no longer to
    // OnHeaderClick.
    grid.SetCheckBox(1, 0, false);
    ClickCell(grid, 1, 0);
    EXPECT_EQ(headerClicks, std::vector<int>{2}) << "a header box is a box";
    EXPECT_EQ(clicks, (std::vector<Click>{{1, true, 0}}));
}

TEST_F(CheckBoxGrid, ResizingAHeaderColumnIsNoClick) {
    grid.SetColSizing(true);
    // Grabbed just inside the column and let go inside it, after widening it.
    const QPoint grip(grid.columnViewportPosition(1) + grid.columnWidth(1) - 2,
                      CenterOf(grid, 1, 0).y());
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(grid.viewport(), grip + QPoint(20, 0));
    // Press and release both fall in header cell (1, 0), which would otherwise make a header
    // click; the resize in between has to suppress it.
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, grip);
    EXPECT_TRUE(headerClicks.empty());
    // With sizing still on, a click at the cell's centre, away from the border, counts as a header
    // click again.
    ClickCell(grid, 1, 0);
    EXPECT_EQ(headerClicks, std::vector<int>{1});
}

TEST_F(CheckBoxGrid, AFailingHandlerGoesToTheApplicationsExceptionHandler) {
    struct Recorder : TApplicationExceptionHandler {
        void HandleException(TObject* sender, const std::exception& e) override {
            senders.push_back(sender);
            messages.push_back(e.what());
        }
        std::vector<TObject*> senders;
        std::vector<std::string> messages;
    } recorder;
    // The call hands back the handler it replaces. That one is put back before the test ends,
    // because the recorder is a local object and must not stay installed after it is gone.
    TApplicationExceptionHandler* previous = SetApplicationExceptionHandler(&recorder);
    // Qt does not support exceptions leaving an event handler, so the grid has to catch this one
    // itself and pass it on with itself as the sender.
    grid.OnCbClick = [](TStringGridCb*, int, bool, int) { throw Exception("site list locked"); };
    ClickCell(grid, 1, 2);
    SetApplicationExceptionHandler(previous);
    EXPECT_EQ(recorder.senders, std::vector<TObject*>{&grid});
    EXPECT_EQ(recorder.messages, std::vector<std::string>{"site list locked"});
    EXPECT_TRUE(grid.CheckBox(1, 2)->Checked) << "the box flipped before its handler ran";
}

TEST_F(CheckBoxGrid, BoxesAreDrawnLiveWithTheirCellsAndKeepTheCellsText) {
    const auto cellImage = [&](int col, int row) {
        return grid.viewport()->grab(grid.visualRect(grid.model()->index(row, col))).toImage();
    };
    const QImage unticked = cellImage(1, 2);
    EXPECT_NE(cellImage(1, 1), unticked);
    // The text is emptied first, so that a difference between the two images of this cell comes
    // from the box and not from text showing once the box is gone.
    grid.SetCells(1, 2, "");
    grid.RemoveCheckBox(1, 2);
    EXPECT_NE(cellImage(1, 2), unticked) << "the box was drawn";

    grid.SetCells(1, 2, "text");
    grid.SetCheckBox(1, 2, true);
    EXPECT_EQ(grid.Cells(1, 2), "text");
    grid.RemoveCheckBox(1, 2);
    EXPECT_EQ(grid.CheckBox(1, 2), nullptr);
    EXPECT_EQ(grid.Cells(1, 2), "text");
    EXPECT_EQ(grid.CheckBox(0, 1), nullptr);

    grid.SetCheckBox(1, 2, true);
    // Three rows become two, which drops row 2 together with its box; growing back to three must
    // not revive it, while the box in row 1 stays.
    grid.SetRowCount(2);
    EXPECT_EQ(grid.CheckBox(1, 2), nullptr) << "gone with its row";
    grid.SetRowCount(3);
    EXPECT_EQ(grid.CheckBox(1, 2), nullptr) << "a new row starts without a box";
    EXPECT_NE(grid.CheckBox(1, 1), nullptr);
}

TEST_F(CheckBoxGrid, TheInternalMenuTicksOrUnticksEveryBox) {
    EXPECT_FALSE(grid.UseInternalPopupMenu());
    QMenu* menu = grid.InternalPopupMenu();
    EXPECT_EQ(menu->objectName(), "InternalPopupMenu");
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Add All");
    EXPECT_EQ(menu->actions()[1]->text(), "Clear All");

    QContextMenuEvent request(QContextMenuEvent::Mouse, CenterOf(grid, 2, 2));
    // Sent straight to the viewport and handled before sendEvent returns, so the menu's visibility
    // can be checked at once.
    QApplication::sendEvent(grid.viewport(), &request);
    EXPECT_FALSE(menu->isVisible()) << "off: the grid's ordinary menu";
    grid.SetUseInternalPopupMenu(true);
    QApplication::sendEvent(grid.viewport(), &request);
    EXPECT_TRUE(menu->isVisible());
    menu->actions()[0]->trigger();
    // "Add All" sets the boxes and does not flip them: row 1 was ticked already and stays so,
    // while row 2 changes.
    EXPECT_TRUE(grid.CheckBox(1, 1)->Checked && grid.CheckBox(1, 2)->Checked);
    menu->actions()[1]->trigger();
    EXPECT_FALSE(grid.CheckBox(1, 1)->Checked || grid.CheckBox(1, 2)->Checked);
    EXPECT_TRUE(clicks.empty()) << "the menu is no click";
    menu->hide();
}

}  // namespace
